// The engine's memory under an hours-long forged beacon flood: beacons from
// ever new random BSSIDs, half of them with random SSIDs and half claiming
// one SSID (as a flooding tool sends either), dispatched through the ingest
// pipeline onto a real database file with the alert engine attached, at a
// simulated rate on a simulated clock (as fast as the engine takes them).
// Prints, every simulated ten minutes, the process's resident memory, what
// the detectors hold, and the incidents and alerts raised; the figure to
// watch is resident memory staying flat once the database's page cache and
// the detectors' caps are reached.
//
//   bench_flood_memory [HOURS (default 2)] [BEACONS PER SECOND (default 3000)]

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "common/bytes.h"
#include "dedupe/tracker.h"
#include "hostrun/adapters.h"
#include "incidents/detectors.h"
#include "ingest/pipeline.h"
#include "proto/messages.h"
#include "radios/tracker.h"
#include "store/store.h"
#include "support/temp_dir.h"
#include "wids/engine.h"

namespace marram {
namespace {

constexpr double kStart = 1767225600.0;
constexpr std::int64_t kMaxFrames = 200000;  // the engine's default frame-table limit
constexpr double kReportEveryS = 600.0;

double argOr(int argc, char** argv, int index, double fallback) {
  if (argc <= index) {
    return fallback;
  }
  const std::string_view text(argv[index]);
  double value = fallback;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Resident memory in MiB, from /proc/self/statm (pages).
double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// An open network's beacon, header and body, from `bssid` for `ssid`.
Bytes forgedBeacon(const MacBytes& bssid, std::string_view ssid, std::uint16_t seq) {
  Bytes b = {0x80, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  b.insert(b.end(), bssid.begin(), bssid.end());
  b.insert(b.end(), bssid.begin(), bssid.end());
  b.push_back(static_cast<std::uint8_t>(seq << 4));
  b.push_back(static_cast<std::uint8_t>(seq >> 4));
  b.insert(b.end(), 8, 0);                      // timestamp
  b.insert(b.end(), {0x64, 0x00, 0x01, 0x00});  // interval 100 TU, ESS
  b.push_back(0);
  b.push_back(static_cast<std::uint8_t>(ssid.size()));
  b.insert(b.end(), ssid.begin(), ssid.end());
  b.insert(b.end(), {0x03, 0x01, 0x06});  // DS parameter set: channel 6
  return b;
}

int run(double hours, double rate) {
  marram::testing::TempDir dir;
  Result<std::unique_ptr<store::Store>> opened = store::Store::Open((dir / "marram.sqlite").string());
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().Message().c_str());
    return 1;
  }
  double now = kStart;
  radios::Tracker radioTable([&] { return now; });
  incidents::Detectors detectors;
  dedupe::Tracker dedupe;
  wids::Engine alerts(nullptr);
  hostrun::AlertSink alertSink(alerts);
  ingest::Pipeline pipeline({.Store = (*opened)->Write(), .Radios = radioTable, .Detect = detectors, .Dedupe = dedupe},
                            {.Wids = &alertSink}, [&] { return now; });
  if (Status limited = pipeline.SetMaxFrames(kMaxFrames); !limited) {
    std::fprintf(stderr, "limit: %s\n", limited.error().Message().c_str());
    return 1;
  }

  std::mt19937_64 random(20270105);
  const auto frames = static_cast<std::uint64_t>(hours * 3600.0 * rate);
  std::uint64_t incidents = 0;
  double nextReport = kStart;
  std::printf("%10s %10s %9s %8s %8s %8s %8s %9s %7s\n", "air time", "beacons", "RSS MiB", "twinkeys", "twinbss",
              "floodbss", "clones", "incidents", "alerts");
  for (std::uint64_t i = 0; i <= frames; ++i) {
    now = kStart + static_cast<double>(i) / rate;
    if (now >= nextReport || i == frames) {
      Result<store::TableCounts> counts = (*opened)->Read().Counts();
      incidents = counts ? static_cast<std::uint64_t>(counts->Incidents) : 0;
      std::printf("%9.0fm %10llu %9.1f %8zu %8zu %8zu %8zu %9llu %7zu\n", (now - kStart) / 60.0,
                  static_cast<unsigned long long>(i), residentMiB(), detectors.EvilTwin.TrackedKeys(),
                  detectors.EvilTwin.TrackedBSSIDs(), detectors.BeaconFlood.Tracked(), detectors.ClonedAP.Tracked(),
                  static_cast<unsigned long long>(incidents), alerts.List(now).size());
      std::fflush(stdout);
      nextReport += kReportEveryS;
    }
    const std::uint64_t bits = random();
    MacBytes bssid{};
    for (std::size_t k = 0; k < bssid.size(); ++k) {
      bssid[k] = static_cast<std::uint8_t>(bits >> (8 * k));
    }
    bssid[0] = static_cast<std::uint8_t>((bssid[0] & 0xfc) | 0x02);  // locally administered, unicast
    const std::string ssid = (bits >> 63) != 0 ? "FreeWiFi" : fmt::format("net-{:08x}", bits >> 20);
    const proto::CapturedFrame frame{.RadioID = 0,
                                     .Ch = {0, 6, 0},
                                     .RSSI = -60,
                                     .Timestamp = i,
                                     .MPDU = forgedBeacon(bssid, ssid, static_cast<std::uint16_t>(i & 0xfff))};
    if (Status dispatched = pipeline.Dispatch("/dev/ttyACM0", frame); !dispatched) {
      std::fprintf(stderr, "dispatch: %s\n", dispatched.error().Message().c_str());
      return 1;
    }
  }
  return (*opened)->Close() ? 0 : 1;
}

}  // namespace
}  // namespace marram

int main(int argc, char** argv) {
  return marram::run(marram::argOr(argc, argv, 1, 2.0), marram::argOr(argc, argv, 2, 3000.0));
}
