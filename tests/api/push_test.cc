// The push hubs and their WebSocket streams.

#include "api/hub.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/envelope_blocks.h"
#include "api/ws.h"
#include "api_fixture.h"
#include "common/publisher.h"
#include "support/wait.h"
#include "ws_client.h"

namespace marram::api::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct Seq {
  int N = 0;
  std::string Padding;
};

void ToJson(JsonWriter& w, const Seq& s) {
  w.BeginObject().Key("n").Int(s.N);
  if (!s.Padding.empty()) {
    w.Key("pad").String(s.Padding);
  }
  w.EndObject();
}

void publish(Hub& hub, std::string_view type, int n, std::string padding = {}) {
  const Seq seq{n, std::move(padding)};
  hub.Publish(type, Record<Seq>(seq));
}

std::string envelope(std::string_view type, int n) {
  return fmt::format(R"({{"v":1,"type":"{}","data":{{"n":{}}}}})", type, n);
}

// The messages a queue holds now.
std::vector<std::string> drain(Hub::Queue& queue) {
  std::vector<std::string> out;
  while (const auto message = queue.TryPop()) {
    out.emplace_back(message->Text());
  }
  return out;
}

// Envelopes are packed into shared blocks: each must keep its own bytes
// across block boundaries, when one is larger than a block's share, and after
// the packer itself is gone.
TEST(HubTest, PackedEnvelopesKeepTheirBytes) {
  std::vector<std::string> texts;
  std::vector<Envelope> envelopes;
  {
    EnvelopeBlocks blocks;
    for (std::size_t i = 0; i < 3000; ++i) {
      const std::size_t size = i % 500 == 7 ? EnvelopeBlocks::kBlockSize + i : 1 + (i * 37) % 700;
      texts.emplace_back(size, static_cast<char>('a' + i % 26));
      envelopes.push_back(blocks.Copy(texts.back()));
    }
  }
  ASSERT_EQ(envelopes.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(envelopes[i].Text(), texts[i]) << "envelope " << i;
  }
}

TEST(HubTest, EncodesOnceAndOffersTheSameBytesToEverySubscriber) {
  Hub hub;
  publish(hub, "frame", 0);  // nobody listens: dropped
  const auto a = hub.registerQueue();
  const auto b = hub.registerQueue();
  publish(hub, "ap", 1);
  const auto fromA = a->TryPop();
  const auto fromB = b->TryPop();
  ASSERT_TRUE(fromA && fromB);
  EXPECT_EQ(fromA->Text(), envelope("ap", 1));
  EXPECT_EQ(fromA->Text().data(), fromB->Text().data());
  hub.unregister(a);
  publish(hub, "ap", 2);
  EXPECT_THAT(drain(*a), ::testing::IsEmpty());
  EXPECT_THAT(drain(*b), ElementsAre(envelope("ap", 2)));
}

// The drop is exercised on the hub's queues directly: behind a real socket,
// how far a writer gets before it stalls depends on the kernel's buffers.
TEST(HubTest, FullQueueLosesEventsForThatSubscriberOnly) {
  Hub hub;
  const auto stalled = hub.registerQueue();
  const auto keeping = hub.registerQueue();
  std::vector<std::string> kept;
  constexpr int kPublished = static_cast<int>(Hub::kQueueCapacity) + 36;
  for (int n = 0; n < kPublished; ++n) {
    publish(hub, "frame", n);
    for (const std::string& m : drain(*keeping)) {
      kept.push_back(m);
    }
  }
  std::vector<std::string> queued;
  for (std::size_t n = 0; n < Hub::kQueueCapacity; ++n) {
    queued.push_back(envelope("frame", static_cast<int>(n)));
  }
  EXPECT_THAT(drain(*stalled), ElementsAreArray(queued));
  EXPECT_EQ(kept.size(), static_cast<std::size_t>(kPublished));
  // Once there is room again, delivery resumes with the next event.
  publish(hub, "frame", kPublished);
  EXPECT_THAT(drain(*stalled), ElementsAre(envelope("frame", kPublished)));
}

