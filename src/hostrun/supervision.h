#pragma once

// Link supervision in serial mode: the reconnect loop, which owns the serial
// readers and reopens a lost link without limit, and the watchdog, which
// closes a link that has stayed silent.

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "common/buffer_pool.h"
#include "hostrun/link.h"
#include "hostrun/options.h"
#include "serialio/port.h"
#include "serialio/reader.h"

namespace marram::hostrun {

// What the reconnect loop works with besides its reader.
struct SerialLink {
  std::shared_ptr<const serialio::PortSystem> Ports;
  int Baud = 0;
  hostrun::Timing Timing;
  ReaderSlot& Reader;
  DispatchInbox& Dispatch;
  LastMessageTime& LastMsgUtc;
  // Given to every reader: told of the frames it drops.
  serialio::Reader::DropHandler OnDrop;
  // Given to every reader: told of the ports it starts and stops reading.
  serialio::Reader::LinkHandler OnLink;
  // Given to every reader: the spare buffers for captured frames.
  std::shared_ptr<BufferPool> Spares;
  // Greets the device through the send operation given.
  std::function<void(const SendFn&)> Greet;
};

// Runs the link on `first` (started, on `names`) until `stop` is requested:
// publishes each live reader in link.Reader, greets the device, forwards the
// reader's messages to the dispatch queue, and when the reader ends (every
// port lost, or closed by the watchdog) reopens the link: on the same names,
// or on freshly detected ones when `autoDetected`. Only this loop stores
// readers in link.Reader. On stop the live reader is closed.
void runReconnectLoop(const std::stop_token& stop, std::shared_ptr<serialio::Reader> first,
                      std::vector<std::string> names, bool autoDetected, const SerialLink& link);

// Every timing.WatchdogEvery until `stop`: closes the live reader when no
// device message came for longer than timing.SilenceLimit, unless
// `otaInProgress` says a firmware update is running (a radio writing its
// flash stays silent).
void runWatchdog(const std::stop_token& stop, ReaderSlot& reader, const LastMessageTime& lastMsgUtc,
                 const std::function<bool()>& otaInProgress, const Timing& timing);

}  // namespace marram::hostrun
