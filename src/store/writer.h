#pragma once

// The store's one writer: the only connection that changes the database.
//
// Who may call it: one thread at a time, the owner — in the host, the
// engine's dispatch thread; other threads hand their writes to that thread
// (write_channel.h). A Writer is not thread-safe.
//
// Capture writes (InsertFrame, TrimFrames, RollupFrame, UpsertAP,
// UpsertClient, InsertIncident, UpsertRadioStatus) join the open write batch,
// one transaction begun by the first of them, and reach the file and the
// readers when the owner calls Commit. Until then the per-minute airtime and
// the access-point and client rows are folded in memory and written once per
// batch; what a commit leaves in the tables is exactly what writing every
// sighting at once would have left.
//
// Operator writes (the lists, groups, radio settings, incident deletion and
// the purges) commit an open batch first; each of their statements commits
// as it runs, so the next read sees them.
//
// Errors: an operation returns the engine's message unchanged ("no such
// table: frames") unless its comment names another text. After Close every
// operation fails with "database is closed".

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"
#include "store/list_snapshot.h"
#include "store/records.h"

namespace marram::store {

struct Connection;
struct PendingWrites;
class ChangeCounter;
class Checkpointer;

class Writer {
 public:
  // The writer of the database behind `connection` (schema in place).
  // `changes` is told of every commit that changed the access points or the
  // operator's lists, and must outlive the writer. `checkpointer` copies
  // the connection's write-ahead log back on a thread of its own.
  Writer(std::unique_ptr<Connection> connection, ChangeCounter& changes, std::unique_ptr<Checkpointer> checkpointer);
  ~Writer();  // commits and closes when Close was not called
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Commits the open batch and closes the connection; returns that commit's
  // error. Later calls do nothing.
  Status Close();

  // Writes what the batch holds in memory and commits it. On failure the
  // whole batch is rolled back (the capture writes since the last commit are
  // lost) and the error, "commit write batch: <cause>", is returned; the
  // writer is usable again. Nothing to do without an open batch.
  Status Commit();
  // Whether capture writes wait for a Commit.
  bool BatchOpen() const { return batchOpen_; }

  // Capture writes.
  Status InsertFrame(const Frame& frame);
  // Inserts 1 to kFrameGroup frames, in order, with one statement: all of
  // them or, on failure, none. A group costs about half as much per frame
  // as single inserts (one statement run, one update of the id sequence).
  static constexpr std::size_t kFrameGroup = 16;
  Status InsertFrames(std::span<const Frame> frames);
  // Stored frames, those of the open batch included.
  Result<std::int64_t> CountFrames();
  // Keeps only the newest `keep` frames; does nothing when keep <= 0.
  Status TrimFrames(std::int64_t keep);
  // One frame into its minute's airtime bucket for (bssid, band, channel).
  Status RollupFrame(std::string_view bssid, std::int64_t band, std::int64_t channel, std::int64_t rssi, double ts);
  // Fold one sighting into the stored row and return the row as it stands
  // afterwards.
  Result<AP> UpsertAP(const AP& ap);
  Result<Client> UpsertClient(const Client& client);
  // Returns the stored incident's id.
  Result<std::int64_t> InsertIncident(const Incident& incident);
  Status UpsertRadioStatus(const RadioStatus& status);

  // Reads on the writer's own connection.
  // Hop-set pieces that do not parse as decimal integers are skipped.
  Result<std::map<std::int64_t, RadioChannel>> RadioChannels();
  // The operator's lists as they stand now (kept current by the operator
  // writes below; no database work).
  const ListSnapshot& Lists() const { return lists_; }

  // Operator writes.
  // Friendly networks. An entry is keyed by its BSSID, or by its SSID when
  // the BSSID is empty; adding an existing key updates its SSID and label and
  // returns its id. Fails with "friendly network needs a bssid or an ssid"
  // when both are empty.
  Result<std::int64_t> AddFriendly(const FriendlyNetwork& entry);
  Status RemoveFriendlyByID(std::int64_t id);  // an unknown id succeeds
  // Manual rogue flags: the same rules on their own list ("manual rogue
  // entry needs a bssid or an ssid").
  Result<std::int64_t> AddManualRogue(const ManualRogue& entry);
  Status RemoveManualRogueByID(std::int64_t id);
  // Puts `a` and `b` into one group and returns its key: an existing group's
  // key, b's group joining a's, or "grp:" + a for a new group; "need two
  // distinct bssids to merge" when either is empty or they are equal.
  Result<std::string> MergeAPGroups(const std::string& a, const std::string& b, double now);
  Status RemoveFromAPGroup(const std::string& bssid);  // the others keep their key
  Status SetRadioRole(std::int64_t radioID, const std::string& role);
  Status SetRadioChannel(std::int64_t radioID, const RadioChannel& setting);
  Status DeleteIncident(std::int64_t id);
  Status ClearIncidents();
  // Reset deletes the captured data (frames, inventory, incidents, airtime,
  // radio status) and compacts the file; FactoryReset also deletes the
  // operator lists, AP groups, radio roles and radio channels. Failures read
  // "purge <table>: <cause>"; deletions before a failing one stay done.
  Status Reset();
  Status FactoryReset();

 private:
  // Runs `body(connection)` inside the batch (begun when none is open),
  // turning engine exceptions into errors.
  template <typename Body>
  auto batched(Body&& body);
  // Runs `body(connection)`, a read, inside the batch when one is open.
  template <typename Body>
  auto reading(Body&& body);
  // Runs `body(connection)` as one operator write: the batch committed
  // first, then each of its statements committed as it runs; a list change
  // reloads the lists.
  template <typename Body>
  auto operatorWrite(bool listsChange, Body&& body);

  Status beginBatch();
  void commitBeforeOperatorWrite();
  void afterOperatorWrite(bool listsChange);
  // Forgets what the batch held in memory, after the engine rolled it back.
  void batchLost(const Error& cause);
  Status reloadLists();
  Status purge(bool operatorTablesToo);

  std::unique_ptr<Connection> connection_;
  // Declared after the connection, so that it lets go of the connection
  // before the connection closes.
  std::unique_ptr<Checkpointer> checkpointer_;
  ChangeCounter& changes_;
  std::unique_ptr<PendingWrites> pending_;
  ListSnapshot lists_;
  bool batchOpen_ = false;
};

}  // namespace marram::store
