// The reconnect loop: one thread owns the serial readers for the life of the
// engine.

#include <optional>
#include <thread>
#include <utility>

#include "common/clock.h"
#include "common/log.h"
#include "common/signal.h"
#include "common/text_format.h"
#include "hostrun/dispatch.h"
#include "hostrun/supervision.h"
#include "serialio/detect.h"

namespace marram::hostrun {
namespace {

// Runs one live reader until it ends or `stop` is requested; true when it
// ended on its own.
bool superviseReader(const std::stop_token& stop, const std::shared_ptr<serialio::Reader>& reader,
                     const SerialLink& link) {
  link.Reader.store(reader);
  link.LastMsgUtc.store(NowUnixMillis());
  link.Greet([&reader](ByteView frame) { reader->Send(frame); });
  // The forwarder ends when the reader's queue is closed and drained, or on
  // stop; joining it is waiting for it to finish.
  std::jthread forwarder([&] { forwardMessages(*reader->C(), link.Dispatch, link.LastMsgUtc, stop); });

  const bool lost = reader->Done().Wait(stop);
  if (!lost) {
    reader->Close();
    forwarder.join();
    return false;
  }
  // What the reader queued before it ended is delivered first.
  forwarder.join();
  log::Line("device connection lost — reconnecting…");
  reader->Close();
  link.Reader.store(nullptr);
  return true;
}

// Opens a new reader, retrying without limit; nothing when `stop` was
// requested first.
std::shared_ptr<serialio::Reader> reopen(const std::stop_token& stop, std::vector<std::string>& names,
                                         bool autoDetected, const SerialLink& link) {
  while (!stop.stop_requested()) {
    if (names.empty()) {
      Result<std::vector<std::string>> detected = serialio::AutoDetect(*link.Ports);
      if (!detected || detected->empty()) {
        SleepFor(link.Timing.RedetectEvery, stop);
        continue;
      }
      names = std::move(*detected);
      log::Printf("re-detected port(s): {}", Join(names, ", "));
    }
    auto reader = std::make_shared<serialio::Reader>(names, link.Baud,
                                                     std::make_shared<serialio::Reader::Queue>(kReaderQueueCapacity),
                                                     link.Ports, link.OnDrop, link.OnLink, link.Spares);
    Status started = reader->Start();
    if (started) {
      return reader;
    }
    log::Printf("reconnect: could not open {}: {} — retrying in {}", FormatList(names), started.error().Message(),
                FormatDuration(link.Timing.ReopenEvery));
    SleepFor(link.Timing.ReopenEvery, stop);
    if (autoDetected) {
      names.clear();
    }
  }
  return nullptr;
}

}  // namespace

void runReconnectLoop(const std::stop_token& stop, std::shared_ptr<serialio::Reader> first,
                      std::vector<std::string> names, bool autoDetected, const SerialLink& link) {
  std::shared_ptr<serialio::Reader> reader = std::move(first);
  while (reader != nullptr && superviseReader(stop, reader, link)) {
    reader.reset();
    if (autoDetected) {
      // The dongle may come back under another name.
      names.clear();
    }
    reader = reopen(stop, names, autoDetected, link);
  }
}

}  // namespace marram::hostrun
