#pragma once

// The requests to end the process that reach it from outside, taken
// synchronously by one waiting thread.
//
// Linux backend (termination_signals.cc): SIGINT and SIGTERM. They are blocked in the thread that takes them over and
// in every thread it starts afterwards, and read from a signalfd. Libraries may start threads of their own before main
// runs (JavaScriptCore does), with neither signal blocked; a signal delivered to one of those is caught by a handler
// that records it for the waiting thread, so it never ends the process
// abruptly.
//
// Windows backend (termination_signals_windows.cc): the console's Ctrl-C,
// Ctrl-Break and close, and the end of the session, when the process has a
// console.

#include <memory>
#include <stop_token>

namespace marram::cmd {

class TerminationSignals {
 public:
  // Takes the requests over. REQUIRES: called once, on the main thread,
  // before this program starts any thread.
  static TerminationSignals TakeOver();

  TerminationSignals(TerminationSignals&&) noexcept;
  TerminationSignals& operator=(TerminationSignals&&) noexcept;
  ~TerminationSignals();

  // Returns true when one of them arrives (one that arrived earlier
  // counts), false when `stop` is requested first.
  bool Wait(std::stop_token stop = {}) const;

 private:
  struct Waitables;  // what the backend waits on
  explicit TerminationSignals(std::unique_ptr<Waitables> waitables);

  std::unique_ptr<Waitables> waitables_;
};

}  // namespace marram::cmd
