/*
 * Builds chains of wrapped errors, each message prefixed with its context, and walks a chain back
 * to the failure that began it.
 */
#include "common/error.h"

namespace marram {

const Error& Error::Root() const {
  const Error* e = this;
  while (e->Cause() != nullptr) {
    e = e->Cause();
  }
  return *e;
}

Error Wrap(std::string_view context, Error cause) {
  std::string message;
  message.reserve(context.size() + 2 + cause.Message().size());
  // Copies the cause's text before the return statement moves the cause away.
  message.append(context).append(": ").append(cause.Message());
  return Error(std::move(message), std::move(cause));
}

}  // namespace marram
