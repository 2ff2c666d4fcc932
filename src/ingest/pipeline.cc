/*
 * Takes device messages in order, updates the radio table and the database, and publishes the
 * results. Captured frames are first copied into reusable slots, inserted as a group, trimmed
 * against the table limit and only then decoded. Commits are paced by counting frames after each
 * message, with the caller covering the time limit through CommitDue and Commit. Incidents from
 * radios and from the host's detectors meet in recordIncident.
 */
#include "ingest/pipeline.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "ingest/incident_json.h"

namespace marram::ingest {
namespace {

// Device incident reason codes with a shape of their own.
constexpr std::uint8_t kDeviceRetryRateAnomaly = 3;
// A beacon flood concerns no single BSSID.
constexpr std::uint8_t kDeviceBeaconFlood = 6;

// The frame table may exceed its limit by this fraction before a trim.
constexpr std::int64_t kTrimSlackDivisor = 20;

}  // namespace

Pipeline::Pipeline(const State& state, const Sinks& sinks, Clock clock, BatchPolicy batch)
    : db_(state.Store),
      radios_(state.Radios),
      detect_(state.Detect),
      dedupe_(state.Dedupe),
      clock_(std::move(clock)),
      sinks_(sinks),
      batch_(batch) {}

Status Pipeline::SetMaxFrames(std::int64_t maxFrames) {
  maxFrames_ = maxFrames;
  if (maxFrames <= 0) {
    return {};
  }
  Result<std::int64_t> count = db_.CountFrames();
  if (!count) {
    return Fail(std::move(count).error());
  }
  // Seeds the running count; from here maybeTrim keeps it by addition, so inserts need no counting
  // query.
  frameCount_ = *count;
  return {};
}

Status Pipeline::Dispatch(std::string_view port, const proto::Message& message) {
  // The message's type picks the handle overload, so a new message type needs an overload of its
  // own to compile.
  Status handled = std::visit([&](const auto& report) { return handle(port, report); }, message);
  // Only captured frames count toward a full batch. Other writes can open a batch, which then
  // waits for its age or for enough frames.
  if (std::holds_alternative<proto::CapturedFrame>(message)) {
    ++batchFrames_;
  }
  // Pacing runs even after a failed handler, as earlier writes may still be waiting. If both fail,
  // the handler's error is the one returned.
  Status paced = pace();
  return handled ? paced : handled;
}

void Pipeline::DispatchAll(std::span<const serialio::Tagged> messages, const Outcome& outcome) {
  std::size_t next = 0;
  while (next < messages.size()) {
    std::size_t count = 0;
    // Gathers a run of captured frames, ending at the first other message or when the slots are
    // full. For a status, three frames and a status, the outcomes are 0 alone, then 1 to 3 from
    // one group, then 4 alone.
    while (count < frames_.size() && next + count < messages.size()) {
      const auto* captured = std::get_if<proto::CapturedFrame>(&messages[next + count].Msg);
      if (captured == nullptr) {
        break;
      }
      receiveFrame(messages[next + count].Port, *captured, count);
      ++count;
    }
    // Nothing is waiting in the slots here, so Dispatch may use them, and taking one message
    // guarantees progress.
    if (count == 0) {
      outcome(next, Dispatch(messages[next].Port, messages[next].Msg));
      ++next;
      continue;
    }
    takeFrames(count, [&](std::size_t slot, const Status& status) {
      ++batchFrames_;
      Status paced = pace();
      outcome(next + slot, status ? paced : status);
    });
    next += count;
  }
}

Status Pipeline::pace() {
  if (!db_.BatchOpen()) {
    return {};
  }
  // Set by the first message that leaves a batch open and kept until Commit, so later messages do
  // not push the deadline back. The steady clock keeps it unaffected by changes to host time.
  if (!batchBegan_) {
    batchBegan_ = std::chrono::steady_clock::now();
  }
  return batchFrames_ >= batch_.Frames ? Commit() : Status{};
}

std::optional<std::chrono::steady_clock::time_point> Pipeline::CommitDue() const {
  if (!batchBegan_) {
    return std::nullopt;
  }
  return *batchBegan_ + batch_.Age;
}

Status Pipeline::Commit() {
  // Cleared whether or not the commit succeeds, so CommitDue does not keep returning a deadline
  // that has passed.
  batchBegan_.reset();
  batchFrames_ = 0;
  return db_.Commit();
}

Status Pipeline::handle(std::string_view port, const proto::StatusReport& status) {
  // The live table is updated first because publishRadio reads the record back from it. A failed
  // database write is returned but does not hold back the event.
  radios_.SetStatus(port, status);
  Status upserted = db_.UpsertRadioStatus({
      .RadioID = status.RadioID,
      .Port = std::string(port),
      .Mode = status.Mode,
      .Band = status.Ch.Band,
      .Channel = status.Ch.Channel,
      .Country = status.Country,
      .UptimeS = status.UptimeS,
      .Captured = status.Captured,
      .DroppedCRC = status.DroppedCRC,
      .DroppedBuf = status.DroppedBuf,
      .FWMajor = status.FWMajor,
      .FWMinor = status.FWMinor,
      .LastSeen = clock_(),
  });
  publishRadio(status.RadioID);
  return upserted;
}

Status Pipeline::handle(std::string_view /*port*/, const proto::Incident& report) {
  const std::optional<std::string_view> reason = proto::ReasonName(report.Reason);
  if (!reason.has_value()) {
    return {};
  }
  const double ts = clock_();
  const std::string bssid = report.Reason == kDeviceBeaconFlood ? std::string() : report.BSSIDString();
  std::optional<RetryRates> rates;
  if (report.Reason == kDeviceRetryRateAnomaly) {
    // The radio sends rates in thousandths: 250 becomes 0.25. The divisor is a double so that the
    // fraction survives.
    rates = RetryRates{.Rate = report.RetryRateX1000() / 1000.0, .Baseline = report.BaselineX1000() / 1000.0};
  }
  recordIncident({
      .TS = ts,
      .Reason = std::string(*reason),
      .BSSID = bssid,
      .Count = report.Count,
      .WindowS = report.WindowS,
      .Raw = deviceIncidentJSON(ts, *reason, bssid, report.Count, report.WindowS, report.RadioID, rates),
  });
  return {};
}

Status Pipeline::handle(std::string_view port, const proto::RadioCaps& caps) {
  radios_.SetCaps(port, caps);
  publishRadio(caps.RadioID);
  return {};
}

Status Pipeline::handle(std::string_view /*port*/, const proto::OtaStatus& status) {
  if (sinks_.Ota != nullptr) {
    sinks_.Ota->Update(status.Target, status.Received, status.State);
  }
  publish("ota", Record<proto::OtaStatus>(status));
  return {};
}

Status Pipeline::handle(std::string_view port, const proto::CapturedFrame& captured) {
  receiveFrame(port, captured, 0);
  // A lone frame takes the same path as a group of one, in slot 0. takeFrames calls back before it
  // returns, so result is set by then.
  Status result;
  takeFrames(1, [&](std::size_t /*slot*/, const Status& status) { result = status; });
  return result;
}

void Pipeline::receiveFrame(std::string_view port, const proto::CapturedFrame& captured, std::size_t slot) {
  radios_.SawFrame(port, captured.RadioID);
  store::Frame& frame = frames_.at(slot);
  // Host time is read for each frame as it is copied, so frames of one group can differ in TS.
  frame.TS = clock_();
  frame.DeviceTS = captured.Timestamp;
  frame.RadioID = captured.RadioID;
  frame.Band = captured.Ch.Band;
  frame.Channel = captured.Ch.Channel;
  frame.Width = captured.Ch.Width;
  frame.RSSI = std::int64_t{captured.RSSI};
  frame.RateMCS = captured.RateMCS;
  frame.Flags = captured.Flags;
  frame.Truncated = captured.Truncated();
  frame.MPDU.assign(captured.MPDU.begin(), captured.MPDU.end());
}

void Pipeline::takeFrames(std::size_t count, const std::function<void(std::size_t, const Status&)>& done) {
  const std::span<const store::Frame> group(frames_.data(), count);
  const Status inserted = db_.InsertFrames(group);
  // A group stored whole shares one status, that of the trim. A single refused frame ends here
  // too, since inserting it again alone would repeat the same call.
  if (inserted || count == 1) {
    const Status stored = inserted ? decodeStored(group) : inserted;
    for (std::size_t slot = 0; slot < count; ++slot) {
      done(slot, stored);
    }
    return;
  }
  // The group was refused as a whole: each frame on its own, so that only
  // those refused go no further.
  for (std::size_t slot = 0; slot < count; ++slot) {
    const std::span<const store::Frame> frame = group.subspan(slot, 1);
    const Status stored = db_.InsertFrames(frame);
    done(slot, stored ? decodeStored(frame) : stored);
  }
}

Status Pipeline::decodeStored(std::span<const store::Frame> frames) {
  if (Status trimmed = maybeTrim(frames.size()); !trimmed) {
    return trimmed;
  }
  for (const store::Frame& frame : frames) {
    decodeAndDispatch(frame);
  }
  return {};
}

Status Pipeline::handle(std::string_view /*port*/, const proto::EdResult& /*result*/) {
  return {};
}

Status Pipeline::maybeTrim(std::size_t stored) {
  if (maxFrames_ <= 0) {
    return {};
  }
  frameCount_ += static_cast<std::int64_t>(stored);
  // The slack spares a delete on every insert. A limit of 1000 gives 50, so the trim comes at 1051
  // frames; a limit of 10 would give 0, is raised to 1, and trims at 12.
  const std::int64_t slack = std::max<std::int64_t>(maxFrames_ / kTrimSlackDivisor, 1);
  // Compared as a difference, which cannot overflow for any limit.
  if (frameCount_ - maxFrames_ <= slack) {
    return {};
  }
  // On failure the count stays above the limit, so the next frame retries.
  if (Status trimmed = db_.TrimFrames(maxFrames_); !trimmed) {
    return trimmed;
  }
  frameCount_ = maxFrames_;
  return {};
}

APEvent Pipeline::newAPEvent(store::AP stored) {
  return store::DecorateAP(db_.Lists(), std::move(stored));
}

void Pipeline::recordIncident(store::Incident incident) {
  // The event carries the stored id, so that a page can dismiss the finding it was pushed.
  if (const auto id = db_.InsertIncident(incident)) {
    incident.ID = *id;
  }
  // Reached even when the insert failed; the incident then keeps the ID it came with, and the
  // alert engine still gets it.
  publish("incident", Record<store::Incident>(incident));
  if (sinks_.Wids != nullptr) {
    sinks_.Wids->Observe(incident);
  }
}

void Pipeline::publish(std::string_view type, const EventData& data) {
  if (sinks_.Pub != nullptr) {
    sinks_.Pub->Publish(type, data);
  }
}

void Pipeline::publishRaw(const RawFrameEvent& event) {
  if (sinks_.RawPub != nullptr) {
    sinks_.RawPub->PublishRaw(event);
  }
}

void Pipeline::publishRadio(int radioID) {
  if (sinks_.Pub == nullptr) {
    return;
  }
  // Publishes the first record with this ID and stops; an ID not in the table publishes nothing.
  for (const radios::Radio& radio : radios_.List()) {
    if (radio.RadioID == radioID) {
      publish("radio", Record<radios::Radio>(radio));
      return;
    }
  }
}

}  // namespace marram::ingest
