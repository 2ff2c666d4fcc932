#pragma once

// The ingest pipeline: the one place where device messages change the host's
// state. Each message updates the live radio table, writes the database and
// publishes push events; a captured frame is also stored (the frame table
// kept within its limit), decoded, filtered for cross-radio duplicates, folded
// into the inventory and the airtime rollup, and run past the incident
// detectors. Every incident, detected here or reported by a radio, is stored,
// published as "incident" and handed to the alert engine.
//
// Times are host time, read from the pipeline's clock when it handles a
// message.
//
// The pipeline owns the pace of the store's write batch: it commits once the
// batch holds BatchPolicy::Frames frames or has been open for
// BatchPolicy::Age, whichever comes first (Dispatch commits a full batch; the
// caller asks CommitDue when to come back and calls Commit then).
//
// Thread safety: none of its own. Dispatch, DispatchAll, Commit and CommitDue are called
// from one thread only, the store writer's owner; SetMaxFrames runs before
// that thread starts. The other collaborators (radio table, detectors,
// duplicate filter) lock themselves, so other threads may use them
// meanwhile.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/error.h"
#include "common/publisher.h"
#include "decode/frame.h"
#include "decode/mgmt.h"
#include "dedupe/tracker.h"
#include "incidents/detectors.h"
#include "ingest/events.h"
#include "ingest/incident_budget.h"
#include "ingest/sinks.h"
#include "proto/messages.h"
#include "radios/tracker.h"
#include "serialio/tagged.h"
#include "store/records.h"
#include "store/writer.h"

namespace marram::ingest {

// When the pipeline commits the store's write batch. Measured end to end
// (bench/e2e) and on the capture path (bench/engine): 8,000 frames a commit
// take a sixth less time per frame than 2,000 and gain little beyond; at
// ordinary rates the age decides, and a commit every 250 ms rather than
// every 100 ms takes a sixth less of the host's time at 20,000 frames/s
// (each commit writes every access point and client seen since the last).
// The dashboard refreshes its lists every few seconds, so a quarter of a
// second behind the push stream is not seen; it also bounds what a crash
// can take.
struct BatchPolicy {
  std::size_t Frames = 8000;
  std::chrono::milliseconds Age{250};
};

class Pipeline {
 public:
  // Host time in Unix seconds; tests inject their own.
  using Clock = std::function<double()>;

  // Where events go besides the database; a null sink is skipped.
  struct Sinks {
    Publisher* Pub = nullptr;
    OtaSink* Ota = nullptr;
    RawPublisher* RawPub = nullptr;
    WidsSink* Wids = nullptr;
  };

  // The state a pipeline works on. REQUIRES: everything outlives the
  // pipeline.
  struct State {
    store::Writer& Store;
    radios::Tracker& Radios;
    incidents::Detectors& Detect;
    dedupe::Tracker& Dedupe;
  };

  // A pipeline over the store and the in-memory state, publishing to
  // `sinks` (which must outlive it), with no frame-table limit.
  Pipeline(const State& state, const Sinks& sinks, Clock clock = NowUnix, BatchPolicy batch = {});

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Limits the frame table to the newest `maxFrames` frames, trimmed once it
  // holds 5 % more (at least one more); 0 or less turns trimming off. With a
  // limit, the number of stored frames is read from the database; that
  // query's error is returned.
  Status SetMaxFrames(std::int64_t maxFrames);

  // Handles one device message received through `port`. Returns the error of
  // the status report's database write, or of a captured frame's insert or
  // the trim after it (such a frame goes no further). Every other failure
  // inside (decoding, inventory, rollup, incident writes) is swallowed: the
  // message goes as far as it can and the failed step's event is left out.
  // Unknown incident reasons and energy-detect results are dropped.
  // A frame that fills the write batch commits it; the commit's failure
  // ("commit write batch: <cause>") is returned too.
  Status Dispatch(std::string_view port, const proto::Message& message);

  // What became of messages[index]: what Dispatch would have returned.
  using Outcome = std::function<void(std::size_t index, const Status& status)>;
  // Handles `messages` in order, each as Dispatch would, and tells `outcome`
  // about each, in order. Captured frames that follow one another are
  // inserted a group at a time (up to store::Writer::kFrameGroup) and then
  // go on one by one; when a group's insert fails, its frames are inserted
  // one at a time, so that exactly the frames refused go no further.
  void DispatchAll(std::span<const serialio::Tagged> messages, const Outcome& outcome);

