#include "desktop/app.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "common/log.h"
#include "desktop/capture_export.h"

namespace marram::desktop {

namespace {

constexpr std::string_view kUseDemoData = "Use Demo Data";
constexpr std::string_view kQuit = "Quit";
constexpr std::string_view kDemoVariable = "MARRAM_DEMO";

}  // namespace

App::App(AppServices services) : services_(services) {}

void App::SetHardwareFallback(std::string hardwareErr) {
  needsHardwareConfirm_ = true;
  hardwareErr_ = std::move(hardwareErr);
  startupNotice_ = kNoHardwareNotice;
}

void App::SetEngine(store::Reader* db, bool isDemo) {
  db_ = db;
  isDemo_ = isDemo;
}

void App::startup(ShellContext& ctx) {
  ctx_.store(&ctx);
  if (services_.Notifications != nullptr) {
    // A failed initialisation is only logged; later sends are still attempted and log their own
    // errors.
    if (auto s = services_.Notifications->Initialize(); !s) {
      log::Printf("notifications: initialize failed (continuing without them): {}", s.error());
    }
    if (!startupNotice_.empty()) {
      if (auto s = services_.Notifications->Send({"startup-notice", "Marram", startupNotice_}); !s) {
        log::Printf("notification: send failed: {}", s.error());
      }
    }
  }
  // Asked last, so that the notice is already out while Ask waits for the operator's answer.
  if (needsHardwareConfirm_) {
    confirmDemoFallback();
  }
}

void App::shutdown(ShellContext& /*ctx*/) {
  // Cleared before Uninitialize, so that an incident arriving afterwards stops at notifyIncident's
  // null check.
  ctx_.store(nullptr);
  if (services_.Notifications != nullptr) {
    services_.Notifications->Uninitialize();
  }
}

void App::confirmDemoFallback() {
  ShellContext* ctx = ctx_.load();
  if (ctx == nullptr) {
    return;
  }
  const Question question{
      .Title = "No sniffer hardware found",
      .Message = hardwareErr_ + "\n\nContinue with simulated demo data, or quit?",
      .Buttons = {std::string(kUseDemoData), std::string(kQuit)},
      .DefaultButton = std::string(kUseDemoData),
      .CancelButton = std::string(kQuit),
  };
  auto answer = ctx->Ask(question);
  // A dialog that cannot be shown counts as consent to demo data; only an explicit "Quit" ends the
  // program.
  if (!answer) {
    log::Printf("hardware-confirm dialog failed (continuing in demo mode): {}", answer.error());
    return;
  }
  if (*answer == kQuit) {
    ctx->Quit();
  }
}

void App::notifyIncident(const std::string& reason, const std::string& bssid, std::int64_t count) {
  if (ctx_.load() == nullptr || services_.Notifications == nullptr) {
    return;
  }
  // The ID leaves out the count, so repeated incidents with the same BSSID and reason carry the
  // same ID.
  const Notification notification{
      .ID = "incident-" + bssid + "-" + reason,
      .Title = "Marram — incident detected",
      .Body = fmt::format("{} targeting {} ({} frames)", reason, bssid, count),
  };
  if (auto s = services_.Notifications->Send(notification); !s) {
    log::Printf("notification: send failed: {}", s.error());
  }
}

Status App::SetDemoMode(bool demo) {
  if (demo == isDemo_) {
    return {};
  }
  // The new instance is started first: if that fails, this one keeps running and the caller gets
  // the error.
  if (auto s = relaunchInMode(demo); !s) {
    return Fail(Wrap("relaunch", s.error()));
  }
  quit();
  return {};
}

Status App::relaunchInMode(bool demo) {
  auto executable = services_.Processes.ExecutablePath();
  if (!executable) {
    return Fail(Wrap("resolve own executable path", executable.error()));
  }
  std::vector<std::string> env = services_.Processes.Environment();
  std::erase_if(env, [](const std::string& entry) { return DefinesVariable(entry, kDemoVariable); });
  env.push_back(fmt::format("{}={}", kDemoVariable, demo));
  return services_.Processes.Start(*executable, {}, env);
}

Result<bool> App::getLaunchAtLogin() {
  return services_.LaunchAtLogin.Enabled();
}

Status App::setLaunchAtLogin(bool on) {
  // Disabling needs no path, so it works even when the executable cannot be resolved.
  if (!on) {
    return services_.LaunchAtLogin.Disable();
  }
  auto executable = services_.Processes.ExecutablePath();
  if (!executable) {
    return Fail(executable.error());
  }
  return services_.LaunchAtLogin.Enable(*executable);
}

Status App::RevealCaptureInWireshark() {
  if (db_ == nullptr) {
    return Fail("capture engine not running");
  }
  auto path = exportTempPcap(*db_);
  if (!path) {
    return Fail(Wrap("export pcap", path.error()));
  }
  return openWithWireshark(services_.Processes, *path);
}

void App::showWindow() {
  if (ShellContext* ctx = ctx_.load()) {
    ctx->ShowWindow();
  }
}

void App::quit() {
  if (ShellContext* ctx = ctx_.load()) {
    ctx->Quit();
  }
}

}  // namespace marram::desktop
