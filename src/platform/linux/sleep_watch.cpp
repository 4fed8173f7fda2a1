#include "platform/sleep_watch.h"

#include <gio/gio.h>

#include <system_error>
#include <thread>

namespace tavlen::platform {

namespace {

void prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean going_to_sleep = TRUE;
  g_variant_get(parameters, "(b)", &going_to_sleep);
  if (!going_to_sleep) (*static_cast<std::function<void()>*>(data))();
}

}  // namespace

std::expected<void, std::string> watch_for_wake(std::function<void()> on_wake) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (bus == nullptr) {
    std::string text = error != nullptr ? error->message : "no system bus";
    g_clear_error(&error);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return std::unexpected(text);
  }
  // The callback and the connection live until the process ends, as the watch does.
  auto* callback = new std::function<void()>(std::move(on_wake));
  g_dbus_connection_signal_subscribe(bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager",
                                     "PrepareForSleep", "/org/freedesktop/login1", nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, prepare_for_sleep, callback, nullptr);
  g_main_context_pop_thread_default(context);
  try {
    std::thread([context] {
      g_main_context_push_thread_default(context);
      GMainLoop* loop = g_main_loop_new(context, FALSE);
      g_main_loop_run(loop);
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

}  // namespace tavlen::platform
