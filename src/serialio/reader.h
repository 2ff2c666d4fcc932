#pragma once

// Reader: the open serial link for one connection. It reads every port on a
// thread of its own, cuts the bytes into device messages, tags each with its
// port and arrival time and offers it to one queue shared by all ports; and
// it writes host commands to the ports. When the link breaks the owner
// closes the Reader and creates a new one; a Reader is never restarted.
//
// Thread-safety: after Start, Send, SendTo, Ports, Close, BytesRead, C and
// Done may be called from any thread, concurrently. Destroying the Reader
// closes it and waits for its read loops to leave (within one read
// time-out); it must not be destroyed on one of its own read threads.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/bounded_queue.h"
#include "common/buffer_pool.h"
#include "common/bytes.h"
#include "common/error.h"
#include "common/signal.h"
#include "serialio/port.h"
#include "serialio/tagged.h"

namespace marram::serialio {

class Reader {
 public:
  using Queue = BoundedQueue<Tagged>;
  // Told of each captured frame dropped because the queue was full: the
  // port and the radio that captured it. Called on a read thread.
  using DropHandler = std::function<void(std::string_view port, std::uint8_t radioID)>;
  // Told when a port starts being read (`open`: from Start, once every port
  // has opened and before its read loop starts) and when its read loop has
  // ended (on that loop's thread, before Done is raised): the port failed,
  // hung up or was closed.
  using LinkHandler = std::function<void(std::string_view port, bool open)>;

  // How long one read waits for data; it bounds how late a read loop
  // notices Close.
  static constexpr std::chrono::milliseconds kReadTimeout{100};
  static constexpr std::size_t kReadBufferSize = 4096;
  // How many spare buffers a read loop takes from the pool at a time.
  static constexpr std::size_t kSparesTaken = 256;

  // A reader of `ports` (opened in this order) at `baud`, delivering to
  // `out`, which the owner creates (the engine uses a capacity of 10000),
  // telling `onDrop` of the frames it drops and `onLink` of the ports it
  // starts and stops reading (either may be empty). Captured frames' bytes
  // go into buffers taken from `spares` when it is given and has some.
  Reader(std::vector<std::string> ports, int baud, std::shared_ptr<Queue> out,
         std::shared_ptr<const PortSystem> system = SystemPorts(), DropHandler onDrop = {}, LinkHandler onLink = {},
         std::shared_ptr<BufferPool> spares = {});
  ~Reader();

  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Opens every port and starts one read loop per port. When a port fails
  // to open, the ports opened before it are closed again, nothing is
  // started, and that port's error is returned. With no ports at all, Done
  // is raised at once. REQUIRES: called once, before any other thread uses
  // the Reader.
  Status Start();

  // The queue of messages; closed once Done is raised. When the queue is
  // full a captured frame is dropped (and handed to the drop handler): the
  // radios go on capturing whether the host keeps up or not, and a port
  // left unread would only move the loss into the device. Every other
  // message (status, capabilities, incidents, firmware-update progress)
  // waits for room: they are few, and losing one can abort a firmware
  // update or hide an attack.
  const std::shared_ptr<Queue>& C() const { return out_; }

  // Raised (once) when every read loop has ended: after Close, or when every
  // port has failed or hung up. A port's loop ends on its own read error
  // only; the other ports keep running.
  const OneShot& Done() const { return done_; }

  // Writes the frame to every open port in turn; errors are ignored, so a
  // command sent while a port is gone is lost. Frames written by concurrent
  // callers never interleave.
  void Send(ByteView bytes);

  // Writes to one port: an empty name means every port (true); a name that
  // is not open writes nothing and returns false.
  bool SendTo(std::string_view name, ByteView bytes);

  // The names of the opened ports. A port whose loop has ended stays listed
  // until the Reader is destroyed; writes to it fail silently.
  std::vector<std::string> Ports() const;

  // Tells the read loops to end and closes the ports, which ends pending
  // reads and writes at once; does not wait for the loops. Idempotent; later
  // writes are dropped.
  void Close();

  // Bytes read from all ports since Start, noise and dropped messages
  // included.
  std::uint64_t BytesRead() const { return bytesRead_.load(); }

 private:
  struct OpenPort {
    std::string name;
    std::unique_ptr<Port> port;
  };

  void readLoop(const std::string& name, Port& port, const std::stop_token& stop);
  void loopEnded();
  std::vector<Port*> openPorts() const;

  const std::vector<std::string> ports_;
  const int baud_;
  const std::shared_ptr<Queue> out_;
  const std::shared_ptr<const PortSystem> system_;
  const DropHandler onDrop_;
  const LinkHandler onLink_;
  const std::shared_ptr<BufferPool> spares_;

  // Guards sers_ and byName_, and is held only briefly: a write waiting on a
  // slow device must never keep Close from closing the ports.
  mutable std::mutex mu_;
  std::vector<OpenPort> sers_;
  std::map<std::string, Port*, std::less<>> byName_;
  // Serialises writes so that frames never interleave on a port.
  std::mutex writeMu_;

  std::stop_source stop_;
  OneShot done_;
  // Read loops still running.
  std::atomic<std::size_t> running_{0};
  std::atomic<std::uint64_t> bytesRead_{0};
  std::vector<std::jthread> loops_;
};

}  // namespace marram::serialio