  // When the open write batch is due to be committed; nothing when none is
  // open.
  std::optional<std::chrono::steady_clock::time_point> CommitDue() const;
  // Commits the open write batch (see store::Writer::Commit).
  Status Commit();

 private:
  Status handle(std::string_view port, const proto::StatusReport& status);
  Status handle(std::string_view port, const proto::Incident& report);
  Status handle(std::string_view port, const proto::RadioCaps& caps);
  Status handle(std::string_view port, const proto::OtaStatus& status);
  Status handle(std::string_view port, const proto::CapturedFrame& captured);
  Status handle(std::string_view port, const proto::EdResult& result);

  // Fills frames_[slot] from a frame received through `port`, and counts
  // it on its radio.
  void receiveFrame(std::string_view port, const proto::CapturedFrame& captured, std::size_t slot);
  // Inserts frames_[0, count) and takes each stored one on; tells `done`
  // the status of each, in order.
  void takeFrames(std::size_t count, const std::function<void(std::size_t slot, const Status& status)>& done);
  // After their insert: the trim, then each frame decoded. A failed trim is
  // returned and the frames go no further.
  Status decodeStored(std::span<const store::Frame> frames);
  // Trims the frame table once it exceeds the limit by the slack; counts the
  // `stored` frames just inserted first.
  Status maybeTrim(std::size_t stored);

  // Publishes a stored frame and runs it through decoding, duplicate
  // filtering, the inventory and the detectors.
  void decodeAndDispatch(const store::Frame& frame);
  // Counts a beacon for the beacon-flood detector; a flood is recorded.
  void observeBeaconFlood(const std::string& bssid, double ts);
  void observeRetries(std::string_view bssid, bool retry, double ts);
  void onProbeRequest(const store::Frame& frame, const decode::MACHeader& header);
  void onBeaconOrProbeResp(const store::Frame& frame, const decode::MACHeader& header);
  void onDeauthOrDisassoc(const store::Frame& frame, const decode::MACHeader& header);
  void onAuthentication(const store::Frame& frame, const decode::MACHeader& header);
  void onAssocRequest(const store::Frame& frame, const decode::MACHeader& header);
  void onAction(const store::Frame& frame, const decode::MACHeader& header);
  // An unprotected data frame of `bssid`: a handshake message, if it is one.
  void onEapolKey(const store::Frame& frame, const decode::MACHeader& header, std::string_view bssid);

  // A beacon or probe response past the detectors that read one: spoofed
  // frames (its sequence number), cloned access points (its timestamp),
  // channel switches, karma (probe responses) and security downgrades.
  void observeBeaconAttacks(const store::Frame& frame, const decode::MACHeader& header,
                            const decode::BeaconInfo& beacon);
  void observeChannelSwitch(std::string_view bssid, std::uint8_t band, int channel, std::optional<int> announced,
                            double ts);
  // A deauthentication or disassociation of `bssid`, judged by its sequence number.
  void observeSpoofedMgmt(const decode::MACHeader& header, std::string_view bssid, double ts);
  // A station's authentication or association request: counted by `flood`
  // (recording `reason`) and by the handshake-harvest detector.
  void observeJoin(const decode::MACHeader& header, incidents::JoinFloodTracker& flood, std::string_view reason,
                   double ts);

  APEvent newAPEvent(store::AP stored);
  // Stores, publishes and hands on one incident; a failed insert is ignored.
  void recordIncident(store::Incident incident);
  // recordIncident for the newer detectors, within their budget.
  void recordBudgeted(store::Incident incident);

  void publish(std::string_view type, const EventData& data);
  void publishRaw(const RawFrameEvent& event);
  // Publishes the radio's live record as "radio", if the table has it.
  void publishRadio(int radioID);

  // Notes the batch's start after a write, and commits it once it holds
  // enough frames.
  Status pace();

  store::Writer& db_;
  radios::Tracker& radios_;
  incidents::Detectors& detect_;
  dedupe::Tracker& dedupe_;
  IncidentBudget budget_;
  const Clock clock_;
  const Sinks sinks_;
  const BatchPolicy batch_;
  // When the open batch began, and how many frames it holds.
  std::optional<std::chrono::steady_clock::time_point> batchBegan_;
  std::size_t batchFrames_ = 0;
  std::int64_t maxFrames_ = 0;
  // Frames believed to be in the frame table; kept only while limited.
  std::int64_t frameCount_ = 0;
  // The frames being handled, reused so that their buffers are not
  // reallocated.
  std::array<store::Frame, store::Writer::kFrameGroup> frames_;
};

}  // namespace marram::ingest
