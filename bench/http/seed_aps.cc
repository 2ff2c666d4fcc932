// Stores N access points (default 1000) in the database at the given path, as
// if they had been heard just now, so that "/api/aps" has a realistic list to
// serve during the load benchmark.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "common/clock.h"
#include "store/store.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: bench_http_seed <database> [count]\n", stderr);
    return 2;
  }
  const int count = argc == 3 ? std::atoi(argv[2]) : 1000;
  auto db = marram::store::Store::Open(argv[1]);
  if (!db) {
    fmt::print(stderr, "open db: {}\n", db.error().Message());
    return 1;
  }
  const double now = marram::NowUnix();
  for (int i = 0; i < count; ++i) {
    const marram::store::AP ap{
        .BSSID = fmt::format("02:be:ac:{:02x}:{:02x}:{:02x}", (i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff),
        .Vendor = "",
        .SSID = fmt::format("bench-net-{} <&>", i),
        .Band = i % 2,
        .Channel = i % 2 == 0 ? 1 + i % 11 : 36 + 4 * (i % 8),
        .Width = 0,
        .Security = i % 3 == 0 ? "OPEN" : "WPA2",
        .RSSI = -40 - i % 50,
        .TS = now - i,
        .FirstSeen = now - i,
        .Frames = 1};
    if (const auto stored = (*db)->Write().UpsertAP(ap); !stored) {
      fmt::print(stderr, "upsert ap: {}\n", stored.error().Message());
      return 1;
    }
  }
  if (const auto closed = (*db)->Close(); !closed) {
    fmt::print(stderr, "close db: {}\n", closed.error().Message());
    return 1;
  }
  fmt::print("stored {} access points in {}\n", count, argv[1]);
  return 0;
}
