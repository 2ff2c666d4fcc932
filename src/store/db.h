#pragma once

// The host's one SQLite database: captured frames, the access-point and
// client inventory, incidents, the per-minute airtime rollup, the operator's
// lists and the per-radio settings.
//
// Thread safety: a DB has exactly one connection and every operation holds
// the DB's lock for its whole run, so operations from any number of threads
// are serialised; callers need no locking of their own.
//
// Text columns hold whatever bytes they were given (an SSID from the air may
// carry NUL bytes, control characters or invalid UTF-8) and read back
// unchanged.
//
// Errors: an operation returns the engine's message unchanged ("no such
// table: frames") unless its comment names another text. After Close every
// operation fails with "database is closed" (lookups report no match).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/error.h"
#include "store/records.h"

namespace marram::store {

// The five radio roles the operator may assign, in display order: "any",
// "capture", "survey", "wids", "idle". The store does not check roles; the
// API validates requests against this set.
std::span<const std::string_view> ValidRoles();

class DB {
  struct PassKey {};

 public:
  // Opens or creates the database file at `path` (handed to SQLite unchanged),
  // brings its schema to the current shape and returns the store. On failure
  // nothing stays open. Opening also raises the C library's heap trim
  // threshold for the whole process, so that SQLite's large transient
  // buffers are not handed back to the kernel and taken again on every run.
  static Result<std::unique_ptr<DB>> Open(const std::string& path);

  struct Connection;
  DB(PassKey, std::unique_ptr<Connection> connection);
  ~DB();  // closes the database when Close was not called
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // Commits any open write batch and closes the database; returns that
  // commit's error. Later calls do nothing.
  Status Close();

  // Write batching, for the capture path's throughput. Once enabled, the
  // capture-path operations (InsertFrame, TrimFrames, CountFrames,
  // RollupFrame, UpsertAP, UpsertClient, InsertIncident, UpsertRadioStatus,
  // RadioChannels and the lookups FriendlyMatch, ManualRogueMatch,
  // APGroupKey) run inside one open transaction. Every other operation
  // commits it before its own statement runs, a background flusher commits it
  // at most 50 ms after it began, and Close commits it: results and what any
  // reader sees are unchanged, only the commit granularity is. A failed
  // commit is logged as a warning and returned by the next batched operation
  // that returns an error. Enabling twice is harmless.
  void EnableWriteBatching();

  // Frames, in arrival order (ascending id).
  Status InsertFrame(const Frame& frame);
  Result<std::int64_t> CountFrames();
  // The newest `limit` frames, newest first; of every radio when `radioID` is
  // negative, else of that radio only.
  Result<std::vector<Frame>> ListRecentFramesByRadio(std::int64_t limit, std::int64_t radioID);
  // Keeps only the newest `keep` frames; does nothing when keep <= 0.
  Status TrimFrames(std::int64_t keep);
  // Calls `visit` for every stored frame, oldest first, streaming (memory does
  // not grow with the number of frames); the first error of `visit` stops the
  // walk and is returned. The DB stays locked for the whole walk.
  // REQUIRES: `visit` does not call this DB.
  Status EachFrame(const std::function<Status(const Frame&)>& visit);

  // Inventory. The upserts fold one sighting into the stored row and return
  // the row as stored afterwards.
  Result<AP> UpsertAP(const AP& ap);
  Result<std::int64_t> CountAPs();
  Result<std::vector<AP>> ListAPs();  // most recently seen first
  Result<Client> UpsertClient(const Client& client);
  Result<std::int64_t> CountClients();
  Result<std::vector<Client>> ListClients();  // most recently seen first

  // Incidents.
  Status InsertIncident(const Incident& incident);
  Result<std::int64_t> CountIncidents();
  Result<std::vector<Incident>> ListIncidents(std::int64_t limit);  // newest first
  Status DeleteIncident(std::int64_t id);
  Status ClearIncidents();

