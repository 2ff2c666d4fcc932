#include "incidents/eviltwin.h"

#include <gtest/gtest.h>

namespace marram::incidents {
namespace {

TEST(EvilTwinTracker, FurtherBSSIDsOnOneBandFireOnce) {
  struct Sighting {
    std::string_view ssid;
    std::string_view bssid;
    std::uint8_t band;
    bool fires;
  };
  const Sighting sightings[] = {
      {"Office", "0a:00:00:00:00:01", 0, false},  // first BSSID of the SSID
      {"Office", "0a:00:00:00:00:02", 0, true},   // a second one
      {"Office", "0a:00:00:00:00:02", 0, false},  // already known
      {"Office", "0a:00:00:00:00:03", 0, true},   // a third one
      {"Office", "0a:00:00:00:00:04", 1, false},  // first on another band
      {"Office", "0a:00:00:00:00:01", 1, true},   // second on that band
      {"office", "0a:00:00:00:00:05", 0, false},  // SSIDs match exactly
      {"", "0a:00:00:00:00:06", 0, false},        // hidden SSID
      {"", "0a:00:00:00:00:07", 0, false},        // hidden SSID again
      {"Guest", "", 0, false},                    // no BSSID
      {"Guest", "0a:00:00:00:00:08", 0, false},   // so this is the first
  };
  EvilTwinTracker t;
  for (const Sighting& s : sightings) {
    EXPECT_EQ(t.Observe(s.band, s.ssid, s.bssid), s.fires) << int{s.band} << " " << s.ssid << " " << s.bssid;
  }
}

}  // namespace
}  // namespace marram::incidents
