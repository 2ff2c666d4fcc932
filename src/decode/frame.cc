#include "decode/frame.h"

#include <array>
#include <cstring>

#include "decode/little_endian.h"

namespace marram::decode {
namespace {

constexpr std::size_t kSubtypes = 16;
using SubtypeLabels = std::array<std::string_view, kSubtypes>;

// Labels of the subtypes that have one; an empty entry has none.
constexpr std::array<SubtypeLabels, 3> kKnownSubtypeLabels = {{
    {"assoc_req", "assoc_resp", "reassoc_req", "reassoc_resp", "probe_req", "probe_resp", "", "", "beacon", "atim",
     "disassoc", "auth", "deauth", "action", "", ""},
    {"", "", "", "", "", "", "", "", "block_ack_req", "block_ack", "ps_poll", "rts", "cts", "ack", "cf_end",
     "cf_end_ack"},
    {"data", "data", "data", "data", "null", "data", "data", "data", "qos_data", "qos_data", "qos_data", "qos_data",
     "qos_null", "qos_data", "qos_data", "qos_data"},
}};

// "unknown_0x" and the subtype in lower-case hexadecimal without padding, for
// every value the field can hold, built at compile time so that labelling a
// frame never formats or allocates.
class UnknownSubtypeLabels {
 public:
  constexpr UnknownSubtypeLabels() {
    constexpr std::string_view kDigits = "0123456789abcdef";
    for (std::size_t value = 0; value < text_.size(); ++value) {
      auto& text = text_[value];
      std::size_t size = kPrefix.copy(text.data(), kPrefix.size());
      if (value >= 16) {
        text[size++] = kDigits[value >> 4];
      }
      text[size++] = kDigits[value & 0x0f];
      size_[value] = size;
    }
  }

  std::string_view operator[](std::uint8_t subtype) const { return {text_[subtype].data(), size_[subtype]}; }

 private:
  static constexpr std::string_view kPrefix = "unknown_0x";
  std::array<std::array<char, kPrefix.size() + 2>, 256> text_{};
  std::array<std::size_t, 256> size_{};
};

constexpr UnknownSubtypeLabels kUnknownSubtypeLabels;

constexpr std::size_t kMacSize = 6;
constexpr std::size_t kFieldSize16 = 2;

// Reads header fields front to back, each only after checking that it fits;
// the first field that does not fit stops the reader and is remembered for
// the error message.
class FieldReader {
 public:
  FieldReader(ByteView mpdu, std::size_t offset) : mpdu_(mpdu), offset_(offset) {}

  bool Mac(MACAddr& out) {
    if (!fits(kMacSize)) {
      return false;
    }
    std::memcpy(out.Octets.data(), mpdu_.data() + offset_, kMacSize);
    offset_ += kMacSize;
    return true;
  }

  bool U16(std::uint16_t& out) {
    if (!fits(kFieldSize16)) {
      return false;
    }
    out = readLE16(mpdu_, offset_);
    offset_ += kFieldSize16;
    return true;
  }

  std::size_t Offset() const { return offset_; }

  // The error for the read that did not fit.
  Error Shortfall() const {
    return Errorf("decode: mpdu too short at offset {}, need {} more bytes (have {} total)", offset_, needed_,
                  mpdu_.size());
  }

 private:
  bool fits(std::size_t count) {
    if (offset_ + count <= mpdu_.size()) {
      return true;
    }
    needed_ = count;
    return false;
  }

