#pragma once

// The application window: GTK 3 with a WebKitGTK web view showing the
// dashboard, which reaches App through window.marram.App.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

#include "desktop/app.h"
#include "desktop/asset_handler.h"
#include "desktop/shell_context.h"

namespace marram::desktop {

// Window settings.
inline constexpr std::string_view kWindowTitle = "Marram";
inline constexpr int kWindowWidth = 1400;
inline constexpr int kWindowHeight = 900;
inline constexpr int kWindowMinWidth = 900;
inline constexpr int kWindowMinHeight = 600;
inline constexpr std::string_view kAboutMessage = "Promiscuous WiFi/802.11 capture and diagnostics.";

// The window's own URI scheme: its first page comes from the asset handler
// under marram://app/.
inline constexpr std::string_view kAssetScheme = "marram";

// Built and run on the GTK thread; the ShellContext operations are
// thread-safe as that interface states.
class WebKitWindow final : public ShellContext {
 public:
  WebKitWindow(App& app, std::int64_t httpPort);
  ~WebKitWindow() override;
  WebKitWindow(const WebKitWindow&) = delete;
  WebKitWindow& operator=(const WebKitWindow&) = delete;

  // Shows the window, runs the GTK loop until Quit, with App's hooks around
  // it. Call once.
  Status Run();

  void ShowWindow() override;
  void Quit() override;
  Result<std::string> Ask(const Question& question) override;

 private:
  void build();
  GtkWidget* buildMenuBar();
  // The pages shown, and those that could not be, go to the log.
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer unused);
  static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, const char* uri, GError* error,
                               gpointer unused);
  static void serveAsset(WebKitURISchemeRequest* request, gpointer self);
  static gboolean onBoundCall(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                              gpointer self);

  App& app_;
  AssetHandler assets_;
  std::string pageOrigin_;  // "http://localhost:<port>/": the only page that may call App
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// Ends the GTK loop that runs the window; see Gui::Quit. Callable from any
// thread.
void QuitWindowLoop();

}  // namespace marram::desktop
