// Feeds arbitrary bytes to the 802.11 decoders as an MPDU, and the same bytes
// as text to the vendor and country lookups. Beyond the sanitizers' checks it
// traps when a result points outside the input.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bytes.h"
#include "decode/action.h"
#include "decode/channel_switch.h"
#include "decode/eapol.h"
#include "decode/frame.h"
#include "decode/ie.h"
#include "decode/join.h"
#include "decode/mgmt.h"
#include "names/oui.h"
#include "regdomain/regdomain.h"

namespace {

using namespace marram;

// Traps unless `view` lies within `outer`; a default (null) view stands for
// nothing found and is fine.
void requireInside(ByteView view, ByteView outer) {
  if (view.data() == nullptr && view.empty()) {
    return;
  }
  if (view.data() < outer.data() || view.data() + view.size() > outer.data() + outer.size()) {
    __builtin_trap();
  }
}

void decodeFrame(ByteView mpdu) {
  const auto header = decode::ParseMACHeader(mpdu);
  if (!header) {
    return;
  }
  if (header->BodyOffset > mpdu.size() || header->FC.SubtypeName().empty() || header->FC.TypeName().empty()) {
    __builtin_trap();
  }
  (void)header->BSSID();
  (void)decode::ParseBeaconOrProbeResp(*header, mpdu);
  (void)decode::ParseProbeRequest(*header, mpdu);
  (void)decode::ParseDeauthOrDisassoc(*header, mpdu);
  (void)decode::ParseAuthentication(*header, mpdu);
  if (const auto assoc = decode::ParseAssocRequest(*header, mpdu)) {
    requireInside(assoc->SSID, mpdu);
  }
  (void)decode::ParseChannelSwitchAction(*header, mpdu);
  if (const auto key = decode::ParseEapolKey(*header, mpdu); key && (key->Message < 0 || key->Message > 4)) {
    __builtin_trap();
  }

  const ByteView body = mpdu.subspan(header->BodyOffset);
  const decode::IEList elements = decode::ParseIEs(body);
  for (const decode::IE element : elements) {
    requireInside(element.Data, body);
  }
  (void)decode::FindChannelSwitch(elements);
}

void lookUpText(std::string_view text) {
  (void)names::VendorForMACString(text);
  const auto [domain, recognized] = regdomain::Lookup(text);
  if (text.size() >= 2) {
    (void)domain.LegalSecondary(static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  decodeFrame(ByteView(data, size));
  lookUpText(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
