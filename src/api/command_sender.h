#pragma once

// Where the API's encoded commands go: the device link (serial mode) or the
// simulated device (demo mode).

#include "common/bytes.h"

namespace marram::api {

class CommandSender {
 public:
  virtual ~CommandSender() = default;
  // Hands one complete encoded command frame to the device link. There is
  // no result: a frame the link cannot deliver is lost. Called from any
  // thread (request threads and the firmware transfer); must be
  // thread-safe.
  virtual void Send(ByteView frame) = 0;
};

}  // namespace marram::api
