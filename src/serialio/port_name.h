#pragma once

// PortName: the name of the port a device message came from, as every
// message carries it. Copies share one text, so tagging a message allocates
// nothing however long the name is (a /dev/serial/by-id/... path is tens of
// bytes, and tens of thousands of messages arrive a second). Thread-safe to
// copy and read from several threads.

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace marram::serialio {

class PortName {
 public:
  PortName() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a name is taken wherever text is.
  PortName(std::string name) : text_(std::make_shared<const std::string>(std::move(name))) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  PortName(const char* name) : PortName(std::string(name)) {}

  std::string_view View() const { return text_ ? std::string_view(*text_) : std::string_view(); }
  // NOLINTNEXTLINE(google-explicit-constructor): reads as the text it holds.
  operator std::string_view() const { return View(); }

  friend bool operator==(const PortName& name, std::string_view text) { return name.View() == text; }
  friend std::ostream& operator<<(std::ostream& out, const PortName& name) { return out << name.View(); }

 private:
  std::shared_ptr<const std::string> text_;
};

}  // namespace marram::serialio
