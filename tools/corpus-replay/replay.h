#pragma once

// Replays a capture file through the host's ingest pipeline, as if one radio
// had captured its frames at the times they carry, and collects what the
// detectors raised.
//
// Each replay works on its own fresh database in a temporary directory and
// fresh detectors, so replays are independent of one another and may run on
// any number of threads at once.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "store/records.h"

namespace marram::corpus {

struct Replay {
  std::size_t Frames = 0;
  double StartTS = 0;  // the first record's time; 0 for a capture without records
  // Every incident recorded, in order, with its stored id and raw JSON.
  std::vector<store::Incident> Incidents;
};

// Feeds every record of the pcap file at `capture`, in file order, to the
// pipeline as a frame captured by radio 0 on the record's band and channel
// with its RSSI, the host clock reading the record's time. Fails with the
// reader's error ("pcap: ..."), or with "replay: ..." when the database
// cannot be set up or refuses a frame.
Result<Replay> ReplayCapture(const std::filesystem::path& capture);

// What one reason's incidents amount to.
struct ReasonSummary {
  std::string Reason;
  std::size_t Incidents = 0;
  double FirstOffsetS = 0;  // the first incident's time less the capture's start
  // The BSSIDs named, each once, in the order first named; empty ones left out.
  std::vector<std::string> BSSIDs;
  // Incidents by the "confidence" of their raw JSON, for those that carry one.
  std::map<std::string, std::size_t> Confidence;
};

// One summary per reason, in the order the reasons first fired.
std::vector<ReasonSummary> Summarize(const Replay& replay);

}  // namespace marram::corpus
