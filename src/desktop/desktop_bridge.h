#pragma once

// The desktop bridge: how a dashboard shown in a browser window (Microsoft
// Edge in app mode, or the default browser, on Windows) reaches App, which
// a web view of our own reaches through injected bindings instead.
//
// The window is opened on http://localhost:<port>/#desktop=<token>. The page
// keeps the token for the tab and sends each call as
//   POST /api/desktop   X-Marram-Desktop-Token: <token>
//   {"method": "SetLaunchAtLogin", "args": [true]}
// and gets {"result": <the method's JSON result>} or {"error": message}.
// The token is drawn at random for each launch, so no other page (another
// tab, another site) can make the calls; the browser guard in front keeps
// cross-site and rebound requests away as for the rest of the API.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "api/exchange.h"
#include "common/error.h"

namespace marram::desktop {

inline constexpr std::string_view kBridgePath = "/api/desktop";
inline constexpr std::string_view kBridgeTokenHeader = "X-Marram-Desktop-Token";
// The URL fragment that hands the page its token.
inline constexpr std::string_view kBridgeFragment = "#desktop=";

// Runs one call message (as CallBound takes it) on the window's thread and
// returns its JSON result. Called from request threads, possibly after the
// window closed: it must then fail at once.
using BridgeCall = std::function<Result<std::string>(const std::string& message)>;

// 128 random bits as 32 lower-case hexadecimal digits.
std::string NewBridgeToken();

// Serves kBridgePath and passes every other request on to the handler it
// stands in front of. Thread-safe.
class DesktopBridge final : public api::Handler {
 public:
  explicit DesktopBridge(std::string token);

  // Puts the bridge in front of `next`, which is not owned and must outlive
  // it, and returns the bridge. REQUIRES: called once, before Serve.
  api::Handler& InFrontOf(api::Handler& next);

  const std::string& Token() const { return token_; }

  // Calls go to `call` from now on, until Detach; before that they are
  // answered 503.
  void Attach(BridgeCall call);
  void Detach();

  void Serve(api::Exchange& exchange) override;

 private:
  void serveCall(api::Exchange& exchange);
  bool tokenMatches(const api::RequestHeader& header) const;

  api::Handler* next_ = nullptr;
  const std::string token_;
  std::mutex mu_;
  std::shared_ptr<const BridgeCall> call_;
};

}  // namespace marram::desktop
