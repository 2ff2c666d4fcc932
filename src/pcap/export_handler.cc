/*
 * Writes the capture into a string first and then turns the outcome into a single HTTP answer.
 */
#include "pcap/export_handler.h"

#include <boost/beast/http/field.hpp>

#include "api/respond.h"
#include "pcap/capture.h"
#include "pcap/writer.h"

namespace marram::pcap {

namespace http = boost::beast::http;

void ExportHandler::Serve(api::Exchange& exchange) {
  StringWriter file;
  if (auto s = WriteCapture(file, db_); !s) {
    api::writeError(exchange, api::HttpStatus::internal_server_error, Wrap("export pcap", s.error()).Message());
    return;
  }
  // Status 200 is chosen only once the whole file is in memory, so a failure midway can still
  // become a 500.
  api::Response res{api::HttpStatus::ok, 11};
  res.set(http::field::content_type, "application/vnd.tcpdump.pcap");
  res.set(http::field::content_disposition, "attachment; filename=\"marram.pcap\"");
  res.set(http::field::cache_control, "no-store");
  res.body() = std::move(file.Data());
  exchange.Respond(std::move(res));
}

}  // namespace marram::pcap
