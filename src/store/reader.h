#pragma once

// Read-only queries of the database, for the API and the capture export.
//
// Who may call it: any thread, any number at once. Each call runs on a
// read-only connection leased from a small pool (a new one is opened when
// all are in use) inside one read transaction, so it sees one consistent
// snapshot of what the writer has committed, never waits for the writer and
// never makes the writer wait (write-ahead log).
//
// Errors: the engine's message unchanged ("no such table: frames").

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/error.h"
#include "store/change_counter.h"
#include "store/list_query.h"
#include "store/list_snapshot.h"
#include "store/records.h"

namespace marram::store {

struct Connection;

// Row counts of the captured data.
struct TableCounts {
  std::int64_t Frames = 0;
  std::int64_t APs = 0;
  std::int64_t Clients = 0;
  std::int64_t Incidents = 0;
};

// A read of the whole frame table as it stood when the snapshot was taken,
// held open until the snapshot is destroyed (the writer goes on meanwhile).
// Used by one thread.
class FrameSnapshot {
 public:
  struct Lease;
  FrameSnapshot(std::unique_ptr<Lease> lease, std::int64_t frames, std::int64_t mpduBytes);
  ~FrameSnapshot();
  FrameSnapshot(const FrameSnapshot&) = delete;
  FrameSnapshot& operator=(const FrameSnapshot&) = delete;

  // The number of frames and the sum of their MPDU lengths.
  std::int64_t Frames() const { return frames_; }
  std::int64_t MPDUBytes() const { return mpduBytes_; }

  // Calls `visit` for every frame, oldest first, streaming (memory does not
  // grow with the number of frames); the first error of `visit` stops the
  // walk and is returned. The frame is valid only during the call.
  Status Each(const std::function<Status(const Frame&)>& visit);

 private:
  std::unique_ptr<Lease> lease_;
  const std::int64_t frames_;
  const std::int64_t mpduBytes_;
};

class Reader {
 public:
  // Reads the database at `path`, which the writer has created. Up to
  // `idleConnections` connections are kept open between calls.
  // `changes` must outlive the reader.
  Reader(std::string path, const ChangeCounter& changes, std::size_t idleConnections = 4);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // See ChangeCounter: load before reading the access points or the lists.
  std::uint64_t InventoryVersion() const { return changes_.Value(); }

  Result<TableCounts> Counts();

  // The newest `limit` frames, newest first; of every radio when `radioID` is
  // negative, else of that radio only.
  Result<std::vector<Frame>> ListRecentFramesByRadio(std::int64_t limit, std::int64_t radioID);
  Result<std::unique_ptr<FrameSnapshot>> SnapshotFrames();

  Result<std::vector<AP>> ListAPs();                                // most recently seen first
  Result<std::vector<Client>> ListClients();                        // most recently seen first
  Result<std::vector<Incident>> ListIncidents(std::int64_t limit);  // newest first

  // One page of the access points or clients, and how many match the
  // search. Fails for an OrderBy outside OrderKeys.
  Result<ListPage<AP>> PageAPs(const ListQuery& query);
  Result<ListPage<Client>> PageClients(const ListQuery& query);

  // The buckets that started at or after now - window, summed per (bssid,
  // band, channel), most frames first.
  Result<std::vector<AirtimeRow>> ListAirtime(std::chrono::seconds window, double now);
  // The same buckets summed per (minute, band, channel) over all BSSIDs,
  // oldest minute first.
  Result<std::vector<AirtimeMinute>> ListAirtimeMinutes(std::chrono::seconds window, double now);
  // One BSSID's buckets of the window summed per minute, oldest first.
  Result<std::vector<SignalMinute>> ListSignalMinutes(const std::string& bssid, std::chrono::seconds window,
                                                      double now);

  Result<std::vector<FriendlyNetwork>> ListFriendly();  // most recently added first
  Result<std::vector<ManualRogue>> ListManualRogue();   // most recently added first
  // The allowlist, the rogue list and the groups, read together.
  Result<ListSnapshot> Lists();

  Result<std::map<std::int64_t, std::string>> RadioRoles();

 private:
  friend struct FrameSnapshot::Lease;

  // A connection from the pool, or a new one.
  Result<std::unique_ptr<Connection>> lease();
  void giveBack(std::unique_ptr<Connection> connection);

  // Runs `body(connection)` in one read transaction on a leased connection,
  // turning engine exceptions into errors.
  template <typename Body>
  auto read(Body&& body);

  const std::string path_;
  const ChangeCounter& changes_;
  const std::size_t idleConnections_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace marram::store
