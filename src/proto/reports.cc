/*
 * Lays out device records as complete frames. Each record's overload chains FrameWriter calls in
 * wire order, so the order of the calls is the layout and has to match the offsets its parser
 * reads. LE writes as many bytes as its argument's type has, so widening a record field would
 * shift everything after it. Finish then fills in the length and appends the CRC-16.
 */
#include "proto/reports.h"

#include <variant>

#include "proto/crc.h"
#include "proto/wire.h"

namespace marram::proto {

using wire::FrameWriter;

Bytes ReportMsg(const CapturedFrame& frame) {
  // A 96-byte MPDU gives a captured length of 100 and a payload of 117 bytes. The cast to 16 bits
  // below keeps the length field at two bytes.
  const std::size_t captured = frame.MPDU.size() + kFcsSize;
  return FrameWriter(MSG_CAPTURED_FRAME, kCapturedFrameHeaderSize + captured)
      .U8(frame.RadioID)
      .Channel(frame.Ch)
      .U8(static_cast<std::uint8_t>(frame.RSSI))
      .U8(frame.RateMCS)
      .U8(frame.Flags)
      .LE(frame.Timestamp)
      .LE(static_cast<std::uint16_t>(captured))
      .Append(frame.MPDU)
      .LE(Crc32(frame.MPDU))
      .Finish();
}

Bytes ReportMsg(const EdResult& result) {
  return FrameWriter(MSG_ED_RESULT, kEdResultSize)
      .U8(result.RadioID)
      .Channel(result.Ch)
      .LE(result.Timestamp)
      .U8(static_cast<std::uint8_t>(result.EdDBm))
      .LE(result.SweepID)
      .U8(result.Calibrated ? 1 : 0)
      .Finish();
}

Bytes ReportMsg(const StatusReport& status) {
  // The bounds check keeps two bytes on the wire for a shorter Country, so HopCount stays at
  // offset 7: "D" goes out as 0x44, 0x00.
  const auto countryByte = [&status](std::size_t i) {
    return i < status.Country.size() ? static_cast<std::uint8_t>(status.Country[i]) : std::uint8_t{0};
  };
  return FrameWriter(MSG_STATUS, kStatusSize)
      .U8(status.RadioID)
      .U8(status.Mode)
      .Channel(status.Ch)
      .U8(countryByte(0))
      .U8(countryByte(1))
      .U8(status.HopCount)
      .LE(status.HopDwellMs)
      .LE(status.UptimeS)
      .LE(status.Captured)
      .LE(status.DroppedCRC)
      .LE(status.DroppedBuf)
      .U8(status.FWMajor)
      .U8(status.FWMinor)
      .Finish();
}

Bytes ReportMsg(const Incident& incident) {
  return FrameWriter(MSG_INCIDENT, kIncidentSize)
      .U8(incident.RadioID)
      .U8(incident.Reason)
      .Append(incident.BSSID)
      .LE(incident.Count)
      .LE(incident.WindowS)
      .LE(incident.Extra)
      .Finish();
}

Bytes ReportMsg(const OtaStatus& status) {
  return FrameWriter(MSG_OTA_STATUS, kOtaStatusSize)
      .U8(status.Target)
      .U8(status.State)
      .LE(status.Received)
      .LE(status.Total)
      .U8(status.Err)
      .Finish();
}

Bytes ReportMsg(const RadioCaps& caps) {
  return FrameWriter(MSG_RADIO_CAPS, kRadioCapsSize)
      .U8(caps.RadioID)
      .U8(caps.BandMask)
      .U8(caps.Features)
      .U8(caps.HwID)
      .U8(static_cast<std::uint8_t>(caps.MaxTxDBm))
      .U8(caps.FWMajor)
      .U8(caps.FWMinor)
      .Finish();
}

// The call in the lambda resolves to the overload for the held type. A type added to Message needs
// its own overload: without one it would convert back to Message and recurse without end.
Bytes ReportMsg(const Message& message) {
  return std::visit([](const auto& report) { return ReportMsg(report); }, message);
}

}  // namespace marram::proto
