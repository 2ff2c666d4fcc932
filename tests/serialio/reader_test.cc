#include "serialio/reader.h"

#include <dirent.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/clock.h"
#include "proto/frame.h"
#include "proto/reports.h"
#include "reader_helpers.h"
#include "support/wait.h"
#include "test_pty.h"

namespace marram::serialio {
namespace {

using std::chrono::milliseconds;
using testing::WaitUntil;

Bytes statusFrame(std::uint8_t radio) {
  return proto::ReportMsg(proto::StatusReport{.RadioID = radio, .Mode = 1, .Ch = {0, 6, 0}, .Country = "US"});
}

std::uint8_t statusRadio(const Tagged& tagged) {
  return std::get<proto::StatusReport>(tagged.Msg).RadioID;
}

Bytes concat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (const ByteView part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

std::size_t openFdCount() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

TEST(Reader, TagsMessagesWithPortAndArrivalTime) {
  TestPty pty;
  auto reader = StartReader({pty.Path()});
  const double before = NowUnix();
  const proto::RadioCaps caps{.RadioID = 2, .BandMask = 3, .Features = 1, .HwID = 7, .MaxTxDBm = 20};
  pty.Write(concat({proto::ReportMsg(caps), statusFrame(1)}));

  const std::optional<Tagged> first = NextMessage(*reader);
  const std::optional<Tagged> second = NextMessage(*reader);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->Port, pty.Path());
  EXPECT_EQ(std::get<proto::RadioCaps>(first->Msg), caps);
  EXPECT_GE(first->HostTS, before);
  EXPECT_LE(first->HostTS, NowUnix());
  EXPECT_EQ(statusRadio(*second), 1);
  EXPECT_EQ(reader->BytesRead(), proto::ReportMsg(caps).size() + statusFrame(1).size());
}

// Captured frames are copied into buffers handed back by the dispatch loop,
// which still hold the bytes and the capacity of earlier frames: each frame
// must carry exactly its own bytes.
TEST(Reader, FillsSpareBuffersWithExactlyEachFramesBytes) {
  auto spares = std::make_shared<BufferPool>();
  std::vector<Bytes> used(8, Bytes(BufferPool::kMaxSpareCapacity, 0xEE));
  spares->Give(used);

  TestPty pty;
  auto reader = StartReader({pty.Path()}, 10000, {}, {}, spares);
  std::vector<proto::CapturedFrame> sent;
  Bytes stream;
  for (std::size_t size : {300U, 24U, 0U, 1200U, 10U, 24U, 300U, 2000U, 60U, 61U, 62U, 63U}) {
    proto::CapturedFrame frame{.RadioID = 1, .Ch = {0, 6, 0}, .RSSI = -40, .MPDU = {}};
    for (std::size_t i = 0; i < size; ++i) {
      frame.MPDU.push_back(static_cast<std::uint8_t>(i * 7 + size));
    }
    const Bytes report = proto::ReportMsg(frame);
    stream.insert(stream.end(), report.begin(), report.end());
    sent.push_back(std::move(frame));
  }
  pty.Write(stream);
  for (const proto::CapturedFrame& expected : sent) {
    const std::optional<Tagged> got = NextMessage(*reader);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::get<proto::CapturedFrame>(got->Msg), expected);
  }
  EXPECT_EQ(spares->Spares(), 0U);
}

TEST(Reader, ReassemblesAFrameSplitAcrossReads) {
  TestPty pty;
  auto reader = StartReader({pty.Path()});
  const Bytes frame = statusFrame(3);
  const std::size_t cuts[] = {0, 1, 7, frame.size()};
  for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
    pty.Write(ByteView(frame).subspan(cuts[i], cuts[i + 1] - cuts[i]));
    // Each piece is read on its own before the next is written.
    ASSERT_TRUE(WaitUntil([&] { return reader->BytesRead() == cuts[i + 1]; }));
    if (i + 2 < std::size(cuts)) {
      EXPECT_EQ(reader->C()->Size(), 0U);
    }
  }
  const std::optional<Tagged> msg = NextMessage(*reader);
  ASSERT_TRUE(msg.has_value());
  EXPECT_EQ(statusRadio(*msg), 3);
}

TEST(Reader, DropsNoiseCorruptFramesAndUnknownMessages) {
  TestPty pty;
  auto reader = StartReader({pty.Path()});
  Bytes corrupt = statusFrame(1);
  corrupt[10] ^= 0x01;
  const Bytes stream = concat({
      Bytes{0x00, 0x5A, 0x13, 0xBE, 0xFF},             // noise, a lone sync byte among it
      corrupt,                                         // CRC mismatch
      proto::Encode(0x07, Bytes(20, 0)),               // a type the host does not know
      proto::Encode(proto::MSG_STATUS, Bytes(27, 0)),  // a status too short
      proto::Encode(proto::CMD_START, {}),             // a command echoed back
      statusFrame(2),
  });
  pty.Write(stream);
  const std::optional<Tagged> msg = NextMessage(*reader);
  ASSERT_TRUE(msg.has_value());
  EXPECT_EQ(statusRadio(*msg), 2);
  ASSERT_TRUE(WaitUntil([&] { return reader->BytesRead() == stream.size(); }));
  EXPECT_EQ(reader->C()->Size(), 0U);
}

