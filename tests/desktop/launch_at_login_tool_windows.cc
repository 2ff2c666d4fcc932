// Switches launch at login on or off, or tells whether it is on, through
// RegistryAutostart on the real Run key, for run_key_check.py to compare with
// what "reg query" sees:
//   launch_at_login_tool enable PATH | disable | enabled
// "enabled" prints "on" or "off". A failure is printed to the standard error
// and ends the program with status 1.

#include <cstdio>
#include <string_view>

#include "desktop/registry_autostart.h"

int main(int argc, char** argv) {
  marram::desktop::RegistryAutostart autostart;
  const std::string_view command = argc > 1 ? argv[1] : "";
  marram::Status done;
  if (command == "enable" && argc == 3) {
    done = autostart.Enable(argv[2]);
  } else if (command == "disable" && argc == 2) {
    done = autostart.Disable();
  } else if (command == "enabled" && argc == 2) {
    const auto on = autostart.Enabled();
    if (on) {
      std::puts(*on ? "on" : "off");
    } else {
      done = marram::Fail(on.error());
    }
  } else {
    std::fputs("usage: launch_at_login_tool enable PATH | disable | enabled\n", stderr);
    return 2;
  }
  if (!done) {
    std::fprintf(stderr, "%s\n", done.error().Message().c_str());
    return 1;
  }
  return 0;
}
