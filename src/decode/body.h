#pragma once

// Helpers the body parsers of this package share; not for callers outside it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/bytes.h"
#include "common/error.h"
#include "decode/frame.h"

namespace marram::decode {

// The body after the header; empty when the header claims more than the
// MPDU holds, so that no parser can be made to read outside `mpdu`.
inline ByteView bodyOf(const MACHeader& header, ByteView mpdu) {
  return header.BodyOffset <= mpdu.size() ? mpdu.subspan(header.BodyOffset) : ByteView{};
}

inline bool isManagementSubtype(const MACHeader& header, std::initializer_list<std::uint8_t> subtypes) {
  return header.FC.Type == kTypeManagement && std::ranges::find(subtypes, header.FC.Subtype) != subtypes.end();
}

// "decode: not a <expected> (type=T subtype=0xS)", or "not an" before a vowel.
inline Error notA(std::string_view expected, const FrameControl& fc) {
  const bool vowel = !expected.empty() && std::string_view("aeiou").contains(expected.front());
  return Errorf("decode: not {} {} (type={} subtype=0x{:x})", vowel ? "an" : "a", expected, unsigned{fc.Type},
                unsigned{fc.Subtype});
}

// "decode: <what> body too short (N bytes, need M)".
inline Error bodyTooShort(std::string_view what, std::size_t size, std::size_t need) {
  return Errorf("decode: {} body too short ({} bytes, need {})", what, size, need);
}

}  // namespace marram::decode
