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
// Thread safety: none of its own. Dispatch is called from one thread only;
// SetSinks and SetMaxFrames run before that thread starts. The collaborators
// (store, radio table, detectors, duplicate filter) lock themselves, so other
// threads may use them meanwhile.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/error.h"
#include "common/publisher.h"
#include "decode/frame.h"
#include "dedupe/tracker.h"
#include "incidents/anomaly.h"
#include "incidents/deauth.h"
#include "incidents/eviltwin.h"
#include "ingest/events.h"
#include "ingest/sinks.h"
#include "proto/messages.h"
#include "radios/tracker.h"
#include "store/db.h"
#include "store/records.h"

namespace marram::ingest {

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

  // A pipeline over the store and the in-memory state, with no sinks and no
  // frame-table limit. REQUIRES: every argument outlives the pipeline.
  Pipeline(store::DB& db, radios::Tracker& radios, incidents::DeauthTracker& deauth,
           incidents::EvilTwinTracker& evilTwin, incidents::RetryRateAnomalyTracker& anomaly, dedupe::Tracker& dedupe,
           Clock clock = NowUnix);

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // REQUIRES: the sinks outlive the pipeline.
  void SetSinks(const Sinks& sinks);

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
  Status Dispatch(std::string_view port, const proto::Message& message);

 private:
  Status handle(std::string_view port, const proto::StatusReport& status);
  Status handle(std::string_view port, const proto::Incident& report);
  Status handle(std::string_view port, const proto::RadioCaps& caps);
  Status handle(std::string_view port, const proto::OtaStatus& status);
  Status handle(std::string_view port, const proto::CapturedFrame& captured);
  Status handle(std::string_view port, const proto::EdResult& result);

  // Trims the frame table once it exceeds the limit by the slack; counts the
  // frame just stored first.
  Status maybeTrim();

  // Publishes the stored frame_ and runs it through decoding, duplicate
  // filtering, the inventory and the detectors.
  void decodeAndDispatch(double ts);
  void observeRetries(const std::string& bssid, bool retry, double ts);
  void onProbeRequest(const decode::MACHeader& header, double ts);
  void onBeaconOrProbeResp(const decode::MACHeader& header, double ts);
  void onDeauthOrDisassoc(const decode::MACHeader& header, double ts);

  APEvent newAPEvent(store::AP stored);
  // Stores, publishes and hands on one incident; a failed insert is ignored.
  void recordIncident(const store::Incident& incident);

  void publish(std::string_view type, const EventData& data);
  void publishRaw(const RawFrameEvent& event);
  // Publishes the radio's live record as "radio", if the table has it.
  void publishRadio(int radioID);

  store::DB& db_;
  radios::Tracker& radios_;
  incidents::DeauthTracker& deauth_;
  incidents::EvilTwinTracker& evilTwin_;
  incidents::RetryRateAnomalyTracker& anomaly_;
  dedupe::Tracker& dedupe_;
  const Clock clock_;
  Sinks sinks_;
  std::int64_t maxFrames_ = 0;
  // Frames believed to be in the frame table; kept only while limited.
  std::int64_t frameCount_ = 0;
  // The frame being handled, reused so that its buffer is not reallocated.
  store::Frame frame_;
};

}  // namespace marram::ingest
