// The store's share of one captured beacon: the frame row, its airtime
// bucket, the access-point upsert and the three list lookups that decorate
// it, on a real file, committed after every beacon or in batches.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "store/store.h"

namespace marram::store {
namespace {

// AddOperatorLists reads entries up to index 9 * 17 + 1 = 154, so this must stay at 155 or more.
constexpr int kBSSIDs = 300;
constexpr std::size_t kMPDUBytes = 250;

// A fresh directory for the database files, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "marram-bench-XXXXXX").string();
    // mkdtemp replaces the trailing X characters in place, hence the writable string. If it fails,
    // path_ stays empty.
    if (mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
    }
  }
  ~ScratchDir() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing a filesystem error out of the
    // destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the directory while the other object still used it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::vector<AP> Neighbourhood() {
  std::vector<AP> aps;
  aps.reserve(kBSSIDs);
  for (int i = 0; i < kBSSIDs; ++i) {
    // The fourth and fifth octets encode i, so addresses are unique: 299 gives 3c:84:6a:01:2b:05.
    // SSIDs repeat after 120, so several access points share a name, as in one network.
    aps.push_back({.BSSID = fmt::format("3c:84:6a:{:02x}:{:02x}:{:02x}", i / 256, i % 256, i % 7),
                   .Vendor = "TP-LINK TECHNOLOGIES CO.,LTD.",
                   .SSID = fmt::format("network-{}", i % 120),
                   .Band = 0,
                   .Channel = 1 + (i % 11),
                   .Width = 0,
                   .Security = "WPA2-PSK",
                   .RSSI = -40 - (i % 50)});
  }
  return aps;
}

// A few operator entries so that the lookups search real rows.
bool AddOperatorLists(Writer& db, const std::vector<AP>& aps) {
  for (std::size_t i = 0; i < 10; ++i) {
    const AP& ap = aps.at(i * 17);
    // Each round merges a separate pair, 0 with 1, 17 with 18, up to 153 with 154. The rogue SSIDs
    // equal no generated network name.
    if (!db.AddFriendly({.BSSID = ap.BSSID, .SSID = ap.SSID, .Label = "office", .Added = 1}) ||
        !db.AddManualRogue({.BSSID = "", .SSID = fmt::format("free-wifi-{}", i), .Label = "", .Added = 1}) ||
        !db.MergeAPGroups(ap.BSSID, aps.at(i * 17 + 1).BSSID, 1)) {
      return false;
    }
  }
  return true;
}

void BM_BeaconWriteSet(benchmark::State& state) {
  // Declared before the store so that it is destroyed after it, and the directory goes only once
  // the database object is gone.
  ScratchDir dir;
  Result<std::unique_ptr<Store>> opened = Store::Open((dir.Path() / "bench.sqlite").string());
  if (!opened) {
    state.SkipWithError(opened.error().Message().c_str());
    return;
  }
  Writer& db = (*opened)->Write();
  std::vector<AP> aps = Neighbourhood();
  if (!AddOperatorLists(db, aps)) {
    state.SkipWithError("operator lists");
    return;
  }
  const auto batch = state.range(0);

  Frame frame{.RadioID = 0, .Band = 0, .Channel = 6, .RSSI = -55, .RateMCS = 2, .MPDU = Bytes(kMPDUBytes)};
  for (std::size_t i = 0; i < kMPDUBytes; ++i) {
    frame.MPDU[i] = static_cast<std::uint8_t>(i * 31);
  }
  double ts = 1.7e9;
  std::size_t next = 0;
  std::int64_t inBatch = 0;
  while (state.KeepRunning()) {
    AP& ap = aps[next];
    next = (next + 1) % aps.size();
    // Advances 0.1 ms per beacon, or 10,000 beacons per simulated second. A double near 1.7e9
    // resolves about 0.24 microseconds, so the step is not lost.
    ts += 1e-4;
    frame.TS = ts;
    ++frame.DeviceTS;
    // ap refers into aps, so the new time stays with the entry until its next turn, 300 beacons
    // later.
    ap.TS = ts;
    const bool written = db.InsertFrame(frame) && db.RollupFrame(ap.BSSID, ap.Band, ap.Channel, ap.RSSI, ts);
    Result<AP> stored = db.UpsertAP(ap);
    if (!written || !stored) {
      state.SkipWithError("write failed");
      break;
    }
    // The results are not needed; DoNotOptimize keeps the compiler from dropping the lookups.
    benchmark::DoNotOptimize(db.Lists().FriendlyMatch(ap.BSSID, ap.SSID));
    benchmark::DoNotOptimize(db.Lists().ManualRogueMatch(ap.BSSID, ap.SSID));
    benchmark::DoNotOptimize(db.Lists().APGroupKey(ap.BSSID));
    // Commit runs only when the count reaches the batch size, and the modulo below then resets it:
    // 2000 % 2000 is 0, and a batch of 1 commits every time.
    if (++inBatch == batch && !db.Commit()) {
      state.SkipWithError("commit failed");
      break;
    }
    inBatch %= batch;
  }
  // Closing happens after the timed loop, so its cost is not counted.
  if (!db.Close()) {
    state.SkipWithError("close");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Arg: beacons per commit.
BENCHMARK(BM_BeaconWriteSet)->ArgName("batch")->Arg(1)->Arg(2000)->MinTime(3);

}  // namespace
}  // namespace marram::store
