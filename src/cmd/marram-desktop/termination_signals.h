#pragma once

// SIGINT and SIGTERM, taken synchronously: blocked in every thread and
// waited for by one. Linux backend (POSIX signal masks).

namespace marram::cmd {

class TerminationSignals {
 public:
  // Blocks both signals in the calling thread and in every thread it starts
  // afterwards. REQUIRES: called on the main thread before any other thread
  // is started.
  static TerminationSignals Block();

  // Returns when one of them arrives (one that arrived earlier counts).
  void Wait() const;

 private:
  TerminationSignals() = default;
};

}  // namespace marram::cmd
