#pragma once

// Internal to the store: what the open write batch holds in memory until it
// commits — the per-minute airtime sums, and the access-point and client
// rows it folded sightings into.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/connection.h"
#include "store/records.h"

namespace marram::store {

// One airtime bucket's key: the minute, the BSSID, the band and the channel.
struct AirtimeKey {
  std::int64_t Bucket = 0;
  std::string BSSID;
  std::int64_t Band = 0;
  std::int64_t Channel = 0;
};

// The same key over a BSSID held elsewhere, for lookups without a copy.
struct AirtimeKeyView {
  std::int64_t Bucket = 0;
  std::string_view BSSID;
  std::int64_t Band = 0;
  std::int64_t Channel = 0;
};

// Hashes and compares AirtimeKey and AirtimeKeyView alike.
struct AirtimeKeyHash {
  using is_transparent = void;
  std::size_t operator()(const AirtimeKeyView& key) const noexcept;
  std::size_t operator()(const AirtimeKey& key) const noexcept {
    return (*this)(AirtimeKeyView{key.Bucket, key.BSSID, key.Band, key.Channel});
  }
};
struct AirtimeKeyEqual {
  using is_transparent = void;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return a.Bucket == b.Bucket && a.Band == b.Band && a.Channel == b.Channel &&
           std::string_view(a.BSSID) == std::string_view(b.BSSID);
  }
};

// What one batch adds to a bucket.
struct AirtimeSums {
  std::int64_t Frames = 0;
  std::int64_t RSSISum = 0;
  std::array<std::int64_t, kRSSIBins> Bins{};
};

// Stored rows keyed by their text key (a BSSID or a MAC), as the writer last
// left them; the rows changed since the last commit are listed as dirty.
// References stay valid until Clear.
template <typename Row>
class RowCache {
 public:
  // The cached row, or null.
  Row* Find(const std::string& key) {
    const auto found = rows_.find(key);
    return found == rows_.end() ? nullptr : &found->second.row;
  }

  // Caches `row` under `key`, marked changed. REQUIRES: Find(key) is null.
  Row& AddDirty(const std::string& key, Row row) {
    Entry& entry = rows_.try_emplace(key, Entry{std::move(row), false}).first->second;
    markDirty(entry);
    return entry.row;
  }

  // Marks the cached row of `key` changed. REQUIRES: cached.
  void MarkDirty(const std::string& key) { markDirty(rows_.at(key)); }

  // Calls `write` for each row changed since the last Clean, in the order
  // they first changed.
  template <typename Write>
  void EachDirty(Write&& write) const {
    for (const Entry* entry : dirty_) {
      write(entry->row);
    }
  }

  bool AnyDirty() const { return !dirty_.empty(); }

  // After a commit: nothing is dirty; the rows stay cached unless there are
  // more than `limit`.
  void Clean(std::size_t limit) {
    if (rows_.size() > limit) {
      Clear();
      return;
    }
    for (Entry* entry : dirty_) {
      entry->dirty = false;
    }
    dirty_.clear();
  }

  void Clear() {
    rows_.clear();
    dirty_.clear();
  }

 private:
  struct Entry {
    Row row;
    bool dirty = false;
  };

  void markDirty(Entry& entry) {
    if (!entry.dirty) {
      entry.dirty = true;
      dirty_.push_back(&entry);
    }
  }

  std::unordered_map<std::string, Entry> rows_;
  std::vector<Entry*> dirty_;
};

struct PendingWrites {
  std::unordered_map<AirtimeKey, AirtimeSums, AirtimeKeyHash, AirtimeKeyEqual> airtime;
  RowCache<AP> aps;
  RowCache<Client> clients;

  // Forgets everything, cached rows included (after a rollback or a purge,
  // the cache no longer matches the tables).
  void Clear() {
    airtime.clear();
    aps.Clear();
    clients.Clear();
  }
};

// Write the batch's airtime sums, access points and clients to the tables,
// inside the batch's transaction. A row that cannot be written is passed
// over, as a failed sighting always was; a failure that ends the
// transaction shows when it commits.
void flushAirtime(Connection& connection, PendingWrites& pending);
void flushInventory(Connection& connection, PendingWrites& pending);

}  // namespace marram::store
