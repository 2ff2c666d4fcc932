#pragma once

// GET /api/export.pcap: the stored capture as a pcap download.

#include "api/exchange.h"
#include "store/db.h"

namespace marram::pcap {

// Answers with the whole stored capture (the same file as the desktop
// export) as "application/vnd.tcpdump.pcap", offered for saving as
// "marram.pcap"; a failing walk of the store answers 500 with
// {"error": "export pcap: <cause>"}. The answer is assembled in memory
// before it is sent. Thread-safe; `db` must outlive the handler.
class ExportHandler final : public api::Handler {
 public:
  explicit ExportHandler(store::DB& db) : db_(db) {}
  void Serve(api::Exchange& exchange) override;

 private:
  store::DB& db_;
};

}  // namespace marram::pcap
