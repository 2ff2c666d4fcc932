#pragma once

// The API as the host serves it, on a real HTTP server on an ephemeral
// loopback port: the Server behind the prefix router and the browser guard,
// a real store in a temporary directory, the radio table, the hubs, the
// alert engine and the firmware-update state, and a command sender that
// records what it is given.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/browser_guard.h"
#include "api/command_sender.h"
#include "api/firmware_updates.h"
#include "api/http_server.h"
#include "api/hub.h"
#include "api/ota.h"
#include "api/router.h"
#include "api/server.h"
#include "common/bytes.h"
#include "http_client.h"
#include "proto/commands.h"
#include "radios/tracker.h"
#include "store/store.h"
#include "store/write_channel.h"
#include "support/temp_dir.h"
#include "webui/handler.h"
#include "wids/engine.h"

namespace marram::api::testing {

// The commands in a frame, readably: "start", "relay 2: set_channel 0/6/0",
// "channel_set dwell=250 [0/1/0 0/6/0]", "ota_data 1 @512+488", ...
std::string DescribeCommand(ByteView frame);
// One parsed command, as DescribeCommand writes it.
std::string DescribeCommand(const proto::Command& command);

// A firmware image of `size` bytes, no two neighbours alike.
std::string FirmwareImage(std::size_t size);
// The begin command of a transfer of `image` to `target`, as DescribeCommand
// writes it.
std::string DescribeOtaBegin(int target, const std::string& image);

class RecordingSender final : public CommandSender {
 public:
  // Sees every command as it is sent, on the sending thread; stands in for
  // the device's reaction.
  using Device = std::function<void(const proto::Command&)>;

  void Send(ByteView frame) override;

  // DescribeCommand of every frame sent, in order.
  std::vector<std::string> Sent() const;
  void Clear();
  void SetDevice(Device device);

 private:
  mutable std::mutex mu_;
  std::vector<std::string> sent_;
  Device device_;
};

// The server's writes run on the requesting thread, one at a time (the host
// runs them on its dispatch thread instead). The test itself writes through
// the writer directly while no request runs.
class LockedWrites final : public store::WriteChannel {
 public:
  explicit LockedWrites(store::Writer& writer) : writer_(writer) {}
  Status Run(const std::function<void(store::Writer&)>& work) override;

 private:
  std::mutex mu_;
  store::Writer& writer_;
};

// Pacing that runs a firmware transfer in a blink.
inline constexpr OtaPacing kFastPacing{.PrimaryLeadIn = std::chrono::milliseconds(1),
                                       .PrimaryChunkGap = std::chrono::milliseconds(0),
                                       .Poll = std::chrono::milliseconds(1),
                                       .ConfirmWait = std::chrono::milliseconds(20),
                                       .ChunkWait = std::chrono::milliseconds(20)};

class ApiTest : public ::testing::Test {
 protected:
  struct Options {
    bool WithSender = true;
    // Where commands go instead of the recording sender, when set.
    CommandSender* Sender = nullptr;
    OtaPacing Pacing = kFastPacing;
  };

  void SetUp() override { Start(Options{}); }
  void TearDown() override { Stop(); }

  // (Re)builds the server and serves it.
  void Start(const Options& options);
  void Stop();

  // Posts the image to "/api/ota" with `query` and waits for the transfer
  // to finish.
  HttpReply Flash(const std::string& query, const std::string& image,
                  std::chrono::milliseconds deadline = std::chrono::seconds(60));

  std::uint16_t Port() const { return http_->Port(); }
  HttpClient& Client() { return *client_; }

  marram::testing::TempDir dir_;
  std::unique_ptr<store::Store> store_;
  store::Writer* db_ = nullptr;  // commit before requests read what was written
  std::unique_ptr<LockedWrites> writes_;
  radios::Tracker radios_;
  RecordingSender sender_;
  Hub hub_;
  Hub rawHub_;
  wids::Engine wids_{&hub_};
  MessageLosses losses_;
  std::unique_ptr<FirmwareUpdates> firmware_;
  std::unique_ptr<Server> server_;
  webui::Handler dashboard_;
  std::unique_ptr<PrefixRouter> router_;
  std::unique_ptr<BrowserGuard> guard_;
  std::unique_ptr<HttpServer> http_;  // after what it serves, so that it stops first
  std::unique_ptr<HttpClient> client_;
};

}  // namespace marram::api::testing
