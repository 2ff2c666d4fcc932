/*
 * Runs a GTK window around a web view and connects both to App. Building the window sets up the
 * web context, the script channel and the menus, then loads the first page through the window's
 * own scheme, which the asset handler answers in-process. Script messages from a page on the local
 * HTTP origin are passed to App as JSON and answered with a value or an error. Showing and
 * quitting are handed to the main context, while a question blocks its caller in a nested loop.
 */
#include "desktop/webkit_window.h"

#include <fmt/format.h>

#include <optional>

#include <boost/beast/http/field.hpp>

#include "common/log.h"
#include "desktop/bound_calls.h"
#include "desktop/gobject_ptr.h"

namespace marram::desktop {

namespace {

// A request of the web view for the window's own scheme, as the asset
// handler sees it: a GET of the URI's path and query, without a body.
class SchemeExchange final : public api::Exchange {
 public:
  explicit SchemeExchange(WebKitURISchemeRequest* request) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    header_.method_string(method != nullptr ? method : "GET");
    header_.target(pathAndQuery(webkit_uri_scheme_request_get_uri(request)));
    header_.version(11);
  }

  const api::RequestHeader& Header() const override { return header_; }
  bool AnnouncesBody() const override { return false; }
  Result<std::string> ReadBody(std::size_t /*limit*/) override { return std::string(); }
  void Respond(api::Response response) override { response_ = std::move(response); }
  std::unique_ptr<api::WebSocket> AcceptWebSocket() override { return nullptr; }
  std::stop_token StopToken() const override { return {}; }

  // The response given, or an empty 200 when none was.
  api::Response Take() { return response_ ? std::move(*response_) : api::Response{api::HttpStatus::ok, 11}; }

 private:
  static std::string pathAndQuery(const char* uri) {
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    if (parsed == nullptr) {
      return "/";
    }
    const char* path = g_uri_get_path(parsed);
    std::string target = *path != '\0' ? path : "/";
    if (const char* query = g_uri_get_query(parsed)) {
      target.append("?").append(query);
    }
    g_uri_unref(parsed);
    return target;
  }

  api::RequestHeader header_;
  std::optional<api::Response> response_;
};

// Runs both calls on the thread of the default main context. The extra reference keeps the widget
// object alive until the callback has run; g_object_unref, passed as the destroy notify, then
// gives it back.
void showAndRaise(GtkWidget* window) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer widget) -> gboolean {
        gtk_window_deiconify(GTK_WINDOW(widget));
        gtk_window_present(GTK_WINDOW(widget));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(window), g_object_unref);
}

using MenuAction = void (*)(GtkMenuItem*, gpointer);

// `data` reaches the callback as a bare pointer that the item doesn't own, so it must stay valid
// as long as the item can be activated.
void addMenuItem(GtkWidget* menu, const char* title, MenuAction action, gpointer data) {
  GtkWidget* item = gtk_menu_item_new_with_label(title);
  g_signal_connect(item, "activate", G_CALLBACK(action), data);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

GtkWidget* addSubmenu(GtkWidget* bar, const char* title) {
  GtkWidget* top = gtk_menu_item_new_with_label(title);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

// The command is a template argument because the callback's one user pointer already carries the
// view; each instantiation is a separate function that fits MenuAction.
template <const char* kCommand>
void editingCommand(GtkMenuItem* /*item*/, gpointer view) {
  webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), kCommand);
}

// Named arrays are needed here: a string literal can't be a template argument, while an array with
// static storage can.
constexpr char kUndo[] = WEBKIT_EDITING_COMMAND_UNDO;
constexpr char kRedo[] = WEBKIT_EDITING_COMMAND_REDO;
constexpr char kCut[] = WEBKIT_EDITING_COMMAND_CUT;
constexpr char kCopy[] = WEBKIT_EDITING_COMMAND_COPY;
constexpr char kPaste[] = WEBKIT_EDITING_COMMAND_PASTE;
constexpr char kSelectAll[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;

}  // namespace

WebKitWindow::WebKitWindow(App& app, std::int64_t httpPort)
    : app_(app), assets_(httpPort), pageOrigin_(fmt::format("http://localhost:{}/", httpPort)) {}

// window_ stays null until Run has called build, so a window that never ran has nothing to
// destroy. Destroying the top level takes the menu bar and the view with it.
WebKitWindow::~WebKitWindow() {
  if (window_ != nullptr) {
    gtk_widget_destroy(window_);
  }
}

