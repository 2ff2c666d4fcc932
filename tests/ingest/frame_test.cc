// Captured frames: what is stored, published and folded into the inventory
// and the airtime rollup.

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/json_writer.h"
#include "pipeline_fixture.h"
#include "test_frames.h"

namespace marram::ingest::testing {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using FrameTest = PipelineTest;

// The frames in the airtime rollup over the hour before `now`, summed over all rows. A failed
// query fails the test and yields 0, because value_or gives the loop an empty list.
std::int64_t AirtimeFrames(store::Reader& db, double now) {
  Result<std::vector<store::AirtimeRow>> rows = db.ListAirtime(seconds(3600), now);
  EXPECT_TRUE(rows) << rows.error().Message();
  std::int64_t frames = 0;
  for (const store::AirtimeRow& row : rows.value_or(std::vector<store::AirtimeRow>{})) {
    frames += row.Frames;
  }
  return frames;
}

TEST_F(FrameTest, BeaconIsStoredPublishedAndUpsertedAsAnAccessPoint) {
  const Bytes beacon = Beacon(kAP, "home");
  // Radio, width and signal differ from Feed's defaults, so a field that was dropped or mixed up
  // shows in the events and in the stored row.
  ASSERT_TRUE(Feed(beacon, 2, {0, 6, 1}, -47));

  EXPECT_THAT(sinks_.Types(), ElementsAre("frame", "raw_frame", "ap"));
  EXPECT_THAT(sinks_.DataOf("frame"),
              ElementsAre(fmt::format("{{\"ts\":1700000000.5,\"radio_id\":2,\"band\":0,\"channel\":6,\"width\":1,"
                                      "\"rssi\":-47,\"truncated\":false,\"mpdu_len\":{},\"type\":\"management\","
                                      "\"subtype\":\"beacon\",\"addr1\":\"ff:ff:ff:ff:ff:ff\","
                                      "\"addr2\":\"24:5a:4c:00:00:01\",\"addr3\":\"24:5a:4c:00:00:01\"}}",
                                      beacon.size())));
  // The raw event carries the whole frame in Base64 in place of the decoded type and addresses.
  EXPECT_THAT(sinks_.DataOf("raw_frame"),
              ElementsAre(fmt::format("{{\"ts\":1700000000.5,\"radio_id\":2,\"band\":0,\"channel\":6,\"width\":1,"
                                      "\"rssi\":-47,\"truncated\":false,\"mpdu\":\"{}\"}}",
                                      Base64Encode(beacon))));
  // The channel is the beacon's own (11), not the capture channel (6).
  EXPECT_THAT(sinks_.DataOf("ap"),
              ElementsAre("{\"bssid\":\"24:5a:4c:00:00:01\",\"vendor\":\"Ubiquiti\",\"ssid\":\"home\",\"band\":0,"
                          "\"channel\":11,\"width\":1,\"security\":\"wpa2\",\"rssi\":-47,\"ts\":1700000000.5,"
                          "\"first_seen\":1700000000.5,\"frames\":1,\"friendly\":false,\"manual_rogue\":false}"));

  // The radio filter of -1 does not restrict the list: the frame from radio 2 comes back.
  Result<std::vector<store::Frame>> frames = Committed().ListRecentFramesByRadio(10, -1);
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->size(), 1U);
  const store::Frame& stored = frames->front();
  EXPECT_EQ(stored.TS, kStart);
  EXPECT_EQ(stored.RadioID, 2);
  // The stored frame keeps the channel it was captured on, while the access point made from it has
  // the one it announced.
  EXPECT_EQ(stored.Channel, 6);
  EXPECT_EQ(stored.Width, 1);
  EXPECT_EQ(stored.RSSI, -47);
  EXPECT_EQ(stored.RateMCS, 11);
  EXPECT_EQ(stored.MPDU, beacon);
  EXPECT_EQ(AirtimeFrames(Committed(), now_), 1);
  // Position 0 is the first radio listed, not radio 0: radio 2 is the only one heard here.
  EXPECT_EQ(radios_.List().at(0).Frames, 1);
}