  // Airtime: one frame into its minute's bucket for (bssid, band, channel),
  // and the buckets that started at or after now - window, summed per
  // (bssid, band, channel), most frames first.
  Status RollupFrame(const std::string& bssid, std::int64_t band, std::int64_t channel, std::int64_t rssi, double ts);
  Result<std::vector<AirtimeRow>> ListAirtime(std::chrono::seconds window, double now);

  // Purging. Reset deletes the captured data (frames, inventory, incidents,
  // airtime, radio status) and compacts the file; FactoryReset also deletes
  // the operator lists, AP groups, radio roles and radio channels. Failures
  // read "purge <table>: <cause>"; deletions before a failing one stay done.
  Status Reset();
  Status FactoryReset();

  // Friendly networks. An entry is keyed by its BSSID, or by its SSID when
  // the BSSID is empty; adding an existing key updates its SSID and label and
  // returns its id. Fails with "friendly network needs a bssid or an ssid"
  // when both are empty.
  Result<std::int64_t> AddFriendly(const FriendlyNetwork& entry);
  Status RemoveFriendlyByID(std::int64_t id);           // an unknown id succeeds
  Result<std::vector<FriendlyNetwork>> ListFriendly();  // most recently added first
  // A BSSID-specific entry wins (exact, with its id); else an SSID-wide entry
  // for `ssid`. Failures count as no match.
  Match FriendlyMatch(const std::string& bssid, const std::string& ssid);

  // Manual rogue flags: the same rules on their own list ("manual rogue
  // entry needs a bssid or an ssid").
  Result<std::int64_t> AddManualRogue(const ManualRogue& entry);
  Status RemoveManualRogueByID(std::int64_t id);
  Result<std::vector<ManualRogue>> ListManualRogue();
  Match ManualRogueMatch(const std::string& bssid, const std::string& ssid);

  // Access-point groups. APGroupKey is empty when the BSSID has no group (or
  // the lookup fails). MergeAPGroups puts `a` and `b` into one group and
  // returns its key: an existing group's key, b's group joining a's, or
  // "grp:" + a for a new group; "need two distinct bssids to merge" when
  // either is empty or they are equal.
  std::optional<std::string> APGroupKey(const std::string& bssid);
  Result<std::string> MergeAPGroups(const std::string& a, const std::string& b, double now);
  Status RemoveFromAPGroup(const std::string& bssid);  // the others keep their key

  // Per-radio settings.
  Status UpsertRadioStatus(const RadioStatus& status);
  Status SetRadioRole(std::int64_t radioID, const std::string& role);
  Result<std::map<std::int64_t, std::string>> RadioRoles();
  Status SetRadioChannel(std::int64_t radioID, const RadioChannel& setting);
  // Hop-set pieces that do not parse as decimal integers are skipped.
  Result<std::map<std::int64_t, RadioChannel>> RadioChannels();

 private:
  // How an operation meets the write batch: kDirect commits it first;
  // kBatched joins it and reports a pending commit failure; kBatchedLookup
  // joins it but cannot report errors, so leaves a pending failure in place.
  enum class Access { kDirect, kBatched, kBatchedLookup };

  // Runs `body(connection)` under the lock with the batch handled, turning
  // engine exceptions into errors.
  template <typename Body>
  auto run(Access access, Body&& body);

  Status enterLocked(Access access);
  Status commitBatchLocked();
  void endBatchLocked();
  Error statementFailedLocked(Error error);
  void flushLoop(const std::stop_token& stop);

  Status deleteCapturedData(Connection& connection);

  std::mutex mu_;
  std::unique_ptr<Connection> connection_;
  bool batching_ = false;
  bool batchOpen_ = false;
  std::chrono::steady_clock::time_point batchDeadline_;
  std::optional<Error> pendingError_;
  std::condition_variable_any batchBegun_;
  std::jthread flusher_;  // last: stopped before the state it reads goes
};

}  // namespace marram::store