// The order matters: the context and content manager are set up before the view created with them,
// and the view exists before buildMenuBar, which copies the view_ pointer into the Edit items.
// Loading comes last, when the handlers are in place.
void WebKitWindow::build() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), std::string(kWindowTitle).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), kWindowWidth, kWindowHeight);
  GdkGeometry minimum{};
  minimum.min_width = kWindowMinWidth;
  minimum.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &minimum, GDK_HINT_MIN_SIZE);
  // Closing only hides: the engine, the HTTP server and the tray keep running.
  g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

  GObjectPtr<WebKitWebContext> context(webkit_web_context_new());
  webkit_web_context_register_uri_scheme(context.get(), std::string(kAssetScheme).c_str(), serveAsset, this, nullptr);
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // URL patterns carry no port; the port is checked on every call.
  const char* allowed[] = {"http://localhost/*", nullptr};
  // Injection at document start makes the binding available before the page's own scripts run.
  WebKitUserScript* binding =
      webkit_user_script_new(std::string(bindingScript()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content.get(), binding);
  webkit_user_script_unref(binding);
  const std::string channel(kMessageChannel);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), channel.c_str(), nullptr);
  g_signal_connect(content.get(), ("script-message-with-reply-received::" + channel).c_str(), G_CALLBACK(onBoundCall),
                   this);

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager", content.get(), nullptr));
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), nullptr);
  // GdkRGBA takes fractions from 0 to 1, so 22 of 255 becomes about 0.086.
  const GdkRGBA background{22 / 255.0, 27 / 255.0, 34 / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &background);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), buildMenuBar(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  webkit_web_view_load_uri(view_, fmt::format("{}://app/", kAssetScheme).c_str());
}

GtkWidget* WebKitWindow::buildMenuBar() {
  GtkWidget* bar = gtk_menu_bar_new();

  GtkWidget* appMenu = addSubmenu(bar, "Marram");
  addMenuItem(
      appMenu, "About Marram",
      [](GtkMenuItem*, gpointer window) {
        gtk_show_about_dialog(GTK_WINDOW(window), "program-name", std::string(kWindowTitle).c_str(), "comments",
                              std::string(kAboutMessage).c_str(), "logo-icon-name", "network-wireless", nullptr);
      },
      window_);
  gtk_menu_shell_append(GTK_MENU_SHELL(appMenu), gtk_separator_menu_item_new());
  addMenuItem(
      appMenu, "Hide Marram", [](GtkMenuItem*, gpointer window) { gtk_widget_hide(GTK_WIDGET(window)); }, window_);
  addMenuItem(
      appMenu, "Quit", [](GtkMenuItem*, gpointer app) { static_cast<App*>(app)->quit(); }, &app_);

  GtkWidget* editMenu = addSubmenu(bar, "Edit");
  addMenuItem(editMenu, "Undo", editingCommand<kUndo>, view_);
  addMenuItem(editMenu, "Redo", editingCommand<kRedo>, view_);
  gtk_menu_shell_append(GTK_MENU_SHELL(editMenu), gtk_separator_menu_item_new());
  addMenuItem(editMenu, "Cut", editingCommand<kCut>, view_);
  addMenuItem(editMenu, "Copy", editingCommand<kCopy>, view_);
  addMenuItem(editMenu, "Paste", editingCommand<kPaste>, view_);
  addMenuItem(editMenu, "Select All", editingCommand<kSelectAll>, view_);

  GtkWidget* windowMenu = addSubmenu(bar, "Window");
  addMenuItem(
      windowMenu, "Minimise", [](GtkMenuItem*, gpointer window) { gtk_window_iconify(GTK_WINDOW(window)); }, window_);
  addMenuItem(
      windowMenu, "Zoom",
      [](GtkMenuItem*, gpointer window) {
        if (gtk_window_is_maximized(GTK_WINDOW(window))) {
          gtk_window_unmaximize(GTK_WINDOW(window));
        } else {
          gtk_window_maximize(GTK_WINDOW(window));
        }
      },
      window_);
  return bar;
}

// Blocks until the loop ends. The shutdown hook then runs on this same thread, while the window
// object still exists.
Status WebKitWindow::Run() {
  build();
  gtk_widget_show_all(window_);
  // The start-up hook runs from the loop, so that its question dialog and
  // the window's quit work as they do later.
  g_idle_add(
      [](gpointer self) -> gboolean {
        auto* window = static_cast<WebKitWindow*>(self);
        window->app_.startup(*window);
        return G_SOURCE_REMOVE;
      },
      this);
  gtk_main();
  app_.shutdown(*this);
  return {};
}

