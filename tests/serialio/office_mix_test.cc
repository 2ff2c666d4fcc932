/*
 * Generates one large office mix, decodes it as the host would and checks its statistics and
 * ordering. analyse() pairs frames with their headers and finds the duplicates; mix() keeps that
 * result for the tests, which only read it. Most checks on numbering and channels set duplicates
 * aside first, because a copy keeps the original's bytes but carries another radio's ID and
 * channel. The last test makes its own smaller mixes for a single radio.
 */
#include "dongle-emulator/office_mix.h"

#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "decode/frame.h"
#include "decode/mgmt.h"
#include "proto/reports.h"

namespace marram::emulator {
namespace {

// A frame's RadioID is the index into this array. Radios 0 to 2 share band 0 and radio 3 is alone
// on band 1, so a duplicate that stays on its band can only pass between the first three.
constexpr std::array<proto::ChannelRef, 4> kChannels{{{0, 1, 0}, {0, 6, 0}, {0, 11, 0}, {1, 36, 0}}};
constexpr std::size_t kFrames = 60000;
constexpr std::uint32_t kSeed = 7;

struct Heard {
  // Points into Analysis::Frames, so that vector must not grow or be copied away from once these
  // pointers are taken. Moving it keeps them valid.
  const proto::CapturedFrame* Frame = nullptr;
  decode::MACHeader Header;
};

// The mix as the host decodes it, and the frames that repeat an earlier
// one byte for byte from another radio: the duplicates.
struct Analysis {
  std::vector<proto::CapturedFrame> Frames;
  std::vector<Heard> Decoded;
  // Duplicate index to the index of the frame it repeats.
  std::map<std::size_t, std::size_t> Duplicates;
};

Analysis analyse() {
  Analysis a;
  a.Frames = OfficeMix(kChannels, kFrames, kSeed);
  // By the frame's bytes.
  std::unordered_map<std::string, std::size_t> lastSeen;
  for (std::size_t i = 0; i < a.Frames.size(); ++i) {
    const proto::CapturedFrame& frame = a.Frames[i];
    const auto header = decode::ParseMACHeader(frame.MPDU);
    // ASSERT macros return without a value and cannot be used in a function that returns one,
    // hence the recorded failure and the skip.
    if (!header) {
      ADD_FAILURE() << "frame " << i << ": " << header.error().Message();
      continue;
    }
    a.Decoded.push_back({&frame, *header});
    const std::string bytes(frame.MPDU.begin(), frame.MPDU.end());
    const auto earlier = lastSeen.find(bytes);
    // Frames without a sequence number, such as acks, can be equal by chance and are not
    // duplicates. A duplicate leaves lastSeen alone, so further copies map to the original too: if
    // frames 12 and 13 from radios 1 and 2 repeat frame 10 from radio 0, both map to 10.
    if (header->HasSeqCtrl && earlier != lastSeen.end() && a.Frames[earlier->second].RadioID != frame.RadioID) {
      a.Duplicates[i] = earlier->second;
    } else {
      lastSeen[bytes] = i;
    }
  }
  return a;
}

// Made once for every test below.
const Analysis& mix() {
  // Built on the first call, so a frame that fails to decode is reported under whichever test
  // calls first.
  static const Analysis analysis = analyse();
  return analysis;
}

// A percentage of the whole mix: 24000 of 60000 frames give 40.
double share(std::size_t n) {
  return 100.0 * static_cast<double>(n) / static_cast<double>(kFrames);
}

TEST(OfficeMix, SharesAreThoseOfABusyOffice) {
  std::map<std::string, std::size_t> byKind;
  for (const Heard& h : mix().Decoded) {
    const std::string type(h.Header.FC.TypeName());
    // Management frames are counted by subtype and others by type, so rts, cts and ack together
    // make up "control". A kind that never occurs reads as zero and falls outside its range.
    ++byKind[type == "management" ? std::string(h.Header.FC.SubtypeName()) : type];
  }
  EXPECT_NEAR(share(byKind["beacon"]), 40.0, 2.0);
  EXPECT_NEAR(share(byKind["data"]), 30.0, 2.0);
  EXPECT_NEAR(share(byKind["control"]), 14.0, 1.5);
  EXPECT_NEAR(share(byKind["probe_req"]), 7.5, 1.0);
  EXPECT_NEAR(share(byKind["probe_resp"]), 4.5, 1.0);
  EXPECT_NEAR(share(byKind["deauth"]), 0.4, 0.1);
  EXPECT_NEAR(share(mix().Duplicates.size()), kMixDuplicateShare * 100, 0.5);
}

TEST(OfficeMix, EveryFrameIsWhatItsRadioHearsOnItsChannel) {
  std::set<std::string> beaconing;
  std::set<std::string> securities;
  for (const Heard& h : mix().Decoded) {
    const proto::CapturedFrame& frame = *h.Frame;
    // Must hold before RadioID is used as an index on the next line.
    ASSERT_LT(frame.RadioID, kChannels.size());
    EXPECT_EQ(frame.Ch, kChannels[frame.RadioID]);
    EXPECT_LE(frame.MPDU.size(), proto::kMaxMpduSize);
    EXPECT_GE(frame.RSSI, -95);
    EXPECT_LE(frame.RSSI, -20);
    const std::uint8_t subtype = h.Header.FC.Subtype;
    if (h.Header.FC.Type == decode::kTypeManagement &&
        (subtype == decode::kSubtypeBeacon || subtype == decode::kSubtypeProbeResponse)) {
      const auto info = decode::ParseBeaconOrProbeResp(h.Header, frame.MPDU);
      ASSERT_TRUE(info.has_value()) << info.error().Message();
      // The pointer difference is the frame's index, the key of Duplicates. A copy still names the
      // original's channel: a channel 6 beacon repeated by radio 0 says 6 while its frame says 1.
      if (!mix().Duplicates.contains(static_cast<std::size_t>(&frame - mix().Frames.data()))) {
        EXPECT_EQ(info->Channel, frame.Ch.Channel);
      }
      beaconing.insert(info->BSSID);
      securities.insert(info->Security);
    }
  }
  // Probe responses add to the set as well as beacons, and each access point must turn up at least
  // once.
  EXPECT_EQ(beaconing.size(), static_cast<std::size_t>(kMixAccessPoints));
  EXPECT_EQ(securities, (std::set<std::string>{"open", "wpa2", "wpa3"}));
}

TEST(OfficeMix, ProbesComeFromHundredsOfStationsAThirdRandomized) {
  std::set<std::string> fixed;
  std::size_t probes = 0;
  std::size_t randomized = 0;
  std::size_t wildcards = 0;
  for (const Heard& h : mix().Decoded) {
    if (h.Header.FC.Type != decode::kTypeManagement || h.Header.FC.Subtype != decode::kSubtypeProbeRequest) {
      continue;
    }
    const auto info = decode::ParseProbeRequest(h.Header, h.Frame->MPDU);
    ASSERT_TRUE(info.has_value()) << info.error().Message();
    ++probes;
    wildcards += info->Wildcard ? 1 : 0;
    if (info->Randomized) {
      ++randomized;
    } else {
      // Only fixed addresses are collected; randomized ones would inflate the number of stations.
      fixed.insert(info->SA);
    }
  }
  EXPECT_GE(fixed.size(), 150U);
  // Both ratios are over probe requests, not over stations.
  EXPECT_NEAR(static_cast<double>(randomized) / static_cast<double>(probes), 1.0 / 3, 0.05);
  EXPECT_NEAR(static_cast<double>(wildcards) / static_cast<double>(probes), 0.5, 0.05);
}

TEST(OfficeMix, DuplicatesComeSoonFromAnotherRadioAndNothingElseRepeatsAcrossRadios) {
  for (const auto& [dup, original] : mix().Duplicates) {
    // The original always has the lower index, so the unsigned difference cannot wrap.
    EXPECT_LE(dup - original, kMixDuplicateSpan) << "frame " << dup;
  }
  // Past the duplicates, a transmitter and sequence number come from one
  // radio only, or the host would take a frame it should count for a
  // duplicate. (A duplicate does not replace the host's sighting.)
  std::map<std::pair<std::string, std::uint16_t>, std::size_t> lastByKey;
  for (std::size_t i = 0; i < mix().Decoded.size(); ++i) {
    const decode::MACHeader& header = mix().Decoded[i].Header;
    // `i` counts decoded frames while Duplicates holds frame indices; the two agree as long as
    // every frame decoded.
    if (!header.HasSeqCtrl || mix().Duplicates.contains(i)) {
      continue;
    }
    const auto key = std::pair(header.Addr2.String(), header.SeqCtrl);
    // The same key from the same radio is allowed, as a retry repeats its number and the 12-bit
    // counter comes round again after 4096 frames.
    if (const auto last = lastByKey.find(key);
        last != lastByKey.end() && mix().Decoded[last->second].Frame->RadioID != mix().Decoded[i].Frame->RadioID) {
      ADD_FAILURE() << "frame " << i << " repeats frame " << last->second << " from another radio";
    }
    lastByKey[key] = i;
  }
  // A duplicate comes from a radio on the original's band.
  for (const auto& [dup, original] : mix().Duplicates) {
    EXPECT_EQ(mix().Frames[dup].Ch.Band, mix().Frames[original].Ch.Band) << "frame " << dup;
  }
}

TEST(OfficeMix, TransmittersNumberTheirFramesInSequenceAndRetriesRepeatTheNumber) {
  // Sequence numbers have 12 bits, so 4095 is followed by 0.
  constexpr std::uint16_t kSeqMask = 0x0FFF;
  std::map<std::string, std::uint16_t> lastSeq;
  std::size_t retries = 0;
  std::size_t data = 0;
  for (std::size_t i = 0; i < mix().Decoded.size(); ++i) {
    const decode::MACHeader& header = mix().Decoded[i].Header;
    const bool deauth =
        header.FC.Type == decode::kTypeManagement && header.FC.Subtype == decode::kSubtypeDeauthentication;
    // A flood spoofs the access point's address with numbers of its own.
    if (!header.HasSeqCtrl || deauth || mix().Duplicates.contains(i)) {
      continue;
    }
    data += header.FC.Type == decode::kTypeData ? 1 : 0;
    const std::string sender = header.Addr2.String();
    // The low four bits hold the fragment number: 0x0120 gives sequence number 0x12.
    const auto seq = static_cast<std::uint16_t>(header.SeqCtrl >> 4);
    // A retry must come straight after the frame it repeats, from the same radio and with the same
    // number. It is checked against that neighbour instead of the sender's last number plus one.
    if (header.FC.Retry) {
      ++retries;
      ASSERT_GT(i, 0U);
      EXPECT_EQ(mix().Decoded[i - 1].Header.SeqCtrl, header.SeqCtrl) << "frame " << i;
      EXPECT_EQ(mix().Decoded[i - 1].Frame->RadioID, mix().Decoded[i].Frame->RadioID) << "frame " << i;
    } else if (const auto last = lastSeq.find(sender); last != lastSeq.end()) {
      EXPECT_EQ(seq, (last->second + 1) & kSeqMask) << "frame " << i << " from " << sender;
    }
    // A retry stores the number it repeated, so the sender's next new frame must still be one
    // higher.
    lastSeq[sender] = seq;
  }
  EXPECT_NEAR(static_cast<double>(retries) / static_cast<double>(data), 0.1, 0.02);
}

TEST(OfficeMix, FloodsHitAFewAccessPointsInTurn) {
  std::map<std::string, std::size_t> deauths;
  for (const Heard& h : mix().Decoded) {
    if (h.Header.FC.Type == decode::kTypeManagement && h.Header.FC.Subtype == decode::kSubtypeDeauthentication) {
      const auto info = decode::ParseDeauthOrDisassoc(h.Header, h.Frame->MPDU);
      ASSERT_TRUE(info.has_value()) << info.error().Message();
      // Grouped by the access point under attack; duplicates are counted too.
      ++deauths[info->BSSID];
    }
  }
  ASSERT_EQ(deauths.size(), 3U);
  for (const auto& [bssid, count] : deauths) {
    // Well over the host's threshold of ten within ten seconds, each time.
    EXPECT_GE(count, 32U) << bssid;
  }
}

TEST(OfficeMix, SameSeedSameFramesAndOneRadioHasNoDuplicates) {
  const std::array<proto::ChannelRef, 1> one{{{0, 6, 0}}};
  const std::vector<proto::CapturedFrame> frames = OfficeMix(one, 5000, kSeed);
  EXPECT_EQ(frames, OfficeMix(one, 5000, kSeed));
  // Guards against a generator that ignores its seed, which would pass the line above.
  EXPECT_NE(frames, OfficeMix(one, 5000, kSeed + 1));
  std::unordered_set<std::string> seen;
  for (const proto::CapturedFrame& frame : frames) {
    EXPECT_EQ(frame.RadioID, 0);
    EXPECT_EQ(frame.Ch, one[0]);
    // Bits 2 and 3 of the first byte hold the frame type, and 0x04 means control: an ack's 0xD4
    // gives 0x04, a beacon's 0x80 gives 0. Control frames may repeat because they carry no
    // sequence number. A retry differs from its original in the retry bit, so it does not count as
    // a repeat.
    const bool control = (frame.MPDU.at(0) & 0x0C) == 0x04;
    EXPECT_TRUE(seen.emplace(frame.MPDU.begin(), frame.MPDU.end()).second || control)
        << "a repeated frame on the only radio";
  }
}

}  // namespace
}  // namespace marram::emulator
