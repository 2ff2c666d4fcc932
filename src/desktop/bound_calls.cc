/*
 * Carries calls from the dashboard page to App. The script turns each function call into a message
 * with a name and an argument array; CallBound parses it, looks the name up in kMethods, checks
 * the arguments against that row and runs its function, whose result comes back as JSON text. The
 * names in the script and in the table must therefore agree.
 */
#include "desktop/bound_calls.h"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/text_format.h"

namespace marram::desktop {

namespace {

using Json = nlohmann::json;

// Result<T> and Status as the JSON text of the answer.
Result<std::string> answer(const Result<bool>& result) {
  if (!result) {
    return Fail(result.error());
  }
  return *result ? "true" : "false";
}

Result<std::string> answer(const Status& status) {
  if (!status) {
    return Fail(status.error());
  }
  return "null";
}

// One signature serves every row, so a method without arguments simply ignores the bool.
// TakesBoolean alone decides which arguments CallBound accepts.
struct Method {
  std::string_view Name;
  bool TakesBoolean;
  Result<std::string> (*Run)(App&, bool);
};

constexpr Method kMethods[] = {
    {"GetDemoMode", false, [](App& app, bool) { return answer(app.GetDemoMode()); }},
    {"SetDemoMode", true, [](App& app, bool demo) { return answer(app.SetDemoMode(demo)); }},
    {"GetLaunchAtLogin", false, [](App& app, bool) { return answer(app.GetLaunchAtLogin()); }},
    {"SetLaunchAtLogin", true, [](App& app, bool on) { return answer(app.SetLaunchAtLogin(on)); }},
    {"RevealCaptureInWireshark", false, [](App& app, bool) { return answer(app.RevealCaptureInWireshark()); }},
};

// Defines nothing when the message channel is absent, as in an ordinary browser. The handler name
// used here must equal kMessageChannel.
constexpr std::string_view kScript = R"js((() => {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.marram;
  if (!channel) return;
  const call = (method, args) => channel.postMessage({method, args});
  window.marram = window.marram || {};
  window.marram.App = Object.freeze({
    GetDemoMode: () => call('GetDemoMode', []),
    SetDemoMode: demo => call('SetDemoMode', [demo]),
    GetLaunchAtLogin: () => call('GetLaunchAtLogin', []),
    SetLaunchAtLogin: on => call('SetLaunchAtLogin', [on]),
    RevealCaptureInWireshark: () => call('RevealCaptureInWireshark', []),
  });
})();
)js";

}  // namespace

std::string_view bindingScript() {
  return kScript;
}

Result<std::string> CallBound(App& app, std::string_view message) {
  // With exceptions turned off, bad JSON yields a discarded value, which is not an object and
  // fails the next test.
  const Json call = Json::parse(message, nullptr, false);
  if (!call.is_object() || !call.contains("method") || !call["method"].is_string()) {
    return Fail("malformed call");
  }
  const std::string name = call["method"].get<std::string>();
  for (const Method& method : kMethods) {
    if (method.Name != name) {
      continue;
    }
    const Json args = call.value("args", Json::array());
    const std::size_t arity = method.TakesBoolean ? 1 : 0;
    // The size is checked before args[0] is read. A SetDemoMode message without "args" gets the
    // empty default array, so 0 differs from arity 1 and the call is refused.
    if (!args.is_array() || args.size() != arity || (method.TakesBoolean && !args[0].is_boolean())) {
      return Fail(method.TakesBoolean ? Errorf("{} takes one boolean", name) : Errorf("{} takes no arguments", name));
    }
    return method.Run(app, method.TakesBoolean && args[0].get<bool>());
  }
  return Fail(Errorf("unknown method {}", Quote(name)));
}

}  // namespace marram::desktop
