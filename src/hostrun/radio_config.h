#pragma once

// What the engine tells the radios on its own: the greeting each time a link
// becomes live, and each radio's channel plan each time the radio reports
// its capabilities. Capture itself is only ever started by the operator.

#include "api/command_sender.h"
#include "hostrun/link.h"
#include "hostrun/options.h"
#include "store/writer.h"

namespace marram::hostrun {

// Asks every radio for its capabilities (CMD_GET_CAPS, not relayed) and, in
// survey mode, sets every radio hopping over the channels of
// `options.Country` (a two-letter code in either case; an unknown one gets
// the conservative fallback with a warning), with `options.SurveyDwellMs`
// per channel.
void sendGreeting(const SendFn& send, const Options& options);

// Sends radio `radioID`, relayed to it alone, its persisted hop set or
// channel, read afresh from `db` (on the writer's owner thread); a radio without a setting (or when the
// settings cannot be read, with a warning) gets channel `options.Channel` of
// the 2.4 GHz band. Does nothing in survey mode.
void applyRadioConfig(int radioID, store::Writer& db, const Options& options, api::CommandSender& sender);

}  // namespace marram::hostrun
