#pragma once

// The office mix: what a dongle's radios capture in a busy office
// neighbourhood, for load. 300 access points and a few hundred stations
// share the radios' channels (access point i sits on the channel of radio
// i mod the number of radios). Of the frames about
//
//   40 %   beacons with the usual elements (SSID, rates, DS parameter set,
//          TIM, country, HT, VHT on 5 GHz, RSN, vendor WMM and WPS);
//   30 %   QoS data both ways and QoS null, a tenth of them retried;
//   14 %   control frames: ACK, RTS, CTS and block ack;
//   7.5 %  probe requests, a third from randomized addresses that change
//          every few probes, half of them wildcards;
//   4.5 %  probe responses;
//   0.4 %  deauthentication floods, one every kMixFloodEvery frames against
//          one of three access points in turn;
//   3.4 %  cross-radio duplicates: a frame heard again by another radio on
//          its band at most kMixDuplicateSpan frames later, with the same
//          bytes (fewer when radios share no band).
//
// Every transmitter numbers its frames in sequence; a retry repeats the
// number with the Retry flag set, right after the frame it repeats. Device
// timestamps count microseconds from 0 at 10 µs per frame. Pure and
// deterministic: the same arguments give the same frames.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "proto/messages.h"

namespace marram::emulator {

inline constexpr int kMixAccessPoints = 300;
inline constexpr int kMixStations = 240;
inline constexpr double kMixDuplicateShare = 0.034;
// A duplicate stays within the host's 0.25 s duplicate window at any rate
// above 256 frames per second.
inline constexpr std::size_t kMixDuplicateSpan = 64;
inline constexpr std::size_t kMixFloodEvery = 8192;

// `count` captured frames as radios tuned to `channels` hear them (radio i
// on channels[i]). A radio alone on its band repeats no other radio's frames.
// REQUIRES: 1 to 4 channels.
std::vector<proto::CapturedFrame> OfficeMix(std::span<const proto::ChannelRef> channels, std::size_t count,
                                            std::uint32_t seed);

}  // namespace marram::emulator
