#include "hostrun/host.h"

#include <utility>

#include "common/clock.h"
#include "common/log.h"
#include "common/text_format.h"
#include "hostrun/dispatch.h"
#include "hostrun/radio_config.h"
#include "hostrun/supervision.h"
#include "regdomain/regdomain.h"
#include "serialio/detect.h"

namespace marram::hostrun {
namespace {

constexpr std::string_view kDemoPortsDesc = "(demo — no hardware)";

}  // namespace

Host::Host(PassKey /*key*/, std::unique_ptr<store::Store> store, Options options)
    : options_(std::move(options)),
      store_(std::move(store)),
      detectors_(regdomain::Lookup(options_.Country).first),
      dedupe_(dedupe::kDefaultWindowS),
      fanout_(hub_, options_.OnIncident),
      pipeline_({.Store = store_->Write(), .Radios = radios_, .Detect = detectors_, .Dedupe = dedupe_},
                {.Pub = &fanout_, .Ota = &otaSink_, .RawPub = &rawFrames_, .Wids = &alertSink_}) {}

Host::~Host() {
  Close();
}

void Host::Close() {
  if (closed_) {
    return;
  }
  closed_ = true;
  stop_.request_stop();
  // `done_` is handed only to the dispatch loop, so waiting for it makes sense only once that loop
  // was started; otherwise the inbox is closed directly.
  if (dispatchStarted_) {
    done_.Wait();
  } else {
    dispatch_.Close();
  }
  // Closed only after the wait, because the dispatch loop writes through this store. Close returns
  // nothing, so a failure can only be logged.
  if (Status closed = store_->Close(); !closed) {
    log::Printf("WARNING: close db: {}", closed.error().Message());
  }
}

LinkStats Host::Stats() const {
  // The loaded copy keeps the reader alive for the calls below, even if the reconnect loop empties
  // the slot meanwhile.
  const std::shared_ptr<serialio::Reader> reader = reader_.load();
  if (reader == nullptr) {
    return {};
  }
  return {.BytesRead = reader->BytesRead(),
          .SinceLastMessage = std::chrono::milliseconds(NowUnixMillis() - lastMsgUtc_.load()),
          .Connected = true};
}

void Host::abandon() {
  // Makes the destructor's Close return at once, so the store is not closed a second time. The
  // store's own close error is discarded, since Start reports the earlier cause.
  closed_ = true;
  stop_.request_stop();
  dispatch_.Close();
  (void)store_->Close();
}

void Host::frameDropped(std::string_view port, std::uint8_t radioID) {
  losses_.Add(port);
  radios_.CountDropped(port, radioID);
}

void Host::linkChanged(std::string_view port, bool open) {
  for (const radios::Radio& radio : radios_.SetLink(port, open)) {
    hub_.Publish("radio", Record<radios::Radio>(radio));
  }
}

Status Host::startDemo() {
  log::Line("demo mode: simulating a capture — no hardware involved");
  demo_ = std::make_unique<demo::Source>(std::make_shared<demo::Source::Queue>(kDemoQueueCapacity));
  if (Status started = demo_->Start(); !started) {
    return Fail(Wrap("start demo source", std::move(started).error()));
  }
  sender_ = std::make_unique<DemoSender>(*demo_);
  // Demo mode has no reconnect loop to greet the device, so the greeting is sent here, once.
  sendGreeting([this](ByteView frame) { demo_->Send(frame); }, options_);
  // The dispatch loop does not run yet; what this thread forwards waits in `dispatch_` until
  // startDispatchLoop.
  threads_.emplace_back(
      [this, stop = stop_.get_token()] { forwardMessages(*demo_->C(), dispatch_, lastMsgUtc_, stop); });
  portsDesc_ = kDemoPortsDesc;
  // Closes the source on the thread that requests the stop, or right here if the stop was already
  // requested. `demoCloser_` is declared after `demo_`, so it is destroyed first and cannot fire
  // on a source that is gone.
  demoCloser_.emplace(stop_.get_token(), [this] { demo_->Close(); });
  return {};
}

Status Host::startSerial(const Platform& platform) {
  std::vector<std::string> names = options_.Ports;
  const bool autoDetected = names.empty();
  if (autoDetected) {
    Result<std::vector<std::string>> detected = serialio::AutoDetect(*platform.Ports);
    if (!detected || detected->empty()) {
      return Fail(Errorf(
          "no ESP32 dongle auto-detected. Available serial ports:\n{}\n\nset MARRAM_DEMO=1 to try this out with a "
          "simulated capture instead of real hardware",
          serialio::DescribePorts(*platform.Ports)));
    }
    names = std::move(*detected);
    log::Printf("auto-detected port(s): {}", Join(names, ", "));
  }
  portsDesc_ = Join(names, ", ");

  const int baud = static_cast<int>(options_.Baud);
  serialio::Reader::DropHandler onDrop = [this](std::string_view port, std::uint8_t radioID) {
    frameDropped(port, radioID);
  };
  serialio::Reader::LinkHandler onLink = [this](std::string_view port, bool open) { linkChanged(port, open); };
  auto reader =
      std::make_shared<serialio::Reader>(names, baud, std::make_shared<serialio::Reader::Queue>(kReaderQueueCapacity),
                                         platform.Ports, onDrop, onLink, spares_);
  if (Status started = reader->Start(); !started) {
    return Fail(Wrap("open serial port(s)", std::move(started).error()));
  }
  sender_ = std::make_unique<LiveSender>(reader_);

  SerialLink link{.Ports = platform.Ports,
                  .Baud = baud,
                  .Timing = platform.Timing,
                  .Reader = reader_,
                  .Dispatch = dispatch_,
                  .LastMsgUtc = lastMsgUtc_,
                  .OnDrop = std::move(onDrop),
                  .OnLink = std::move(onLink),
                  .Spares = spares_,
                  .Greet = [this](const SendFn& send) { sendGreeting(send, options_); }};
  threads_.emplace_back([stop = stop_.get_token(), reader = std::move(reader), names = std::move(names), autoDetected,
                         link = std::move(link)]() mutable {
    runReconnectLoop(stop, std::move(reader), std::move(names), autoDetected, link);
  });
  threads_.emplace_back([this, stop = stop_.get_token(), timing = platform.Timing] {
    runWatchdog(
        stop, reader_, lastMsgUtc_, [this] { return firmware_.InProgress(); }, timing);
  });
  return {};
}

void Host::startAPI() {
  // `sender_` is passed as a raw pointer, so the link step must have set it already, and it must
  // outlive the server.
  api_ = std::make_unique<api::Server>(api::Services{.Reads = store_->Read(),
                                                     .Writes = dispatch_,
                                                     .Radios = radios_,
                                                     .Sender = sender_.get(),
                                                     .Events = hub_,
                                                     .RawFrames = rawHub_,
                                                     .Firmware = firmware_,
                                                     .Wids = wids_,
                                                     .Losses = losses_});
  router_.Prefix("/api/", *api_).Exact("/ws", *api_).Exact("/ws/raw", *api_).Fallback(dashboard_);
}

void Host::startDispatchLoop() {
  dispatchStarted_ = true;
  threads_.emplace_back([this, stop = stop_.get_token()] {
    runDispatchLoop(
        {.Inbox = dispatch_,
         .Pipeline = pipeline_,
         .Writer = store_->Write(),
         .FrameCount = frameCount_,
         .Spares = *spares_,
         .ApplyRadioConfig = [this](int radioID) { applyRadioConfig(radioID, store_->Write(), options_, *sender_); }},
        stop, done_);
  });
}

Result<std::unique_ptr<Host>> Start(std::stop_token parent, const std::string& dbPath, Options options,
                                    const Platform& platform) {
  Result<std::unique_ptr<store::Store>> store = store::Store::Open(dbPath);
  if (!store) {
    return Fail(Wrap("open db", std::move(store).error()));
  }
  auto host = std::make_unique<Host>(Host::PassKey{}, std::move(*store), std::move(options));
  if (Status limited = host->pipeline_.SetMaxFrames(host->options_.MaxFrames); !limited) {
    host->abandon();
    return Fail(Wrap("read existing frame count", std::move(limited).error()));
  }
  // A copied stop_source shares its stop state, so this raises the same signal as Close. It does
  // no more than that: the store stays open until Close or the destructor runs. A parent already
  // stopped triggers it immediately.
  host->parentStop_.emplace(std::move(parent), [stop = host->stop_]() mutable { stop.request_stop(); });

  Status linked = host->options_.Demo ? host->startDemo() : host->startSerial(platform);
  if (!linked) {
    host->abandon();
    // Passed on unwrapped, because startDemo and startSerial have already put the context into the
    // error.
    return Fail(std::move(linked).error());
  }
  host->startAPI();
  host->startDispatchLoop();
  return host;
}

}  // namespace marram::hostrun
