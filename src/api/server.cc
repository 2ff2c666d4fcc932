/*
 * Sets up the API server and passes its requests on. The constructor binds the collaborators,
 * restores the stored radio roles and fills the route table, in that order, and the table does not
 * change afterwards. Serve then only forwards to the router, which calls back into this object
 * through the wrappers made by route. The two push streams share one function and differ in the
 * hub they give it.
 */
#include "api/server.h"

#include <utility>

#include "api/ws.h"

namespace marram::api {

// Only the references and pointers inside `services` are kept, so the struct itself may go once
// the constructor returns, but what it refers to may not.
Server::Server(const Services& services)
    : reads_(services.Reads),
      writes_(services.Writes),
      radios_(services.Radios),
      sender_(services.Sender),
      hub_(services.Events),
      rawHub_(services.RawFrames),
      firmware_(services.Firmware),
      wids_(services.Wids),
      losses_(services.Losses) {
  // Without the stored roles the radios show none until they are set again.
  if (const auto roles = reads_.RadioRoles()) {
    for (const auto& [radioID, role] : *roles) {
      radios_.SetRole(static_cast<int>(radioID), role);
    }
  }
  registerRoutes();
}

void Server::Serve(Exchange& exchange) {
  mux_.Serve(exchange);
}

// Wraps a member function as a router callback. The lambda holds `this`, so the routes belong to
// this one object; in a copied server they would still call the first.
void Server::route(std::string method, std::string_view pattern, HandlerMethod handler) {
  mux_.Handle(std::move(method), pattern,
              [this, handler](Exchange& ex, const PathParams& params) { (this->*handler)(ex, params); });
}

// No path here fits two patterns of the same method, so the order of the lines does not matter; a
// new pattern that overlaps another would change that. The names in braces are the keys for
// PathParams::Get, which returns an empty value for an unknown name instead of failing, so a
// renamed segment needs the same change in its handler.
void Server::registerRoutes() {
  route("GET", "/api/status", &Server::handleStatus);
  route("GET", "/api/aps", &Server::handleAPs);
  route("GET", "/api/clients", &Server::handleClients);
  route("GET", "/api/incidents", &Server::handleIncidents);
  route("DELETE", "/api/incidents/{id}", &Server::handleDeleteIncident);
  route("DELETE", "/api/incidents", &Server::handleClearIncidents);
  route("GET", "/api/radios", &Server::handleRadios);
  route("GET", "/api/airtime", &Server::handleAirtime);
  route("GET", "/api/airtime/minutes", &Server::handleAirtimeMinutes);
  route("GET", "/api/aps/{bssid}/signal", &Server::handleAPSignal);
  route("GET", "/api/frames", &Server::handleFrames);
  route("GET", "/api/export.pcap", &Server::handleExport);
  route("GET", "/api/allowlist", &Server::handleListFriendly);
  route("POST", "/api/allowlist", &Server::handleAddFriendly);
  route("DELETE", "/api/allowlist/{id}", &Server::handleRemoveFriendly);
  route("GET", "/api/rogue", &Server::handleListManualRogue);
  route("POST", "/api/rogue", &Server::handleAddManualRogue);
  route("DELETE", "/api/rogue/{id}", &Server::handleRemoveManualRogue);
  route("POST", "/api/apgroup", &Server::handleMergeAPGroup);
  route("DELETE", "/api/apgroup/{bssid}", &Server::handleRemoveFromAPGroup);
  route("POST", "/api/radio_role", &Server::handleSetRadioRole);
  route("POST", "/api/channel", &Server::handleSetChannel);
  route("POST", "/api/survey", &Server::handleSurvey);
  route("POST", "/api/hopset", &Server::handleHopSet);
  route("POST", "/api/start", &Server::handleStart);
  route("POST", "/api/stop", &Server::handleStop);
  route("POST", "/api/purge", &Server::handlePurge);
  route("POST", "/api/factory-reset", &Server::handleFactoryReset);
  route("POST", "/api/ota", &Server::handleOta);
  route("GET", "/api/wids/status", &Server::handleWidsStatus);
  route("POST", "/api/wids/alerts/{id}/ack", &Server::handleWidsAck);
  route("POST", "/api/wids/alerts/{id}/resolve", &Server::handleWidsResolve);
  route("GET", "/ws", &Server::handleWS);
  route("GET", "/ws/raw", &Server::handleWSRaw);
}

// Being registered under GET, this is also reached by HEAD requests to "/ws", and the same holds
// for "/ws/raw".
void Server::handleWS(Exchange& ex, const PathParams&) {
  serveWS(&hub_, ex);
}

void Server::handleWSRaw(Exchange& ex, const PathParams&) {
  serveWS(&rawHub_, ex);
}

}  // namespace marram::api
