#pragma once

// The capture engine. Start opens the database, builds the running state —
// the radio table, incident detectors, duplicate filter, push hubs, alert
// engine, firmware-update state and the link's loss counts —, the ingest
// pipeline, the device link (serial ports under supervision, or the
// simulated device), the API server that serves that state and the HTTP
// router, and starts the dispatch loop, which alone drives the store's
// writer; the radios are only asked for their capabilities (and, in survey
// mode, set hopping). Close stops it.
//
// Thread safety: every accessor may be called from any thread while the
// engine runs; what they return is thread-safe itself. Close is called once,
// by the owner, after the HTTP server serving Handler has shut down.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "api/command_sender.h"
#include "api/exchange.h"
#include "api/firmware_updates.h"
#include "api/hub.h"
#include "api/router.h"
#include "api/server.h"
#include "common/buffer_pool.h"
#include "common/error.h"
#include "common/message_losses.h"
#include "common/signal.h"
#include "dedupe/tracker.h"
#include "demo/source.h"
#include "hostrun/adapters.h"
#include "hostrun/link.h"
#include "hostrun/options.h"
#include "incidents/detectors.h"
#include "ingest/pipeline.h"
#include "radios/tracker.h"
#include "store/store.h"
#include "webui/handler.h"
#include "wids/engine.h"

namespace marram::hostrun {

// The link's state as Stats reports it.
struct LinkStats {
  // Bytes read by the live serial reader.
  std::uint64_t BytesRead = 0;
  // Time since the last device message.
  std::chrono::milliseconds SinceLastMessage{0};
  // Whether a serial reader is live (never in demo mode).
  bool Connected = false;
};

class Host {
  struct PassKey {};

 public:
  Host(PassKey, std::unique_ptr<store::Store> store, Options options);
  // Closes the engine if Close was not called, and waits for its threads.
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Stops the engine: raises its stop signal, waits for the dispatch loop to
  // end (messages still queued are dropped) and closes the database. The
  // link's threads end on their own. Later calls do nothing.
  void Close();

  // The live serial reader's bytes read and the time since the last device
  // message; zeros and not connected in demo mode and while reconnecting.
  LinkStats Stats() const;

  // The database: read it from any thread through Store().Read(); write it
  // through Writes() (its writer belongs to the dispatch loop).
  store::Store& Store() { return *store_; }
  store::WriteChannel& Writes() { return dispatch_; }
  wids::Engine& Wids() { return wids_; }
  radios::Tracker& Radios() { return radios_; }
  // The push hubs of "/ws" and "/ws/raw".
  api::Hub& Events() { return hub_; }
  api::Hub& RawFrames() { return rawHub_; }
  api::FirmwareUpdates& Firmware() { return firmware_; }
  // Captured frames dropped because the engine could not keep up, per port.
  const MessageLosses& Losses() const { return losses_; }
  // The HTTP request router: "/api/" and the push streams "/ws" and
  // "/ws/raw" to the API server, every other path to the dashboard.
  api::Handler& Handler() { return router_; }
  // The port names joined by ", ", or "(demo — no hardware)".
  const std::string& PortsDesc() const { return portsDesc_; }
  // Captured-frame reports the pipeline took without error.
  std::int64_t FrameCount() const { return frameCount_.load(); }
  // Where the API's commands go: the live serial link or the simulated
  // device.
  api::CommandSender& Sender() { return *sender_; }

 private:
  friend Result<std::unique_ptr<Host>> Start(std::stop_token parent, const std::string& dbPath, Options options,
                                             const Platform& platform);

  // Counts a captured frame a serial reader dropped.
  void frameDropped(std::string_view port, std::uint8_t radioID);
  // Marks the radios of a serial port that opened or was lost, and publishes
  // each radio whose link changed as "radio".
  void linkChanged(std::string_view port, bool open);

  // The steps of Start after the pipeline exists.
  Status startDemo();
  Status startSerial(const Platform& platform);
  void startAPI();
  void startDispatchLoop();
  // Undoes a Start that failed after the database was opened.
  void abandon();

  // The database and the state it feeds. Declared first: everything after
  // uses them until it is gone.
  const Options options_;
  std::unique_ptr<store::Store> store_;
  radios::Tracker radios_;
  incidents::Detectors detectors_;
  dedupe::Tracker dedupe_;
  api::Hub hub_;
  api::Hub rawHub_;
  wids::Engine wids_{&hub_};
  api::FirmwareUpdates firmware_;
  MessageLosses losses_;

  // The pipeline and where its output goes.
  IncidentFanout fanout_;
  RawFrameAdapter rawFrames_{rawHub_};
  OtaProgressSink otaSink_{firmware_.Progress()};
  AlertSink alertSink_{wids_};
  ingest::Pipeline pipeline_;

  std::stop_source stop_;
  std::optional<std::stop_callback<std::function<void()>>> parentStop_;
  OneShot done_;
  bool dispatchStarted_ = false;
  bool closed_ = false;

  // The link.
  DispatchInbox dispatch_{kDispatchQueueCapacity};
  // Captured frames' buffers, from the dispatch loop back to the readers.
  std::shared_ptr<BufferPool> spares_ = std::make_shared<BufferPool>();
  ReaderSlot reader_;
  LastMessageTime lastMsgUtc_{0};
  std::atomic<std::int64_t> frameCount_{0};
  std::string portsDesc_;
  std::unique_ptr<demo::Source> demo_;
  std::optional<std::stop_callback<std::function<void()>>> demoCloser_;
  std::unique_ptr<api::CommandSender> sender_;

  // The API.
  std::unique_ptr<api::Server> api_;
  webui::Handler dashboard_;
  api::PrefixRouter router_;

  // Last: they are joined before anything they use goes.
  std::vector<std::jthread> threads_;
};

// Starts the engine on the database at `dbPath`; `parent` stops it as Close
// does (the process passes one that is never raised). On failure everything
// opened is closed again and the error is one of "open db: <cause>", "read
// existing frame count: <cause>", "start demo source: <cause>", "open serial
// port(s): <cause>" or the text listing the available serial ports when no
// dongle was configured or detected.
Result<std::unique_ptr<Host>> Start(std::stop_token parent, const std::string& dbPath, Options options,
                                    const Platform& platform = {});

}  // namespace marram::hostrun
