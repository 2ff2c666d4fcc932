// The frames table: the writer's inserts and trims, the readers' listings
// and snapshots.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "store/reader_run.h"
#include "store/writer_run.h"

namespace marram::store {
namespace {

// The column order here is the order in which bindFrame binds, and id is left for the table to
// supply.
constexpr std::string_view kInsertFrames =
    "INSERT INTO frames (ts, device_ts, radio_id, band, channel, width, rssi, rate_mcs, flags, truncated, mpdu_len, "
    "mpdu) VALUES ";
constexpr std::string_view kFrameValues = "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Must equal the number of placeholders in kFrameValues: InsertFrames steps by it from one frame's
// parameters to the next.
constexpr int kFrameColumns = 12;
constexpr const char* kCountFrames = "SELECT COUNT(*) FROM frames";
// The three frame listings share one column order, which readFrame reads by position; a column
// added to one must go into all of them and into readFrame.
constexpr const char* kRecentFrames =
    "SELECT ts, device_ts, radio_id, band, channel, width, rssi, rate_mcs, flags, truncated, mpdu "
    "FROM frames ORDER BY id DESC LIMIT ?";
constexpr const char* kRecentFramesOfRadio =
    "SELECT ts, device_ts, radio_id, band, channel, width, rssi, rate_mcs, flags, truncated, mpdu "
    "FROM frames WHERE radio_id = ? ORDER BY id DESC LIMIT ?";
constexpr const char* kAllFrames =
    "SELECT ts, device_ts, radio_id, band, channel, width, rssi, rate_mcs, flags, truncated, mpdu "
    "FROM frames ORDER BY id ASC";
// length() of a blob reads its size from the record header, not its bytes.
constexpr const char* kFrameTableSize = "SELECT COUNT(*), TOTAL(length(mpdu)) FROM frames";
// With OFFSET keep - 1 this finds the oldest frame that stays.
constexpr const char* kTrimBoundary = "SELECT id FROM frames ORDER BY id DESC LIMIT 1 OFFSET ?";
constexpr const char* kTrimBelow = "DELETE FROM frames WHERE id < ?";

// Reads the current row of one of the frame queries above into `frame`,
// reusing its MPDU buffer.
void readFrame(const sqlite::Statement& row, Frame& frame) {
  frame.TS = row.Column(0).Double();
  // Undoes the cast in bindFrame: a timestamp of 2^63 or more is stored as a negative integer and
  // comes back as the same 64 bits.
  frame.DeviceTS = static_cast<std::uint64_t>(row.Column(1).Int64());
  frame.RadioID = row.Column(2).Int64();
  frame.Band = row.Column(3).Int64();
  frame.Channel = row.Column(4).Int64();
  frame.Width = row.Column(5).Int64();
  frame.RSSI = row.Column(6).Int64();
  frame.RateMCS = row.Column(7).Int64();
  frame.Flags = row.Column(8).Int64();
  frame.Truncated = row.Column(9).Int64() != 0;
  ColumnBlob(row, 10, frame.MPDU);
}

// The insert of `rows` frames in one statement.
std::string insertFramesSql(std::size_t rows) {
  // Two rows give "... VALUES (?, ...), (?, ...)": the separator goes before every group but the
  // first.
  std::string sql(kInsertFrames);
  for (std::size_t row = 0; row < rows; ++row) {
    if (row > 0) {
      sql += ", ";
    }
    sql += kFrameValues;
  }
  return sql;
}

// The statement that inserts `rows` frames, 1 <= rows <= kFrameGroup. The
// texts stay put, so the connection's statement cache keeps one prepared
// statement per row count.
const char* insertFramesStatement(std::size_t rows) {
  // All the texts are built on the first call, and the language makes that initialisation run once
  // even when threads race to it. The array is const, so the pointers handed out stay valid as
  // cache keys.
  static const std::array<std::string, Writer::kFrameGroup> kStatements = [] {
    std::array<std::string, Writer::kFrameGroup> statements;
    for (std::size_t count = 1; count <= statements.size(); ++count) {
      statements[count - 1] = insertFramesSql(count);
    }
    return statements;
  }();
  // at() throws for a row count outside the range; with 0 the subtraction wraps to a huge index.
  // InsertFrames checks the count first.
  return kStatements.at(rows - 1).c_str();
}

// Binds `frame` to the row of an insert whose first parameter is `first`.
void bindFrame(sqlite::Statement& insert, int first, const Frame& frame) {
  insert.Bind(first, frame.TS);
  // The device's timestamp is kept bit for bit in SQLite's signed integer.
  insert.Bind(first + 1, static_cast<std::int64_t>(frame.DeviceTS));
  insert.Bind(first + 2, frame.RadioID);
  insert.Bind(first + 3, frame.Band);
  insert.Bind(first + 4, frame.Channel);
  insert.Bind(first + 5, frame.Width);
  insert.Bind(first + 6, frame.RSSI);
  insert.Bind(first + 7, frame.RateMCS);
  insert.Bind(first + 8, frame.Flags);
  insert.Bind(first + 9, std::int64_t{frame.Truncated ? 1 : 0});
  insert.Bind(first + 10, static_cast<std::int64_t>(frame.MPDU.size()));
  // Only the address of the MPDU is bound, so `frame` must stay alive and unchanged until the
  // insert has run.
  BindBlob(insert, first + 11, frame.MPDU);
}

}  // namespace

Status Writer::InsertFrame(const Frame& frame) {
  return InsertFrames({&frame, 1});
}

Status Writer::InsertFrames(std::span<const Frame> frames) {
  // A larger group is refused, not split, because there is no prepared text for it; an empty one
  // would have no VALUES row.
  if (frames.empty() || frames.size() > kFrameGroup) {
    return Fail(fmt::format("insert frames: {} frames, not 1 to {}", frames.size(), kFrameGroup));
  }
  return batched([&](Connection& connection) -> Status {
    StatementUse insert(connection, insertFramesStatement(frames.size()));
    // SQLite numbers parameters from 1, so with 12 columns the second frame starts at 13 and the
    // third at 25.
    int first = 1;
    for (const Frame& frame : frames) {
      bindFrame(*insert, first, frame);
      first += kFrameColumns;
    }
    // One statement carries the whole group, so a failure stores none of its frames.
    insert->Exec();
    return {};
  });
}

Result<std::int64_t> Writer::CountFrames() {
  return reading([&](Connection& connection) -> Result<std::int64_t> { return QueryInt(connection, kCountFrames); });
}

Status Writer::TrimFrames(std::int64_t keep) {
  // Without this check a `keep` of 0 would bind an offset of -1, which SQLite takes as 0, and the
  // newest frame would survive as the boundary.
  if (keep <= 0) {
    return {};
  }
  return batched([&](Connection& connection) -> Status {
    // The inner scope ends the search, and so resets its statement, before the delete changes the
    // same table.
    std::int64_t boundary = 0;
    {
      StatementUse find(connection, kTrimBoundary);
      // With ids 1 to 10 and a `keep` of 3, offset 2 lands on id 8 and the delete removes 1 to 7.
      // Gaps in the ids do no harm, since rows are counted, not ids.
      find->Bind(1, keep - 1);
      if (!find->Step()) {
        return {};  // fewer than `keep` frames
      }
      boundary = find->Column(0).Int64();
    }
    StatementUse trim(connection, kTrimBelow);
    trim->Bind(1, boundary);
    trim->Exec();
    return {};
  });
}

Result<std::vector<Frame>> Reader::ListRecentFramesByRadio(std::int64_t limit, std::int64_t radioID) {
  return read([&](Connection& connection) -> Result<std::vector<Frame>> {
    const bool allRadios = radioID < 0;
    StatementUse query(connection, allRadios ? kRecentFrames : kRecentFramesOfRadio);
    if (allRadios) {
      // SQLite reads a negative limit as no limit, so such a call returns every frame.
      query->Bind(1, limit);
    } else {
      query->Bind(1, radioID);
      query->Bind(2, limit);
    }
    std::vector<Frame> frames;
    while (query->Step()) {
      readFrame(*query, frames.emplace_back());
    }
    return frames;
  });
}

Result<std::unique_ptr<FrameSnapshot>> Reader::SnapshotFrames() {
  Result<std::unique_ptr<Connection>> leased = lease();
  if (!leased) {
    return Fail(std::move(leased).error());
  }
  // From here the lease owns the connection, so the error path below gives it up by destroying
  // `held`.
  auto held = std::make_unique<FrameSnapshot::Lease>(*this, std::move(*leased));
  try {
    // A plain BEGIN takes no snapshot yet; the size query below is the first read and fixes it.
    // The totals and the later walk therefore see the same rows, whatever the writer commits
    // meanwhile.
    held->connection->database->Exec("BEGIN");
    StatementUse size(*held->connection, kFrameTableSize);
    size->Step();
    const std::int64_t frames = size->Column(0).Int64();
    // TOTAL yields a floating-point 0.0 for an empty table, where SUM would yield NULL.
    const auto mpduBytes = static_cast<std::int64_t>(size->Column(1).Double());
    return std::make_unique<FrameSnapshot>(std::move(held), frames, mpduBytes);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

FrameSnapshot::FrameSnapshot(std::unique_ptr<Lease> lease, std::int64_t frames, std::int64_t mpduBytes)
    : lease_(std::move(lease)), frames_(frames), mpduBytes_(mpduBytes) {}

FrameSnapshot::~FrameSnapshot() = default;

Status FrameSnapshot::Each(const std::function<Status(const Frame&)>& visit) {
  try {
    StatementUse query(*lease_->connection, kAllFrames);
    // One frame is refilled for every row to reuse its buffer, so a visitor that wants to keep a
    // frame must copy it.
    Frame frame;
    while (query->Step()) {
      readFrame(*query, frame);
      // Returning early is fine in mid-walk: StatementUse resets the query, and a later walk
      // starts again at the oldest frame.
      if (Status visited = visit(frame); !visited) {
        return visited;
      }
    }
    return {};
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

}  // namespace marram::store