  ByteView mpdu_;
  std::size_t offset_;
  std::size_t needed_ = 0;
};

// Addresses 1-3 and Sequence Control, the start of management and data headers.
bool readThreeAddressFields(FieldReader& reader, MACHeader& header) {
  if (!(reader.Mac(header.Addr1) && reader.Mac(header.Addr2) && reader.Mac(header.Addr3) &&
        reader.U16(header.SeqCtrl))) {
    return false;
  }
  header.HasAddr3 = true;
  header.HasSeqCtrl = true;
  return true;
}

// Block Ack Request, Block Ack, PS-Poll and RTS carry a transmitter address;
// every other control frame (CTS, ACK, CF-End, ...) carries only Address 1.
bool carriesTransmitterAddress(std::uint8_t controlSubtype) {
  return controlSubtype >= 8 && controlSubtype <= 11;
}

bool readControlFields(FieldReader& reader, MACHeader& header) {
  return reader.Mac(header.Addr1) && (!carriesTransmitterAddress(header.FC.Subtype) || reader.Mac(header.Addr2));
}

bool readDataFields(FieldReader& reader, MACHeader& header) {
  if (!readThreeAddressFields(reader, header)) {
    return false;
  }
  if (header.FC.ToDS && header.FC.FromDS) {
    if (!reader.Mac(header.Addr4)) {
      return false;
    }
    header.HasAddr4 = true;
  }
  if (header.FC.hasQoS()) {
    if (!reader.U16(header.QoSCtrl)) {
      return false;
    }
    header.HasQoS = true;
  }
  return true;
}

}  // namespace

std::string_view FrameControl::TypeName() const {
  switch (Type) {
    case kTypeManagement:
      return "management";
    case kTypeControl:
      return "control";
    case kTypeData:
      return "data";
    default:
      return "extension";
  }
}

std::string_view FrameControl::SubtypeName() const {
  if (Type < kKnownSubtypeLabels.size() && Subtype < kSubtypes) {
    const std::string_view label = kKnownSubtypeLabels[Type][Subtype];
    if (!label.empty()) {
      return label;
    }
  }
  return kUnknownSubtypeLabels[Subtype];
}

FrameControl ParseFrameControl(std::uint8_t first, std::uint8_t second) {
  return FrameControl{
      .Version = static_cast<std::uint8_t>(first & 0x03),
      .Type = static_cast<std::uint8_t>((first >> 2) & 0x03),
      .Subtype = static_cast<std::uint8_t>(first >> 4),
      .ToDS = (second & 0x01) != 0,
      .FromDS = (second & 0x02) != 0,
      .MoreFrag = (second & 0x04) != 0,
      .Retry = (second & 0x08) != 0,
      .PwrMgmt = (second & 0x10) != 0,
      .MoreData = (second & 0x20) != 0,
      .Protected = (second & 0x40) != 0,
      .Order = (second & 0x80) != 0,
  };
}

std::optional<MACAddr> MACHeader::BSSID() const {
  switch (FC.Type) {
    case kTypeManagement:
      return Addr3;
    case kTypeData:
      if (!FC.ToDS && !FC.FromDS) {
        return Addr3;
      }
      if (!FC.ToDS) {
        return Addr2;
      }
      if (!FC.FromDS) {
        return Addr1;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

Result<MACHeader> ParseMACHeader(ByteView mpdu) {
  const std::size_t size = mpdu.size();
  if (size < 2) {
    return Fail(Errorf("decode: mpdu too short for frame control ({} bytes)", size));
  }
  MACHeader header;
  header.FC = ParseFrameControl(mpdu[0], mpdu[1]);
  if (size < 4) {
    return Fail(Errorf("decode: mpdu too short for duration/id ({} bytes)", size));
  }
  header.DurationID = readLE16(mpdu, 2);

  FieldReader reader(mpdu, 4);
  bool complete = true;
  switch (header.FC.Type) {
    case kTypeManagement:
      complete = readThreeAddressFields(reader, header);
      break;
    case kTypeControl:
      complete = readControlFields(reader, header);
      break;
    case kTypeData:
      complete = readDataFields(reader, header);
      break;
    default:  // extension frames: nothing is read past Duration/ID
      break;
  }
  if (!complete) {
    return Fail(reader.Shortfall());
  }
  header.BodyOffset = reader.Offset();
  return header;
}

}  // namespace marram::decode
