// The notification-area icon of the window module: an Ayatana AppIndicator with its GTK menu.
// An AppIndicator has no left click: "Open Tavlen", and the indicator's secondary activation where
// the tray host sends one, stand for it.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <fstream>

#include "platform/known_folders.h"
#include "shell/window_desktop.h"

namespace tavlen::shell {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// True when a tray host's watcher owns its name on the session bus.
std::expected<void, std::string> watcher_present() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::string text = error != nullptr ? error->message : "no session bus";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kWatcher),
                                                 G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  g_object_unref(bus);
  if (answer == nullptr) {
    std::string text = error != nullptr ? error->message : "the session bus did not answer";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  gboolean owned = FALSE;
  g_variant_get(answer, "(b)", &owned);
  g_variant_unref(answer);
  if (!owned) return std::unexpected(std::string("no StatusNotifierWatcher on the session bus"));
  return {};
}

class StatusEntry final : public desktop::TrayStatusEntry {
 public:
  explicit StatusEntry(GtkMenuItem* item) : item_(GTK_MENU_ITEM(g_object_ref(item))) {}
  // Kept for the rest of the run with the icon, so the item is never let go.

  std::expected<void, std::string> set_text(const std::string& text) override {
    struct Change {
      GtkMenuItem* item;
      std::string text;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* change = static_cast<Change*>(data);
          gtk_menu_item_set_label(change->item, change->text.c_str());
          return G_SOURCE_REMOVE;
        },
        new Change{item_, text}, [](gpointer data) { delete static_cast<Change*>(data); });
    return {};
  }

 private:
  GtkMenuItem* item_;
};

GtkWidget* entry(GtkWidget* menu, const char* text, const char* id, desktop::TrayMenuHandler* handler) {
  GtkWidget* item = gtk_menu_item_new_with_label(text);
  g_object_set_data(G_OBJECT(item), "tavlen-id", const_cast<char*>(id));
  if (handler != nullptr) {
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                       const char* which = static_cast<const char*>(g_object_get_data(G_OBJECT(self), "tavlen-id"));
                       (*static_cast<desktop::TrayMenuHandler*>(data))(which);
                     }),
                     handler);
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  gtk_widget_show(item);
  return item;
}

}  // namespace

std::expected<std::shared_ptr<desktop::TrayStatusEntry>, std::string> make_tray_icon(
    desktop::TrayMenuHandler menu_handler, const std::optional<std::string>& icon_png, const std::string& icon_folder) {
  if (!icon_png) return std::unexpected(std::string("asset not found: the app icon"));
  if (auto present = watcher_present(); !present) return std::unexpected(present.error());
  // The tray host reads the icon by name from a folder of its own.
  std::error_code ec;
  std::filesystem::create_directories(icon_folder, ec);
  if (!(std::ofstream(std::filesystem::path(icon_folder) / "com.orvek.tavlen-tray.png", std::ios::binary)
        << *icon_png)) {
    return std::unexpected("could not write the icon's image to " + icon_folder);
  }
  // The menu and its handler live as long as the icon: the rest of the run.
  auto* handler = new desktop::TrayMenuHandler(std::move(menu_handler));
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* open = entry(menu, "Open Tavlen", "tray-open", handler);
  GtkWidget* status = entry(menu, "Starting", "tray-status", nullptr);
  gtk_widget_set_sensitive(status, FALSE);
  GtkWidget* separator = gtk_separator_menu_item_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
  gtk_widget_show(separator);
  entry(menu, "Quit Tavlen", "tray-quit", handler);

  AppIndicator* indicator =
      app_indicator_new_with_path("main", "com.orvek.tavlen-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                  icon_folder.c_str());
  app_indicator_set_title(indicator, "Tavlen");
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_secondary_activate_target(indicator, open);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::make_shared<StatusEntry>(GTK_MENU_ITEM(status));
}

}  // namespace tavlen::shell
