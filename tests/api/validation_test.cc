// Every refusal of a bad request: status and message, and that nothing was
// sent to the radios or stored.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api_fixture.h"

namespace marram::api::testing {
namespace {

// Two limit messages exist because the endpoints have different ranges. Incidents and frames name
// no upper bound, while the paged lists of aps and clients take 1 to 1000, so 0 fails on both but
// 1001 is tested only against the paged one.
constexpr std::string_view kBadLimit = "limit must be a positive integer";
constexpr std::string_view kBadWindow = "window must be a positive integer (seconds)";
constexpr std::string_view kBadPageLimit = "limit must be an integer from 1 to 1000";
constexpr std::string_view kBadOffset = "offset must be a non-negative integer";
// One message covers all four filters, so a reply does not tell which was wrong. The text must be
// an integer as a whole: -6o and 1.5 are both refused.
constexpr std::string_view kBadFilter = "band, channel, rssi_min and rssi_max must be integers";
constexpr std::string_view kBadOrder = "order must be asc or desc";
// The two sort lists are not interchangeable: mac is refused for aps and bssid for clients. Names
// match in exact case, so RSSI fails although rssi is listed.
constexpr std::string_view kBadAPSort =
    "sort must be one of bssid, vendor, ssid, band, channel, width, security, rssi, ts, first_seen, frames";
constexpr std::string_view kBadClientSort =
    "sort must be one of mac, vendor, randomized, ssid, rssi, ts, first_seen, wildcard_probes, directed_probes";
constexpr std::string_view kBadRadio =
    "radio_id must be 0..3 (0=primary, 1..3=a satellite slot) or omitted for every radio";
// This also answers well-formed JSON whose values don't fit their fields, such as a bssid of 5, a
// radio_id of 1.5 or a channel of 300, as well as text left over after the object.
constexpr std::string_view kBadBody = "invalid or missing JSON body";
constexpr std::string_view kBadBSSID = "bssid is not a valid MAC address";
constexpr std::string_view kNeedBSSIDOrSSID = "bssid or ssid is required";
constexpr std::string_view kBadID = "id must be a positive integer";
// A missing role gets this message too, and so does Capture, since the match is case-sensitive.
constexpr std::string_view kBadRole = "role must be one of: any, capture, survey, wids, idle";
constexpr std::string_view kBadChannel = "channel is not valid for the given band";
constexpr std::string_view kBadWidth =
    "width must be 0 (20MHz), or 1/2 (40MHz above/below) with a channel+country that forms a legal HT40 pairing — "
    "40MHz is only modeled for 2.4GHz";
// A missing channels field and an empty list are refused alike.
constexpr std::string_view kNoChannels = "channels must be a non-empty list of 2.4GHz channel numbers";
constexpr std::string_view kTooManyChannels = "channels must hold at most 255 channel numbers";
constexpr std::string_view kDwellTooLong = "dwell_ms must be at most 65535";
constexpr std::string_view kBadImage = "uploaded firmware image is empty or too large";
constexpr std::string_view kNoSender = "no radio connected — commands can't be sent";

// One request and the reply it must get. Rows are filled by position, so the order of the fields
// matters to the tables below.
struct Refusal {
  std::string Method;
  std::string Target;
  // Empty means that the request goes out with no body and no Content-Type. It is an owned string
  // because one row builds its body at run time.
  std::string Body;
  unsigned Status;
  // Only a view, so it must point at text that outlives the table; the constants above and the
  // literal in the merge row do.
  std::string_view Message;
};

// Builds a JSON array of `count` ones: 3 gives [1,1,1]. The first element is written before the
// loop, so a count below 1 still gives [1]. Called with 256, it makes a list one longer than the
// 255 allowed, in which each entry is a valid channel, so that only the length is at fault.
std::string hopChannels(int count) {
  std::string list = "[1";
  for (int i = 1; i < count; ++i) {
    list += ",1";
  }
  return list + "]";
}

// The exact error body, including the newline that ends it. The message is put in without
// escaping, so it must hold no double quote, backslash or control character.
std::string jsonError(std::string_view message) {
  return R"({"error":")" + std::string(message) + "\"}\n";
}

// Sends the rows in order through one client. The checks are EXPECTs, so a wrong reply is reported
// and the remaining rows still run.
void expectRefusals(HttpClient& client, const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    // Names the request in a failure report. The cut at 80 characters matters for the 256-channel
    // body, which is over 500 characters long.
    SCOPED_TRACE(c.Method + " " + c.Target + " " + c.Body.substr(0, 80));
    // A body goes with the type its endpoint takes.
    HeaderList headers;
    if (!c.Body.empty()) {
      // A prefix match, because the firmware targets carry a query such as ?target=4.
      headers.emplace_back("Content-Type",
                           c.Target.starts_with("/api/ota") ? "application/octet-stream" : "application/json");
    }
    const HttpReply reply = client.Do(c.Method, c.Target, c.Body, headers);
    EXPECT_EQ(reply.Status, c.Status);
    // Compared byte for byte, so a change in wording, spacing or the final newline fails here.
    EXPECT_EQ(reply.Body, jsonError(c.Message));
  }
}

