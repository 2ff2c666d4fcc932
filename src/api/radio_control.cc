// The radio control endpoints: roles, pinned channels, surveys, hop sets,
// starting and stopping capture. A command goes either to one radio, wrapped
// in a relay, or to every radio whose role lets it take part.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/error_texts.h"
#include "api/request_body.h"
#include "api/respond.h"
#include "api/server.h"
#include "proto/commands.h"
#include "regdomain/regdomain.h"
#include "store/store.h"

namespace marram::api {

namespace {

constexpr std::string_view kBadRole = "role must be one of: any, capture, survey, wids, idle";
constexpr std::string_view kBadChannel = "channel is not valid for the given band";
constexpr std::string_view kBadWidth =
    "width must be 0 (20MHz), or 1/2 (40MHz above/below) with a channel+country that forms a legal HT40 pairing — "
    "40MHz is only modeled for 2.4GHz";
constexpr std::string_view kNoChannels = "channels must be a non-empty list of 2.4GHz channel numbers";
// The command's wire fields: a one-byte channel count and a 16-bit dwell.
constexpr std::string_view kTooManyChannels = "channels must hold at most 255 channel numbers";
constexpr std::string_view kDwellTooLong = "dwell_ms must be at most 65535";
// The dwell arrives as a 64-bit number and is narrowed to 16 bits for the wire; without this bound
// 65536 would turn into 0.
constexpr std::int64_t kMaxDwellMs = 65535;

constexpr std::string_view kDefaultCountry = "US";
constexpr std::int64_t kDefaultDwellMs = 250;
constexpr std::uint16_t kWidsDwellMs = 250;
constexpr std::string_view kCapture = "capture";
constexpr std::string_view kSurvey = "survey";

// Country matters only for the role "wids", where it selects the channels to hop.
struct radioRoleRequest {
  std::int64_t RadioID = 0;
  std::string Role;
  std::string Country;
};

struct setChannelRequest {
  std::uint8_t Band = 0;
  std::uint8_t Channel = 0;
  std::uint8_t Width = 0;
  std::string Country;
  std::optional<std::int64_t> RadioID;
};

// The defaults do real work: a survey request may come without a body, and then these values are
// used as they stand.
struct surveyRequest {
  std::string Country{kDefaultCountry};
  std::int64_t DwellMs = kDefaultDwellMs;
  std::optional<std::int64_t> RadioID;
};

// One band and one width cover every channel in the list. A dwell of 0 is turned into the default
// before sending.
struct hopSetRequest {
  std::vector<std::uint8_t> Channels;
  std::int64_t DwellMs = 0;
  std::uint8_t Width = 0;
  std::uint8_t Band = 0;
  std::string Country;
  std::optional<std::int64_t> RadioID;
};

bool validRadioID(std::int64_t id) {
  // Tested on the full 64-bit value, before any cast to one byte, where 256 would become 0 and
  // address the primary.
  return id >= 0 && id <= 3;
}

// Checks only the number range of the band, not the country: 36 passes in band 1 and fails in band
// 0.
bool validChannel(std::uint8_t band, std::uint8_t channel) {
  switch (band) {
    case 0:
      return channel >= 1 && channel <= 14;
    case 1:
      return channel >= 36 && channel <= 177;
    case 2:
      return channel >= 1 && channel <= 233;
    default:
      return false;
  }
}

// The domain of `country` (empty means "US"), or the conservative fallback;
// and whether the country was recognized.
std::pair<regdomain::Domain, bool> domainOf(std::string_view country) {
  return regdomain::Lookup(country.empty() ? kDefaultCountry : country);
}

// Whether the width is 20 MHz, or a 40 MHz pairing whose primary and
// secondary channels are both legal in the country (2.4 GHz only).
bool validateWidth(std::uint8_t band, std::uint8_t channel, std::uint8_t width, std::string_view country) {
  if (width == 0) {
    return true;
  }
  // Band 0 is tested first, so a wide channel elsewhere, such as 36 in band 1, is refused without
  // looking up the country.
  return band == 0 && domainOf(country).first.LegalSecondary(channel, width);
}

// Every channel of the domain, band 0, 20 MHz.
std::vector<proto::ChannelRef> domainChannels(const regdomain::Domain& domain) {
  std::vector<proto::ChannelRef> refs;
  refs.reserve(domain.Channels.size());
  for (const std::uint8_t channel : domain.Channels) {
    refs.push_back({.Band = 0, .Channel = channel, .Width = 0});
  }
  return refs;
}

// The frame addressed to one radio (wrapped in a relay), or unchanged for
// every radio when no radio is given.
Result<Bytes> targetRadio(Bytes frame, std::optional<std::int64_t> radioID) {
  if (!radioID) {
    return frame;
  }
  // The id check for channel, survey, hop set, start and stop commands lives here, so those
  // handlers do not repeat it; its error text becomes their 400.
  if (!validRadioID(*radioID)) {
    return Fail(std::string(kBadRadioID));
  }
  return proto::CmdSatRelayMsg(static_cast<std::uint8_t>(*radioID), frame);
}

// A dwell below 1 ms means the default.
std::int64_t dwellOrDefault(std::int64_t dwellMs) {
  // 0 and -5 become 250, while 1 stays 1. The upper bound is left to the callers.
  return dwellMs < 1 ? kDefaultDwellMs : dwellMs;
}

}  // namespace

std::vector<int> Server::eligibleRadios(std::string_view purpose) const {
  std::map<int, std::string> roles;
  for (const radios::Radio& r : radios_.List()) {
    roles[r.RadioID] = r.Role;
  }
  std::vector<int> ids;
  for (int id = 0; id <= 3; ++id) {
    // The lookup creates an empty role for a radio the tracker does not list, and empty counts as
    // eligible, so a radio that has not been seen still gets the command.
    const std::string& role = roles[id];
    // With radio 1 as "wids", radio 2 as "capture" and no role on the others, the purpose "survey"
    // gives 0 and 3, and "capture" gives 0, 2 and 3. An idle radio stays out even if "idle" were
    // passed as the purpose.
    if (role.empty() || role == "any" || (role != "idle" && role == purpose)) {
      ids.push_back(id);
    }
  }
  return ids;
}

// Sends one relay frame per radio and calls `build` anew for each. The sender is used unchecked
// here, so callers have to rule out a null one first.
void Server::sendToEligible(std::string_view purpose, const std::function<Bytes()>& build) {
  for (const int id : eligibleRadios(purpose)) {
    sender_->Send(proto::CmdSatRelayMsg(static_cast<std::uint8_t>(id), build()));
  }
}

// Fails only for a radio id out of range, before anything is sent, which is why the handlers
// answer its error with 400. A named radio gets the command whatever its role.
Status Server::sendToRadioOrEligible(std::optional<std::int64_t> radioID, std::string_view purpose,
                                     const std::function<Bytes()>& build) {
  if (!radioID) {
    sendToEligible(purpose, build);
    return {};
  }
  auto frame = targetRadio(build(), radioID);
  if (!frame) {
    return Fail(frame.error());
  }
  sender_->Send(*frame);
  return {};
}

void Server::rememberChannel(std::int64_t radioID, const store::RadioChannel& setting) {
  // The command went out; a failure to remember it only costs the
  // re-application after a reconnect.
  (void)write([&](store::Writer& w) { return w.SetRadioChannel(radioID, setting); });
}

void Server::handleSetRadioRole(Exchange& ex, const PathParams&) {
  radioRoleRequest req;
  if (!decodeJSON(ex, [&](const JsonBody& b) {
        return b.Read("radio_id", req.RadioID) && b.Read("role", req.Role) && b.Read("country", req.Country);
      })) {
    return;
  }
  if (!validRadioID(req.RadioID)) {
    writeError(ex, HttpStatus::bad_request, kBadRadioID);
    return;
  }
  const auto roles = store::ValidRoles();
  if (std::find(roles.begin(), roles.end(), req.Role) == roles.end()) {
    writeError(ex, HttpStatus::bad_request, kBadRole);
    return;
  }
  // Stored before the tracker changes: if the write fails, the role in use stays as it was and no
  // command goes out.
  if (const auto stored = write([&](store::Writer& w) { return w.SetRadioRole(req.RadioID, req.Role); }); !stored) {
    writeError(ex, HttpStatus::internal_server_error, stored.error().Message());
    return;
  }
  const int radioID = static_cast<int>(req.RadioID);
  // eligibleRadios reads roles from this tracker, so the next command without a radio id already
  // follows the new role.
  radios_.SetRole(radioID, req.Role);
  if (req.Role == "wids") {
    // A watching radio hops every legal channel of the country. Without a
    // sender the setting is still stored, for the link to apply once the
    // radio reports in.
    const regdomain::Domain domain = domainOf(req.Country).first;
    if (sender_ != nullptr) {
      sender_->Send(proto::CmdSatRelayMsg(static_cast<std::uint8_t>(radioID),
                                          proto::CmdSetChannelSetMsg(domainChannels(domain), kWidsDwellMs)));
    }
    // A hop set is stored with channel 0 and a filled list; a pinned channel is stored the other
    // way round, with an empty list and dwell 0.
    const store::RadioChannel setting{.Band = 0,
                                      .Channel = 0,
                                      .Width = 0,
                                      .HopChannels = {domain.Channels.begin(), domain.Channels.end()},
                                      .HopDwellMs = kWidsDwellMs};
    rememberChannel(radioID, setting);
  }
  writeJSON(ex, HttpStatus::ok, Answer{{"status", "set"}});
}

void Server::handleSetChannel(Exchange& ex, const PathParams&) {
  // Asked first, so that without a sender the request gets 503 whatever its body holds.
  if (sender_ == nullptr) {
    writeError(ex, HttpStatus::service_unavailable, kNoSender);
    return;
  }
  setChannelRequest req;
  if (!decodeJSON(ex, [&](const JsonBody& b) {
        return b.Read("band", req.Band) && b.Read("channel", req.Channel) && b.Read("width", req.Width) &&
               b.Read("country", req.Country) && b.Read("radio_id", req.RadioID);
      })) {
    return;
  }
  if (!validChannel(req.Band, req.Channel)) {
    writeError(ex, HttpStatus::bad_request, kBadChannel);
    return;
  }
  if (!validateWidth(req.Band, req.Channel, req.Width, req.Country)) {
    writeError(ex, HttpStatus::bad_request, kBadWidth);
    return;
  }
  const proto::ChannelRef ref{.Band = req.Band, .Channel = req.Channel, .Width = req.Width};
  // Without a radio id, only radios open to surveys are retuned; one with the role "capture" keeps
  // its channel.
  if (const auto sent = sendToRadioOrEligible(req.RadioID, kSurvey, [&] { return proto::CmdSetChannelMsg(ref); });
      !sent) {
    writeError(ex, HttpStatus::bad_request, sent.error().Message());
    return;
  }
  // Only a named radio's setting is remembered. The id needs no check here, since the send above
  // has already rejected one outside 0 to 3.
  if (req.RadioID) {
    rememberChannel(*req.RadioID,
                    {.Band = req.Band, .Channel = req.Channel, .Width = req.Width, .HopChannels = {}, .HopDwellMs = 0});
  }
  writeJSON(ex, HttpStatus::ok, Answer{{"status", "sent"}});
}

void Server::handleSurvey(Exchange& ex, const PathParams&) {
  if (sender_ == nullptr) {
    writeError(ex, HttpStatus::service_unavailable, kNoSender);
    return;
  }
  surveyRequest req;
  if (ex.AnnouncesBody() && !decodeJSON(ex, [&](const JsonBody& b) {
        return b.Read("country", req.Country) && b.Read("dwell_ms", req.DwellMs) && b.Read("radio_id", req.RadioID);
      })) {
    return;
  }
  // An empty country sent explicitly is replaced here, though domainOf would cope with it, so that
  // the answer names the country in use.
  if (req.Country.empty()) {
    req.Country = kDefaultCountry;
  }
  const std::int64_t dwellMs = dwellOrDefault(req.DwellMs);
  if (dwellMs > kMaxDwellMs) {
    writeError(ex, HttpStatus::bad_request, kDwellTooLong);
    return;
  }
  // An unrecognized country still starts a survey, on the fallback channels; "recognized" in the
  // answer tells the client.
  const auto [domain, recognized] = domainOf(req.Country);
  const auto refs = domainChannels(domain);
  const auto build = [&] { return proto::CmdSetChannelSetMsg(refs, static_cast<std::uint16_t>(dwellMs)); };
  // A survey's channels are not passed to rememberChannel, unlike those of a hop set for a named
  // radio, so nothing is stored for a reconnect.
  if (const auto sent = sendToRadioOrEligible(req.RadioID, kSurvey, build); !sent) {
    writeError(ex, HttpStatus::bad_request, sent.error().Message());
    return;
  }
  writeJSON(ex, HttpStatus::ok,
            Answer{{"status", "sent"},
                   {"country", req.Country},
                   {"recognized", recognized},
                   {"channels", static_cast<std::int64_t>(refs.size())},
                   {"dwell_ms", dwellMs}});
}

void Server::handleHopSet(Exchange& ex, const PathParams&) {
  if (sender_ == nullptr) {
    writeError(ex, HttpStatus::service_unavailable, kNoSender);
    return;
  }
  hopSetRequest req;
  if (!decodeJSON(ex, [&](const JsonBody& b) {
        return b.Read("channels", req.Channels) && b.Read("dwell_ms", req.DwellMs) && b.Read("width", req.Width) &&
               b.Read("band", req.Band) && b.Read("country", req.Country) && b.Read("radio_id", req.RadioID);
      })) {
    return;
  }
  if (req.Channels.empty()) {
    writeError(ex, HttpStatus::bad_request, kNoChannels);
    return;
  }
  if (req.Channels.size() > proto::kMaxChannelSetSize) {
    writeError(ex, HttpStatus::bad_request, kTooManyChannels);
    return;
  }
  std::vector<proto::ChannelRef> entries;
  entries.reserve(req.Channels.size());
  // The whole list is checked before anything is sent, so one bad channel refuses the request and
  // no radio gets a partial set. Order and repetitions are kept.
  for (const std::uint8_t channel : req.Channels) {
    if (!validChannel(req.Band, channel)) {
      writeError(ex, HttpStatus::bad_request, kBadChannel);
      return;
    }
    if (!validateWidth(req.Band, channel, req.Width, req.Country)) {
      writeError(ex, HttpStatus::bad_request, kBadWidth);
      return;
    }
    entries.push_back({.Band = req.Band, .Channel = channel, .Width = req.Width});
  }
  const std::int64_t dwellMs = dwellOrDefault(req.DwellMs);
  if (dwellMs > kMaxDwellMs) {
    writeError(ex, HttpStatus::bad_request, kDwellTooLong);
    return;
  }
  // Without a radio the hop set goes to every radio at once, whatever its
  // role.
  const auto frame = targetRadio(proto::CmdSetChannelSetMsg(entries, static_cast<std::uint16_t>(dwellMs)), req.RadioID);
  if (!frame) {
    writeError(ex, HttpStatus::bad_request, frame.error().Message());
    return;
  }
  sender_->Send(*frame);
  if (req.RadioID) {
    // Stores the dwell after defaulting, so a request with 0 is remembered as 250 and matches what
    // was sent.
    rememberChannel(*req.RadioID, {.Band = req.Band,
                                   .Channel = 0,
                                   .Width = req.Width,
                                   .HopChannels = {req.Channels.begin(), req.Channels.end()},
                                   .HopDwellMs = dwellMs});
  }
  writeJSON(ex, HttpStatus::ok,
            Answer{{"status", "sent"}, {"channels", static_cast<std::int64_t>(entries.size())}, {"dwell_ms", dwellMs}});
}

void Server::handleStart(Exchange& ex, const PathParams&) {
  handleStartOrStop(ex, [] { return proto::CmdStartMsg(); });
}

void Server::handleStop(Exchange& ex, const PathParams&) {
  handleStartOrStop(ex, [] { return proto::CmdStopMsg(); });
}

// Without a radio id the command reaches radios open to capture: with roles "any", "wids",
// "capture" and "idle" on radios 0 to 3, it goes to 0 and 2. Naming radio 1 overrides its role.
void Server::handleStartOrStop(Exchange& ex, const std::function<Bytes()>& build) {
  if (sender_ == nullptr) {
    writeError(ex, HttpStatus::service_unavailable, kNoSender);
    return;
  }
  std::optional<std::int64_t> radioID;
  // A request without a body is valid and leaves `radioID` empty, which selects the eligible
  // radios.
  if (ex.AnnouncesBody() && !decodeJSON(ex, [&](const JsonBody& b) { return b.Read("radio_id", radioID); })) {
    return;
  }
  if (const auto sent = sendToRadioOrEligible(radioID, kCapture, build); !sent) {
    writeError(ex, HttpStatus::bad_request, sent.error().Message());
    return;
  }
  writeJSON(ex, HttpStatus::ok, Answer{{"status", "sent"}});
}

}  // namespace marram::api
