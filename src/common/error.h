#pragma once

// Errors are values. An Error carries a lower-case message and, when it wraps
// another error, that cause, so a caller can still reach the original failure
// after context has been prepended ("open db: unable to open database file").

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace marram {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // An error whose full message is `message` and whose cause is `cause`. The
  // message usually contains the cause's text; see Wrap for the common form.
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  const std::string& Message() const { return message_; }

  // The wrapped error, or nullptr when this error has none.
  const Error* Cause() const { return cause_.get(); }

  // The innermost error of the chain (this error when it wraps nothing).
  const Error& Root() const;

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// "context: <cause message>", keeping the cause reachable.
Error Wrap(std::string_view context, Error cause);

template <typename... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

template <typename T>
using Result = std::expected<T, Error>;

// A result without a value: success or an error.
using Status = Result<void>;

inline std::unexpected<Error> Fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

}  // namespace marram

template <>
struct fmt::formatter<marram::Error> : fmt::formatter<std::string_view> {
  auto format(const marram::Error& error, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(error.Message(), ctx);
  }
};
