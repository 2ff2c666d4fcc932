/*
 * Turns the operator's options and the persisted channel settings into command frames for the
 * radios. Survey mode decides which function sets channels: sendGreeting then puts all radios on
 * one hop set and applyRadioConfig does nothing, while otherwise the greeting only asks for
 * capabilities and applyRadioConfig tunes one radio at a time.
 */
#include "hostrun/radio_config.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/text_format.h"
#include "proto/commands.h"
#include "regdomain/regdomain.h"

namespace marram::hostrun {
namespace {

// Country codes are looked up in upper case; other lengths stay as given.
std::string upperCountry(std::string country) {
  if (country.size() == 2) {
    for (char& c : country) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
      }
    }
  }
  return country;
}

// Values go into their wire fields by their low bits.
proto::ChannelRef channelRef(std::int64_t band, std::int64_t channel, std::int64_t width) {
  // A channel of 300, for example, would go out as 44 (300 - 256).
  return {static_cast<std::uint8_t>(band), static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(width)};
}

Bytes channelCommand(const std::optional<store::RadioChannel>& setting, const Options& options) {
  // No setting means band 0, which is 2.4 GHz, with width 0; the default options give {0, 6, 0}.
  if (!setting.has_value()) {
    return proto::CmdSetChannelMsg(channelRef(0, options.Channel, 0));
  }
  // A hop list takes precedence: once it has entries, the setting's single Channel is not used.
  if (setting->HopChannels.empty()) {
    return proto::CmdSetChannelMsg(channelRef(setting->Band, setting->Channel, setting->Width));
  }
  std::vector<proto::ChannelRef> hops;
  hops.reserve(setting->HopChannels.size());
  // Hops differ only in channel. HopChannels of 1, 6 and 11 give three entries that share the
  // setting's band and width.
  for (const std::int64_t channel : setting->HopChannels) {
    hops.push_back(channelRef(setting->Band, channel, setting->Width));
  }
  // The dwell time keeps its low 16 bits, so values above 65535 ms wrap: 70000 becomes 4464.
  return proto::CmdSetChannelSetMsg(hops, static_cast<std::uint16_t>(setting->HopDwellMs));
}

}  // namespace

void sendGreeting(const SendFn& send, const Options& options) {
  send(proto::CmdGetCapsMsg());
  if (!options.Survey) {
    return;
  }
  // `domain` is usable even when `known` is false; it then holds the fallback whose channels are
  // hopped below.
  const auto [domain, known] = regdomain::Lookup(upperCountry(options.Country));
  if (!known) {
    log::Printf(
        "WARNING: country {} not recognized — using the conservative fallback ({}). Set "
        "MARRAM_COUNTRY to your real region for full legal channel coverage.",
        Quote(options.Country), domain.Name);
  }
  std::vector<proto::ChannelRef> channels;
  channels.reserve(domain.Channels.size());
  for (const std::uint8_t channel : domain.Channels) {
    channels.push_back({0, channel, 0});
  }
  send(proto::CmdSetChannelSetMsg(channels, static_cast<std::uint16_t>(options.SurveyDwellMs)));
  log::Printf(
      "survey mode: hopping {} channels ({}) at {}ms/channel — capture not started; use the dashboard or POST "
      "/api/start",
      channels.size(), domain.Name, options.SurveyDwellMs);
}

void applyRadioConfig(int radioID, store::Writer& db, const Options& options, api::CommandSender& sender) {
  if (options.Survey) {
    return;
  }
  std::optional<store::RadioChannel> setting;
  // A failed read and a radio without an entry both leave `setting` empty, so channelCommand picks
  // the default channel; only the failed read is logged.
  if (Result<std::map<std::int64_t, store::RadioChannel>> settings = db.RadioChannels(); !settings) {
    log::Printf("WARNING: read persisted radio channels for radio {}: {} — falling back to the default channel",
                radioID, settings.error().Message());
  } else if (auto found = settings->find(radioID); found != settings->end()) {
    setting = found->second;
  }
  sender.Send(proto::CmdSatRelayMsg(static_cast<std::uint8_t>(radioID), channelCommand(setting, options)));
}

}  // namespace marram::hostrun
