#include "desktop/autostart.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace marram::desktop {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEntryName = "marram.desktop";

// An empty HOME counts as unset, and the user database is asked instead. The result is empty when
// neither source gives a directory, which the caller has to test.
fs::path homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return home;
  }
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    // pw_dir points into buf, so the returned path must copy the text before buf is destroyed.
    return found->pw_dir;
  }
  return {};
}

fs::path configDirectory() {
  // An empty value also falls through to the home directory, since an empty path is not absolute.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && fs::path(config).is_absolute()) {
    return config;
  }
  const fs::path home = homeDirectory();
  // Without the test an empty home would give the relative path ".config", which depends on the
  // working directory.
  return home.empty() ? fs::path() : home / ".config";
}

// The Exec key's argument: plain when only harmless characters occur, else
// double-quoted with the characters that quoting reserves escaped.
std::string execArgument(const std::string& path) {
  const bool plain = path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-,@") ==
                     std::string::npos;
  if (plain) {
    return path;
  }
  std::string out = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  out += '"';
  return out;
}

// The escapes that every desktop-entry string value goes through, and the
// doubling of "%" that the Exec key's field codes require.
std::string execValue(const std::string& argument) {
  // Must run after execArgument, because the backslashes added there need doubling too: /a$b is
  // first quoted as "/a\$b" and then written as "/a\\$b", while /50% ends as "/50%%".
  std::string out;
  for (const char c : argument) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out;
}

Error entryError(std::string_view action, const fs::path& entry, const std::error_code& ec) {
  return Errorf("{} {}: {}", action, entry.string(), ec.message());
}

}  // namespace

Result<std::string> desktopEntry(const std::string& executable) {
  for (const char c : executable) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
    // refused as control characters. A newline let through would begin another line of the entry.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return Fail("executable path holds a control character");
    }
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Marram\n"
         "Comment=Promiscuous WiFi/802.11 capture and diagnostics.\n"
         "Exec=" +
         execValue(execArgument(executable)) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::unique_ptr<Autostart> UserAutostart() {
  return std::make_unique<XdgAutostart>();
}

XdgAutostart::XdgAutostart() {
  const fs::path config = configDirectory();
  if (!config.empty()) {
    entry_ = config / "autostart" / kEntryName;
  }
}

Result<bool> XdgAutostart::Enabled() {
  if (entry_.empty()) {
    return Fail("no user configuration directory");
  }
  std::error_code ec;
  const fs::file_status status = fs::status(entry_, ec);
  // Tested before ec, which may be set for a missing file as well; the other order could report
  // "off" as an error.
  if (status.type() == fs::file_type::not_found) {
    return false;
  }
  if (ec) {
    return Fail(entryError("read", entry_, ec));
  }
  if (status.type() != fs::file_type::regular) {
    return Fail(Errorf("read {}: not a regular file", entry_.string()));
  }
  return true;
}

Status XdgAutostart::Enable(const std::string& executable) {
  if (entry_.empty()) {
    return Fail("no user configuration directory");
  }
  auto text = desktopEntry(executable);
  if (!text) {
    return Fail(text.error());
  }
  std::error_code ec;
  fs::create_directories(entry_.parent_path(), ec);
  if (ec) {
    return Fail(entryError("create", entry_.parent_path(), ec));
  }
  // Written beside the entry and renamed over it, so that a session starting
  // meanwhile never reads half an entry.
  fs::path staged = entry_;
  staged += ".new";
  {
    std::ofstream out(staged, std::ios::binary | std::ios::trunc);
    out << *text;
    // Closing flushes the buffered text, so a full disk shows in the stream's state before the
    // test below.
    out.close();
    if (!out) {
      fs::remove(staged, ec);
      return Fail(Errorf("write {}: cannot write the file", staged.string()));
    }
  }
  fs::rename(staged, entry_, ec);
  if (ec) {
    // A second code keeps the rename's error for the message; the removal would overwrite ec.
    std::error_code ignored;
    fs::remove(staged, ignored);
    return Fail(entryError("write", entry_, ec));
  }
  return {};
}

Status XdgAutostart::Disable() {
  if (entry_.empty()) {
    return Fail("no user configuration directory");
  }
  std::error_code ec;
  fs::remove(entry_, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return Fail(entryError("remove", entry_, ec));
  }
  return {};
}

}  // namespace marram::desktop
