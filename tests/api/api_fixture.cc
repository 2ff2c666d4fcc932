/*
 * Renders command frames as short text that tests can compare, records what the server sends, and
 * assembles or dismantles the HTTP stack around a store. Bytes pass through the stream decoder and
 * the command parser before they are described; relayed frames come back through the same path.
 * Server, router, guard and listener refer to one another, so they are built in dependency order
 * and released in reverse.
 */
#include "api_fixture.h"

#include <fmt/format.h>

#include <type_traits>
#include <utility>
#include <variant>

#include "common/text_format.h"
#include "proto/crc.h"
#include "proto/frame.h"
#include "support/wait.h"

namespace marram::api::testing {

namespace {

std::string describeRef(const proto::ChannelRef& ref) {
  return fmt::format("{}/{}/{}", ref.Band, ref.Channel, ref.Width);
}

std::string describeFrames(const std::vector<proto::Frame>& frames) {
  std::vector<std::string> parts;
  for (const proto::Frame& frame : frames) {
    // A frame that does not parse still gets an entry showing its type, so an unexpected command
    // changes the text a test compares instead of vanishing.
    const auto command = proto::ParseCommand(frame.Type, frame.Payload);
    parts.push_back(command ? DescribeCommand(*command) : fmt::format("unknown 0x{:02x}", frame.Type));
  }
  return Join(parts, "; ");
}

}  // namespace

std::string DescribeCommand(const proto::Command& command) {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, proto::SetChannelCmd>) {
          return "set_channel " + describeRef(c.Ch);
        } else if constexpr (std::is_same_v<T, proto::StartCmd>) {
          return "start";
        } else if constexpr (std::is_same_v<T, proto::StopCmd>) {
          return "stop";
        } else if constexpr (std::is_same_v<T, proto::SetChannelSetCmd>) {
          std::vector<std::string> refs;
          refs.reserve(c.Channels.size());
          for (const proto::ChannelRef& ref : c.Channels) {
            refs.push_back(describeRef(ref));
          }
          return fmt::format("channel_set dwell={} {}", c.DwellMs, FormatList(refs));
        } else if constexpr (std::is_same_v<T, proto::OtaBeginCmd>) {
          return fmt::format("ota_begin {} size={} crc={:08x}", c.Target, c.ImageSize, c.ImageCRC32);
        } else if constexpr (std::is_same_v<T, proto::OtaDataCmd>) {
          return fmt::format("ota_data {} @{}+{}", c.Target, c.Offset, c.Chunk.size());
        } else if constexpr (std::is_same_v<T, proto::OtaEndCmd>) {
          return fmt::format("ota_end {}", c.Target);
        } else if constexpr (std::is_same_v<T, proto::OtaAbortCmd>) {
          return fmt::format("ota_abort {}", c.Target);
        } else if constexpr (std::is_same_v<T, proto::SatRelayCmd>) {
          // The inner frames are parsed and described in turn, so a relay holding two commands
          // reads "relay 2: stop; start".
          return fmt::format("relay {}: {}", c.RadioID, describeFrames(c.Inner));
        } else {
          // This branch takes whatever the tests above let through, so a command type added to the
          // variant needs a branch of its own or it is printed as this one.
          return "get_caps";
        }
      },
      command);
}

std::string DescribeCommand(ByteView frame) {
  // A new decoder for each call keeps bytes of one call from running into the next.
  return describeFrames(proto::StreamDecoder().Feed(frame));
}

std::string FirmwareImage(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // Neighbours differ by 7 modulo 256: byte 36 is 252 and byte 37 is 259 - 256 = 3. The pattern
    // repeats every 256 bytes, so two full chunks at multiples of 512 hold equal data and only
    // their offsets tell them apart.
    bytes[i] = static_cast<char>(i * 7);
  }
  return bytes;
}

