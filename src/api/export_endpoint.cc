// GET /api/export.pcap: the stored capture as a pcap download, streamed from
// one read snapshot of the frame table while the capture goes on.

#include <boost/beast/http/field.hpp>

#include "api/respond.h"
#include "api/server.h"
#include "common/log.h"
#include "pcap/capture.h"
#include "pcap/writer.h"

namespace marram::api {

namespace http = boost::beast::http;

namespace {

// The capture file written straight into the response body.
class BodyWriter final : public pcap::Writer {
 public:
  explicit BodyWriter(BodySink& sink) : sink_(sink) {}
  Status Write(ByteView bytes) override { return sink_.Write(bytes); }

 private:
  BodySink& sink_;
};

}  // namespace

void Server::handleExport(Exchange& ex, const PathParams&) {
  auto snapshot = reads_.SnapshotFrames();
  if (!snapshot) {
    writeError(ex, HttpStatus::internal_server_error, Wrap("export pcap", snapshot.error()).Message());
    return;
  }
  Response head{HttpStatus::ok, 11};
  head.set(http::field::content_type, "application/vnd.tcpdump.pcap");
  head.set(http::field::content_disposition, "attachment; filename=\"marram.pcap\"");
  head.set(http::field::cache_control, "no-store");
  // The length is known from the snapshot, so the client sees a download of
  // known size and a cut-short one as incomplete.
  const Status sent = ex.RespondStreamed(std::move(head), pcap::CaptureSize(**snapshot), [&snapshot](BodySink& sink) {
    BodyWriter body(sink);
    return pcap::WriteCapture(body, **snapshot);
  });
  if (!sent) {
    log::Printf("http: export pcap: {}", sent.error().Message());
  }
}

}  // namespace marram::api
