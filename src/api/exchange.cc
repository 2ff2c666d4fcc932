/*
 * Reduces shared and streamed answers to one Respond with the body in memory. For a streamed
 * answer a sink gathers the producer's bytes and checks them against the announced length; nothing
 * is answered until the body is whole, so a failure can still become a 500.
 */
#include "api/exchange.h"

#include <utility>

#include "api/respond.h"

namespace marram::api {

namespace {

// Collects a streamed body, refusing to grow past its announced length.
class CollectingSink final : public BodySink {
 public:
  explicit CollectingSink(std::uint64_t length) : length_(length) {}

  Status Write(ByteView bytes) override {
    // body_ never outgrows length_, so the subtraction cannot wrap. With 10 bytes announced and 8
    // held, 2 more fit and 3 fail.
    if (bytes.size() > length_ - body_.size()) {
      return Fail("streamed body longer than announced");
    }
    body_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }

  bool Complete() const { return body_.size() == length_; }
  std::string Take() { return std::move(body_); }

 private:
  const std::uint64_t length_;
  std::string body_;
};

}  // namespace

void Exchange::RespondShared(Response head, const std::shared_ptr<const std::string>& body) {
  if (body != nullptr) {
    head.body() = *body;
  }
  Respond(std::move(head));
}

Status Exchange::RespondStreamed(Response head, std::uint64_t contentLength,
                                 const std::function<Status(BodySink&)>& produce) {
  CollectingSink sink(contentLength);
  Status produced = produce(sink);
  // Checked only after a success, so the producer's own error is kept.
  if (produced && !sink.Complete()) {
    produced = Fail("streamed body shorter than announced");
  }
  if (!produced) {
    writeError(*this, HttpStatus::internal_server_error, produced.error().Message());
    return produced;
  }
  head.body() = sink.Take();
  Respond(std::move(head));
  return {};
}

}  // namespace marram::api
