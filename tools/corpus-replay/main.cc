// marram-corpus-replay FILE...: replays each pcap file through the ingest
// pipeline and prints, under a line naming the file, one line per incident
// reason that fired: how many incidents, when the first came (seconds from
// the capture's start), the first few BSSIDs named and, for incidents that
// carry one, their confidence. Exits 1 when a file could not be replayed
// (after going on with the others), 2 without files.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "corpus-replay/replay.h"

namespace {

constexpr std::size_t kShownBSSIDs = 3;

std::string describe(const marram::corpus::ReasonSummary& summary) {
  std::string line = fmt::format("  {:<20} {:>4} incident{} first at +{:.3f} s", summary.Reason, summary.Incidents,
                                 summary.Incidents == 1 ? " " : "s", summary.FirstOffsetS);
  for (std::size_t i = 0; i < summary.BSSIDs.size() && i < kShownBSSIDs; ++i) {
    line += (i == 0 ? "  bssids " : ", ") + summary.BSSIDs[i];
  }
  if (summary.BSSIDs.size() > kShownBSSIDs) {
    line += fmt::format(" (+{} more)", summary.BSSIDs.size() - kShownBSSIDs);
  }
  if (!summary.Confidence.empty()) {
    line += "  confidence";
    for (const auto& [level, count] : summary.Confidence) {
      line += fmt::format(" {}={}", level, count);
    }
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: marram-corpus-replay FILE...\n", stderr);
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view path = argv[i];  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    const marram::Result<marram::corpus::Replay> replay = marram::corpus::ReplayCapture(std::string(path));
    if (!replay) {
      fmt::print(stderr, "{}: {}\n", path, replay.error().Message());
      status = 1;
      continue;
    }
    fmt::print("{}: {} frames, {} incidents\n", path, replay->Frames, replay->Incidents.size());
    for (const marram::corpus::ReasonSummary& summary : marram::corpus::Summarize(*replay)) {
      fmt::print("{}\n", describe(summary));
    }
  }
  return status;
}
