/*
 * Turns a capture into the incidents the detectors raise on it, then into totals per reason.
 * ReplayCapture parses the file, opens a scratch database and passes the records one by one to an
 * ingest pipeline built for this call, whose sink, a Collector, gathers the incidents. Time is
 * simulated: one local variable, set from the record before it is dispatched, is the clock of both
 * the radio tracker and the pipeline. Summarize works on the finished result alone.
 */
#include "corpus-replay/replay.h"

#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): mkdtemp is POSIX, not in <cstdlib>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dedupe/tracker.h"
#include "incidents/detectors.h"
#include "ingest/pipeline.h"
#include "ingest/sinks.h"
#include "pcap/reader.h"
#include "proto/messages.h"
#include "radios/tracker.h"
#include "store/store.h"

namespace marram::corpus {
namespace {

constexpr std::string_view kPort = "corpus-replay";

// A fresh directory under the system's temporary directory.
Result<std::filesystem::path> makeScratchDir() {
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::temp_directory_path(ec);
  if (ec) {
    return Fail(fmt::format("replay: temporary directory: {}", ec.message()));
  }
  // mkdtemp overwrites the X's in place, so it needs a writable buffer; after success this string
  // holds the real name.
  std::string pattern = (root / "marram-replay-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Fail(fmt::format("replay: make {}: {}", pattern, std::generic_category().message(errno)));
  }
  return std::filesystem::path(pattern);
}

// Removes a directory with its content when it goes.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::filesystem::path path) : path_(std::move(path)) {}
  // A copy would remove the directory on its own destruction, while the original still stands for
  // it.
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;
  ~RemoveOnExit() {
    // Filesystem errors land here instead of being thrown out of a destructor; a failed removal is
    // ignored.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  std::filesystem::path path_;
};

class Collector final : public ingest::WidsSink {
 public:
  void Observe(const store::Incident& incident) override { incidents.push_back(incident); }
  std::vector<store::Incident> incidents;
};

// The device's microsecond counter for a record `offsetS` into the capture.
std::uint64_t deviceMicros(double offsetS) {
  // A record earlier than the first one counts as 0, since a negative value would wrap to a huge
  // unsigned one. Rounding matters: near 1.7e9 s a double steps by about 0.24 microseconds, so a
  // difference can fall just short of a whole microsecond.
  return static_cast<std::uint64_t>(std::llround(std::max(0.0, offsetS) * 1e6));
}

}  // namespace

Result<Replay> ReplayCapture(const std::filesystem::path& capture) {
  Result<Bytes> file = pcap::ReadFile(capture);
  if (!file) {
    return Fail(std::move(file).error());
  }
  Result<std::vector<pcap::Record>> records = pcap::ParseCapture(*file);
  if (!records) {
    return Fail(std::move(records).error());
  }

  Result<std::filesystem::path> dir = makeScratchDir();
  if (!dir) {
    return Fail(std::move(dir).error());
  }
  // Declared before the store, so that the store is closed first.
  const RemoveOnExit scratch(*dir);
  Result<std::unique_ptr<store::Store>> opened = store::Store::Open((*dir / "marram.sqlite").string());
  if (!opened) {
    return Fail(Wrap("replay: open database", std::move(opened).error()));
  }
  const std::unique_ptr<store::Store> db = std::move(*opened);

  // Captured by reference in both clock callbacks, so it is declared before the tracker and the
  // pipeline and outlives them.
  double now = 0;
  radios::Tracker radios([&now] { return now; });
  incidents::Detectors detectors;
  dedupe::Tracker dedupe;
  Collector collector;
  ingest::Pipeline pipeline(
      ingest::Pipeline::State{.Store = db->Write(), .Radios = radios, .Detect = detectors, .Dedupe = dedupe},
      ingest::Pipeline::Sinks{.Wids = &collector}, [&now] { return now; });

  Replay replay;
  replay.StartTS = records->empty() ? 0 : records->front().TS;
  for (const pcap::Record& record : *records) {
    now = record.TS;
    const proto::CapturedFrame frame{
        .RadioID = 0,
        .Ch = {.Band = record.Band, .Channel = record.Channel, .Width = 0},
        .RSSI = record.RSSI,
        .RateMCS = 0,
        .Flags = 0,
        .Timestamp = deviceMicros(record.TS - replay.StartTS),
        .MPDU = Bytes(record.MPDU.begin(), record.MPDU.end()),
    };
    // Frames counts the records dispatched so far, so in the error it is the zero-based index of
    // the failing one.
    if (Status dispatched = pipeline.Dispatch(kPort, frame); !dispatched) {
      return Fail(Wrap(fmt::format("replay: record {}", replay.Frames), std::move(dispatched).error()));
    }
    ++replay.Frames;
  }
  if (Status committed = pipeline.Commit(); !committed) {
    return Fail(Wrap("replay: commit", std::move(committed).error()));
  }
  replay.Incidents = std::move(collector.incidents);
  return replay;
}

std::vector<ReasonSummary> Summarize(const Replay& replay) {
  std::vector<ReasonSummary> summaries;
  for (const store::Incident& incident : replay.Incidents) {
    auto found = std::ranges::find(summaries, incident.Reason, &ReasonSummary::Reason);
    if (found == summaries.end()) {
      // emplace may move the vector's storage, so found has to be taken afresh from its result.
      found = summaries.emplace(summaries.end());
      found->Reason = incident.Reason;
      found->FirstOffsetS = incident.TS - replay.StartTS;
    }
    ++found->Incidents;
    if (!incident.BSSID.empty() && std::ranges::find(found->BSSIDs, incident.BSSID) == found->BSSIDs.end()) {
      found->BSSIDs.push_back(incident.BSSID);
    }
    // With exceptions off, malformed text yields a discarded value that is no object: the incident
    // counts in the total but under no confidence level.
    const nlohmann::json raw = nlohmann::json::parse(incident.Raw, nullptr, false);
    // contains has to come before the lookup: on a const json, operator[] with a missing key is
    // undefined behaviour.
    if (raw.is_object() && raw.contains("confidence") && raw["confidence"].is_string()) {
      ++found->Confidence[raw["confidence"].get<std::string>()];
    }
  }
  return summaries;
}

}  // namespace marram::corpus