// An unplugged dongle: Linux reports a hang-up, not an error, and reads
// return 0 bytes at once. The loop must end at once instead of spinning.
TEST(Reader, FarEndClosingEndsTheLoopPromptly) {
  TestPty pty;
  auto reader = StartReader({pty.Path()});
  pty.Write(statusFrame(0));
  ASSERT_TRUE(NextMessage(*reader));

  pty.Close();
  EXPECT_TRUE(reader->Done().WaitFor(std::chrono::seconds(2)));
  EXPECT_TRUE(reader->C()->Closed());
  EXPECT_EQ(reader->BytesRead(), statusFrame(0).size());
}

// Each port is told to the link handler as it starts being read and as its
// loop ends, before Done.
TEST(Reader, ClosingOnePortEndsOnlyItsLoop) {
  TestPty a;
  TestPty b;
  std::mutex mu;
  std::vector<std::pair<std::string, bool>> links;
  const auto linksSoFar = [&] {
    std::lock_guard lock(mu);
    return links;
  };
  auto reader = StartReader({a.Path(), b.Path()}, 10000, {}, [&](std::string_view port, bool open) {
    std::lock_guard lock(mu);
    links.emplace_back(port, open);
  });
  using Links = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(linksSoFar(), (Links{{a.Path(), true}, {b.Path(), true}}));
  a.Close();
  ASSERT_TRUE(WaitUntil([&] { return linksSoFar().size() == 3; }));
  EXPECT_EQ(linksSoFar().back(), std::make_pair(a.Path(), false));

  b.Write(statusFrame(1));
  const std::optional<Tagged> msg = NextMessage(*reader);
  ASSERT_TRUE(msg.has_value());
  EXPECT_EQ(msg->Port, b.Path());
  EXPECT_FALSE(reader->Done().Raised());
  EXPECT_FALSE(reader->C()->Closed());
  EXPECT_THAT(reader->Ports(), ::testing::UnorderedElementsAre(a.Path(), b.Path()));

  b.Write(statusFrame(2));
  ASSERT_TRUE(WaitUntil([&] { return reader->C()->Size() == 1; }));
  b.Close();
  ASSERT_TRUE(reader->Done().WaitFor(std::chrono::seconds(2)));
  EXPECT_EQ(linksSoFar(), (Links{{a.Path(), true}, {b.Path(), true}, {a.Path(), false}, {b.Path(), false}}));
  // What was queued before the end is still delivered, then the queue ends.
  const std::optional<Tagged> last = reader->C()->Pop();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(statusRadio(*last), 2);
  EXPECT_FALSE(reader->C()->Pop().has_value());
}

TEST(Reader, CloseIsIdempotentAndEndsEveryLoop) {
  TestPty a;
  TestPty b;
  auto reader = StartReader({a.Path(), b.Path()});
  // Closed from two threads at once, as the watchdog and the reconnect loop
  // may do.
  std::jthread other([&reader] { reader->Close(); });
  reader->Close();
  other.join();
  reader->Close();

  EXPECT_TRUE(reader->Done().WaitFor(std::chrono::seconds(2)));
  EXPECT_TRUE(reader->C()->Closed());
  // Writes after Close are dropped without blocking or failing loudly.
  reader->Send(statusFrame(0));
  EXPECT_TRUE(reader->SendTo(a.Path(), statusFrame(0)));
  EXPECT_TRUE(a.Read(1, milliseconds(50)).empty());
}

Bytes capturedFrame(std::uint8_t radio) {
  return proto::ReportMsg(proto::CapturedFrame{.RadioID = radio, .Ch = {0, 6, 0}, .MPDU = {0xd4, 0x00}});
}

