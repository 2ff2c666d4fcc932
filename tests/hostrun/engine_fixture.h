#pragma once

// The engine started on a real database file in a temporary directory,
// with link supervision paced for tests, over dongle emulators on
// pseudo-terminals.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dongle-emulator/emulator.h"
#include "hostrun/host.h"
#include "proto/commands.h"
#include "serialio/port.h"
#include "serialio/serial_port.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace marram::hostrun::testing {

using marram::testing::WaitUntil;

// A port listing the test changes as dongles come and go; ports open for
// real.
class SwitchablePorts final : public serialio::PortSystem {
 public:
  void Set(std::vector<serialio::PortInfo> ports) {
    std::lock_guard lock(mu_);
    ports_ = std::move(ports);
  }

  Result<std::vector<serialio::PortInfo>> ListPorts() const override {
    std::lock_guard lock(mu_);
    return ports_;
  }

  Result<std::unique_ptr<serialio::Port>> OpenPort(const std::string& name, int baud) const override {
    return serialio::OpenSerialPort(name, baud);
  }

 private:
  mutable std::mutex mu_;
  std::vector<serialio::PortInfo> ports_;
};

inline serialio::PortInfo Dongle(const std::string& name) {
  return {.Name = name, .USB = true, .VendorID = "303a", .ProductID = "1001", .Description = "USB JTAG/serial"};
}

// Nothing periodic: only what a test asks for is written, plus the answers
// to commands.
inline emulator::Options QuietDongle() {
  emulator::Options options;
  options.StatusEvery = std::chrono::hours(1);
  options.FramesPerSecond = 0;
  return options;
}

// The inner commands relayed to `radio`, in order.
inline std::vector<proto::Command> RelayedTo(const emulator::DongleEmulator& dongle, std::uint8_t radio) {
  std::vector<proto::Command> out;
  for (const emulator::ReceivedCommand& received : dongle.Commands()) {
    if (received.Relay == radio) {
      out.push_back(received.Cmd);
    }
  }
  return out;
}

// How many commands of type T reached the dongle unrelayed.
template <typename T>
int Broadcasts(const emulator::DongleEmulator& dongle) {
  int count = 0;
  for (const emulator::ReceivedCommand& received : dongle.Commands()) {
    count += !received.Relay.has_value() && std::holds_alternative<T>(received.Cmd) ? 1 : 0;
  }
  return count;
}

class EngineTest : public ::testing::Test {
 protected:
  ~EngineTest() override {
    if (host_ != nullptr) {
      host_->Close();
    }
  }

  // Supervision fast enough for tests: a silent link is closed after a
  // second instead of ten.
  static Timing fastTiming() {
    return {.WatchdogEvery = std::chrono::milliseconds(50),
            .SilenceLimit = std::chrono::milliseconds(1000),
            .RedetectEvery = std::chrono::milliseconds(20),
            .ReopenEvery = std::chrono::milliseconds(20)};
  }

  // Starts a dongle emulator; the test keeps it in `dongles_`.
  emulator::DongleEmulator& plugIn(emulator::Options options = QuietDongle()) {
    auto dongle = std::make_unique<emulator::DongleEmulator>(std::move(options));
    const Status started = dongle->Start();
    EXPECT_TRUE(started) << started.error().Message();
    dongles_.push_back(std::move(dongle));
    return *dongles_.back();
  }

  Result<std::unique_ptr<Host>> start(Options options) {
    return Start(stop_.get_token(), dbPath_, std::move(options), platform_);
  }

  // Starts the engine, which the fixture keeps in `host_`.
  void startHost(Options options) {
    Result<std::unique_ptr<Host>> started = start(std::move(options));
    ASSERT_TRUE(started) << started.error().Message();
    host_ = std::move(*started);
  }

  Options serialOn(const std::string& port) {
    Options options;
    options.Ports = {port};
    return options;
  }

  // Sends a command that needs no answer through the engine and waits until
  // `dongle` took it: every command the engine sent before has arrived.
  void barrier(const emulator::DongleEmulator& dongle) {
    const std::size_t before = dongle.Commands().size();
    host_->Sender().Send(proto::CmdSatRelayMsg(7, proto::CmdStopMsg()));
    ASSERT_TRUE(WaitUntil([&] { return dongle.Commands().size() > before; }));
  }

  marram::testing::LogCapture log_;
  marram::testing::TempDir dir_;
  std::string dbPath_ = (dir_ / "marram.sqlite").string();
  std::shared_ptr<SwitchablePorts> ports_ = std::make_shared<SwitchablePorts>();
  Platform platform_{.Ports = ports_, .Timing = fastTiming()};
  std::stop_source stop_;
  std::vector<std::unique_ptr<emulator::DongleEmulator>> dongles_;
  std::unique_ptr<Host> host_;
};

}  // namespace marram::hostrun::testing
