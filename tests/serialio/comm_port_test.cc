// The Windows serial port against a COM port whose far end echoes what it
// is sent and hangs up on DE AD BE EF (com_echo_peer.py runs this program
// and names the port in MARRAM_TEST_COM).

#include <array>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "serialio/serial_port.h"

namespace marram::serialio {
namespace {

using std::chrono::milliseconds;

constexpr int kBaud = 921600;

class CommPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = std::getenv("MARRAM_TEST_COM");
    ASSERT_NE(name, nullptr) << "run through com_echo_peer.py";
    Result<std::unique_ptr<Port>> port = OpenSerialPort(name, kBaud);
    ASSERT_TRUE(port.has_value()) << port.error().Message();
    port_ = std::move(*port);
  }

  // Everything the far end sends until `count` bytes came or a read fails or
  // times out.
  Bytes ReadUpTo(std::size_t count) {
    Bytes got;
    std::array<std::uint8_t, 64> buf{};
    while (got.size() < count) {
      const Result<std::size_t> n = port_->Read(buf, milliseconds(2000));
      if (!n || *n == 0) {
        break;
      }
      got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    return got;
  }

  std::unique_ptr<Port> port_;
};

TEST(OpenSerialPort, MissingPortNamesThePort) {
  const Result<std::unique_ptr<Port>> port = OpenSerialPort("COM199", kBaud);
  ASSERT_FALSE(port.has_value());
  EXPECT_TRUE(port.error().Message().starts_with("open COM199: ")) << port.error().Message();
  EXPECT_GT(port.error().Message().size(), std::string("open COM199: ").size());
}

// Bytes a cooked terminal would translate or swallow come back unchanged,
// also when the name is given in device form.
TEST_F(CommPortTest, CarriesBytesBothWaysUnchanged) {
  const Bytes sent{0x5A, 0x0A, 0x0D, 0x03, 0x11, 0x13, 0x7F, 0xFF, 0x00, 0x5A, 0xBE};
  ASSERT_TRUE(port_->Write(sent).has_value());
  EXPECT_EQ(ReadUpTo(sent.size()), sent);

  port_.reset();
  Result<std::unique_ptr<Port>> again = OpenSerialPort(std::string("\\\\.\\") + std::getenv("MARRAM_TEST_COM"), kBaud);
  ASSERT_TRUE(again.has_value()) << again.error().Message();
  ASSERT_TRUE((*again)->Write(sent).has_value());
  port_ = std::move(*again);
  EXPECT_EQ(ReadUpTo(sent.size()), sent);
}

TEST_F(CommPortTest, ReadTimesOutWithZeroBytes) {
  std::array<std::uint8_t, 16> buf{};
  const Result<std::size_t> n = port_->Read(buf, milliseconds(50));
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  EXPECT_EQ(*n, 0U);
}

TEST_F(CommPortTest, CloseEndsAPendingReadAndLaterWrites) {
  auto read = std::async(std::launch::async, [this] {
    std::array<std::uint8_t, 16> buf{};
    // Long enough that only Close can end it within the deadline below.
    return port_->Read(buf, milliseconds(60000));
  });
  port_->Close();
  ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const Result<std::size_t> n = read.get();
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error().Message(), "port closed");
  EXPECT_FALSE(port_->Write(Bytes{1, 2, 3}).has_value());
  port_->Close();
}

// An unplugged dongle: reading fails rather than timing out for ever.
// Declared last (tests run in their order): the far end is gone afterwards.
TEST_F(CommPortTest, FarEndHangingUpEndsReading) {
  ASSERT_TRUE(port_->Write(Bytes{0xDE, 0xAD, 0xBE, 0xEF}).has_value());
  std::array<std::uint8_t, 16> buf{};
  Result<std::size_t> n = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (n && std::chrono::steady_clock::now() < deadline) {
    n = port_->Read(buf, milliseconds(200));
  }
  EXPECT_FALSE(n.has_value()) << "still reading after the far end hung up";
}

}  // namespace
}  // namespace marram::serialio
