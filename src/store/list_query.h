#pragma once

// One page of an inventory listing: the rows that match a search, in an order
// picked from a fixed set of columns, a window of them at a time. Lets a
// caller show a list of any length (a forged beacon flood fills the access
// point table) without reading all of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marram::store {

// The listings that can be paged.
enum class Listing { APs, Clients };

struct ListQuery {
  // Rows that hold it in one of their searched texts, ASCII letters in any
  // case; "%", "_" and "\" are plain characters. Empty: every row. Access
  // points are searched by BSSID, SSID, vendor and security; clients by MAC,
  // vendor and the SSID last probed for.
  std::string Search;
  // Column filters, each narrowing the rows further when set: the key (BSSID
  // or MAC) holding a text, matched as Search is; the band and the channel
  // (access points only); the strongest signal heard, at least and at most.
  std::string KeyContains;
  std::optional<std::int64_t> Band;
  std::optional<std::int64_t> Channel;
  std::optional<std::int64_t> MinRSSI;
  std::optional<std::int64_t> MaxRSSI;
  // One of OrderKeys(listing); empty: the key (BSSID or MAC). Rows that tie
  // follow one another by key, ascending in either direction, so that pages
  // fetched one after another neither repeat nor skip a row while the
  // table stands still.
  std::string OrderBy;
  bool Descending = false;
  // Rows skipped, and the most rows returned after them. Neither negative.
  std::int64_t Offset = 0;
  std::int64_t Limit = 100;
};

// The rows within a query's window, and how many matched its search and
// filters in all.
template <typename Row>
struct ListPage {
  std::vector<Row> Rows;
  std::int64_t Total = 0;
};

// The JSON keys (store/json.h) of the listing's rows that it can be ordered
// by: every key the stored row has a column for, in the rows' key order.
std::vector<std::string_view> OrderKeys(Listing listing);

}  // namespace marram::store
