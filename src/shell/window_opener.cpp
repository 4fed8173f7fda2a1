/*
 * Calls the file manager over the session bus without waiting for its reply and passes the outcome
 * to `done`, which runs before the function returns when the bus or the URI cannot be had.
 */
#include "shell/window_opener.h"

#include <gio/gio.h>

#include <memory>

namespace tavlen::shell {

namespace {

constexpr int kCallTimeoutMs = 5000;

struct Pending {
  std::function<void(bool)> done;
};

}  // namespace

void show_in_file_manager(const std::filesystem::path& path, std::function<void(bool shown)> done) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // A relative path has no URI form, so it ends in done(false) too.
  gchar* uri = bus == nullptr ? nullptr : g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    g_clear_error(&error);
    if (bus != nullptr) g_object_unref(bus);
    return done(false);
  }
  const gchar* uris[] = {uri, nullptr};
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The callback owns Pending from here and frees it after `done` has run.
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* failure = nullptr;
        GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
        if (answer != nullptr) g_variant_unref(answer);
        g_clear_error(&failure);
        pending->done(answer != nullptr);
      },
      new Pending{std::move(done)});
  // The pending call has its own copy of the text and its own reference on the bus.
  g_free(uri);
  g_object_unref(bus);
}

}  // namespace tavlen::shell