std::string DescribeOtaBegin(int target, const std::string& image) {
  const auto crc = proto::Crc32({reinterpret_cast<const std::uint8_t*>(image.data()), image.size()});
  return fmt::format("ota_begin {} size={} crc={:08x}", target, image.size(), crc);
}

void RecordingSender::Send(ByteView frame) {
  Device device;
  {
    // The command is recorded before the device reacts, and the callback is copied so that it runs
    // without the lock. It may therefore call Sent or SetDevice, which would deadlock on mu_
    // otherwise.
    std::lock_guard lock(mu_);
    sent_.push_back(DescribeCommand(frame));
    device = device_;
  }
  if (device) {
    for (const proto::Frame& f : proto::StreamDecoder().Feed(frame)) {
      if (const auto command = proto::ParseCommand(f.Type, f.Payload)) {
        device(*command);
      }
    }
  }
}

std::vector<std::string> RecordingSender::Sent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

void RecordingSender::Clear() {
  std::lock_guard lock(mu_);
  sent_.clear();
}

void RecordingSender::SetDevice(Device device) {
  std::lock_guard lock(mu_);
  device_ = std::move(device);
}

Status LockedWrites::Run(const std::function<void(store::Writer&)>& work) {
  // Held while the work runs, so work that calls Run again on the same object would deadlock.
  std::lock_guard lock(mu_);
  work(writer_);
  return {};
}

void ApiTest::Start(const Options& options) {
  Stop();
  // Stop leaves the store alone, so a second Start with other options serves the data written
  // before it.
  if (store_ == nullptr) {
    auto opened = store::Store::Open((dir_ / "marram.sqlite").string());
    ASSERT_TRUE(opened) << opened.error().Message();
    store_ = std::move(*opened);
    db_ = &store_->Write();
    writes_ = std::make_unique<LockedWrites>(*db_);
  }
  CommandSender* sender = options.Sender != nullptr ? options.Sender : &sender_;
  firmware_ = std::make_unique<FirmwareUpdates>(options.Pacing);
  // With WithSender false the server gets a null sender, even if options.Sender is set.
  server_ = std::make_unique<Server>(Services{.Reads = store_->Read(),
                                              .Writes = *writes_,
                                              .Radios = radios_,
                                              .Sender = options.WithSender ? sender : nullptr,
                                              .Events = hub_,
                                              .RawFrames = rawHub_,
                                              .Firmware = *firmware_,
                                              .Wids = wids_,
                                              .Losses = losses_});
  router_ = std::make_unique<PrefixRouter>();
  router_->Prefix("/api/", *server_).Exact("/ws", *server_).Exact("/ws/raw", *server_).Fallback(dashboard_);
  // Port 0 lets the system choose a free port. The guard needs that number, so listening comes
  // before building it and serving comes after.
  auto listening = HttpServer::Listen("127.0.0.1", 0);
  ASSERT_TRUE(listening) << listening.error().Message();
  http_ = std::move(*listening);
  guard_ = std::make_unique<BrowserGuard>(*router_, http_->Loopback(), http_->Port());
  http_->Serve(*guard_);
  client_ = std::make_unique<HttpClient>(http_->Port());
}

HttpReply ApiTest::Flash(const std::string& query, const std::string& image, std::chrono::milliseconds deadline) {
  HttpReply reply = Client().Upload("/api/ota" + query, image);
  // The upload is answered while the transfer may still be running, hence the wait. Missing the
  // deadline fails the test but still returns the reply.
  EXPECT_TRUE(marram::testing::WaitUntil([&] { return !firmware_->InProgress(); }, deadline));
  return reply;
}

void ApiTest::Stop() {
  // The client goes first, then the server gets up to five seconds to shut down before the objects
  // its requests pass through are released. Null members are tolerated, so calling this twice or
  // before Start does no harm.
  client_.reset();
  if (http_ != nullptr) {
    http_->Shutdown(std::chrono::seconds(5));
  }
  http_.reset();
  guard_.reset();
  router_.reset();
  server_.reset();
  firmware_.reset();
}

}  // namespace marram::api::testing
