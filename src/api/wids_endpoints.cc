// The intrusion-alert endpoints: the alert engine's status, acknowledging
// and resolving alerts.

#include <string_view>

#include "api/respond.h"
#include "api/server.h"
#include "common/clock.h"
#include "wids/alert.h"
#include "wids/health.h"

namespace marram::api {

namespace {

constexpr std::string_view kNoSuchAlert = "no such WIDS alert (it may already be resolved)";

// Answers the outcome of moving an alert to another state.
void answerTransition(Exchange& ex, const Result<wids::Alert>& alert) {
  if (!alert) {
    writeError(ex, HttpStatus::not_found, kNoSuchAlert);
    return;
  }
  writeJSON(ex, HttpStatus::ok, *alert);
}

}  // namespace

void Server::handleWidsStatus(Exchange& ex, const PathParams&) {
  writeJSON(ex, HttpStatus::ok, wids_.Snapshot(radios_.List(), NowUnix()));
}

void Server::handleWidsAck(Exchange& ex, const PathParams& params) {
  answerTransition(ex, wids_.Ack(params.Get("id"), NowUnix()));
}

void Server::handleWidsResolve(Exchange& ex, const PathParams& params) {
  answerTransition(ex, wids_.Resolve(params.Get("id"), NowUnix()));
}

}  // namespace marram::api
