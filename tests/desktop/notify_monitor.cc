/*
 * Watches a session bus through a private connection turned into a monitor, and starts or looks up
 * the notification service there. GDBus runs the filter on its own worker thread, which appends
 * each Notify call to calls_, while the test thread takes copies through Calls(); mu_ guards that
 * list. If connecting or becoming a monitor fails, monitoring_ stays false, so a test should check
 * it before it waits for calls.
 */
#include "notify_monitor.h"

namespace marram::desktop::testing {

NotifyMonitor::NotifyMonitor(const std::string& address) {
  connection_ = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (connection_ == nullptr) {
    return;
  }
  // Installed before the switch to monitoring, so that no call can arrive ahead of the filter.
  g_dbus_connection_add_filter(connection_, &NotifyMonitor::filter, this, nullptr);
  const char* rules[] = {"type='method_call',interface='org.freedesktop.Notifications',member='Notify'", nullptr};
  // The arguments are a null-terminated list of match rules, which ^as turns into a string array,
  // and a flags word that must be 0. Once this succeeds the bus accepts no further messages from
  // the connection, which is why it is not shared with other code.
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
      g_variant_new("(^asu)", rules, 0U), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply != nullptr) {
    g_variant_unref(reply);
    monitoring_ = true;
  }
}

NotifyMonitor::~NotifyMonitor() {
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
}

std::vector<NotifyMonitor::Call> NotifyMonitor::Calls() {
  std::lock_guard lock(mu_);
  // Returns a copy, since the worker thread may append again as soon as the lock is released.
  return calls_;
}

GDBusMessage* NotifyMonitor::filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
  auto* monitor = static_cast<NotifyMonitor*>(self);
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
      g_strcmp0(g_dbus_message_get_member(message), "Notify") == 0) {
    GVariant* body = g_dbus_message_get_body(message);
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *text = nullptr;
    guint32 replaces = 0;
    // Notify's arguments begin with application name, replaced id, icon, summary and body. With &s
    // the pointers borrow from the message body; push_back copies the texts before the message is
    // released below.
    g_variant_get_child(body, 0, "&s", &app);
    g_variant_get_child(body, 1, "u", &replaces);
    g_variant_get_child(body, 2, "&s", &icon);
    g_variant_get_child(body, 3, "&s", &summary);
    g_variant_get_child(body, 4, "&s", &text);
    std::lock_guard lock(monitor->mu_);
    monitor->calls_.push_back({app, summary, text, replaces});
  }
  // Outgoing messages and replies must pass, or the BecomeMonitor call would neither leave nor get
  // its answer. The filter owns the message: it either hands it back or releases it and returns
  // null.
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    return message;
  }
  // A monitor must not answer the calls it sees: dropped here, GDBus does not.
  g_object_unref(message);
  return nullptr;
}

std::unique_ptr<Child> StartNotificationDaemon() {
  // The caller holds the process: resetting the pointer terminates the daemon and waits for its
  // exit.
  return std::make_unique<Child>(
      std::vector<std::string>{"/usr/lib/notification-daemon/notification-daemon", "--replace"});
}

bool NotificationServiceRuns() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", "org.freedesktop.Notifications"),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  // Stays false if the call gets no reply, so a failed query reads as no owner.
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

}  // namespace marram::desktop::testing
