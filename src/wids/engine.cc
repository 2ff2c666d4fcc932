/*
 * Keeps alerts in a map by id under one mutex. Incidents enter through Observe, which creates or
 * reopens an entry, while the operator's decisions pass through transition. No timer runs: quiet
 * alerts are resolved by a sweep inside these calls, judged by the times the callers pass in.
 * Changes made by Observe and transition are published from a copy.
 */
#include "wids/engine.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace marram::wids {

namespace {
constexpr std::string_view kAlertEvent = "wids_alert";
constexpr std::string_view kNoSuchAlert = "no such WIDS alert (it may already be resolved)";
constexpr std::string_view kEvilTwin = "evil_twin";

// What an evil twin's incident says of it: its SSID and confidence.
struct TwinJudgement {
  std::string SSID;
  std::string Confidence;
};

TwinJudgement twinJudgementOf(const store::Incident& incident) {
  // With exceptions off, malformed text yields a discarded value, which is no object, so the
  // judgement stays empty and the incident folds by BSSID.
  const nlohmann::json raw = nlohmann::json::parse(incident.Raw, nullptr, false);
  TwinJudgement judged;
  if (!raw.is_object()) {
    return judged;
  }
  if (const auto ssid = raw.find("ssid"); ssid != raw.end() && ssid->is_string()) {
    judged.SSID = ssid->get<std::string>();
  }
  if (const auto confidence = raw.find("confidence"); confidence != raw.end() && confidence->is_string()) {
    judged.Confidence = confidence->get<std::string>();
  }
  return judged;
}

}  // namespace

Engine::Engine(Publisher* pub) : pub_(pub) {}

void Engine::Observe(const store::Incident& incident) {
  Alert copy;
  {
    TwinJudgement twin;
    if (incident.Reason == kEvilTwin) {
      twin = twinJudgementOf(incident);
    }
    // A campus or mesh network's further access points read as low: their
    // twins fold into one alert of the SSID, one decision for the operator.
    const bool foldBySSID = twin.Confidence == "low" && !twin.SSID.empty();
    // A low twin of SSID "ab" gets "evil_twin|ssid:6162" whatever its BSSID. Built before twin's
    // strings are moved into the alert below.
    std::string id = foldBySSID ? twinsAlertID(twin.SSID) : alertID(incident.Reason, incident.BSSID);
    std::lock_guard lock(mu_);
    // Must come before the lookup: erasing afterwards could invalidate the iterator.
    forgetOldResolved(incident.TS);
    auto it = alerts_.find(id);
    if (it == alerts_.end()) {
      Alert fresh;
      fresh.ID = id;
      fresh.Reason = incident.Reason;
      fresh.FirstSeen = incident.TS;
      it = alerts_.emplace(std::move(id), std::move(fresh)).first;
    }
    Alert& a = it->second;
    a.BSSID = incident.BSSID;
    a.SSID = std::move(twin.SSID);
    a.Confidence = std::move(twin.Confidence);
    // An acknowledged alert reopens too, keeping its FirstSeen and count.
    a.State = State::Open;
    a.LastSeen = incident.TS;
    ++a.Count;
    copy = a;
  }
  publish(copy);
}

std::vector<Alert> Engine::List(double now) {
  std::vector<Alert> out;
  {
    std::lock_guard lock(mu_);
    sweep(now);
    out.reserve(alerts_.size());
    for (const auto& [id, a] : alerts_) {
      out.push_back(a);
    }
  }
  // Ties broken by id so that a listing is stable from one query to the next.
  std::sort(out.begin(), out.end(), [](const Alert& x, const Alert& y) {
    return x.LastSeen != y.LastSeen ? x.LastSeen > y.LastSeen : x.ID < y.ID;
  });
  return out;
}

Result<Alert> Engine::Ack(std::string_view id, double now) {
  return transition(id, State::Acked, now);
}

Result<Alert> Engine::Resolve(std::string_view id, double now) {
  return transition(id, State::Resolved, now);
}

Overview Engine::Snapshot(const std::vector<radios::Radio>& radios, double now) {
  Overview s;
  s.Radios.reserve(radios.size());
  for (const radios::Radio& r : radios) {
    s.Radios.push_back(HealthOf(r, now));
    if (s.Radios.back().InScope && s.Radios.back().Status == "ok") {
      s.Monitoring = true;
    }
  }
  // List takes the lock itself, so it must not be held here.
  s.Alerts = List(now);
  return s;
}

Result<Alert> Engine::transition(std::string_view id, State target, double now) {
  Alert copy;
  {
    std::lock_guard lock(mu_);
    // Sweeping first makes an alert that has just passed the quiet limit fail below, even if
    // nobody listed it since.
    sweep(now);
    const auto it = alerts_.find(std::string(id));
    if (it == alerts_.end() || it->second.State == State::Resolved) {
      return Fail(std::string(kNoSuchAlert));
    }
    it->second.State = target;
    copy = it->second;
  }
  publish(copy);
  return copy;
}

void Engine::sweep(double now) {
  for (auto& [id, a] : alerts_) {
    // Strictly longer: an alert last seen at 1000 is still open at 1300 and resolved at 1300.5.
    // Acknowledged alerts expire as well.
    if (a.State != State::Resolved && now - a.LastSeen > kAutoResolveS) {
      a.State = State::Resolved;
    }
  }
}

void Engine::forgetOldResolved(double now) {
  // Below 2000 alerts of any state this returns at once, sparing most incidents the scan.
  if (alerts_.size() < 2 * kMaxResolvedAlerts) {
    return;
  }
  sweep(now);
  std::vector<double> resolvedSeen;
  for (const auto& [id, a] : alerts_) {
    if (a.State == State::Resolved) {
      resolvedSeen.push_back(a.LastSeen);
    }
  }
  if (resolvedSeen.size() <= kMaxResolvedAlerts) {
    return;
  }
  // The size check above keeps this inside the vector. With 1500 resolved alerts the cut is index
  // 500, where nth_element puts the 1000th newest time. Resolved alerts older than that go; open
  // and acknowledged ones stay however old.
  const auto cut = resolvedSeen.end() - static_cast<std::ptrdiff_t>(kMaxResolvedAlerts);
  std::nth_element(resolvedSeen.begin(), cut, resolvedSeen.end());
  const double oldestKept = *cut;
  std::erase_if(alerts_, [&](const auto& entry) {
    return entry.second.State == State::Resolved && entry.second.LastSeen < oldestKept;
  });
}

void Engine::publish(const Alert& a) {
  if (pub_ == nullptr) {
    return;
  }
  pub_->Publish(kAlertEvent, Record<Alert>(a));
}

}  // namespace marram::wids
