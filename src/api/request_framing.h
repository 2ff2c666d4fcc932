#pragma once

// Checks of a request head that decide where its body ends (RFC 9112). A
// server and a proxy in front of it that disagree about that boundary let a
// client hide a second request in the body of the first ("request
// smuggling"), so every doubtful head is refused and its connection closed.

#include <optional>
#include <string_view>

#include "api/exchange.h"

namespace marram::api {

// Why the head cannot be served, or nothing when it can. Refused: a
// Transfer-Encoding other than exactly "chunked" (this server decodes no
// other transfer coding), Transfer-Encoding together with Content-Length,
// and more than one Host.
std::optional<std::string_view> FramingError(const RequestHeader& header);

}  // namespace marram::api
