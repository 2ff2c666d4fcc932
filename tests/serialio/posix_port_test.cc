/*
 * Exercises the serial port over real pseudo-terminals: what opening reports on failure, how bytes
 * travel, and how a read ends. Each test holds a TestPty as the device side and opens its path as
 * the host side. A read has three outcomes here: bytes, zero bytes after a timeout, or an error
 * once the port or the far end is closed.
 */
#include "serialio/serial_port.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "test_pty.h"

namespace marram::serialio {
namespace {

using std::chrono::milliseconds;

constexpr int kBaud = 921600;

// A failed open is recorded without stopping the test, and null comes back. Callers must therefore
// assert on the pointer before using it.
std::unique_ptr<Port> openOrFail(const std::string& path, int baud = kBaud) {
  Result<std::unique_ptr<Port>> port = OpenSerialPort(path, baud);
  EXPECT_TRUE(port.has_value()) << port.error().Message();
  return port ? std::move(*port) : nullptr;
}

TEST(OpenSerialPort, FailuresCarryThePathAndTheReason) {
  testing::TempDir dir;
  const std::string file = (dir / "not-a-tty").string();
  // The temporary stream is destroyed at the end of the statement, so the file exists and is
  // closed before it is opened as a port.
  std::ofstream(file) << "x";
  TestPty pty;

  struct Case {
    std::string path;
    int baud;
    std::string message;
  };
  // Each case fails for a different reason: a missing path, a file that is no terminal, and a real
  // terminal given a rate of 12345. The last needs the pty so that the rate is the only thing
  // wrong.
  const std::array cases{
      Case{"/nonexistent/ttyACM9", kBaud, "open /nonexistent/ttyACM9: no such file or directory"},
      Case{file, kBaud, "open " + file + ": inappropriate ioctl for device"},
      Case{pty.Path(), 12345, "open " + pty.Path() + ": unsupported baud rate 12345"},
  };
  for (const Case& c : cases) {
    const Result<std::unique_ptr<Port>> port = OpenSerialPort(c.path, c.baud);
    ASSERT_FALSE(port.has_value()) << c.path;
    EXPECT_EQ(port.error().Message(), c.message);
  }
}

// A pseudo-terminal refuses DTR and RTS; it opens all the same, directly and
// through a symlink, and carries bytes both ways unchanged.
TEST(OpenSerialPort, PseudoTerminalOpensByPathAndBySymlink) {
  testing::TempDir dir;
  TestPty pty;
  const std::filesystem::path link = dir / "ttyDONGLE";
  std::filesystem::create_symlink(pty.Path(), link);

  // The port is destroyed at the end of each pass while the pty stays open, so the symlink pass
  // also shows that the same terminal can be opened again.
  for (const std::string& path : {pty.Path(), link.string()}) {
    std::unique_ptr<Port> port = openOrFail(path);
    ASSERT_NE(port, nullptr);
    // Bytes a cooked terminal would translate or swallow.
    const Bytes sent{0x5A, 0x0A, 0x0D, 0x03, 0x11, 0x13, 0x7F, 0xFF};
    ASSERT_TRUE(port->Write(sent).has_value());
    EXPECT_EQ(pty.Read(sent.size()), sent);

    pty.Write(sent);
    Bytes got;
    std::array<std::uint8_t, 64> buf{};
    // One read may return only part of the 8 bytes, so the pieces are gathered until all have
    // come. Zero bytes means a timeout and stops the test.
    while (got.size() < sent.size()) {
      const Result<std::size_t> n = port->Read(buf, milliseconds(1000));
      ASSERT_TRUE(n.has_value());
      ASSERT_GT(*n, 0U) << "timed out";
      got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    EXPECT_EQ(got, sent);
  }
}

TEST(PosixPort, ReadTimesOutWithZeroBytes) {
  TestPty pty;
  std::unique_ptr<Port> port = openOrFail(pty.Path());
  ASSERT_NE(port, nullptr);
  std::array<std::uint8_t, 16> buf{};
  const Result<std::size_t> n = port->Read(buf, milliseconds(20));
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 0U);
}

TEST(PosixPort, CloseEndsAPendingReadAndLaterWrites) {
  TestPty pty;
  std::unique_ptr<Port> port = openOrFail(pty.Path());
  ASSERT_NE(port, nullptr);
  auto read = std::async(std::launch::async, [&port] {
    std::array<std::uint8_t, 16> buf{};
    // Long enough that only Close can end it within the deadline below.
    return port->Read(buf, milliseconds(60000));
  });
  // Close may run before or after the other thread has entered Read; either order must yield the
  // same error.
  port->Close();
  ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const Result<std::size_t> n = read.get();
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error().Message(), "port closed");
  EXPECT_FALSE(port->Write(Bytes{1, 2, 3}).has_value());
  // A second Close must be harmless.
  port->Close();
}

// An unplugged dongle: the far end goes away. Reading must fail rather than
// return 0 bytes at once forever.
TEST(PosixPort, FarEndGoingAwayIsAnError) {
  TestPty pty;
  std::unique_ptr<Port> port = openOrFail(pty.Path());
  ASSERT_NE(port, nullptr);
  pty.Close();
  std::array<std::uint8_t, 16> buf{};
  const Result<std::size_t> n = port->Read(buf, milliseconds(60000));
  ASSERT_FALSE(n.has_value());
}

}  // namespace
}  // namespace marram::serialio
