/*
 * Turns a TrayMenu into a GTK menu shown by an app indicator, and routes clicks to the items'
 * callbacks. The signal handlers hold raw pointers into menu_ and entries_, so both must stay in
 * place until End has disconnected them. Start fills this state and End, also run by the
 * destructor, takes it down.
 */
#include "desktop/appindicator_tray.h"

#include <libayatana-appindicator/app-indicator.h>

namespace marram::desktop {

namespace {

constexpr const char* kIndicatorID = "marram";
constexpr const char* kIcon = "network-wireless";

}  // namespace

struct AppIndicatorTray::Entry {
  TrayItem* Item = nullptr;
  GtkWidget* Widget = nullptr;
  gulong Handler = 0;
};

namespace {

void onActivate(GtkMenuItem* /*widget*/, gpointer data) {
  auto* item = static_cast<TrayItem*>(data);
  item->OnClick();
}

// GTK has flipped the check already; the item's callback decides the check
// to show, starting from the one shown before the click.
void onToggled(GtkCheckMenuItem* widget, gpointer data) {
  auto* entry = static_cast<AppIndicatorTray::Entry*>(data);
  const bool before = !gtk_check_menu_item_get_active(widget);
  const bool after = entry->Item->OnToggle(before);
  // Setting the check from code emits "toggled" again, so the handler is blocked meanwhile to
  // avoid re-entering the callback. Example: an unchecked item is clicked, before is false, and a
  // callback returning false gets the check removed again.
  if (after != static_cast<bool>(gtk_check_menu_item_get_active(widget))) {
    g_signal_handler_block(widget, entry->Handler);
    gtk_check_menu_item_set_active(widget, after);
    g_signal_handler_unblock(widget, entry->Handler);
  }
}

}  // namespace

AppIndicatorTray::AppIndicatorTray() = default;

AppIndicatorTray::~AppIndicatorTray() {
  End();
}

Status AppIndicatorTray::Start(TrayMenu menu) {
  menu_ = std::move(menu);
  // A new widget starts with a floating reference; sinking it gives gtkMenu_ a reference of its
  // own.
  gtkMenu_.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  for (TrayItem& item : menu_.Items) {
    // Allocated separately so that its address, handed to onToggled, survives the growth of
    // entries_.
    auto entry = std::make_unique<Entry>();
    entry->Item = &item;
    switch (item.ItemKind) {
      case TrayItem::Kind::kSeparator:
        entry->Widget = gtk_separator_menu_item_new();
        break;
      case TrayItem::Kind::kAction:
        entry->Widget = gtk_menu_item_new_with_label(item.Title.c_str());
        entry->Handler = g_signal_connect(entry->Widget, "activate", G_CALLBACK(onActivate), &item);
        break;
      case TrayItem::Kind::kCheckbox:
        entry->Widget = gtk_check_menu_item_new_with_label(item.Title.c_str());
        // Set before the handler is connected, so the initial state does not trigger OnToggle.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry->Widget), item.Checked);
        entry->Handler = g_signal_connect(entry->Widget, "toggled", G_CALLBACK(onToggled), entry.get());
        break;
    }
    if (!item.Tooltip.empty()) {
      gtk_widget_set_tooltip_text(entry->Widget, item.Tooltip.c_str());
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(gtkMenu_.get()), entry->Widget);
    entries_.push_back(std::move(entry));
  }
  gtk_widget_show_all(gtkMenu_.get());

  indicator_.reset(app_indicator_new(kIndicatorID, kIcon, APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  if (!indicator_) {
    return Fail("the tray indicator could not be created");
  }
  app_indicator_set_title(indicator_.get(), menu_.Tooltip.c_str());
  app_indicator_set_menu(indicator_.get(), GTK_MENU(gtkMenu_.get()));
  app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

void AppIndicatorTray::End() {
  if (indicator_) {
    app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
  }
  indicator_.reset();
  // Handlers go while widgets and entries still exist; separators have none and keep 0. Afterwards
  // everything is empty, so a second End does nothing.
  for (const auto& entry : entries_) {
    if (entry->Handler != 0) {
      g_signal_handler_disconnect(entry->Widget, entry->Handler);
    }
  }
  if (gtkMenu_) {
    gtk_widget_destroy(gtkMenu_.get());
  }
  gtkMenu_.reset();
  entries_.clear();
}

}  // namespace marram::desktop
