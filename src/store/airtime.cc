// Per-minute airtime: the writer sums each batch's frames per bucket in
// memory and adds the sums to the table when the batch commits; readers sum
// the buckets of a window.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/pending_writes.h"
#include "store/reader_run.h"
#include "store/writer_run.h"

namespace marram::store {
namespace {

// Selects the sums, not averages, so that the mean over several buckets is weighted by frames.
// readAirtimeRow reads these columns by position: the order here and there must change together.
constexpr const char* kListAirtime =
    "SELECT bssid, band, channel, SUM(frames), SUM(rssi_sum), "
    "SUM(h0), SUM(h1), SUM(h2), SUM(h3), SUM(h4), SUM(h5), SUM(h6), SUM(h7) "
    "FROM bssid_minutes WHERE bucket >= ? GROUP BY bssid, band, channel ORDER BY SUM(frames) DESC";
// A minute in which nothing was heard on a channel has no row here; callers get gaps, not zeros.
constexpr const char* kListAirtimeMinutes =
    "SELECT bucket, band, channel, SUM(frames) FROM bssid_minutes WHERE bucket >= ? "
    "GROUP BY bucket, band, channel ORDER BY bucket, band, channel";
// Band and channel are left out of the grouping, so a BSSID heard on two channels within a minute
// gets one row with the frames of both.
constexpr const char* kListSignalMinutes =
    "SELECT bucket, SUM(frames), SUM(rssi_sum) FROM bssid_minutes WHERE bucket >= ? AND bssid = ? "
    "GROUP BY bucket ORDER BY bucket";
// Adds to an existing row instead of replacing it, since one minute may be spread over several
// batches: 5 frames stored and 3 in this batch make 8. The conflict target needs a unique index or
// primary key over exactly these four columns.
constexpr const char* kAddToBucket =
    "INSERT INTO bssid_minutes (bucket, bssid, band, channel, frames, rssi_sum, h0, h1, h2, h3, h4, h5, h6, h7) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(bucket, bssid, band, channel) DO UPDATE SET "
    "frames = frames + excluded.frames, rssi_sum = rssi_sum + excluded.rssi_sum, "
    "h0 = h0 + excluded.h0, h1 = h1 + excluded.h1, h2 = h2 + excluded.h2, h3 = h3 + excluded.h3, "
    "h4 = h4 + excluded.h4, h5 = h5 + excluded.h5, h6 = h6 + excluded.h6, h7 = h7 + excluded.h7";

// Histogram bins are 10 dB wide: h0 holds -101 dBm and below, h1 -100 to
// -91, ... h7 -40 and above.
int rssiBin(std::int64_t rssi) {
  // For example, -65 gives 45 / 10 = 4, so h4 covers -70 to -61. The clamp keeps extreme readings
  // inside the array: -20 gives 9 and is counted in h7.
  const std::int64_t bin = (rssi + 110) / 10;  // truncation only differs for negatives, which clamp to 0
  return static_cast<int>(std::clamp<std::int64_t>(bin, 0, kRSSIBins - 1));
}

double meanRSSI(std::int64_t rssiSum, std::int64_t frames) {
  // Dividing as doubles keeps the fraction: a sum of -131 over 2 frames is -65.5. Zero frames give
  // 0 instead of a division by zero.
  return frames > 0 ? static_cast<double>(rssiSum) / static_cast<double>(frames) : 0;
}

AirtimeRow readAirtimeRow(const sqlite::Statement& row) {
  AirtimeRow out;
  out.BSSID = ColumnText(row, 0);
  out.Band = row.Column(1).Int64();
  out.Channel = row.Column(2).Int64();
  out.Frames = row.Column(3).Int64();
  out.AvgRSSI = meanRSSI(row.Column(4).Int64(), out.Frames);
  for (int bin = 0; bin < kRSSIBins; ++bin) {
    out.Histogram.at(bin) = row.Column(5 + bin).Int64();
  }
  return out;
}

SignalMinute readSignalMinute(const sqlite::Statement& row) {
  const std::int64_t frames = row.Column(1).Int64();
  return SignalMinute{
      .Minute = row.Column(0).Int64(), .Frames = frames, .AvgRSSI = meanRSSI(row.Column(2).Int64(), frames)};
}

AirtimeMinute readAirtimeMinute(const sqlite::Statement& row) {
  return AirtimeMinute{.Minute = row.Column(0).Int64(),
                       .Band = row.Column(1).Int64(),
                       .Channel = row.Column(2).Int64(),
                       .Frames = row.Column(3).Int64()};
}

// The first bucket of the window that ends at `now`, its fraction dropped.
std::int64_t windowStart(std::chrono::seconds window, double now) {
  // The result need not fall on a minute. With now at 1000.9 and a window of 300 seconds it is
  // 700, so the bucket at 660 is left out whole, although it overlaps the window, and the first
  // one counted is 720.
  return static_cast<std::int64_t>(now) - static_cast<std::int64_t>(window.count());
}

}  // namespace

// Hashes a view of the key, so a lookup can use a borrowed BSSID. Every field that tells two
// buckets apart is mixed in.
std::size_t AirtimeKeyHash::operator()(const AirtimeKeyView& key) const noexcept {
  std::size_t h = std::hash<std::string_view>{}(key.BSSID);
  for (const std::int64_t part : {key.Bucket, key.Band, key.Channel}) {
    // The shifts make the result depend on the order of the parts, so swapping the values of band
    // and channel does not simply cancel out as a plain XOR would.
    h ^= std::hash<std::int64_t>{}(part) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

Status Writer::RollupFrame(std::string_view bssid, std::int64_t band, std::int64_t channel, std::int64_t rssi,
                           double ts) {
  // Summed here, written by the batch's commit.
  return batched([&](Connection&) -> Status {
    // The bucket is the minute's first second: 125.7 / 60 is floored to 2, giving 120. Readers
    // compare this value with windowStart, so both must stay in Unix seconds.
    const auto bucket = static_cast<std::int64_t>(std::floor(ts / 60)) * 60;
    // Looked up by view first, so the BSSID is copied into an owned string only for the first
    // frame of a bucket, not for each frame.
    auto found = pending_->airtime.find(AirtimeKeyView{bucket, bssid, band, channel});
    if (found == pending_->airtime.end()) {
      found = pending_->airtime.emplace(AirtimeKey{bucket, std::string(bssid), band, channel}, AirtimeSums{}).first;
    }
    AirtimeSums& sums = found->second;
    sums.Frames += 1;
    sums.RSSISum += rssi;
    sums.Bins.at(rssiBin(rssi)) += 1;
    return {};
  });
}

// Writes one upsert per key, however many frames were summed under it: 500 frames from one BSSID
// on one channel in one minute cost a single statement.
void flushAirtime(Connection& connection, PendingWrites& pending) {
  for (const auto& [key, sums] : pending.airtime) {
    PassOverFailure([&] {
      StatementUse add(connection, kAddToBucket);
      // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): the analyzer loses bindings captured by a lambda.
      add->Bind(1, key.Bucket);
      BindText(*add, 2, key.BSSID);
      add->Bind(3, key.Band);
      add->Bind(4, key.Channel);
      add->Bind(5, sums.Frames);
      add->Bind(6, sums.RSSISum);
      for (int bin = 0; bin < kRSSIBins; ++bin) {
        // Parameters count from 1, and h0 to h7 are numbers 7 to 14 of kAddToBucket. A change to
        // kRSSIBins therefore needs matching columns in the table and in the statements.
        add->Bind(7 + bin, sums.Bins.at(bin));
      }
      add->Exec();
    });
  }
  // The statement adds to what is stored, so sums left here would be counted a second time by the
  // next flush.
  pending.airtime.clear();
}

// Sees only what has been flushed to the table; frames still summed in the writer's pending batch
// are missing until it commits.
Result<std::vector<AirtimeRow>> Reader::ListAirtime(std::chrono::seconds window, double now) {
  return read([&](Connection& connection) -> Result<std::vector<AirtimeRow>> {
    StatementUse query(connection, kListAirtime);
    query->Bind(1, windowStart(window, now));
    return ReadAll(*query, readAirtimeRow);
  });
}

Result<std::vector<AirtimeMinute>> Reader::ListAirtimeMinutes(std::chrono::seconds window, double now) {
  return read([&](Connection& connection) -> Result<std::vector<AirtimeMinute>> {
    StatementUse query(connection, kListAirtimeMinutes);
    query->Bind(1, windowStart(window, now));
    return ReadAll(*query, readAirtimeMinute);
  });
}

// The BSSID is matched as given by SQL equality, so an unknown one yields an empty list and not an
// error.
Result<std::vector<SignalMinute>> Reader::ListSignalMinutes(const std::string& bssid, std::chrono::seconds window,
                                                            double now) {
  return read([&](Connection& connection) -> Result<std::vector<SignalMinute>> {
    StatementUse query(connection, kListSignalMinutes);
    query->Bind(1, windowStart(window, now));
    BindText(*query, 2, bssid);
    return ReadAll(*query, readSignalMinute);
  });
}

}  // namespace marram::store