// Without the element the beacon does not tell its channel, and the capture channel, 6, is not put
// in its place.
TEST_F(FrameTest, BeaconWithoutDSParameterSetStoresChannelZero) {
  ASSERT_TRUE(Feed(Beacon(kAP, "home", std::nullopt)));
  Result<std::vector<store::AP>> aps = Committed().ListAPs();
  ASSERT_TRUE(aps);
  ASSERT_EQ(aps->size(), 1U);
  EXPECT_EQ(aps->front().Channel, 0);
}

TEST_F(FrameTest, AccessPointEventCarriesTheOperatorLists) {
  // The lists are filled before the beacon is fed, because the event is built while the frame is
  // dispatched.
  ASSERT_TRUE(db_->AddFriendly({.BSSID = "24:5a:4c:00:00:01", .SSID = "home", .Label = "ours"}));
  // This entry matches by SSID alone and the friendly one by BSSID and SSID. Both apply to the
  // same access point, and the event must show both flags, neither hiding the other.
  ASSERT_TRUE(db_->AddManualRogue({.SSID = "home", .Label = "suspicious name"}));
  // The returned key is kept, since the event has to name the very group the merge made.
  Result<std::string> group = db_->MergeAPGroups("24:5a:4c:00:00:01", "00:13:37:00:00:02", kStart);
  ASSERT_TRUE(group);

  ASSERT_TRUE(Feed(Beacon(kAP, "home")));

  // An ASSERT, because front() on an empty list below would be undefined.
  ASSERT_THAT(sinks_.DataOf("ap"), ElementsAre(HasSubstr("\"frames\":1,")));
  // The id is 1 because this is the first entry in a fresh database. The closing brace pins the
  // group key as the last member.
  EXPECT_THAT(sinks_.DataOf("ap").front(),
              HasSubstr("\"friendly\":true,\"friendly_id\":1,\"manual_rogue\":true,\"group_key\":\"" + *group + "\"}"));
}

// A probe that names a network counts as directed, one with an empty SSID as wildcard. The second
// address starts with 0xda, which has the locally administered bit 0x02 set, so it is reported as
// randomized and without a vendor; 0xb8 has that bit clear.
TEST_F(FrameTest, ProbeRequestUpsertsTheClient) {
  ASSERT_TRUE(Feed(ProbeRequest(kClient, "coffee shop")));
  ASSERT_TRUE(Feed(ProbeRequest(kRandomClient, "")));

  EXPECT_THAT(sinks_.Types(), ElementsAre("frame", "raw_frame", "client", "frame", "raw_frame", "client"));
  EXPECT_THAT(sinks_.DataOf("client"),
              ElementsAre("{\"mac\":\"b8:27:eb:11:22:33\",\"vendor\":\"Raspberry Pi Foundation\",\"randomized\":false,"
                          "\"ssid\":\"coffee shop\",\"rssi\":-50,\"ts\":1700000000.5,\"first_seen\":1700000000.5,"
                          "\"directed_probes\":1}",
                          "{\"mac\":\"da:27:eb:11:22:33\",\"vendor\":\"\",\"randomized\":true,\"ssid\":\"\","
                          "\"rssi\":-50,\"ts\":1700000000.5,\"first_seen\":1700000000.5,"
                          "\"wildcard_probes\":1}"));
  EXPECT_EQ(Committed().Counts()->Clients, 2);
}

// An ACK is ten bytes: frame control, duration and the receiver's address. The missing transmitter
// is published as zeros and the third address is left out. With no BSSID to file it under, the
// frame is stored but adds no airtime.
TEST_F(FrameTest, AckIsPublishedWithoutThirdAddressAndNotRolledUp) {
  ASSERT_TRUE(Feed(Ack(kClient)));

  EXPECT_THAT(sinks_.Types(), ElementsAre("frame", "raw_frame"));
  EXPECT_THAT(sinks_.DataOf("frame"),
              ElementsAre("{\"ts\":1700000000.5,\"radio_id\":0,\"band\":0,\"channel\":6,\"width\":0,\"rssi\":-50,"
                          "\"truncated\":false,\"mpdu_len\":10,\"type\":\"control\",\"subtype\":\"ack\","
                          "\"addr1\":\"b8:27:eb:11:22:33\",\"addr2\":\"00:00:00:00:00:00\"}"));
  EXPECT_EQ(AirtimeFrames(Committed(), now_), 0);
  EXPECT_EQ(StoredFrames(), 1);
}