// A full queue drops captured frames, each told to the drop handler, and the
// loop goes on reading; a status report waits for room instead.
TEST(Reader, FullQueueDropsCapturedFramesAndHoldsReportsUntilThereIsRoom) {
  TestPty pty;
  std::mutex mu;
  std::vector<std::pair<std::string, int>> dropped;
  auto reader = StartReader({pty.Path()}, 2, [&](std::string_view port, std::uint8_t radio) {
    std::lock_guard lock(mu);
    dropped.emplace_back(std::string(port), radio);
  });
  const auto droppedSoFar = [&] {
    std::lock_guard lock(mu);
    return dropped;
  };
  Bytes stream;
  for (std::uint8_t radio = 0; radio < 5; ++radio) {
    const Bytes frame = capturedFrame(radio);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  pty.Write(stream);
  ASSERT_TRUE(WaitUntil([&] { return droppedSoFar().size() == 3; }));
  EXPECT_EQ(reader->BytesRead(), stream.size());
  EXPECT_EQ(droppedSoFar(),
            (std::vector<std::pair<std::string, int>>{{pty.Path(), 2}, {pty.Path(), 3}, {pty.Path(), 4}}));
  EXPECT_EQ(reader->C()->Size(), 2U);

  // A report waits, and so does what follows it on the port.
  pty.Write(concat({statusFrame(9), capturedFrame(1)}));
  ASSERT_TRUE(WaitUntil([&] { return reader->BytesRead() > stream.size(); }));
  EXPECT_EQ(reader->C()->Size(), 2U);
  // Both kept frames are taken at once: taken one by one, the report could
  // fill the first free slot and the frame behind it find the queue full.
  std::vector<Tagged> kept;
  ASSERT_TRUE(reader->C()->PopAll(kept));
  ASSERT_EQ(kept.size(), 2U);
  for (const int radio : {0, 1}) {
    EXPECT_EQ(std::get<proto::CapturedFrame>(kept[static_cast<std::size_t>(radio)].Msg).RadioID, radio);
  }
  const std::optional<Tagged> report = NextMessage(*reader);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(statusRadio(*report), 9);
  const std::optional<Tagged> next = NextMessage(*reader);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(std::get<proto::CapturedFrame>(next->Msg).RadioID, 1);
  EXPECT_EQ(droppedSoFar().size(), 3U);
}

TEST(Reader, SendToWritesToOnePortOrEveryPort) {
  TestPty a;
  TestPty b;
  auto reader = StartReader({a.Path(), b.Path()});
  const Bytes start = proto::Encode(proto::CMD_START, {});
  const Bytes stop = proto::Encode(proto::CMD_STOP, {});
  const Bytes caps = proto::Encode(proto::CMD_GET_CAPS, {});

  EXPECT_TRUE(reader->SendTo("", start));
  EXPECT_EQ(a.Read(start.size()), start);
  EXPECT_EQ(b.Read(start.size()), start);

  EXPECT_TRUE(reader->SendTo(a.Path(), stop));
  EXPECT_FALSE(reader->SendTo("/dev/not-open", stop));
  reader->Send(caps);
  EXPECT_EQ(a.Read(stop.size() + caps.size()), concat({stop, caps}));
  // b's next bytes are the broadcast: nothing was written to it before.
  EXPECT_EQ(b.Read(caps.size()), caps);
}

TEST(Reader, ConcurrentSendsNeverInterleaveFrames) {
  TestPty pty;
  auto reader = StartReader({pty.Path()});
  constexpr int kSenders = 4;
  constexpr int kFramesEach = 40;
  const Bytes payload(1500, 0xA5);
  std::vector<std::jthread> senders;
  senders.reserve(kSenders);
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kFramesEach; ++i) {
        reader->Send(proto::Encode(static_cast<std::uint8_t>(0x80 + s), payload));
      }
    });
  }
  const std::size_t total = std::size_t{kSenders} * kFramesEach * (payload.size() + proto::kFrameOverhead);
  const Bytes written = pty.Read(total, milliseconds(20000));
  senders.clear();
  ASSERT_EQ(written.size(), total);
  const std::vector<proto::Frame> frames = proto::StreamDecoder().Feed(written);
  EXPECT_EQ(frames.size(), static_cast<std::size_t>(kSenders * kFramesEach));
}

// A dongle that stops taking bytes must not keep Close (the watchdog's cure)
// from ending the link.
TEST(Reader, CloseEndsAWriteStuckOnADeviceThatDoesNotRead) {
  TestPty pty;
  auto reader = StartReader({pty.Path()});
  auto sending = std::async(std::launch::async, [&reader] {
    const Bytes frame = proto::Encode(proto::CMD_OTA_DATA, Bytes(2000, 0x11));
    for (int i = 0; i < 10000; ++i) {
      reader->Send(frame);
    }
  });
  // Nobody reads the far end, so the sender fills the terminal and waits.
  ASSERT_EQ(sending.wait_for(milliseconds(300)), std::future_status::timeout);
  reader->Close();
  EXPECT_EQ(sending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(Reader, FailingSecondPortClosesTheFirstAgain) {
  TestPty pty;
  const std::size_t fdsBefore = openFdCount();
  Reader reader({pty.Path(), "/nonexistent/ttyACM9"}, kTestBaud, std::make_shared<Reader::Queue>(10));
  const Status started = reader.Start();
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().Message(), "open /nonexistent/ttyACM9: no such file or directory");
  EXPECT_EQ(openFdCount(), fdsBefore);
  EXPECT_TRUE(reader.Ports().empty());
  EXPECT_FALSE(reader.Done().Raised());
}

TEST(Reader, NoPortsIsDoneAtOnce) {
  auto reader = StartReader({});
  EXPECT_TRUE(reader->Done().Raised());
  EXPECT_TRUE(reader->C()->Closed());
}

}  // namespace
}  // namespace marram::serialio
