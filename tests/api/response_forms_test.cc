// The forms an answer takes on the wire: JSON compressed for clients that
// accept gzip, shared bodies, streamed bodies of a known length, and the
// dashboard page with its validator.

#include <zlib.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/gzip.h"
#include "api/respond.h"
#include "http_client.h"
#include "support/wait.h"
#include "test_server.h"
#include "webui/handler.h"

namespace marram::api::testing {
namespace {

using ::testing::IsEmpty;

// The data of one gzip member; nothing when it is not one.
std::optional<std::string> gunzip(std::string_view data) {
  // Value-initialising leaves the allocator hooks null, which makes zlib use its own; inflateInit2
  // reads them, so they must be set before it runs.
  z_stream z{};
  // Window bits of 15 are the largest window, and adding 16 makes zlib accept a gzip wrapper only,
  // so a bare deflate or zlib stream fails instead of passing for gzip.
  if (inflateInit2(&z, 15 + 16) != Z_OK) {
    return std::nullopt;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  int result = Z_OK;
  // Truncated or empty input cannot loop forever: once inflate can make no more progress it
  // returns Z_BUF_ERROR, which ends the loop and fails the check below.
  while (result == Z_OK) {
    char chunk[16384];
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    result = inflate(&z, Z_NO_FLUSH);
    // Appended before the result is looked at, because the call that returns Z_STREAM_END usually
    // delivers the last, partly filled chunk.
    out.append(chunk, sizeof chunk - z.avail_out);
  }
  inflateEnd(&z);
  // Input left over after the end of the member also counts as failure, so trailing bytes behind a
  // valid stream are noticed.
  if (result != Z_STREAM_END || z.avail_in != 0) {
    return std::nullopt;
  }
  return out;
}

// An entry naming gzip outweighs the wildcard whatever their order: "gzip; q=0.0, *" is refused
// although "*" alone is accepted. A quality that is not a number refuses too.
TEST(GzipTest, AcceptEncodingAdmitsGzipOnlyWithAPositiveQuality) {
  const struct {
    std::string value;
    bool accepted;
  } cases[] = {
      {"gzip", true},
      {"gzip, deflate, br", true},
      {"deflate, GZIP;q=0.5", true},
      {"x-gzip", true},
      {"*", true},
      {"", false},
      {"identity", false},
      {"br, deflate", false},
      {"gzip;q=0", false},
      {"gzip; q=0.0, *", false},
      {"*;q=0", false},
      {"gzip;q=zero", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AcceptsGzip(c.value), c.accepted) << c.value;
  }
}

// A JSON array of `count` records, as a listing would be.
std::string listing(int count) {
  // The records differ only in `n`, so the text compresses well; 200 of them come to 10,291 bytes.
  std::string json = "[";
  for (int i = 0; i < count; ++i) {
    json += (i > 0 ? "," : "") + std::string(R"({"bssid":"00:11:22:33:44:55","ssid":"Home","n":)") + std::to_string(i) +
            "}";
  }
  return json + "]";
}

TEST(JsonCompressionTest, LargeJsonIsGzippedForClientsThatAcceptIt) {
  const std::string large = listing(200);
  // Declared before the server, as is `large`, because the handler captures both by reference and
  // they must outlive it.
  const auto shared = SharedJSON(large);
  TestServer server([&](Exchange& exchange) {
    const std::string_view path = exchange.Header().target();
    if (path == "/small") {
      respondJSON(exchange, HttpStatus::ok, R"({"ok":true})");
    } else if (path == "/shared") {
      respondJSON(exchange, HttpStatus::ok, shared);
    } else {
      respondJSON(exchange, HttpStatus::ok, large);
    }
  });
  HttpClient client(server.Port());
  for (const std::string target : {"/large", "/shared"}) {
    SCOPED_TRACE(target);
    const HttpReply plain = client.Get(target);
    EXPECT_EQ(plain.Body, large + "\n");
    EXPECT_EQ(plain.Header("content-encoding"), "");
    // The uncompressed answer must carry Vary as well, or a cache could hand it to clients
    // regardless of what encoding they asked for.
    EXPECT_EQ(plain.Header("vary"), "Accept-Encoding");

    const HttpReply gzipped = client.Do("GET", target, {}, {{"Accept-Encoding", "gzip, deflate"}});
    EXPECT_EQ(gzipped.Header("content-encoding"), "gzip");
    EXPECT_EQ(gzipped.Header("vary"), "Accept-Encoding");
    EXPECT_EQ(gzipped.Header("content-type"), "application/json; charset=utf-8");
    EXPECT_LT(gzipped.Body.size(), plain.Body.size() / 4);
    // An empty optional never equals a string, so an answer that is not one whole gzip member
    // fails here too.
    EXPECT_EQ(gunzip(gzipped.Body), plain.Body);

    // HEAD has to announce the compressed size, the same length a GET with this header gets,
    // although no body follows.
    const HttpReply head = client.Do("HEAD", target, {}, {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(head.Header("content-length"), std::to_string(gzipped.Body.size()));
    EXPECT_THAT(head.Body, IsEmpty());

    EXPECT_EQ(client.Do("GET", target, {}, {{"Accept-Encoding", "gzip;q=0"}}).Body, plain.Body);
  }
  // A small answer is not worth compressing.
  const HttpReply small = client.Do("GET", "/small", {}, {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(small.Header("content-encoding"), "");
  EXPECT_EQ(small.Body, "{\"ok\":true}\n");
  // The shared body already holds the closing newline, and serving it gzipped must not have
  // altered it for later requests.
  EXPECT_EQ(*shared, large + "\n");
}

TEST(PageTest, PageIsRevalidatedByItsEntityTagAndServedGzipped) {
  webui::Handler dashboard;
  TestServer server([&](Exchange& exchange) { dashboard.Serve(exchange); });
  HttpClient client(server.Port());
  const HttpReply page = client.Get("/");
  ASSERT_EQ(page.Status, 200U);
  EXPECT_EQ(page.Body, webui::EmbeddedPage());
  EXPECT_EQ(page.Header("cache-control"), "no-cache");
  const std::string etag = page.Header("etag");
  // A quoted run of hexadecimal digits (spelt out: GoogleTest's regular
  // expressions on Windows have no character classes).
  EXPECT_TRUE(etag.size() > 2 && etag.front() == '"' && etag.back() == '"' &&
              etag.find_first_not_of("0123456789abcdef", 1) == etag.size() - 1)
      << etag;
  EXPECT_EQ(client.Get("/").Header("etag"), etag);

  const HttpReply unchanged = client.Do("GET", "/", {}, {{"If-None-Match", etag}});
  EXPECT_EQ(unchanged.Status, 304U);
  EXPECT_THAT(unchanged.Body, IsEmpty());
  EXPECT_EQ(unchanged.Header("etag"), etag);
  // If-None-Match may list several tags and is compared weakly, so the W/ prefix does not prevent
  // a match.
  EXPECT_EQ(client.Do("GET", "/", {}, {{"If-None-Match", "\"old\", W/" + etag}}).Status, 304U);
  EXPECT_EQ(client.Do("GET", "/", {}, {{"If-None-Match", "\"old\""}}).Status, 200U);

  const HttpReply gzipped = client.Do("GET", "/", {}, {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(gzipped.Header("content-encoding"), "gzip");
  EXPECT_EQ(gzipped.Header("vary"), "Accept-Encoding");
  EXPECT_EQ(gunzip(gzipped.Body), std::string(webui::EmbeddedPage()));
  // The compressed form is a different representation and needs its own tag; it is revalidated
  // below with the same Accept-Encoding that produced it.
  const std::string gzipEtag = gzipped.Header("etag");
  EXPECT_NE(gzipEtag, etag);
  EXPECT_EQ(client.Do("GET", "/", {}, {{"Accept-Encoding", "gzip"}, {"If-None-Match", gzipEtag}}).Status, 304U);
  // Everything else is still not to be stored.
  EXPECT_EQ(client.Get("/index.html").Header("cache-control"), "no-store");
}

// A body of `size` bytes, no two neighbours alike.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // Without the shifted term the bytes would repeat every 256; with it, index 0 gives 0 while
    // index 256 gives 1.
    bytes[i] = static_cast<char>((i * 7) ^ (i >> 8));
  }
  return bytes;
}

// The handler runs on the server's side while the test waits, so what both touch during a request
// is atomic or guarded by `mu_`. `failAfter_` is neither and must be set before the request is
// sent.
class StreamedTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kPiece = std::size_t{64} * 1024;

  // Streams body_ piece by piece, giving up after failAfter_ pieces when
  // that is set.
  Status produce(BodySink& sink) {
    // Counts runs of the producer, not pieces, which lets a test show that HEAD never started one.
    ++produced_;
    for (std::size_t at = 0, piece = 0; at < body_.size(); at += kPiece, ++piece) {
      // Checked before the piece is written: with 10, pieces 0 to 9 go out, 655,360 bytes, and
      // then the producer fails.
      if (failAfter_ && piece == *failAfter_) {
        return Fail("store walk failed");
      }
      const std::string_view part = std::string_view(body_).substr(at, kPiece);
      if (auto s = sink.Write({reinterpret_cast<const std::uint8_t*>(part.data()), part.size()}); !s) {
        return s;
      }
    }
    return {};
  }

  // What RespondStreamed returned for the `n`th request, once it has.
  Status outcome(std::size_t n) {
    // Stays the result if the wait runs out. Polling is needed because a client can hold the whole
    // answer before the handler has stored its outcome.
    Status found = Fail("no answer");
    marram::testing::WaitUntil([&] {
      std::lock_guard lock(mu_);
      if (outcomes_.size() > n) {
        found = outcomes_[n];
        return true;
      }
      return false;
    });
    return found;
  }

  const std::string body_ = pattern(5 << 20);
  std::atomic<std::uint64_t> announced_ = body_.size();
  std::optional<std::size_t> failAfter_;
  std::atomic<int> produced_ = 0;
  std::mutex mu_;
  std::vector<Status> outcomes_;
  // Declared last so that it is built after the members its handler uses and destroyed before
  // them.
  TestServer server_{[this](Exchange& exchange) {
    Response head{HttpStatus::ok, 11};
    head.set("Content-Type", "application/octet-stream");
    Status outcome =
        exchange.RespondStreamed(std::move(head), announced_.load(), [this](BodySink& sink) { return produce(sink); });
    // Locked only once streaming is over, so outcome() can keep polling while a body is on its
    // way.
    std::lock_guard lock(mu_);
    outcomes_.push_back(std::move(outcome));
  }};
};

TEST_F(StreamedTest, BodyArrivesByteExactAndHeadGetsTheLengthOnly) {
  HttpClient client(server_.Port());
  const HttpReply reply = client.Get("/");
  EXPECT_EQ(reply.Status, 200U);
  EXPECT_EQ(reply.Header("content-length"), std::to_string(body_.size()));
  // Compared inside EXPECT_TRUE so that a mismatch prints the size received rather than two 5 MiB
  // strings.
  EXPECT_TRUE(reply.Body == body_) << reply.Body.size();
  EXPECT_TRUE(outcome(0));

  const HttpReply head = client.Do("HEAD", "/");
  EXPECT_EQ(head.Header("content-length"), std::to_string(body_.size()));
  EXPECT_THAT(head.Body, IsEmpty());
  EXPECT_TRUE(outcome(1));
  EXPECT_EQ(produced_, 1);
  // The connection carries on after both.
  EXPECT_EQ(client.Get("/").Status, 200U);
  // One connection for three requests shows that neither the streamed body nor the bodiless HEAD
  // left stray bytes behind.
  EXPECT_EQ(client.Connects(), 1);
}

TEST_F(StreamedTest, FailingProducerCutsTheBodyShortAndClosesTheConnection) {
  failAfter_ = 10;
  HttpClient client(server_.Port());
  const HttpReply reply = client.Get("/");
  // The head with its length has gone out by the time the producer fails, so the client can learn
  // of it only from a body that ends early.
  EXPECT_EQ(reply.Status, 0U);
  EXPECT_EQ(reply.Error, "partial message");
  const Status failed = outcome(0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "store walk failed");
}

TEST_F(StreamedTest, BodyOfAnotherLengthThanAnnouncedClosesTheConnection) {
  const struct {
    std::uint64_t announced;
    std::string error;
  } cases[] = {
      {body_.size() + 1, "streamed body shorter than announced"},
      {body_.size() - 1, "streamed body longer than announced"},
  };
  // Outcomes pile up in the fixture across the cases, so each case reads the next index.
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    announced_ = c.announced;
    const HttpReply reply = HttpClient(server_.Port()).Get("/");
    EXPECT_EQ(reply.Status, 0U);
    // Holds for the longer body too: after 79 pieces 65,535 announced bytes remain, the last piece
    // has 65,536, and the client must still come up short rather than take a cut body as complete.
    EXPECT_EQ(reply.Error, "partial message");
    const Status failed = outcome(n++);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Message(), c.error);
  }
}

}  // namespace
}  // namespace marram::api::testing