void WebKitWindow::ShowWindow() {
  showAndRaise(window_);
}

void WebKitWindow::Quit() {
  QuitWindowLoop();
}

void QuitWindowLoop() {
  // An idle source rather than g_main_context_invoke: that would run the
  // callback on the calling thread whenever no loop owns the context.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer) -> gboolean {
        // A question waits in a nested loop of its own; answer it with its
        // cancel choice so that the window's loop gets control back.
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item != nullptr; item = item->next) {
          if (GTK_IS_MESSAGE_DIALOG(item->data)) {
            // The delete response is a negative id, so Ask returns CancelButton instead of a
            // button's label.
            gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_DELETE_EVENT);
          }
        }
        g_list_free(toplevels);
        // gtk_main_quit needs a running gtk_main, so it is skipped at level 0. A dialog's nested
        // loop doesn't count in that level, and gtk_main_quit wouldn't end it, which is why the
        // dialogs are answered first.
        if (gtk_main_level() > 0) {
          gtk_main_quit();
        }
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

// Each button's response id is its index in Buttons, so the id maps straight back to a label: with
// "Yes" and "No", a click on the second gives 1 and returns "No". GTK's own responses, such as the
// one for closing the dialog, are negative and return CancelButton.
Result<std::string> WebKitWindow::Ask(const Question& question) {
  // The "%s" keeps percent signs in the title from being read as format directives.
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", question.Title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question.Message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), question.Title.c_str());
  for (std::size_t i = 0; i < question.Buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), question.Buttons[i].c_str(), static_cast<gint>(i));
    if (question.Buttons[i] == question.DefaultButton) {
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<gint>(i));
    }
  }
  // Other main-context callbacks can still run before this returns, since the nested loop keeps
  // dispatching them.
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  if (response >= 0 && static_cast<std::size_t>(response) < question.Buttons.size()) {
    return question.Buttons[static_cast<std::size_t>(response)];
  }
  return question.CancelButton;
}

void WebKitWindow::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer /*unused*/) {
  if (event == WEBKIT_LOAD_FINISHED) {
    log::Printf("window: showing {}", webkit_web_view_get_uri(view));
  }
}

gboolean WebKitWindow::onLoadFailed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/, const char* uri, GError* error,
                                    gpointer /*unused*/) {
  log::Printf("window: cannot load {}: {}", uri, error->message);
  // FALSE leaves the failure to WebKit's default handling, which shows its own error page.
  return FALSE;
}

void WebKitWindow::serveAsset(WebKitURISchemeRequest* request, gpointer self) {
  SchemeExchange exchange(request);
  // The exchange lives in this stack frame, so a response has to be given before Serve returns;
  // without one the page gets an empty 200.
  static_cast<WebKitWindow*>(self)->assets_.Serve(exchange);
  api::Response response = exchange.Take();
  // g_bytes_new copies the body, so the stream doesn't depend on `response` staying alive.
  GBytes* body = g_bytes_new(response.body().data(), response.body().size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  g_bytes_unref(body);
  GObjectPtr<WebKitURISchemeResponse> answer(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body().size())));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.result_int()), nullptr);
  const auto contentType = response[boost::beast::http::field::content_type];
  webkit_uri_scheme_response_set_content_type(answer.get(), std::string(contentType).c_str());
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// Each path through here replies once and returns TRUE, which tells WebKit that the message was
// handled.
gboolean WebKitWindow::onBoundCall(WebKitUserContentManager* /*manager*/, JSCValue* message,
                                   WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<WebKitWindow*>(self);
  const char* uri = webkit_web_view_get_uri(window->view_);
  if (uri == nullptr || !std::string_view(uri).starts_with(window->pageOrigin_)) {
    webkit_script_message_reply_return_error_message(reply, "not allowed from this page");
    return TRUE;
  }
  GMemory<char> json(jsc_value_to_json(message, 0));
  // When the conversion to JSON gives null, CallBound gets empty text rather than a null pointer.
  const auto result = CallBound(window->app_, json ? json.get() : "");
  if (!result) {
    webkit_script_message_reply_return_error_message(reply, result.error().Message().c_str());
    return TRUE;
  }
  // The result is parsed in the context the message came from, so the page receives a JavaScript
  // value rather than JSON text.
  GObjectPtr<JSCValue> value(jsc_value_new_from_json(jsc_value_get_context(message), result->c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
  return TRUE;
}

}  // namespace marram::desktop