TEST_F(FrameTest, UndecodableFramesAreStoredAndPublishedBare) {
  // Nothing at all, a header cut off after three bytes, and 23 bytes that start like a beacon but
  // are one short of the 24-byte management header.
  const Bytes cases[] = {{}, {0x80, 0x00, 0x00}, Bytes(23, 0x80)};
  for (const Bytes& mpdu : cases) {
    // The recorder is emptied for each case, but the database is not, so the stored frames add up
    // to three at the end.
    sinks_.Clear();
    ASSERT_TRUE(Feed(mpdu)) << mpdu.size() << " bytes";
    EXPECT_THAT(sinks_.Types(), ElementsAre("frame", "raw_frame")) << mpdu.size() << " bytes";
    // Type, subtype and addresses are absent rather than empty, while the length still tells how
    // much was captured.
    EXPECT_THAT(sinks_.DataOf("frame"),
                ElementsAre(fmt::format("{{\"ts\":1700000000.5,\"radio_id\":0,\"band\":0,\"channel\":6,\"width\":0,"
                                        "\"rssi\":-50,\"truncated\":false,\"mpdu_len\":{}}}",
                                        mpdu.size())));
  }
  EXPECT_EQ(StoredFrames(), 3);
  EXPECT_EQ(AirtimeFrames(Committed(), now_), 0);
}

TEST_F(FrameTest, TruncatedFlagReachesBothEvents) {
  // Dispatched directly, since Feed has no parameter for the flags.
  ASSERT_TRUE(Dispatch(proto::CapturedFrame{.Ch = {1, 36, 0}, .RSSI = -70, .Flags = 0x05, .MPDU = Ack(kClient)}));
  EXPECT_THAT(sinks_.DataOf("frame"), ElementsAre(HasSubstr("\"band\":1,\"channel\":36,")));
  EXPECT_THAT(sinks_.DataOf("frame"), ElementsAre(HasSubstr("\"truncated\":true,")));
  EXPECT_THAT(sinks_.DataOf("raw_frame"), ElementsAre(HasSubstr("\"truncated\":true,")));
}

TEST_F(FrameTest, BeaconWithShortBodyIsRolledUpButNotInventoried) {
  // Eleven body bytes: one short of timestamp, interval and capabilities.
  ASSERT_TRUE(Feed(Header(0, decode::kSubtypeBeacon, kBroadcast, kAP, kAP, 0x10).Fill(11).Build()));
  // The header is whole, so the frame is typed and has a BSSID to count airtime under. The fixed
  // fields an access point is read from are not, so no "ap" event follows.
  EXPECT_THAT(sinks_.Types(), ElementsAre("frame", "raw_frame"));
  EXPECT_EQ(AirtimeFrames(Committed(), now_), 1);
  EXPECT_EQ(Committed().Counts()->APs, 0);
}

TEST_F(FrameTest, FourAddressDataFrameFeedsNeitherRollupNorRetryDetector) {
  // With both direction bits set, a data frame travels between access points and carries a fourth
  // address, appended here after the header. None of the four is a BSSID that airtime could be
  // filed under.
  const auto bothDS = static_cast<std::uint8_t>(decode::testing::kToDS | decode::testing::kFromDS);
  const Bytes wds = Header(2, 0, kAP, kOtherAP, kClient, 0x40, bothDS).Mac(kRandomClient).Fill(20).Build();
  ASSERT_TRUE(Feed(wds));
  EXPECT_THAT(sinks_.Types(), ElementsAre("frame", "raw_frame"));
  EXPECT_EQ(AirtimeFrames(Committed(), now_), 0);
  EXPECT_EQ(StoredFrames(), 1);
}

// In a frame sent towards the access point the first address is the BSSID, and the rollup must
// file it under that one, not under the station. Data frames tell no channel, so the row has the
// capture channel.
TEST_F(FrameTest, DataFrameIsRolledUpUnderItsBSSID) {
  ASSERT_TRUE(Feed(UplinkData(kAP, kClient, 0x10)));
  Result<std::vector<store::AirtimeRow>> rows = Committed().ListAirtime(seconds(60), now_);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1U);
  EXPECT_EQ(rows->front().BSSID, "24:5a:4c:00:00:01");
  EXPECT_EQ(rows->front().Channel, 6);
}

