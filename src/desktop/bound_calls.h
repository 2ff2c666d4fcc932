#pragma once

// App's methods as the dashboard page reaches them: promise-returning
// functions at window.marram.App, whose calls travel as JSON messages to the
// window and are answered with a JSON result or an error text (a rejection
// in the page).

#include <string>
#include <string_view>

#include "common/error.h"
#include "desktop/app.h"

namespace marram::desktop {

// The name of the page's message channel to the window.
inline constexpr std::string_view kMessageChannel = "marram";

// The script, run in the page before its own scripts, that defines
// window.marram.App with GetDemoMode, SetDemoMode, GetLaunchAtLogin,
// SetLaunchAtLogin and RevealCaptureInWireshark. Each posts
// {"method": name, "args": [...]} to the channel and returns the promise of
// the answer.
std::string_view bindingScript();

// Runs one call message on `app` and returns its result as JSON text
// ("true", "null"); an error of the method, an unknown method or wrong
// arguments give the error. Runs on the window's thread.
Result<std::string> CallBound(App& app, std::string_view message);

}  // namespace marram::desktop
