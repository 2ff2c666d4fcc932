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

constexpr std::string_view kNoWids = "this server was started without a WIDS engine";
constexpr std::string_view kNoSuchAlert = "no such WIDS alert (it may already be resolved)";

// Whether there is an alert engine; the request is answered 503 when not.
bool haveEngine(Exchange& ex, const wids::Engine* engine) {
  if (engine == nullptr) {
    writeError(ex, HttpStatus::service_unavailable, kNoWids);
    return false;
  }
  return true;
}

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
  if (haveEngine(ex, wids_.get())) {
    writeJSON(ex, HttpStatus::ok, wids_->Snapshot(radios_.List(), NowUnix()));
  }
}

void Server::handleWidsAck(Exchange& ex, const PathParams& params) {
  if (haveEngine(ex, wids_.get())) {
    answerTransition(ex, wids_->Ack(params.Get("id"), NowUnix()));
  }
}

void Server::handleWidsResolve(Exchange& ex, const PathParams& params) {
  if (haveEngine(ex, wids_.get())) {
    answerTransition(ex, wids_->Resolve(params.Get("id"), NowUnix()));
  }
}

}  // namespace marram::api
