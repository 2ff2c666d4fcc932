// The access-point and client inventory. The writer folds each sighting into
// the row in memory (read from the table the first time the row is seen)
// and writes the changed rows once per batch; readers list the tables.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "store/list_query.h"
#include "store/pending_writes.h"
#include "store/reader_run.h"
#include "store/writer_run.h"

namespace marram::store {
namespace {

constexpr const char* kFindAP =
    "SELECT bssid, vendor, ssid, band, channel, width, security, best_rssi, first_seen, last_seen, frames "
    "FROM aps WHERE bssid = ?";
constexpr const char* kListAPs =
    "SELECT bssid, vendor, ssid, band, channel, width, security, best_rssi, first_seen, last_seen, frames "
    "FROM aps ORDER BY last_seen DESC";
// The row as the batch left it, written whole.
constexpr const char* kWriteAP =
    "INSERT INTO aps (bssid, vendor, ssid, band, channel, width, security, first_seen, last_seen, frames, best_rssi) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(bssid) DO UPDATE SET vendor = excluded.vendor, ssid = excluded.ssid, band = excluded.band, "
    "channel = excluded.channel, width = excluded.width, security = excluded.security, "
    "first_seen = excluded.first_seen, last_seen = excluded.last_seen, frames = excluded.frames, "
    "best_rssi = excluded.best_rssi";

constexpr const char* kFindClient =
    "SELECT mac, vendor, randomized, last_ssid_probed, wildcard_probes, directed_probes, first_seen, last_seen, "
    "best_rssi FROM clients WHERE mac = ?";
constexpr const char* kListClients =
    "SELECT mac, vendor, randomized, last_ssid_probed, wildcard_probes, directed_probes, first_seen, last_seen, "
    "best_rssi FROM clients ORDER BY last_seen DESC";
constexpr const char* kWriteClient =
    "INSERT INTO clients (mac, vendor, randomized, last_ssid_probed, wildcard_probes, directed_probes, first_seen, "
    "last_seen, best_rssi) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(mac) DO UPDATE SET vendor = excluded.vendor, randomized = excluded.randomized, "
    "last_ssid_probed = excluded.last_ssid_probed, wildcard_probes = excluded.wildcard_probes, "
    "directed_probes = excluded.directed_probes, first_seen = excluded.first_seen, last_seen = excluded.last_seen, "
    "best_rssi = excluded.best_rssi";

constexpr const char* kCounts =
    "SELECT (SELECT COUNT(*) FROM frames), (SELECT COUNT(*) FROM aps), (SELECT COUNT(*) FROM clients), "
    "(SELECT COUNT(*) FROM incidents)";

// A column a listing can be ordered by, and the JSON key that names it.
struct OrderColumn {
  std::string_view Key;
  std::string_view Column;
};

// How a table is paged: the columns its rows are read from (in their
// reader's order), its key, what is searched, what it is ordered by and the
// columns of the band and channel filters (empty when it has none).
struct PagedTable {
  std::string_view Table;
  std::string_view Columns;
  std::string_view Key;
  std::span<const std::string_view> Searched;
  std::span<const OrderColumn> Orders;
  std::string_view BandColumn;
  std::string_view ChannelColumn;
};

constexpr std::array<std::string_view, 4> kAPSearched = {"bssid", "ssid", "vendor", "security"};
constexpr std::array<OrderColumn, 11> kAPOrders = {{{"bssid", "bssid"},
                                                    {"vendor", "vendor"},
                                                    {"ssid", "ssid"},
                                                    {"band", "band"},
                                                    {"channel", "channel"},
                                                    {"width", "width"},
                                                    {"security", "security"},
                                                    {"rssi", "best_rssi"},
                                                    {"ts", "last_seen"},
                                                    {"first_seen", "first_seen"},
                                                    {"frames", "frames"}}};
constexpr PagedTable kAPPages = {
    .Table = "aps",
    .Columns = "bssid, vendor, ssid, band, channel, width, security, best_rssi, first_seen, last_seen, frames",
    .Key = "bssid",
    .Searched = kAPSearched,
    .Orders = kAPOrders,
    .BandColumn = "band",
    .ChannelColumn = "channel"};

constexpr std::array<std::string_view, 3> kClientSearched = {"mac", "vendor", "last_ssid_probed"};
constexpr std::array<OrderColumn, 9> kClientOrders = {{{"mac", "mac"},
                                                       {"vendor", "vendor"},
                                                       {"randomized", "randomized"},
                                                       {"ssid", "last_ssid_probed"},
                                                       {"rssi", "best_rssi"},
                                                       {"ts", "last_seen"},
                                                       {"first_seen", "first_seen"},
                                                       {"wildcard_probes", "wildcard_probes"},
                                                       {"directed_probes", "directed_probes"}}};
constexpr PagedTable kClientPages = {.Table = "clients",
                                     .Columns =
                                         "mac, vendor, randomized, last_ssid_probed, wildcard_probes, directed_probes, "
                                         "first_seen, last_seen, best_rssi",
                                     .Key = "mac",
                                     .Searched = kClientSearched,
                                     .Orders = kClientOrders,
                                     .BandColumn = "",
                                     .ChannelColumn = ""};

// Parameters of the paging statements; a NULL search or filter lets every
// row through.
enum PageParam : int {
  kSearchPattern = 1,
  kLimit = 2,
  kOffset = 3,
  kKeyPattern = 4,
  kBand = 5,
  kChannel = 6,
  kMinRSSI = 7,
  kMaxRSSI = 8,
};

// The condition of a filter on `column` compared with `param`; a table
// without the column lets a row through only while the filter is unset.
std::string filterCondition(PageParam param, std::string_view column, std::string_view comparison) {
  if (column.empty()) {
    return fmt::format("?{} IS NULL", static_cast<int>(param));
  }
  return fmt::format("(?{0} IS NULL OR {1} {2} ?{0})", static_cast<int>(param), column, comparison);
}

// The statements that page one table, their texts built once so that each
// has a stable address for the statement cache. Only the table's fixed
// column names go into the texts; the search, filters, offset and limit are
// bound (PageParam).
class PageSql {
 public:
  explicit PageSql(const PagedTable& table) : orders_(table.Orders) {
    std::string matches;
    for (std::string_view column : table.Searched) {
      matches += fmt::format(" OR {} LIKE ?1 ESCAPE '\\'", column);
    }
    const std::string where = fmt::format(
        "WHERE (?1 IS NULL{}) AND (?4 IS NULL OR {} LIKE ?4 ESCAPE '\\') AND {} AND {} AND {} AND {}", matches,
        table.Key, filterCondition(kBand, table.BandColumn, "="), filterCondition(kChannel, table.ChannelColumn, "="),
        filterCondition(kMinRSSI, "best_rssi", ">="), filterCondition(kMaxRSSI, "best_rssi", "<="));
    count_ = fmt::format("SELECT COUNT(*) FROM {} {}", table.Table, where);
    for (const OrderColumn& order : table.Orders) {
      const std::string ties = order.Column == table.Key ? "" : fmt::format(", {}", table.Key);
      for (std::string_view direction : {"ASC", "DESC"}) {
        selects_.push_back(fmt::format("SELECT {} FROM {} {} ORDER BY {} {}{} LIMIT ?2 OFFSET ?3", table.Columns,
                                       table.Table, where, order.Column, direction, ties));
      }
    }
  }

