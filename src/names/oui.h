#pragma once

// Vendor names for the OUI (first three bytes) of a MAC address, from a small
// built-in table. The table is constant; lookups are safe on any number of
// threads.

#include <string_view>

namespace marram::names {

// The vendor of the address written in `mac`, or the empty text when the
// text does not start with three hexadecimal byte pairs or the OUI is not in
// the table. Pairs may be separated by any single character (00:11:22,
// 00-11-22) and digits may be in either case. The locally-administered bit is
// not looked at: callers skip randomized addresses themselves. The returned
// text is static.
std::string_view VendorForMACString(std::string_view mac);

}  // namespace marram::names
