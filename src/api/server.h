#pragma once

// The local HTTP JSON API: one Server owns the route table of every "/api/"
// endpoint and of the push streams "/ws" and "/ws/raw", their two hubs, the
// firmware-update progress and busy flag, and reaches the store, the radio
// table, the command sender and the alert engine.
//
// Thread safety: Serve runs on any number of request threads at once. The
// collaborators are thread-safe themselves; the server's own state is the
// hubs and the progress (each with its lock) and the busy flag (atomic).
// SetWids is called once, before serving starts.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "api/command_sender.h"
#include "api/exchange.h"
#include "api/hub.h"
#include "api/ota.h"
#include "api/ota_progress.h"
#include "api/router.h"
#include "common/bytes.h"
#include "radios/tracker.h"
#include "store/db.h"
#include "wids/engine.h"

namespace marram::api {

class Server final : public Handler {
 public:
  // See NewServer.
  Server(store::DB& db, radios::Tracker& radios, CommandSender* sender, OtaPacing pacing);
  // Stops a firmware transfer still running and waits for it to end.
  ~Server() override;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves one request of the route table; other paths are answered 404.
  void Serve(Exchange& exchange) override;

  // The hub of "/ws" (every event but raw frames) and of "/ws/raw".
  api::Hub& Hub() { return hub_; }
  api::Hub& RawHub() { return rawHub_; }
  // Where the reports of firmware-update progress go.
  api::OtaProgress& OtaProgress() { return otaProg_; }
  // Whether a firmware update is running.
  bool OtaInProgress() const { return otaBusy_.load(); }

  // Creates the server's alert engine, publishing its alert changes on
  // Hub() as "wids_alert" events, and returns it; it lives as long as the
  // server. Call once, before serving starts. Until then the alert
  // endpoints answer 503.
  wids::Engine& SetWids();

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
  void handleFrames(Exchange& ex, const PathParams& params);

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

  // Firmware update.
  void handleOta(Exchange& ex, const PathParams& params);

  // Push streams.
  void handleWS(Exchange& ex, const PathParams& params);
  void handleWSRaw(Exchange& ex, const PathParams& params);

  store::DB& db_;
  radios::Tracker& radios_;
  CommandSender* const sender_;
  Router mux_;
  api::Hub hub_;
  api::Hub rawHub_;
  api::OtaProgress otaProg_;
  std::atomic<bool> otaBusy_ = false;
  std::unique_ptr<wids::Engine> wids_;
  const OtaPacing pacing_;
  // The firmware transfer; written only by the request that won otaBusy_.
  // Last, so that it ends before the state it uses goes.
  std::jthread ota_;
};

// A server on the store, the radio table and the command sender (null when
// commands cannot be sent: the command endpoints then answer 503), with the
// stored radio roles given to the radio table. All three must outlive it.
std::unique_ptr<Server> NewServer(store::DB& db, radios::Tracker& radios, CommandSender* sender, OtaPacing pacing = {});

}  // namespace marram::api
