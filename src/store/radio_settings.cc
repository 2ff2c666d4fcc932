/*
 * Saves what is known of each radio and reads it back: its last status report, its role and its
 * channel plan, each in a table keyed by radio id. Saving is an upsert, so a radio has at most one
 * row per table and the newest values win. Status reports go through `batched`, while roles and
 * plans go through `operatorWrite`. A plan's hop list is joined into one text column on the way in
 * and split again by parseHopChannels on the way out.
 */
#include <charconv>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "store/reader_run.h"
#include "store/writer_run.h"

namespace marram::store {
namespace {

// The thirteen placeholders follow the column list, and UpsertRadioStatus binds by those
// positions, so a new column needs a change in the list, the VALUES, the SET part and the binds. A
// column left out of SET would keep the value of the radio's first report.
constexpr const char* kUpsertRadioStatus =
    "INSERT INTO radio_status (radio_id, port, mode, band, channel, country, uptime_s, captured, dropped_crc, "
    "dropped_buf, fw_major, fw_minor, last_seen) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(radio_id) DO UPDATE SET "
    "port = excluded.port, mode = excluded.mode, band = excluded.band, channel = excluded.channel, "
    "country = excluded.country, uptime_s = excluded.uptime_s, captured = excluded.captured, "
    "dropped_crc = excluded.dropped_crc, dropped_buf = excluded.dropped_buf, fw_major = excluded.fw_major, "
    "fw_minor = excluded.fw_minor, last_seen = excluded.last_seen";
constexpr const char* kSetRadioRole =
    "INSERT INTO radio_role (radio_id, role) VALUES (?, ?) ON CONFLICT(radio_id) DO UPDATE SET role = excluded.role";
constexpr const char* kRadioRoles = "SELECT radio_id, role FROM radio_role";
constexpr const char* kSetRadioChannel =
    "INSERT INTO radio_channel (radio_id, band, channel, width, hop_channels, hop_dwell_ms) "
    "VALUES (?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(radio_id) DO UPDATE SET "
    "band = excluded.band, channel = excluded.channel, width = excluded.width, "
    "hop_channels = excluded.hop_channels, hop_dwell_ms = excluded.hop_dwell_ms";
constexpr const char* kRadioChannels =
    "SELECT radio_id, band, channel, width, hop_channels, hop_dwell_ms FROM radio_channel";

// "1,6,11" -> [1, 6, 11]; pieces that are not decimal integers are skipped.
std::vector<std::int64_t> parseHopChannels(std::string_view text) {
  std::vector<std::int64_t> channels;
  // Each turn takes the text up to the next comma. "1,x,6a,11" gives [1, 11]: "x" has no digits,
  // and "6a" parses as 6 but stops before the end of the piece. A number too large for 64 bits is
  // skipped too, and so is one with a space before it.
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    // The last piece has no comma and must empty the text: npos + 1 wraps to 0, so substr would
    // return the same text again and the loop would not end.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    std::int64_t channel = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), channel);
    if (!piece.empty() && error == std::errc() && end == piece.data() + piece.size()) {
      channels.push_back(channel);
    }
  }
  return channels;
}

}  // namespace

Status Writer::UpsertRadioStatus(const RadioStatus& status) {
  return batched([&](Connection& connection) -> Status {
    StatementUse upsert(connection, kUpsertRadioStatus);
    upsert->Bind(1, status.RadioID);
    BindText(*upsert, 2, status.Port);
    upsert->Bind(3, status.Mode);
    upsert->Bind(4, status.Band);
    upsert->Bind(5, status.Channel);
    BindText(*upsert, 6, status.Country);
    upsert->Bind(7, status.UptimeS);
    upsert->Bind(8, status.Captured);
    upsert->Bind(9, status.DroppedCRC);
    upsert->Bind(10, status.DroppedBuf);
    upsert->Bind(11, status.FWMajor);
    upsert->Bind(12, status.FWMinor);
    upsert->Bind(13, status.LastSeen);
    upsert->Exec();
    return {};
  });
}

Status Writer::SetRadioRole(std::int64_t radioID, const std::string& role) {
  // Roles are not part of the allowlist, rogue list or groups, hence false here and in
  // SetRadioChannel.
  return operatorWrite(/*listsChange=*/false, [&](Connection& connection) -> Status {
    StatementUse upsert(connection, kSetRadioRole);
    upsert->Bind(1, radioID);
    BindText(*upsert, 2, role);
    upsert->Exec();
    return {};
  });
}

Result<std::map<std::int64_t, std::string>> Reader::RadioRoles() {
  return read([&](Connection& connection) -> Result<std::map<std::int64_t, std::string>> {
    StatementUse query(connection, kRadioRoles);
    std::map<std::int64_t, std::string> roles;
    // The query needs no ORDER BY because the map sorts by radio id. If Step throws, `read` turns
    // it into an error and the partly filled map is lost.
    while (query->Step()) {
      roles[query->Column(0).Int64()] = ColumnText(*query, 1);
    }
    return roles;
  });
}

Status Writer::SetRadioChannel(std::int64_t radioID, const RadioChannel& setting) {
  return operatorWrite(/*listsChange=*/false, [&](Connection& connection) -> Status {
    // [1, 6, 11] is stored as "1,6,11"; a pinned radio's empty list becomes an empty text, which
    // parses back to an empty list. Declared before the statement so that the text outlives it.
    const std::string hopChannels = fmt::format("{}", fmt::join(setting.HopChannels, ","));
    StatementUse upsert(connection, kSetRadioChannel);
    upsert->Bind(1, radioID);
    upsert->Bind(2, setting.Band);
    upsert->Bind(3, setting.Channel);
    upsert->Bind(4, setting.Width);
    BindText(*upsert, 5, hopChannels);
    upsert->Bind(6, setting.HopDwellMs);
    upsert->Exec();
    return {};
  });
}

Result<std::map<std::int64_t, RadioChannel>> Writer::RadioChannels() {
  return reading([&](Connection& connection) -> Result<std::map<std::int64_t, RadioChannel>> {
    StatementUse query(connection, kRadioChannels);
    std::map<std::int64_t, RadioChannel> channels;
    while (query->Step()) {
      // Column numbers follow the SELECT list of kRadioChannels, counted from 0, whereas binds
      // count from 1.
      channels[query->Column(0).Int64()] = RadioChannel{
          .Band = query->Column(1).Int64(),
          .Channel = query->Column(2).Int64(),
          .Width = query->Column(3).Int64(),
          .HopChannels = parseHopChannels(ColumnText(*query, 4)),
          .HopDwellMs = query->Column(5).Int64(),
      };
    }
    return channels;
  });
}

}  // namespace marram::store