// One transmission heard by two radios: stored and published twice, decoded
// once.
TEST_F(FrameTest, DuplicateFromAnotherRadioIsStoredButNotDecodedAgain) {
  const Bytes beacon = Beacon(kAP, "home");
  ASSERT_TRUE(Feed(beacon, 0));
  // Still within the time in which another radio's copy counts as the same transmission; the test
  // below shows that 0.3 s is too late.
  now_ += 0.2;
  ASSERT_TRUE(Feed(beacon, 1));

  // The copy has its own frame events but no second "ap", and the rollup and the access point's
  // frame count stay at 1.
  EXPECT_THAT(sinks_.Types(), ElementsAre("frame", "raw_frame", "ap", "frame", "raw_frame"));
  EXPECT_THAT(sinks_.DataOf("frame").back(), HasSubstr("\"radio_id\":1,"));
  EXPECT_EQ(StoredFrames(), 2);
  EXPECT_EQ(AirtimeFrames(Committed(), now_), 1);
  Result<std::vector<store::AP>> aps = Committed().ListAPs();
  ASSERT_TRUE(aps);
  ASSERT_EQ(aps->size(), 1U);
  EXPECT_EQ(aps->front().Frames, 1);
}

// A copy is recognised by two conditions together, another radio and a short delay, and each later
// frame here breaks one of them. The access point's count therefore rises with every frame, from 1
// to 3.
TEST_F(FrameTest, CopiesOutsideTheWindowOrFromTheSameRadioAreDecodedAgain) {
  const Bytes beacon = Beacon(kAP, "home");
  ASSERT_TRUE(Feed(beacon, 0));
  now_ += 0.3;
  ASSERT_TRUE(Feed(beacon, 1));  // too late to be a copy
  now_ += 0.1;
  ASSERT_TRUE(Feed(beacon, 1));  // the same radio repeats itself
  EXPECT_THAT(sinks_.DataOf("ap"),
              ElementsAre(HasSubstr("\"frames\":1"), HasSubstr("\"frames\":2"), HasSubstr("\"frames\":3")));
}

// Control frames carry no Sequence Control, so two radios hearing the same
// ACK both count it.
TEST_F(FrameTest, FramesWithoutSequenceControlAreNeverDuplicates) {
  ASSERT_TRUE(Feed(Ack(kClient), 0));
  ASSERT_TRUE(Feed(Ack(kClient), 1));
  EXPECT_THAT(sinks_.Types(), ElementsAre("frame", "raw_frame", "frame", "raw_frame"));
  // Such frames are not even remembered, so they take no room in the tracker.
  EXPECT_EQ(dedupe_.Size(), 0U);
}

TEST_F(FrameTest, WorksWithoutSinks) {
  // Replaces the fixture's pipeline but keeps its database and trackers. No clock is passed, so
  // now_ does not set the time of these frames, and the test checks no times.
  pipeline_ = std::make_unique<Pipeline>(
      Pipeline::State{.Store = *db_, .Radios = radios_, .Detect = detectors_, .Dedupe = dedupe_}, Pipeline::Sinks{});
  ASSERT_TRUE(Feed(Beacon(kAP, "home")));
  ASSERT_TRUE(Feed(ProbeRequest(kClient, "home")));
  // An incident reported by the device is stored without anyone listening, which the count at the
  // end confirms.
  ASSERT_TRUE(Dispatch(proto::Incident{.Reason = 0, .BSSID = kAP, .Count = 12, .WindowS = 10}));
  ASSERT_TRUE(Dispatch(proto::OtaStatus{.Target = 1, .State = 1}));
  // The recorder is no longer connected, so it must stay empty. What is left to check is the
  // database.
  EXPECT_THAT(sinks_.Types(), IsEmpty());
  Result<std::vector<store::AP>> aps = Committed().ListAPs();
  ASSERT_TRUE(aps);
  EXPECT_EQ(aps->size(), 1U);
  EXPECT_EQ(StoredIncidents(), 1);
}

}  // namespace
}  // namespace marram::ingest::testing