class PushTest : public ApiTest {
 protected:
  std::unique_ptr<WsClient> connect(std::string_view path, const WsClient::Options& options = {}) {
    auto outcome = WsClient::Connect(Port(), path, options);
    EXPECT_NE(outcome.Client, nullptr) << outcome.Error;
    return std::move(outcome.Client);
  }

  // Waits until the hub streams to `n` connections: a client's handshake
  // completes a moment before its connection is registered.
  void waitForSubscribers(Hub& hub, std::size_t n) {
    ASSERT_TRUE(marram::testing::WaitUntil([&] { return hub.Subscribers() == n; }));
  }
};

TEST_F(PushTest, EveryClientReceivesEveryEventInOrder) {
  auto first = connect("/ws");
  auto second = connect("/ws");
  ASSERT_TRUE(first && second);
  waitForSubscribers(hub_, 2);
  for (int n = 0; n < 10; ++n) {
    publish(hub_, "incident", n);
  }
  for (auto* client : {first.get(), second.get()}) {
    for (int n = 0; n < 10; ++n) {
      EXPECT_EQ(client->Read(), envelope("incident", n));
    }
  }
}

std::string padded(int n, std::size_t padding) {
  return fmt::format(R"({{"v":1,"type":"frame","data":{{"n":{},"pad":"{}"}}}})", n, std::string(padding, 'p'));
}

// Messages are framed by the host itself, a batch at a time; the client
// must read every length form whole (up to 125 bytes in the frame's head,
// then 16-bit and 64-bit lengths).
TEST_F(PushTest, MessagesOfEveryLengthFormArriveWhole) {
  auto client = connect("/ws");
  ASSERT_TRUE(client);
  waitForSubscribers(hub_, 1);
  const std::size_t bare = padded(0, 0).size();
  std::vector<std::string> expected;
  for (const std::size_t length :
       {bare + 1, std::size_t{125}, std::size_t{126}, std::size_t{65535}, std::size_t{65536}, std::size_t{70000}}) {
    const int n = static_cast<int>(expected.size());
    publish(hub_, "frame", n, std::string(length - bare, 'p'));
    expected.push_back(padded(n, length - bare));
    ASSERT_EQ(expected.back().size(), length);
  }
  for (const std::string& message : expected) {
    EXPECT_EQ(client->Read(), message);
  }
}

// Events published in a burst leave in batches gathered into few writes; the
// answers to the client's pings, made while a batch is queued or sent, must
// not cut into a message. The client's small receive buffer makes each
// batch leave in many partial writes.
TEST_F(PushTest, BurstsArriveWholeWhileTheClientPings) {
  auto client = connect("/ws", {.ReceiveBufferSize = 4096});
  ASSERT_TRUE(client);
  waitForSubscribers(hub_, 1);
  constexpr int kEvents = 2000;
  constexpr std::size_t kPadding = 4000;
  for (int n = 0; n < kEvents; ++n) {
    publish(hub_, "frame", n, std::string(kPadding, 'p'));
  }
  for (int n = 0; n < kEvents; ++n) {
    ASSERT_TRUE(client->Ping());
    ASSERT_EQ(client->Read(), padded(n, kPadding)) << "event " << n;
  }
  // The whole burst may be queued before the host reads the first ping, so
  // the answers can follow the last event; later events bring them in.
  int next = kEvents;
  EXPECT_TRUE(marram::testing::WaitUntil([&] {
    publish(hub_, "frame", next, "p");
    EXPECT_EQ(client->Read(), padded(next, 1));
    ++next;
    return client->Pongs() > 0;
  }));
}

TEST_F(PushTest, RawStreamCarriesOnlyRawFrames) {
  auto main = connect("/ws");
  auto raw = connect("/ws/raw");
  ASSERT_TRUE(main && raw);
  waitForSubscribers(hub_, 1);
  waitForSubscribers(rawHub_, 1);
  publish(rawHub_, "raw_frame", 1);
  publish(hub_, "frame", 2);
  publish(rawHub_, "raw_frame", 3);
  EXPECT_EQ(main->Read(), envelope("frame", 2));
  EXPECT_EQ(raw->Read(), envelope("raw_frame", 1));
  EXPECT_EQ(raw->Read(), envelope("raw_frame", 3));
}

