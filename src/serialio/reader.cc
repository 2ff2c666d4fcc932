#include "serialio/reader.h"

#include <array>
#include <optional>
#include <utility>
#include <variant>

#include "common/clock.h"
#include "proto/frame.h"
#include "proto/messages.h"

namespace marram::serialio {

Reader::Reader(std::vector<std::string> ports, int baud, std::shared_ptr<Queue> out,
               std::shared_ptr<const PortSystem> system, DropHandler onDrop, LinkHandler onLink,
               std::shared_ptr<BufferPool> spares)
    : ports_(std::move(ports)),
      baud_(baud),
      out_(std::move(out)),
      system_(std::move(system)),
      onDrop_(std::move(onDrop)),
      onLink_(std::move(onLink)),
      spares_(std::move(spares)) {}

Reader::~Reader() {
  // Joining first would wait on loops that nobody has told to stop.
  Close();
  for (std::jthread& loop : loops_) {
    loop.join();
  }
}

Status Reader::Start() {
  std::vector<OpenPort> opened;
  opened.reserve(ports_.size());
  for (const std::string& name : ports_) {
    Result<std::unique_ptr<Port>> port = system_->OpenPort(name, baud_);
    if (!port) {
      // Destroying the ports opened so far closes them, in order.
      for (OpenPort& entry : opened) {
        entry.port.reset();
      }
      return Fail(port.error());
    }
    opened.push_back(OpenPort{name, std::move(*port)});
  }
  // Reported only after all ports have opened, so a failed Start announces no link.
  if (onLink_) {
    for (const OpenPort& entry : opened) {
      onLink_(entry.name, true);
    }
  }

  std::lock_guard lock(mu_);
  // The loops keep references to these entries' names and ports, so the list must not change once
  // they run.
  sers_ = std::move(opened);
  // Counted before any loop starts, so that the first loop to end cannot
  // take itself for the last.
  running_.store(sers_.size());
  // With no loop to finish last, the closing steps are done here.
  if (sers_.empty()) {
    out_->Close();
    done_.Raise();
    return {};
  }
  for (OpenPort& entry : sers_) {
    // A name listed twice maps to its later port.
    byName_[entry.name] = entry.port.get();
    loops_.emplace_back(
        [this, &name = entry.name, &port = *entry.port, stop = stop_.get_token()] { readLoop(name, port, stop); });
  }
  return {};
}

void Reader::readLoop(const std::string& name, Port& port, const std::stop_token& stop) {
  const PortName tag(name);
  proto::StreamDecoder decoder;
  std::array<std::uint8_t, kReadBufferSize> buf{};
  std::vector<Tagged> batch;
  std::vector<Bytes> spares;
  // The spare buffer for the next captured frame, if the pool has one.
  const auto spare = [&]() -> Bytes {
    if (spares.empty() && spares_ != nullptr) {
      spares_->Take(spares, kSparesTaken);
    }
    if (spares.empty()) {
      return {};
    }
    Bytes buffer = std::move(spares.back());
    spares.pop_back();
    return buffer;
  };
  while (!stop.stop_requested()) {
    const Result<std::size_t> n = port.Read(buf, kReadTimeout);
    if (!n) {
      break;
    }
    if (*n == 0) {
      continue;
    }
    bytesRead_.fetch_add(*n);
    const double hostTS = NowUnix();
    decoder.Feed(ByteView(buf).first(*n), [&](std::uint8_t type, ByteView payload) {
      if (std::optional<proto::Message> msg =
              proto::ParsePayload(type, payload, type == proto::MSG_CAPTURED_FRAME ? spare() : Bytes())) {
        batch.push_back(Tagged{tag, hostTS, std::move(*msg)});
      }
    });
    if (stop.stop_requested()) {
      break;  // closed meanwhile: nothing more is delivered
    }
    // One hand-over per read. A full queue gives up captured frames (told to
    // the drop handler) and waits for room for everything else.
    const bool placed = out_->PushAll(
        batch, [](const Tagged& t) { return !std::holds_alternative<proto::CapturedFrame>(t.Msg); },
        [&](const Tagged& t) {
          if (onDrop_) {
            onDrop_(name, std::get<proto::CapturedFrame>(t.Msg).RadioID);
          }
        },
        stop);
    batch.clear();
    if (!placed) {
      break;
    }
  }
  if (onLink_) {
    onLink_(name, false);
  }
  loopEnded();
}

void Reader::loopEnded() {
  // fetch_sub returns the count before the decrement: with three loops they see 3, 2 and 1, and
  // only the one seeing 1 finishes up.
  if (running_.fetch_sub(1) == 1) {
    out_->Close();
    done_.Raise();
  }
}

std::vector<Port*> Reader::openPorts() const {
  std::lock_guard lock(mu_);
  std::vector<Port*> ports;
  ports.reserve(sers_.size());
  for (const OpenPort& entry : sers_) {
    ports.push_back(entry.port.get());
  }
  return ports;
}

void Reader::Send(ByteView bytes) {
  // Held across all ports, and taken before the list lock, which openPorts releases before any
  // write begins.
  std::lock_guard write(writeMu_);
  for (Port* port : openPorts()) {
    (void)port->Write(bytes);
  }
}

bool Reader::SendTo(std::string_view name, ByteView bytes) {
  if (name.empty()) {
    Send(bytes);
    return true;
  }
  std::lock_guard write(writeMu_);
  Port* port = nullptr;
  {
    // This scope ends before the write, so Close can get the lock and interrupt a blocked one.
    std::lock_guard lock(mu_);
    const auto it = byName_.find(name);
    if (it == byName_.end()) {
      return false;
    }
    port = it->second;
  }
  (void)port->Write(bytes);
  return true;
}

std::vector<std::string> Reader::Ports() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> names;
  names.reserve(sers_.size());
  for (const OpenPort& entry : sers_) {
    names.push_back(entry.name);
  }
  return names;
}

void Reader::Close() {
  // Requested before the ports close, so a loop returning with data drops it instead of queueing
  // it.
  stop_.request_stop();
  std::lock_guard lock(mu_);
  for (OpenPort& entry : sers_) {
    entry.port->Close();
  }
}

}  // namespace marram::serialio
