/*
 * Keeps one spdlog logger for the process, created on first use. It writes to a distributing sink,
 * which passes each line to standard error and to the sinks added later.
 */
#include "common/log.h"

#include <memory>

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace marram::log {
namespace {

struct Logger {
  // Must stay declared before logger, which is constructed from it.
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
  spdlog::logger logger{"marram", sinks};

  Logger() {
    sinks->add_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    logger.set_pattern("%Y/%m/%d %H:%M:%S %v");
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
  // The pattern set in the constructor reached only the sinks present then.
  sink->set_pattern("%Y/%m/%d %H:%M:%S %v");
  Instance().sinks->add_sink(std::move(sink));
}

void RemoveSink(const spdlog::sink_ptr& sink) {
  Instance().sinks->remove_sink(sink);
}

}  // namespace marram::log