TEST_F(PushTest, WidsAlertChangesArePushed) {
  wids::Engine& engine = wids_;
  auto client = connect("/ws");
  ASSERT_TRUE(client);
  waitForSubscribers(hub_, 1);
  engine.Observe({.TS = 100, .Reason = "evil_twin", .BSSID = "aa:bb:cc:dd:ee:ff", .Count = 1});
  const auto message = client->Read();
  ASSERT_TRUE(message);
  EXPECT_THAT(*message, ::testing::StartsWith(R"({"v":1,"type":"wids_alert","data":{"id":"evil_twin|)"));
}

TEST_F(PushTest, ClientMessagesAreIgnoredAndLeavingUnregisters) {
  auto client = connect("/ws");
  ASSERT_TRUE(client);
  waitForSubscribers(hub_, 1);
  EXPECT_TRUE(client->Write("hello"));
  publish(hub_, "radio", 1);
  EXPECT_EQ(client->Read(), envelope("radio", 1));
  EXPECT_TRUE(client->CloseHandshake());
  waitForSubscribers(hub_, 0);

  // A client that just drops the connection is unregistered too.
  auto dropped = connect("/ws");
  waitForSubscribers(hub_, 1);
  dropped.reset();
  waitForSubscribers(hub_, 0);
}

// The host's closing frame goes out behind the batch under way, and only
// then does the host shut its end: a client that closes mid-burst gets the
// answer it waits for and both ends leave.
TEST_F(PushTest, ClosingWhileABatchGoesOutEndsBothWays) {
  auto client = connect("/ws", {.ReceiveBufferSize = 4096});
  ASSERT_TRUE(client);
  waitForSubscribers(hub_, 1);
  for (int n = 0; n < 200; ++n) {
    publish(hub_, "frame", n, std::string(4000, 'p'));
  }
  ASSERT_EQ(client->Read(), padded(0, 4000));
  EXPECT_TRUE(client->CloseHandshake());
  waitForSubscribers(hub_, 0);
}

TEST_F(PushTest, StalledClientMissesEventsAndThenCatchesUp) {
  auto client = connect("/ws", {.ReceiveBufferSize = 4096});
  ASSERT_TRUE(client);
  waitForSubscribers(hub_, 1);
  // More than the queue, a full queue taken by the writer as one batch, and
  // both sockets' buffers hold while the client does not read.
  constexpr int kBurst = 2 * static_cast<int>(Hub::kQueueCapacity) + 2000;
  const std::string padding(std::size_t{4} * 1024, 'x');
  for (int n = 0; n < kBurst; ++n) {
    publish(hub_, "frame", n, padding);
  }
  // The client reads again; after each message one more event is published,
  // until one of those arrives: published into a full queue, early ones are
  // lost; once the queue has room, they are delivered.
  std::vector<int> burst;
  for (int marker = kBurst;; ++marker) {
    const auto message = client->Read();
    ASSERT_TRUE(message);
    const int n = std::stoi(message->substr(message->find(R"("n":)") + 4));
    if (n >= kBurst) {
      break;
    }
    burst.push_back(n);
    publish(hub_, "frame", marker);
  }
  ASSERT_FALSE(burst.empty());
  EXPECT_EQ(burst.front(), 0);
  EXPECT_TRUE(std::is_sorted(burst.begin(), burst.end()));
  EXPECT_LT(burst.size(), static_cast<std::size_t>(kBurst));
}

TEST(ServeWSTest, WithoutAHubTheStreamIsUnavailable) {
  struct NoHub final : Handler {
    void Serve(Exchange& exchange) override { serveWS(nullptr, exchange); }
  } noHub;
  auto http = HttpServer::Listen("127.0.0.1", 0);
  ASSERT_TRUE(http);
  (*http)->Serve(noHub);
  HttpClient client((*http)->Port());
  const HttpReply reply = client.Get("/ws");
  EXPECT_EQ(reply.Status, 503U);
  EXPECT_EQ(reply.Body, R"({"error":"this server was started without WebSocket support"})"
                        "\n");
}

}  // namespace
}  // namespace marram::api::testing