using ValidationTest = ApiTest;

// Sends the whole table to one host, then checks once that no row left a trace. A failure in the
// closing checks therefore does not tell which request caused it.
TEST_F(ValidationTest, BadRequestsAreRefusedWithTheirMessage) {
  // Neighbouring rows mark where one check gives way to the next. In a hopset, 256 is a bad body
  // but 200 gets as far as the channel check; a radio_id of 4 or -1 is a bad radio, but 1.5 is a
  // bad body. The merge row writes one address in two notations, so it passes parsing and fails
  // only for not being distinct. Channel 3 with width 2 fails since its partner, four channels
  // below, would be -1.
  const std::vector<Refusal> cases = {
      // Queries.
      {"GET", "/api/incidents?limit=0", "", 400, kBadLimit},
      {"GET", "/api/incidents?limit=-3", "", 400, kBadLimit},
      {"GET", "/api/incidents?limit=abc", "", 400, kBadLimit},
      {"GET", "/api/incidents?limit=1.5", "", 400, kBadLimit},
      {"GET", "/api/frames?limit=0", "", 400, kBadLimit},
      {"GET", "/api/frames?radio_id=4", "", 400, kBadRadio},
      {"GET", "/api/frames?radio_id=-1", "", 400, kBadRadio},
      {"GET", "/api/frames?radio_id=x", "", 400, kBadRadio},
      {"GET", "/api/aps?limit=0", "", 400, kBadPageLimit},
      {"GET", "/api/aps?limit=1001", "", 400, kBadPageLimit},
      {"GET", "/api/aps?limit=ten", "", 400, kBadPageLimit},
      {"GET", "/api/clients?q=a&limit=-1", "", 400, kBadPageLimit},
      {"GET", "/api/aps?offset=-1", "", 400, kBadOffset},
      {"GET", "/api/aps?band=x", "", 400, kBadFilter},
      {"GET", "/api/aps?channel=6&rssi_min=-6o", "", 400, kBadFilter},
      {"GET", "/api/clients?rssi_max=1.5", "", 400, kBadFilter},
      {"GET", "/api/aps?offset=1e3", "", 400, kBadOffset},
      {"GET", "/api/clients?offset=x", "", 400, kBadOffset},
      {"GET", "/api/aps?sort=best_rssi", "", 400, kBadAPSort},
      {"GET", "/api/aps?sort=RSSI", "", 400, kBadAPSort},
      {"GET", "/api/aps?sort=mac", "", 400, kBadAPSort},
      {"GET", "/api/clients?sort=bssid", "", 400, kBadClientSort},
      {"GET", "/api/aps?sort=rssi;DROP%20TABLE%20aps", "", 400, kBadAPSort},
      {"GET", "/api/aps?order=DESC", "", 400, kBadOrder},
      {"GET", "/api/clients?sort=mac&order=down", "", 400, kBadOrder},
      {"GET", "/api/airtime?window=0", "", 400, kBadWindow},
      {"GET", "/api/airtime?window=15m", "", 400, kBadWindow},
      {"GET", "/api/airtime/minutes?window=-5", "", 400, kBadWindow},
      {"GET", "/api/aps/00:11:22:33:44:0g/signal", "", 400, kBadBSSID},
      {"GET", "/api/aps/x'%20OR%201=1--/signal", "", 400, kBadBSSID},
      {"GET", "/api/aps/00:11:22:33:44:01/signal?window=0", "", 400, kBadWindow},
      // Operator lists.
      {"POST", "/api/allowlist", "", 400, kBadBody},
      {"POST", "/api/allowlist", "[]", 400, kBadBody},
      {"POST", "/api/allowlist", R"({"ssid":"a"} trailing)", 400, kBadBody},
      {"POST", "/api/allowlist", R"({"bssid":5})", 400, kBadBody},
      {"POST", "/api/allowlist", R"({"bssid":"aa:bb:cc:dd:ee"})", 400, kBadBSSID},
      {"POST", "/api/allowlist", R"({"bssid":"aa:bb:cc:dd:ee:ff:00:11"})", 400, kBadBSSID},
      {"POST", "/api/allowlist", R"({"BSSID":"aa-bb-cc-dd-ee-zz","ssid":"x"})", 400, kBadBSSID},
      {"POST", "/api/rogue", "{}", 400, kNeedBSSIDOrSSID},
      {"POST", "/api/rogue", R"({"bssid":"","ssid":"","label":"x"})", 400, kNeedBSSIDOrSSID},
      {"POST", "/api/rogue", R"({"bssid":"nonsense"})", 400, kBadBSSID},
      {"DELETE", "/api/allowlist/0", "", 400, kBadID},
      {"DELETE", "/api/allowlist/-2", "", 400, kBadID},
      {"DELETE", "/api/allowlist/x", "", 400, kBadID},
      {"DELETE", "/api/rogue/0", "", 400, kBadID},
      {"DELETE", "/api/incidents/abc", "", 400, kBadID},
      {"POST", "/api/apgroup", "not json", 400, kBadBody},
      {"POST", "/api/apgroup", R"({"bssid":"aa:bb:cc:dd:ee:ff"})", 400, kBadBSSID},
      {"POST", "/api/apgroup", R"({"bssid":"aa:bb:cc:dd:ee:ff","merge_with":"x"})", 400, kBadBSSID},
      {"POST", "/api/apgroup", R"({"bssid":"AA-BB-CC-DD-EE-FF","merge_with":"aabb.ccdd.eeff"})", 400,
       "need two distinct bssids to merge"},
      {"DELETE", "/api/apgroup/aa:bb:cc", "", 400, kBadBSSID},
      // Radio control.
      {"POST", "/api/radio_role", "", 400, kBadBody},
      {"POST", "/api/radio_role", R"({"radio_id":4,"role":"any"})", 400, kBadRadio},
      {"POST", "/api/radio_role", R"({"Radio_ID":-1,"ROLE":"any"})", 400, kBadRadio},
      {"POST", "/api/radio_role", R"({"radio_id":1.5,"role":"any"})", 400, kBadBody},
      {"POST", "/api/radio_role", R"({"role":"Capture"})", 400, kBadRole},
      {"POST", "/api/radio_role", "{}", 400, kBadRole},
      {"POST", "/api/channel", R"({"band":0,"channel":300})", 400, kBadBody},
      {"POST", "/api/channel", R"({"band":-1,"channel":6})", 400, kBadBody},
      {"POST", "/api/channel", R"({"band":0,"channel":"6"})", 400, kBadBody},
      {"POST", "/api/channel", R"({"band":0,"channel":6,"radio_id":"1"})", 400, kBadBody},
      {"POST", "/api/channel", R"({"band":0,"channel":15})", 400, kBadChannel},
      {"POST", "/api/channel", R"({"band":0})", 400, kBadChannel},
      {"POST", "/api/channel", R"({"band":1,"channel":6})", 400, kBadChannel},
      {"POST", "/api/channel", R"({"band":2,"channel":234})", 400, kBadChannel},
      {"POST", "/api/channel", R"({"band":3,"channel":1})", 400, kBadChannel},
      {"POST", "/api/channel", R"({"band":1,"channel":36,"width":1})", 400, kBadWidth},
      {"POST", "/api/channel", R"({"band":0,"channel":9,"width":1})", 400, kBadWidth},
      {"POST", "/api/channel", R"({"band":0,"channel":3,"width":2})", 400, kBadWidth},
      {"POST", "/api/channel", R"({"band":0,"channel":6,"width":3})", 400, kBadWidth},
      {"POST", "/api/channel", R"({"band":0,"channel":6,"radio_id":4})", 400, kBadRadio},
      {"POST", "/api/survey", "{", 400, kBadBody},
      {"POST", "/api/survey", R"({"radio_id":7})", 400, kBadRadio},
      {"POST", "/api/survey", R"({"dwell_ms":65536})", 400, kDwellTooLong},
      {"POST", "/api/hopset", "", 400, kBadBody},
      {"POST", "/api/hopset", "{}", 400, kNoChannels},
      {"POST", "/api/hopset", R"({"channels":[]})", 400, kNoChannels},
      {"POST", "/api/hopset", R"({"channels":[6,256]})", 400, kBadBody},
      {"POST", "/api/hopset", R"({"channels":"1,6"})", 400, kBadBody},
      {"POST", "/api/hopset", R"({"channels":[6,200]})", 400, kBadChannel},
      {"POST", "/api/hopset", R"({"channels":[36],"band":1,"width":1})", 400, kBadWidth},
      {"POST", "/api/hopset", R"({"channels":[1,9],"width":1})", 400, kBadWidth},
      {"POST", "/api/hopset", R"({"channels":[1,6],"radio_id":-1})", 400, kBadRadio},
      {"POST", "/api/hopset", R"({"channels":)" + hopChannels(256) + "}", 400, kTooManyChannels},
      {"POST", "/api/hopset", R"({"channels":[1],"dwell_ms":65536})", 400, kDwellTooLong},
      {"POST", "/api/start", R"({"radio_id":4})", 400, kBadRadio},
      {"POST", "/api/start", R"({"radio_id":1e0})", 400, kBadBody},
      {"POST", "/api/stop", "x", 400, kBadBody},
      // Firmware update.
      {"POST", "/api/ota?target=4", "image", 400, kBadRadio},
      {"POST", "/api/ota?target=1,,2", "image", 400, kBadRadio},
      {"POST", "/api/ota?target=satellite", "image", 400, kBadRadio},
      {"POST", "/api/ota?target=0", "", 400, kBadImage},
  };
  expectRefusals(Client(), cases);
  EXPECT_TRUE(sender_.Sent().empty());
  // The firmware rows must be turned down before an update begins, including the one whose target
  // is valid but whose image is empty.
  EXPECT_FALSE(firmware_->InProgress());
  const auto roles = store_->Read().RadioRoles();
  // The read itself must succeed before its result is dereferenced; otherwise a failed read could
  // not be told from an empty table.
  ASSERT_TRUE(roles);
  EXPECT_TRUE(roles->empty());
  const auto channels = db_->RadioChannels();
  ASSERT_TRUE(channels);
  EXPECT_TRUE(channels->empty());
  // Read back through the API, which gives an empty list as [] and not null. This shows that none
  // of the refused POSTs added an entry.
  EXPECT_EQ(Client().Get("/api/allowlist").Body, "[]\n");
  EXPECT_EQ(Client().Get("/api/rogue").Body, "[]\n");
}

// The same kinds of command, now without the faults tested above, must get 503 and not 400: the
// request is acceptable, but there is nothing to carry it out.
TEST_F(ValidationTest, CommandsNeedASender) {
  // Has to come before the first use of Client() here, so that the requests reach a host set up
  // without a sender.
  Start({.WithSender = false});
  // Survey, start and stop are sent with no body at all and must still answer 503, not the
  // bad-body message.
  expectRefusals(Client(), {
                               {"POST", "/api/channel", R"({"band":0,"channel":6})", 503, kNoSender},
                               {"POST", "/api/survey", "", 503, kNoSender},
                               {"POST", "/api/hopset", R"({"channels":[1]})", 503, kNoSender},
                               {"POST", "/api/start", "", 503, kNoSender},
                               {"POST", "/api/stop", "", 503, kNoSender},
                               {"POST", "/api/ota", "image", 503, kNoSender},
                           });
  // A role needs no radio link.
  EXPECT_EQ(Client().Post("/api/radio_role", R"({"radio_id":1,"role":"capture"})").Status, 200U);
}

}  // namespace
}  // namespace marram::api::testing
