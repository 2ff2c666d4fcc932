#include "common/log.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>

namespace marram::log {
namespace {

// Writes through the C library's stderr, so that the log follows standard
// error wherever it is pointed later (spdlog's own sink keeps, on Windows,
// the system handle that it found at start, which redirecting standard
// error closes).
class StderrSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  void flush_() override { std::fflush(stderr); }
};

// Date, time and text; lines end in a newline alone (standard error's text
// mode on Windows writes it as CR LF).
std::unique_ptr<spdlog::formatter> lineFormat() {
  return std::make_unique<spdlog::pattern_formatter>("%Y/%m/%d %H:%M:%S %v", spdlog::pattern_time_type::local, "\n");
}

struct Logger {
  // Must stay declared before logger, which is constructed from it.
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
  spdlog::logger logger{"marram", sinks};

  Logger() {
    sinks->add_sink(std::make_shared<StderrSink>());
    logger.set_formatter(lineFormat());
    logger.flush_on(spdlog::level::info);
  }
};

Logger& Instance() {
  static Logger instance;
  return instance;
}

}  // namespace

void Line(std::string_view text) {
  // Passed as an argument, so braces in the text are not read as format fields.
  Instance().logger.info("{}", text);
}

void AddSink(spdlog::sink_ptr sink) {
  sink->set_formatter(lineFormat());
  Instance().sinks->add_sink(std::move(sink));
}

void RemoveSink(const spdlog::sink_ptr& sink) {
  Instance().sinks->remove_sink(sink);
}

}  // namespace marram::log
