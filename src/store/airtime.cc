#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "store/connection.h"

namespace marram::store {
namespace {

constexpr const char* kListAirtime =
    "SELECT bssid, band, channel, SUM(frames), SUM(rssi_sum), "
    "SUM(h0), SUM(h1), SUM(h2), SUM(h3), SUM(h4), SUM(h5), SUM(h6), SUM(h7) "
    "FROM bssid_minutes WHERE bucket >= ? GROUP BY bssid, band, channel ORDER BY SUM(frames) DESC";

// Histogram bins are 10 dB wide: h0 holds -101 dBm and below, h1 -100 to
// -91, ... h7 -40 and above.
int rssiBin(std::int64_t rssi) {
  const std::int64_t bin = (rssi + 110) / 10;  // truncation only differs for negatives, which clamp to 0
  return static_cast<int>(std::clamp<std::int64_t>(bin, 0, kRSSIBins - 1));
}

AirtimeRow readAirtimeRow(const SQLite::Statement& row) {
  AirtimeRow out;
  out.BSSID = ColumnText(row, 0);
  out.Band = row.getColumn(1).getInt64();
  out.Channel = row.getColumn(2).getInt64();
  out.Frames = row.getColumn(3).getInt64();
  const std::int64_t rssiSum = row.getColumn(4).getInt64();
  out.AvgRSSI = out.Frames > 0 ? static_cast<double>(rssiSum) / static_cast<double>(out.Frames) : 0;
  for (int bin = 0; bin < kRSSIBins; ++bin) {
    out.Histogram.at(bin) = row.getColumn(5 + bin).getInt64();
  }
  return out;
}

}  // namespace

std::array<std::string, kRSSIBins> RollupStatements() {
  std::array<std::string, kRSSIBins> statements;
  for (int bin = 0; bin < kRSSIBins; ++bin) {
    statements.at(bin) = fmt::format(
        "INSERT INTO bssid_minutes (bucket, bssid, band, channel, frames, rssi_sum, h{0}) "
        "VALUES (?, ?, ?, ?, 1, ?, 1) "
        "ON CONFLICT(bucket, bssid, band, channel) DO UPDATE SET "
        "frames = frames + 1, rssi_sum = rssi_sum + excluded.rssi_sum, h{0} = h{0} + 1",
        bin);
  }
  return statements;
}

Status DB::RollupFrame(const std::string& bssid, std::int64_t band, std::int64_t channel, std::int64_t rssi,
                       double ts) {
  return run(Access::kBatched, [&](Connection& connection) -> Status {
    const auto bucket = static_cast<std::int64_t>(std::floor(ts / 60)) * 60;
    StatementUse upsert(connection, connection.rollupSql.at(rssiBin(rssi)).c_str());
    upsert->bind(1, bucket);
    BindText(*upsert, 2, bssid);
    upsert->bind(3, band);
    upsert->bind(4, channel);
    upsert->bind(5, rssi);
    upsert->exec();
    return {};
  });
}

Result<std::vector<AirtimeRow>> DB::ListAirtime(std::chrono::seconds window, double now) {
  return run(Access::kDirect, [&](Connection& connection) -> Result<std::vector<AirtimeRow>> {
    StatementUse query(connection, kListAirtime);
    query->bind(1, static_cast<std::int64_t>(now) - static_cast<std::int64_t>(window.count()));
    return ReadAll(*query, readAirtimeRow);
  });
}

}  // namespace marram::store