  const char* Count() const { return count_.c_str(); }

  // Nothing when `key` orders nothing; an empty key orders by the table's
  // key, which comes first.
  const char* Select(std::string_view key, bool descending) const {
    const std::string_view wanted = key.empty() ? orders_.front().Key : key;
    for (std::size_t i = 0; i < orders_.size(); ++i) {
      if (orders_[i].Key == wanted) {
        return selects_[(2 * i) + (descending ? 1 : 0)].c_str();
      }
    }
    return nullptr;
  }

 private:
  std::span<const OrderColumn> orders_;
  std::string count_;
  // Ascending, then descending, for each order.
  std::vector<std::string> selects_;
};

const PageSql& apPageSql() {
  static const PageSql sql(kAPPages);
  return sql;
}

const PageSql& clientPageSql() {
  static const PageSql sql(kClientPages);
  return sql;
}

// A LIKE pattern matching texts that contain `text` as it is.
std::string containsPattern(std::string_view text) {
  std::string pattern = "%";
  for (const char c : text) {
    if (c == '%' || c == '_' || c == '\\') {
      pattern += '\\';
    }
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

// Reads a row in the column order of kFindAP and kListAPs.
AP readAP(const sqlite::Statement& row) {
  AP ap;
  ap.BSSID = ColumnText(row, 0);
  ap.Vendor = ColumnText(row, 1);
  ap.SSID = ColumnText(row, 2);
  ap.Band = row.Column(3).Int64();
  ap.Channel = row.Column(4).Int64();
  ap.Width = row.Column(5).Int64();
  ap.Security = ColumnText(row, 6);
  ap.RSSI = row.Column(7).Int64();
  ap.FirstSeen = row.Column(8).Double();
  ap.TS = row.Column(9).Double();
  ap.Frames = row.Column(10).Int64();
  return ap;
}

// Reads a row in the column order of kFindClient and kListClients.
Client readClient(const sqlite::Statement& row) {
  Client client;
  client.MAC = ColumnText(row, 0);
  client.Vendor = ColumnText(row, 1);
  client.Randomized = row.Column(2).Int64() != 0;
  client.SSID = ColumnText(row, 3);
  client.WildcardProbes = row.Column(4).Int64();
  client.DirectedProbes = row.Column(5).Int64();
  client.FirstSeen = row.Column(6).Double();
  client.TS = row.Column(7).Double();
  client.RSSI = row.Column(8).Int64();
  return client;
}

// A new access point's row: its first sighting.
AP firstAP(const AP& sighting) {
  AP row = sighting;
  row.FirstSeen = sighting.TS;
  row.Frames = 1;
  return row;
}

// A later sighting: the description and last-seen time follow it, an empty
// SSID (a hidden network's beacon) keeps the name already known, the count
// grows and the best RSSI is kept.
void foldAP(AP& row, const AP& sighting) {
  row.Vendor = sighting.Vendor;
  if (!sighting.SSID.empty()) {
    row.SSID = sighting.SSID;
  }
  row.Band = sighting.Band;
  row.Channel = sighting.Channel;
  row.Width = sighting.Width;
  row.Security = sighting.Security;
  row.TS = sighting.TS;
  row.Frames += 1;
  row.RSSI = std::max(row.RSSI, sighting.RSSI);
}

// A new station's row: its first probe. An undirected probe names no network.
Client firstClient(const Client& probe) {
  Client row = probe;
  row.SSID = probe.Wildcard ? std::string() : probe.SSID;
  row.Wildcard = false;
  row.FirstSeen = probe.TS;
  row.WildcardProbes = probe.Wildcard ? 1 : 0;
  row.DirectedProbes = probe.Wildcard ? 0 : 1;
  return row;
}

// A later probe: the vendor and last-seen time follow it, a named network
// replaces the last one, the probe is counted and the best RSSI kept; the
// randomized flag and first sighting stay.
void foldClient(Client& row, const Client& probe) {
  row.Vendor = probe.Vendor;
  row.TS = probe.TS;
  if (!probe.Wildcard && !probe.SSID.empty()) {
    row.SSID = probe.SSID;
  }
  (probe.Wildcard ? row.WildcardProbes : row.DirectedProbes) += 1;
  row.RSSI = std::max(row.RSSI, probe.RSSI);
}

// The row of `key` in the batch: from the cache, else from the table, folded
// with the sighting; marked changed.
template <typename Row, typename First, typename Fold>
Row upsertCached(Connection& connection, RowCache<Row>& cache, const char* findSql, const std::string& key,
                 const Row& sighting, Row (*read)(const sqlite::Statement&), First&& first, Fold&& fold) {
  if (Row* cached = cache.Find(key)) {
    fold(*cached, sighting);
    cache.MarkDirty(key);
    return *cached;
  }
  StatementUse find(connection, findSql);
  BindText(*find, 1, key);
  if (!find->Step()) {
    return cache.AddDirty(key, first(sighting));
  }
  Row stored = read(*find);
  fold(stored, sighting);
  return cache.AddDirty(key, std::move(stored));
}

}  // namespace

Result<AP> Writer::UpsertAP(const AP& ap) {
  return batched([&](Connection& connection) -> Result<AP> {
    return upsertCached(connection, pending_->aps, kFindAP, ap.BSSID, ap, readAP, firstAP, foldAP);
  });
}

Result<Client> Writer::UpsertClient(const Client& client) {
  return batched([&](Connection& connection) -> Result<Client> {
    return upsertCached(connection, pending_->clients, kFindClient, client.MAC, client, readClient, firstClient,
                        foldClient);
  });
}

void flushInventory(Connection& connection, PendingWrites& pending) {
  pending.aps.EachDirty([&](const AP& ap) {
    PassOverFailure([&] {
      StatementUse write(connection, kWriteAP);
      BindText(*write, 1, ap.BSSID);
      BindText(*write, 2, ap.Vendor);
      BindText(*write, 3, ap.SSID);
      write->Bind(4, ap.Band);
      write->Bind(5, ap.Channel);
      write->Bind(6, ap.Width);
      BindText(*write, 7, ap.Security);
      write->Bind(8, ap.FirstSeen);
      write->Bind(9, ap.TS);
      write->Bind(10, ap.Frames);
      write->Bind(11, ap.RSSI);
      write->Exec();
    });
  });
  pending.clients.EachDirty([&](const Client& client) {
    PassOverFailure([&] {
      StatementUse write(connection, kWriteClient);
      BindText(*write, 1, client.MAC);
      BindText(*write, 2, client.Vendor);
      write->Bind(3, std::int64_t{client.Randomized ? 1 : 0});
      BindText(*write, 4, client.SSID);
      write->Bind(5, client.WildcardProbes);
      write->Bind(6, client.DirectedProbes);
      write->Bind(7, client.FirstSeen);
      write->Bind(8, client.TS);
      write->Bind(9, client.RSSI);
      write->Exec();
    });
  });
}

Result<TableCounts> Reader::Counts() {
  return read([&](Connection& connection) -> Result<TableCounts> {
    StatementUse query(connection, kCounts);
    query->Step();
    return TableCounts{.Frames = query->Column(0).Int64(),
                       .APs = query->Column(1).Int64(),
                       .Clients = query->Column(2).Int64(),
                       .Incidents = query->Column(3).Int64()};
  });
}

Result<std::vector<AP>> Reader::ListAPs() {
  return read([&](Connection& connection) -> Result<std::vector<AP>> {
    StatementUse query(connection, kListAPs);
    return ReadAll(*query, readAP);
  });
}

namespace {

template <typename Row>
Result<ListPage<Row>> readPage(Connection& connection, const PageSql& sql, const ListQuery& query,
                               Row (*read)(const sqlite::Statement&)) {
  const char* select = sql.Select(query.OrderBy, query.Descending);
  if (select == nullptr) {
    return Fail(Errorf("cannot order by \"{}\"", query.OrderBy));
  }
  const std::string pattern = containsPattern(query.Search);
  const std::string keyPattern = containsPattern(query.KeyContains);
  const auto bindFilters = [&](sqlite::Statement& statement) {
    const auto bindPattern = [&](PageParam param, const std::string& text, const std::string& like) {
      if (text.empty()) {
        statement.BindNull(param);
      } else {
        BindText(statement, param, like);
      }
    };
    const auto bindNumber = [&](PageParam param, const std::optional<std::int64_t>& value) {
      if (value) {
        statement.Bind(param, *value);
      } else {
        statement.BindNull(param);
      }
    };
    bindPattern(kSearchPattern, query.Search, pattern);
    bindPattern(kKeyPattern, query.KeyContains, keyPattern);
    bindNumber(kBand, query.Band);
    bindNumber(kChannel, query.Channel);
    bindNumber(kMinRSSI, query.MinRSSI);
    bindNumber(kMaxRSSI, query.MaxRSSI);
  };
  ListPage<Row> page;
  {
    StatementUse count(connection, sql.Count());
    bindFilters(*count);
    count->Step();
    page.Total = count->Column(0).Int64();
  }
  StatementUse rows(connection, select);
  bindFilters(*rows);
  rows->Bind(kLimit, query.Limit);
  rows->Bind(kOffset, query.Offset);
  page.Rows = ReadAll(*rows, read);
  return page;
}

}  // namespace

std::vector<std::string_view> OrderKeys(Listing listing) {
  std::vector<std::string_view> keys;
  for (const OrderColumn& order : listing == Listing::APs ? kAPPages.Orders : kClientPages.Orders) {
    keys.push_back(order.Key);
  }
  return keys;
}

Result<ListPage<AP>> Reader::PageAPs(const ListQuery& query) {
  return read([&](Connection& connection) { return readPage(connection, apPageSql(), query, readAP); });
}

Result<ListPage<Client>> Reader::PageClients(const ListQuery& query) {
  return read([&](Connection& connection) { return readPage(connection, clientPageSql(), query, readClient); });
}

Result<std::vector<Client>> Reader::ListClients() {
  return read([&](Connection& connection) -> Result<std::vector<Client>> {
    StatementUse query(connection, kListClients);
    return ReadAll(*query, readClient);
  });
}

}  // namespace marram::store
