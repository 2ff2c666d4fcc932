#pragma once

// SIGINT and SIGTERM, taken synchronously by one waiting thread. Linux
// backend (signal masks, signalfd, eventfd).
//
// They are blocked in the thread that takes them over and in every thread
// it starts afterwards, and read from a signalfd. Libraries may start
// threads of their own before main runs (JavaScriptCore does), with neither
// signal blocked; a signal delivered to one of those is caught by a handler
// that records it for the waiting thread, so it never ends the process
// abruptly.

#include <stop_token>

#include "common/unique_fd.h"

namespace marram::cmd {

class TerminationSignals {
 public:
  // Takes both signals over. REQUIRES: called once, on the main thread,
  // before this program starts any thread.
  static TerminationSignals TakeOver();

  // Returns true when one of them arrives (one that arrived earlier
  // counts), false when `stop` is requested first.
  bool Wait(std::stop_token stop = {}) const;

 private:
  TerminationSignals(UniqueFd blocked, UniqueFd caught) : blocked_(std::move(blocked)), caught_(std::move(caught)) {}

  UniqueFd blocked_;  // signalfd: the signals pending while blocked
  UniqueFd caught_;   // eventfd: counts the signals the handler caught
};

}  // namespace marram::cmd
