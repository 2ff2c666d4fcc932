/*
 * Remembers, per band code and SSID, which BSSIDs were heard lately and scores each newcomer
 * against them. Observe runs under one lock: it finds or creates the key, answers nothing for a
 * BSSID still held, and otherwise drops stale members, lets judge score the newcomer and lets
 * spend charge the key's budget. The newcomer is stored even when the budget withholds its
 * verdict, so its next beacon does not bring it up again. The private helpers take no lock
 * themselves and rely on Observe holding it.
 */
#include "incidents/eviltwin.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "incidents/make_room.h"

#include "incidents/security_rank.h"

namespace marram::incidents {

namespace {

// The weight of each reason; a twin's confidence is judged by their sum.
constexpr int kWeightWeakerSecurity = 3;
constexpr int kWeightChannelOutsidePlan = 2;
constexpr int kWeightOtherVendor = 2;
constexpr int kWeightMinor = 1;  // locally administered, beacon interval, capabilities
// Weaker security alone reaches high (3). Another vendor alone is medium (2), and with another
// beacon interval it becomes high (2 + 1). A single minor reason stays low.
constexpr int kHighScore = 3;
constexpr int kMediumScore = 2;

// The capability bits that one network's access points share: ESS, IBSS and
// Privacy. (Short preamble and slot time follow the clients and the band.)
constexpr std::uint16_t kStableCapabilities = 0x0013;

constexpr std::uint8_t kBand24 = 0;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// The first octet of "aa:bb:cc:dd:ee:ff", or -1.
int firstOctet(std::string_view bssid) {
  if (bssid.size() < 2 || hexDigit(bssid[0]) < 0 || hexDigit(bssid[1]) < 0) {
    return -1;
  }
  return hexDigit(bssid[0]) * 16 + hexDigit(bssid[1]);
}

bool locallyAdministered(std::string_view bssid) {
  const int octet = firstOctet(bssid);
  // The sign is tested first because -1 has every bit set and would pass the mask. "da" is 13 * 16
  // + 10 = 218, which has bit 0x02; "00" has not.
  return octet >= 0 && (octet & 0x02) != 0;
}

// Whether two BSSIDs share a vendor block, the locally administered bit
// aside: vendors derive their extra BSSIDs from the base address that way.
bool sameVendorBlock(std::string_view a, std::string_view b) {
  constexpr std::size_t kOUIText = 8;  // "aa:bb:cc"
  if (a.size() < kOUIText || b.size() < kOUIText || firstOctet(a) < 0 || firstOctet(b) < 0) {
    return false;
  }
  // Setting 0x02 on both sides makes "00:11:22" and "02:11:22" match. The remaining six characters
  // are compared as text.
  return (firstOctet(a) | 0x02) == (firstOctet(b) | 0x02) && a.substr(2, kOUIText - 2) == b.substr(2, kOUIText - 2);
}

}  // namespace

std::string_view ConfidenceName(Confidence confidence) {
  switch (confidence) {
    case Confidence::kHigh:
      return "high";
    case Confidence::kMedium:
      return "medium";
    case Confidence::kLow:
      break;
  }
  return "low";
}

EvilTwinTracker::EvilTwinTracker(regdomain::Domain plan) : plan_(plan) {}

std::optional<TwinVerdict> EvilTwinTracker::Observe(std::uint8_t band, std::string_view ssid, std::string_view bssid,
                                                    const BeaconTraits& traits, double now) {
  if (ssid.empty() || bssid.empty()) {
    return std::nullopt;
  }
  fmt::memory_buffer keyText;
  // The band is written as a number and comes first, so the first '|' always ends it and an SSID
  // containing '|' cannot collide with another key.
  fmt::format_to(std::back_inserter(keyText), "{}|{}", band, ssid);
  const std::string_view keyView(keyText.data(), keyText.size());

  const std::lock_guard lock(mu_);
  auto found = keys_.find(keyView);
  if (found == keys_.end()) {
    // Done before the insertion, so the new key is never itself a candidate for removal.
    makeRoomForKey(now);
    found = keys_.emplace(std::string(keyView), Key{}).first;
  }
  Key& key = found->second;
  key.LastSeen = now;
  ++key.Sightings;

  // Strictly greater: a BSSID last heard exactly kTwinHorizonS ago is still on the air.
  const auto stale = [now](const auto& entry) { return now - entry.second.LastSeen > kTwinHorizonS; };
  // A repeat refreshes only the time and the tally; the traits stay those of the beacon that added
  // the member.
  if (auto known = key.Members.find(bssid); known != key.Members.end() && !stale(*known)) {
    known->second.LastSeen = now;
    ++known->second.Sightings;
    return std::nullopt;
  }
  // A BSSID new to the key (or back after the horizon): judged against the
  // others still on the air.
  std::erase_if(key.Members, stale);
  if (auto returning = key.Members.find(bssid); returning != key.Members.end()) {
    key.Members.erase(returning);
  }
  const Member member{.SecurityRank = SecurityRank(traits.Security),
                      .BeaconIntervalTU = traits.BeaconIntervalTU,
                      .Capabilities = static_cast<std::uint16_t>(traits.Capabilities & kStableCapabilities),
                      .LastSeen = now,
                      .Sightings = 1};
  std::optional<TwinVerdict> verdict;
  // The only BSSID of a key has nothing to be judged against, so it is stored without a verdict.
  if (!key.Members.empty()) {
    verdict = judge(key, bssid, member, band, traits.Channel);
    if (!spend(key, verdict->Level, now)) {
      verdict.reset();
    }
  }
  // Comes after judge, so a member about to be evicted still counts in the comparison, and before
  // the insertion, so the newcomer is not the one evicted.
  makeRoomForMember(key);
  key.Members.emplace(std::string(bssid), member);
  return verdict;
}

// Needs at least one member in the key: with none, the shared flags would stay false and score 2 +
// 1 + 1 against the newcomer. One matching member is enough to clear a flag, while security is
// held against the strongest member.
TwinVerdict EvilTwinTracker::judge(const Key& key, std::string_view bssid, const Member& member, std::uint8_t band,
                                   int channel) const {
  int strongestOther = 0;
  bool vendorShared = false;
  bool otherLocallyAdministered = false;
  bool intervalShared = false;
  bool capabilitiesShared = false;
  for (const auto& [other, seen] : key.Members) {
    strongestOther = std::max(strongestOther, seen.SecurityRank);
    vendorShared = vendorShared || sameVendorBlock(other, bssid);
    otherLocallyAdministered = otherLocallyAdministered || locallyAdministered(other);
    intervalShared = intervalShared || seen.BeaconIntervalTU == member.BeaconIntervalTU;
    capabilitiesShared = capabilitiesShared || seen.Capabilities == member.Capabilities;
  }

  TwinVerdict verdict;
  int score = 0;
  // The order of the calls below is the order of Reasons, so a new reason belongs at the place its
  // weight gives it.
  const auto count = [&](bool holds, std::string_view reason, int weight) {
    if (holds) {
      verdict.Reasons.push_back(reason);
      score += weight;
    }
  };
  count(member.SecurityRank < strongestOther, kReasonWeakerSecurity, kWeightWeakerSecurity);
  // The plan covers 2.4 GHz only, and channel 0 means unknown; neither another band nor an unknown
  // channel counts against the twin.
  count(band == kBand24 && channel > 0 && !plan_.hasChannel(static_cast<std::uint8_t>(channel)),
        kReasonChannelOutsidePlan, kWeightChannelOutsidePlan);
  count(!vendorShared, kReasonOtherVendor, kWeightOtherVendor);
  count(locallyAdministered(bssid) && !otherLocallyAdministered, kReasonLocallyAdministered, kWeightMinor);
  count(!intervalShared, kReasonOtherBeaconInterval, kWeightMinor);
  count(!capabilitiesShared, kReasonOtherCapabilities, kWeightMinor);
  if (verdict.Reasons.empty()) {
    verdict.Reasons.push_back(kReasonLikelySameNetwork);
  }
  verdict.Level = score >= kHighScore     ? Confidence::kHigh
                  : score >= kMediumScore ? Confidence::kMedium
                                          : Confidence::kLow;
  return verdict;
}

bool EvilTwinTracker::spend(Key& key, Confidence level, double now) {
  // The window is fixed, not sliding: opened at 100, it still covers 159 and is replaced at 160. A
  // clock that steps back also opens a new one, since the old start would otherwise hold the spent
  // counts until time caught up.
  if (now - key.BudgetStart >= kTwinBudgetWindowS || now < key.BudgetStart) {
    key.BudgetStart = now;
    key.Fired = 0;
    key.FiredHigh = 0;
  }
  // Low and medium share one count and high has its own, so a flood of weak twins cannot use up
  // the budget for strong ones.
  int& spent = level == Confidence::kHigh ? key.FiredHigh : key.Fired;
  if (spent >= (level == Confidence::kHigh ? kTwinHighBudget : kTwinIncidentBudget)) {
    return false;
  }
  ++spent;
  return true;
}

void EvilTwinTracker::makeRoomForKey(double now) {
  MakeRoom(keys_, kMaxTwinKeys, [&](const Key& key) { return now - key.LastSeen > kTwinHorizonS; });
}

void EvilTwinTracker::makeRoomForMember(Key& key) {
  if (key.Members.size() < kMaxTwinBSSIDsPerKey) {
    return;
  }
  // One out: the least recently seen of those seen once, else of all.
  const auto older = [](const auto& a, const auto& b) {
    const bool aOnce = a.second.Sightings <= 1;
    const bool bOnce = b.second.Sightings <= 1;
    // A member seen once and last heard at 900 goes before one seen 40 times and last heard at
    // 100; time decides only between members of the same kind.
    return aOnce != bOnce ? aOnce : a.second.LastSeen < b.second.LastSeen;
  };
  key.Members.erase(std::ranges::min_element(key.Members, older));
}

std::size_t EvilTwinTracker::TrackedKeys() {
  const std::lock_guard lock(mu_);
  return keys_.size();
}

// A BSSID held under two keys counts twice, and stale members count until a newcomer to their key
// clears them or the key goes.
std::size_t EvilTwinTracker::TrackedBSSIDs() {
  const std::lock_guard lock(mu_);
  std::size_t total = 0;
  for (const auto& entry : keys_) {
    total += entry.second.Members.size();
  }
  return total;
}

}  // namespace marram::incidents
