// GET /api/export.pcap: the stored capture as a pcap download, written from
// one read snapshot of the frame table while the capture goes on.

#include <boost/beast/http/field.hpp>

#include "api/respond.h"
#include "api/server.h"
#include "pcap/capture.h"
#include "pcap/writer.h"

namespace marram::api {

namespace http = boost::beast::http;

void Server::handleExport(Exchange& ex, const PathParams&) {
  auto snapshot = reads_.SnapshotFrames();
  pcap::StringWriter file;
  Status written = snapshot ? pcap::WriteCapture(file, **snapshot) : Status(Fail(snapshot.error()));
  if (!written) {
    writeError(ex, HttpStatus::internal_server_error, Wrap("export pcap", written.error()).Message());
    return;
  }
  Response res{HttpStatus::ok, 11};
  res.set(http::field::content_type, "application/vnd.tcpdump.pcap");
  res.set(http::field::content_disposition, "attachment; filename=\"marram.pcap\"");
  res.set(http::field::cache_control, "no-store");
  res.body() = std::move(file.Data());
  ex.Respond(std::move(res));
}

}  // namespace marram::api
