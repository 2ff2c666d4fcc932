#pragma once

// Starting a Reader and taking its messages in tests.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serialio/reader.h"
#include "support/wait.h"

namespace marram::serialio {

inline constexpr int kTestBaud = 921600;

// A reader started on `ports`, delivering to a queue of `capacity`, telling
// `onDrop` of the frames it drops and `onLink` of the ports it starts and
// stops reading, and filling buffers from `spares` when given.
inline std::unique_ptr<Reader> StartReader(const std::vector<std::string>& ports, std::size_t capacity = 10000,
                                           Reader::DropHandler onDrop = {}, Reader::LinkHandler onLink = {},
                                           std::shared_ptr<BufferPool> spares = {}) {
  auto reader = std::make_unique<Reader>(ports, kTestBaud, std::make_shared<Reader::Queue>(capacity), SystemPorts(),
                                         std::move(onDrop), std::move(onLink), std::move(spares));
  const Status started = reader->Start();
  EXPECT_TRUE(started.has_value()) << started.error().Message();
  return reader;
}

// The next message, or nothing when none arrived within the deadline.
inline std::optional<Tagged> NextMessage(Reader& reader,
                                         std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) {
  std::optional<Tagged> msg;
  testing::WaitUntil([&] { return (msg = reader.C()->TryPop()).has_value(); }, deadline);
  return msg;
}

}  // namespace marram::serialio
