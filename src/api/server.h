#pragma once

// The local HTTP JSON API: one Server holds the route table of every "/api/"
// endpoint and of the push streams "/ws" and "/ws/raw", and serves what the
// engine gives it: the store (read through the reader, written through the
// writer's owner), the radio table, the command sender, the push hubs, the
// firmware-update state, the alert engine and the link's loss counts.
//
// Thread safety: Serve runs on any number of request threads at once. The
// collaborators are thread-safe themselves; the server's own state is the
// cached access-point listing (with its lock).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/command_sender.h"
#include "api/exchange.h"
#include "api/firmware_updates.h"
#include "api/hub.h"
#include "api/router.h"
#include "common/bytes.h"
#include "common/message_losses.h"
#include "radios/tracker.h"
#include "store/reader.h"
#include "store/write_channel.h"
#include "wids/engine.h"

namespace marram::api {

// What the server serves. Everything must outlive the server.
struct Services {
  store::Reader& Reads;
  store::WriteChannel& Writes;
  radios::Tracker& Radios;
  // Null when commands cannot be sent: the command endpoints answer 503.
  CommandSender* Sender = nullptr;
  // The hub of "/ws" (every event but raw frames) and of "/ws/raw".
  Hub& Events;
  Hub& RawFrames;
  FirmwareUpdates& Firmware;
  wids::Engine& Wids;
  const MessageLosses& Losses;
};

class Server final : public Handler {
 public:
  // Gives the stored radio roles to the radio table and registers the
  // routes.
  explicit Server(const Services& services);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves one request of the route table; other paths are answered 404.
  void Serve(Exchange& exchange) override;

 private:
  using HandlerMethod = void (Server::*)(Exchange&, const PathParams&);

  void route(std::string method, std::string_view pattern, HandlerMethod handler);
  void registerRoutes();

  // Query endpoints.
  void handleStatus(Exchange& ex, const PathParams& params);
  void handleAPs(Exchange& ex, const PathParams& params);
  void handleClients(Exchange& ex, const PathParams& params);
  void handleIncidents(Exchange& ex, const PathParams& params);
  void handleRadios(Exchange& ex, const PathParams& params);
  void handleAirtime(Exchange& ex, const PathParams& params);
  void handleAirtimeMinutes(Exchange& ex, const PathParams& params);
  void handleAPSignal(Exchange& ex, const PathParams& params);
  void handleFrames(Exchange& ex, const PathParams& params);
  void handleExport(Exchange& ex, const PathParams& params);

  // Operator lists and maintenance.
  void handleListFriendly(Exchange& ex, const PathParams& params);
  void handleAddFriendly(Exchange& ex, const PathParams& params);
  void handleRemoveFriendly(Exchange& ex, const PathParams& params);
  void handleListManualRogue(Exchange& ex, const PathParams& params);
  void handleAddManualRogue(Exchange& ex, const PathParams& params);
  void handleRemoveManualRogue(Exchange& ex, const PathParams& params);
  void handleMergeAPGroup(Exchange& ex, const PathParams& params);
  void handleRemoveFromAPGroup(Exchange& ex, const PathParams& params);
  void handleDeleteIncident(Exchange& ex, const PathParams& params);
  void handleClearIncidents(Exchange& ex, const PathParams& params);
  void handlePurge(Exchange& ex, const PathParams& params);
  void handleFactoryReset(Exchange& ex, const PathParams& params);

  // Alerts.
  void handleWidsStatus(Exchange& ex, const PathParams& params);
  void handleWidsAck(Exchange& ex, const PathParams& params);
  void handleWidsResolve(Exchange& ex, const PathParams& params);

  // Radio control.
  void handleSetRadioRole(Exchange& ex, const PathParams& params);
  void handleSetChannel(Exchange& ex, const PathParams& params);
  void handleSurvey(Exchange& ex, const PathParams& params);
  void handleHopSet(Exchange& ex, const PathParams& params);
  void handleStart(Exchange& ex, const PathParams& params);
  void handleStop(Exchange& ex, const PathParams& params);
  void handleStartOrStop(Exchange& ex, const std::function<Bytes()>& build);
  // The radio ids 0 to 3 whose roles let them take part in `purpose`
  // ("capture" or "survey"), in order.
  std::vector<int> eligibleRadios(std::string_view purpose) const;
  // Builds and sends one command to each eligible radio.
  void sendToEligible(std::string_view purpose, const std::function<Bytes()>& build);
  // Sends the command to `radioID` alone, or to each radio eligible for
  // `purpose` when no radio is given. Fails for an id outside 0 to 3.
  marram::Status sendToRadioOrEligible(std::optional<std::int64_t> radioID, std::string_view purpose,
                                       const std::function<Bytes()>& build);

  // Stores a radio's channel plan for the next reconnection, on a best
  // effort basis.
  void rememberChannel(std::int64_t radioID, const store::RadioChannel& setting);

  // Firmware update.
  void handleOta(Exchange& ex, const PathParams& params);

  // Push streams.
  void handleWS(Exchange& ex, const PathParams& params);
  void handleWSRaw(Exchange& ex, const PathParams& params);

  // Runs `op(writer)` on the writer's owner and returns its result.
  template <typename Op>
  auto write(Op&& op) {
    return store::RunWrite(writes_, std::forward<Op>(op));
  }

  // The access-point listing as JSON, rebuilt when the access points or
  // the operator's lists changed since it was built.
  Result<std::shared_ptr<const std::string>> apListing();

  store::Reader& reads_;
  store::WriteChannel& writes_;
  radios::Tracker& radios_;
  CommandSender* const sender_;
  Hub& hub_;
  Hub& rawHub_;
  FirmwareUpdates& firmware_;
  wids::Engine& wids_;
  const MessageLosses& losses_;
  Router mux_;

  std::mutex apsBuildMu_;
  std::mutex apsMu_;
  std::optional<std::uint64_t> apsVersion_;
  std::shared_ptr<const std::string> apsJSON_;
};

}  // namespace marram::api
