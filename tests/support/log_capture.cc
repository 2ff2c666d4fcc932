/*
 * Gathers log payloads through an spdlog sink that the constructor registers and the destructor
 * removes; Lines copies them under a lock, and Count and WaitFor work on such copies, so a waiting
 * test does not hold up the threads that log.
 */
#include "support/log_capture.h"

#include <mutex>

#include <spdlog/sinks/base_sink.h>

#include "common/log.h"

namespace marram::testing {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
  // Apart from base_sink's own mutex, which is a protected member that LogCapture cannot lock.
  mutable std::mutex linesMu;
  std::vector<std::string> lines;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(linesMu);
    lines.emplace_back(msg.payload.data(), msg.payload.size());
  }
  void flush_() override {}
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()), registered_(sink_) {
  log::AddSink(registered_);
}

LogCapture::~LogCapture() {
  log::RemoveSink(registered_);
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard lock(sink_->linesMu);
  return sink_->lines;
}

int LogCapture::Count(std::string_view text) const {
  int n = 0;
  for (const auto& line : Lines()) {
    if (line.find(text) != std::string::npos) {
      ++n;
    }
  }
  return n;
}

bool LogCapture::WaitFor(std::string_view text, std::chrono::milliseconds deadline) const {
  return WaitUntil([&] { return Count(text) > 0; }, deadline);
}

}  // namespace marram::testing
