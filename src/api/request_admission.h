#pragma once

// What a state-changing API request (a path under "/api/", any method but
// GET and HEAD) must satisfy before its handler runs:
// - A body is JSON ("Content-Type: application/json", parameters such as
//   charset allowed), except the firmware image of POST "/api/ota", which
//   is "application/octet-stream"; any other or a missing type is answered
//   415. A browser sends form and text bodies across sites without asking
//   first; a JSON or binary body only after a preflight this server never
//   grants.
// - The body is read whole before the handler runs, at most kMaxJsonBody
//   bytes (kMaxFirmwareImage for the image); a longer one is answered 413.
//   A handler that ignores its body thus never acts on a refused request,
//   and one that reads it gets the same bytes again.

#include "api/exchange.h"

namespace marram::api {

bool IsStateChange(const RequestHeader& header);

// True when `exchange`, a state-changing request, may go on to its
// handler; otherwise it has been answered.
bool AdmitStateChange(Exchange& exchange);

}  // namespace marram::api
