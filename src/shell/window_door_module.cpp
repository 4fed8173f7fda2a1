// The window door's GTK and WebKit half, built as the module tavlen-window.so (shell/window_module.h).
#include "shell/window_door.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "base/ascii.h"
#include "core/log.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/known_folders.h"
#include "platform/os_error.h"
#include "shell/application_configuration.h"
#include "shell/window_channel_files.h"
#include "shell/window_desktop.h"
#include "shell/opener_paths.h"
#include "shell/window_file_dialogs.h"
#include "shell/window_file_drops.h"
#include "shell/window_main_thread.h"
#include "shell/window_module.h"
#include "shell/window_opener.h"
#include "shell/updater_operations.h"
#include "update/updater.h"

extern char** environ;

namespace tavlen::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAssetScheme = "tavlen";
constexpr std::string_view kIpcScheme = "ipc";
constexpr std::string_view kPluginPrefix = "plugin:";

// ---- running on the main thread ----

// Runs `fn` on the main thread and waits for its result; a main loop that does not answer within
// two seconds (it has ended) gives the error.
template <typename T>
std::expected<T, std::string> on_main(std::function<std::expected<T, std::string>()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  auto promise = std::make_shared<std::promise<std::expected<T, std::string>>>();
  auto result = promise->get_future();
  post_to_main([promise, fn = std::move(fn)] { promise->set_value(fn()); });
  if (result.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
    return std::unexpected(std::string("the window did not answer"));
  }
  return result.get();
}

// ---- the main window ----

class GtkMainWindow final : public MainWindow {
 public:
  explicit GtkMainWindow(GtkWindow* window) : window_(window) { g_object_ref(window_); }
  ~GtkMainWindow() override {
    // The last handle may be dropped on the watchdog's thread; GTK objects are let go on the main one.
    GtkWindow* window = window_;
    post_to_main([window] { g_object_unref(window); });
  }

  void mark_destroyed() { destroyed_ = true; }

  std::expected<bool, std::string> is_visible() override {
    return on_main<bool>([this]() -> std::expected<bool, std::string> {
      if (destroyed_) return std::unexpected(std::string("the window is gone"));
      return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
    });
  }
  std::expected<void, std::string> unminimize() override {
    return request([this] { gtk_window_deiconify(window_); });
  }
  std::expected<void, std::string> show() override {
    return request([this] { gtk_widget_show(GTK_WIDGET(window_)); });
  }
  std::expected<void, std::string> focus() override {
    return request([this] { gtk_window_present_with_time(window_, GDK_CURRENT_TIME); });
  }
  std::expected<void, std::string> hide() override {
    return request([this] { gtk_widget_hide(GTK_WIDGET(window_)); });
  }

  std::optional<WorkArea> monitor_work_area() override {
    auto area = on_main<WorkArea>([this]() -> std::expected<WorkArea, std::string> {
      GdkMonitor* monitor = current_monitor();
      if (monitor == nullptr) return std::unexpected(std::string("no monitor"));
      GdkRectangle rect;
      gdk_monitor_get_workarea(monitor, &rect);
      // GDK gives the work area in logical pixels; the scale turns it back into physical ones.
      double scale = gdk_monitor_get_scale_factor(monitor);
      return WorkArea{rect.width * scale, rect.height * scale, scale};
    });
    if (!area) return std::nullopt;
    return *area;
  }

  std::expected<void, std::string> set_inner_size(double width, double height) override {
    return request([this, width, height] {
      gtk_window_resize(window_, static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    });
  }

  std::expected<void, std::string> center() override {
    return on_main<void>([this]() -> std::expected<void, std::string> {
      GdkMonitor* monitor = current_monitor();
      if (monitor == nullptr || destroyed_) return std::unexpected(std::string("no monitor"));
      GdkRectangle rect;
      gdk_monitor_get_workarea(monitor, &rect);
      int width = 0;
      int height = 0;
      gtk_window_get_size(window_, &width, &height);
      gtk_window_move(window_, rect.x + std::max(0, (rect.width - width) / 2),
                      rect.y + std::max(0, (rect.height - height) / 2));
      return {};
    });
  }

  GtkWindow* gtk() const { return window_; }

 private:
  std::expected<void, std::string> request(std::function<void()> fn) {
    return on_main<void>([this, fn = std::move(fn)]() -> std::expected<void, std::string> {
      if (destroyed_) return std::unexpected(std::string("the window is gone"));
      fn();
      return {};
    });
  }

  GdkMonitor* current_monitor() {
    GtkWidget* widget = GTK_WIDGET(window_);
    gtk_widget_realize(widget);
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    GdkMonitor* monitor = gdk_window == nullptr ? nullptr : gdk_display_get_monitor_at_window(display, gdk_window);
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    return monitor;
  }

  GtkWindow* window_;
  bool destroyed_ = false;  // main thread only
};

// ---- the door's process-wide state ----

struct DoorState {
  AppContext context;
  WindowDoorOptions options;
  std::vector<std::string> schemes;
  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::shared_ptr<GtkMainWindow> main;
  std::vector<std::string> current_deep_links;  // main thread only
  bool started = false;
  bool page_loaded = false;
  bool exiting = false;
  bool restart = false;  // start the program again once the loop has ended
  std::vector<std::chrono::steady_clock::time_point> page_restarts;
  int exit_status = 0;
};

std::mutex g_door_mutex;  // guards g_door itself, not what it points at
DoorState* g_door = nullptr;

DoorState* door() {
  std::lock_guard lock(g_door_mutex);
  return g_door;
}

void emit_to_page(std::string_view event, std::string_view payload_json);
void request_exit(int status);
void exit_request(std::optional<int> code);
std::shared_ptr<MainWindow> main_window();

void log_warn(const std::string& message) { core::log_warn("desktop_lib", message); }

std::string json_quoted(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

// The app's own page: the asset scheme's origin, and in a development build the dev server.
bool is_app_page(std::string_view uri, const DoorState& d) {
  if (uri.starts_with(std::string(kWindowPageOrigin) + "/")) return true;
#ifdef TAVLEN_DEVELOPMENT
  if (uri.starts_with(d.context.config.dev_url)) return true;
#else
  (void)d;
#endif
  return false;
}

// ---- answering scheme requests ----

void finish(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  auto* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  // WebKit compares the MIME type whole ("text/css"), so parameters go only into the header.
  std::string mime(content_type.substr(0, content_type.find(';')));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* soup = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(soup, "Content-Type", std::string(content_type).c_str());
  for (const auto& [name, value] : headers) soup_message_headers_append(soup, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void answer_asset(WebKitURISchemeRequest* request, gpointer) {
  DoorState* d = door();
  const char* path = webkit_uri_scheme_request_get_path(request);
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  bool own_host = uri != nullptr && g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
  if (uri != nullptr) g_uri_unref(uri);
  const std::string_view asked = own_host && path ? path : "";
  AssetAnswer answer = asked.starts_with(kFilesPrefix) ? window_channel_file(request, asked)
                                                       : answer_asset_request(d->context, Door::window, asked);
  if (!own_host) {
    answer.status = 404;
    answer.body = "not found";
    answer.content_type = "text/plain; charset=utf-8";
  }
  answer.headers.emplace_back("Cache-Control", "no-store");
  finish(request, answer.status, answer.content_type, std::move(answer.body), answer.headers);
}

std::vector<std::pair<std::string, std::string>> ipc_headers() {
  return {{"Access-Control-Allow-Origin", std::string(kWindowPageOrigin)},
          {"Access-Control-Allow-Methods", "POST"},
          {"Access-Control-Allow-Headers", "Content-Type"},
          {"Cache-Control", "no-store"}};
}

void finish_answer(WebKitURISchemeRequest* request, const CommandAnswer& answer) {
  switch (answer.kind) {
    case CommandAnswer::Kind::json:
      finish(request, 200, "application/json", answer.body, ipc_headers());
      break;
    case CommandAnswer::Kind::bytes:
      finish(request, 200, "application/octet-stream", answer.body, ipc_headers());
      break;
    case CommandAnswer::Kind::error:
      finish(request, 400, "text/plain; charset=utf-8", answer.body, ipc_headers());
      break;
  }
}

std::string read_all(GInputStream* stream) {
  std::string body;
  if (stream == nullptr) return body;
  char buffer[65536];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  return body;
}


std::optional<std::string> string_argument(const std::string& body, std::string_view key) {
  auto value = json::parse(body);
  if (!value) return std::nullopt;
  const json::Value* member = value->find(key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return std::string(*member->as_string());
}

std::expected<void, std::string> spawn_detached(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return std::unexpected("could not start " + args[0] + ": " + platform::os_error_text(rc));
  // Reaped on a thread of its own so that no zombie stays behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

// Only addresses that open in a browser or a mail or phone program: a file or program URL would let
// the page start programs.
bool opens_outside(const std::string& url) {
  gchar* scheme = g_uri_parse_scheme(url.c_str());
  const std::string s = base::ascii_lower(scheme == nullptr ? "" : scheme);
  g_free(scheme);
  return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

// The shell's own operations that the page may call ("plugin:<area>:<operation>"), after the
// permission catalogue let them through. Main thread.
void answer_plugin(DoorState& d, std::string_view operation, const std::string& body, CommandAnswerFn reply) {
  if (operation == "deep-link:get-current") {
    if (d.current_deep_links.empty()) return reply(CommandAnswer::of_json("null"));
    std::string list = "[";
    for (const auto& link : d.current_deep_links) list += (list.size() > 1 ? "," : "") + json_quoted(link);
    return reply(CommandAnswer::of_json(list + "]"));
  }
  if (operation == "app:version") return reply(CommandAnswer::of_json(json_quoted(d.context.config.version)));
  if (operation == "app:identifier") return reply(CommandAnswer::of_json(json_quoted(d.context.config.identifier)));
  if (operation == "window:show") return (void)d.main->show(), reply(CommandAnswer::of_json("null"));
  if (operation == "window:unminimize") return (void)d.main->unminimize(), reply(CommandAnswer::of_json("null"));
  if (operation == "window:set-focus") return (void)d.main->focus(), reply(CommandAnswer::of_json("null"));
  if (operation == "window:is-visible") {
    auto visible = d.main->is_visible();
    return reply(CommandAnswer::of_json(visible && *visible ? "true" : "false"));
  }
  if (operation == "window:start-dragging" && d.window != nullptr) {
    // The page's drag regions: the drag follows the pointer from where it is now.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(d.window)));
    gint x = 0;
    gint y = 0;
    if (GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat)) {
      gdk_device_get_position(pointer, nullptr, &x, &y);
    }
    gtk_window_begin_move_drag(d.window, 1, x, y, GDK_CURRENT_TIME);
    return reply(CommandAnswer::of_json("null"));
  }
  if (operation == "window:internal-toggle-maximize" && d.window != nullptr) {
    if (gtk_window_is_maximized(d.window)) gtk_window_unmaximize(d.window);
    else gtk_window_maximize(d.window);
    return reply(CommandAnswer::of_json("null"));
  }
  if (operation == "window:title") {
    const char* title = d.window == nullptr ? nullptr : gtk_window_get_title(d.window);
    return reply(CommandAnswer::of_json(json_quoted(title == nullptr ? "" : title)));
  }
  if (operation == "clipboard:write-text") {
    auto text = string_argument(body, "text");
    if (!text) return reply(CommandAnswer::refusal("clipboard:write-text needs a string `text`"));
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->c_str(), static_cast<gint>(text->size()));
    return reply(CommandAnswer::of_json("null"));
  }
  if (operation == "opener:open-url") {
    auto url = string_argument(body, "url");
    if (!url || !opens_outside(*url)) {
      return reply(CommandAnswer::refusal("the opener opens only http, https, mailto and tel addresses"));
    }
    auto opened = spawn_detached({"xdg-open", *url});
    return reply(opened ? CommandAnswer::of_json("null") : CommandAnswer::refusal(opened.error()));
  }
  if (operation == "opener:reveal-item-in-dir" || operation == "opener:open-path") {
    const bool reveal = operation == "opener:reveal-item-in-dir";
    auto asked = string_argument(body, "path");
    if (!asked) return reply(CommandAnswer::refusal(std::string(operation) + " needs a string `path`"));
    auto path = opener_path(*asked, reveal ? OpenerUse::reveal : OpenerUse::open);
    if (!path) return reply(CommandAnswer::refusal(path.error()));
    if (!reveal) {
      auto opened = spawn_detached({"xdg-open", path->string()});
      return reply(opened ? CommandAnswer::of_json("null") : CommandAnswer::refusal(opened.error()));
    }
    // Without a file manager on the bus, the containing folder opens instead.
    return show_in_file_manager(*path, [folder = path->parent_path(), reply = std::move(reply)](bool shown) {
      if (shown) return reply(CommandAnswer::of_json("null"));
      auto opened = spawn_detached({"xdg-open", folder.string()});
      reply(opened ? CommandAnswer::of_json("null") : CommandAnswer::refusal(opened.error()));
    });
  }
  if (operation.starts_with("dialog:")) {
    return answer_dialog_operation(d.window, operation, body, std::move(reply), d.context.config.product_name);
  }
  if (d.options.updater(operation, [reply](UpdaterAnswer answer) {
        post_to_main([reply, answer = std::move(answer)] {
          reply(answer.ok ? CommandAnswer::of_json(answer.text) : CommandAnswer::refusal(answer.text));
        });
      })) {
    return;
  }
  if (operation == "process:exit") {
    auto value = json::parse(body);
    int code = 0;
    if (value) {
      if (const json::Value* c = value->find("code"); c != nullptr && c->as_i64()) code = static_cast<int>(*c->as_i64());
    }
    reply(CommandAnswer::of_json("null"));
    return exit_request(code);
  }
  if (operation == "process:restart") {
    reply(CommandAnswer::of_json("null"));
    return exit_request(desktop::kRestartExitCode);
  }
  reply(CommandAnswer::refusal("the shell operation " + std::string(operation) + " is not available in this build"));
}

void answer_ipc(WebKitURISchemeRequest* request, gpointer) {
  DoorState* d = door();
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (g_strcmp0(method, "OPTIONS") == 0) return finish(request, 204, "text/plain", "", ipc_headers());
  // Only the app's own page may call: the view never leaves it, but a frame or a navigation that
  // slipped through must not reach the host.
  const char* page = webkit_web_view_get_uri(d->view);
  std::string page_uri = page == nullptr ? "" : page;
  if (!is_app_page(page_uri, *d)) {
    return finish_answer(request, CommandAnswer::refusal("commands are answered only for the app's own page"));
  }
  if (g_strcmp0(method, "POST") != 0) return finish_answer(request, CommandAnswer::refusal("commands are sent with POST"));

  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  gchar* unescaped = g_uri_unescape_string(raw_path == nullptr ? "" : raw_path, nullptr);
  std::string name = unescaped == nullptr ? "" : unescaped;
  g_free(unescaped);
  if (name.starts_with("/")) name.erase(0, 1);

  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* type = headers == nullptr ? nullptr : soup_message_headers_get_content_type(headers, nullptr);
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  CommandCall call{name, read_all(stream), g_strcmp0(type, "application/octet-stream") == 0};
  if (stream != nullptr) g_object_unref(stream);

  // The request is held until the answer comes, from whichever thread gives it.
  g_object_ref(request);
  auto answered = std::make_shared<std::once_flag>();
  CommandAnswerFn reply = [request, answered](CommandAnswer answer) {
    std::call_once(*answered, [&] {
      post_to_main([request, answer = std::move(answer)] {
        finish_answer(request, answer);
        g_object_unref(request);
      });
    });
  };

  if (call.name.starts_with(kPluginPrefix)) {
    std::string operation = call.name.substr(kPluginPrefix.size());
    // The log plug-in's one operation is granted with the plug-in itself, outside the catalogue.
    if (operation == "log:log") {
      auto logged = d->options.log_line(call.body);
      return reply(logged ? CommandAnswer::of_json("null") : CommandAnswer::refusal(logged.error()));
    }
    if (!d->context.permissions.allows(operation)) {
      return reply(CommandAnswer::refusal("the page may not call the shell operation " + operation));
    }
    return answer_plugin(*d, operation, call.body, std::move(reply));
  }
  if (!d->options.commands) return reply(CommandAnswer::refusal("Command " + call.name + " not found"));
  d->options.commands(std::move(call), std::move(reply));
}

// ---- the web view's policies ----

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The page may not open windows. A click with the main button on a web, mail or phone link
    // that asks for one (a new-window target, Ctrl or Shift held) opens it outside instead.
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_get_mouse_button(action) == 1 && (modifiers & (GDK_MOD1_MASK | GDK_META_MASK)) == 0 &&
        uri != nullptr && opens_outside(uri)) {
      if (auto opened = spawn_detached({"xdg-open", uri}); !opened) log_warn("[window] " + opened.error());
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri == nullptr ? "" : uri;
    DoorState* d = door();
    if (!is_app_page(target, *d) && target != "about:blank") {
      log_warn("[window] the page tried to leave the app; the navigation was refused");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// The app's own page may use the microphone (push-to-talk); nothing else it asks for is granted:
// no camera, no screen, no location, no notifications. Only the app's page ever loads here.
gboolean decide_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  const bool own_page = uri != nullptr && is_app_page(uri, *door());
  if (own_page && WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_audio_device(media) &&
        !webkit_user_media_permission_is_for_video_device(media) &&
        !webkit_user_media_permission_is_for_display_device(media)) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
  }
  webkit_permission_request_deny(request);
  return TRUE;
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) window_page_loading();
  if (event != WEBKIT_LOAD_FINISHED) return;
  DoorState* d = door();
  d->page_loaded = true;
  if (d->options.hooks.page_loaded) d->options.hooks.page_loaded();
}

// A page whose web process ends is loaded again, at most three times a minute: a page that cannot
// run must not spin.
void web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  DoorState* d = door();
  d->page_loaded = false;
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(d->page_restarts, [now](auto at) { return now - at > std::chrono::minutes(1); });
  const std::string cause = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory";
  if (d->page_restarts.size() >= 3) {
    log_warn("[window] the page's web process ended (" + cause + ") three times in a minute; it is not loaded again");
    return;
  }
  d->page_restarts.push_back(now);
  log_warn("[window] the page's web process ended (" + cause + "); loading it again");
  webkit_web_view_reload(d->view);
}

// The lifecycle decides what a close does (hide to the notification area, or the quit flow); a
// close it does not refuse ends the program.
gboolean close_requested(GtkWidget*, GdkEvent*, gpointer) {
  if (!window_close_requested()) exit_request(0);
  return TRUE;
}

// Ctrl+Q quits as the tray's Quit does: the page saves the open note and stops sync first.
gboolean key_pressed(GtkWidget*, GdkEventKey* event, gpointer) {
  const bool control_only = (event->state & gtk_accelerator_get_default_mod_mask()) == GDK_CONTROL_MASK;
  if (!control_only || (event->keyval != GDK_KEY_q && event->keyval != GDK_KEY_Q)) return FALSE;
  exit_request(std::nullopt);
  return TRUE;
}

void window_mapped(GtkWidget*, gpointer) {
  DoorState* d = door();
  if (d->options.hooks.window_shown) d->options.hooks.window_shown();
}

// ---- start-up on the main thread ----

// Turns on the web view's feature `identifier` (as `webkit_settings_get_all_features` names it);
// says so in the log when this build of the web view has no such feature.
void enable_web_feature(WebKitSettings* settings, const char* identifier) {
  bool found = false;
#if WEBKIT_CHECK_VERSION(2, 42, 0)
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) != 0) continue;
    webkit_settings_set_feature_enabled(settings, feature, TRUE);
    found = true;
  }
  webkit_feature_list_unref(features);
#else
  (void)settings;
#endif
  if (!found) log_warn(std::string("[window] this web view has no feature ") + identifier);
}

void create_main_window(DoorState& d) {
  const WindowConfiguration& w = d.context.config.window;
  d.window = GTK_WINDOW(gtk_application_window_new(d.app));
  gtk_window_set_title(d.window, w.title.c_str());
  gtk_window_set_default_size(d.window, w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  gtk_window_set_geometry_hints(d.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(d.window, w.decorations);
  if (auto icon = d.context.assets->read(generated::kWindowIcon)) {
    GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(icon->data(), icon->size()),
                                                              static_cast<gssize>(icon->size()), g_free);
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr)) {
      gtk_window_set_default_icon(pixbuf);
      gtk_window_set_icon(d.window, pixbuf);
      g_object_unref(pixbuf);
    }
    g_object_unref(stream);
  }

  std::string data_dir;
  std::string cache_dir;
  if (auto local = platform::app_local_folder()) data_dir = (*local / "webview").string();
  if (auto cache = platform::app_cache_folder()) cache_dir = (*cache / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(), "base-cache-directory",
      cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  for (auto scheme : {kAssetScheme, kIpcScheme}) {
    std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
  }
  webkit_web_context_register_uri_scheme(web, std::string(kAssetScheme).c_str(), answer_asset, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(web, std::string(kIpcScheme).c_str(), answer_ipc, nullptr, nullptr);

  d.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, nullptr));
  g_object_unref(web);
  WebKitSettings* settings = webkit_web_view_get_settings(d.view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_mock_capture_devices(settings, d.options.hooks.stand_in_capture_devices);
  // A PDF in the page's frames (a note's embed, the file preview) is shown by the web view's own
  // viewer.
  enable_web_feature(settings, "PDFJSViewer");
  g_signal_connect(d.view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(d.view, "permission-request", G_CALLBACK(decide_permission), nullptr);
  g_signal_connect(d.view, "load-changed", G_CALLBACK(load_changed), nullptr);
  g_signal_connect(d.view, "web-process-terminated", G_CALLBACK(web_process_terminated), nullptr);
  connect_script_dialogs(d.view);
  connect_file_drops(GTK_WIDGET(d.view), emit_to_page);
  g_signal_connect(d.view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  gtk_container_add(GTK_CONTAINER(d.window), GTK_WIDGET(d.view));
  gtk_widget_show(GTK_WIDGET(d.view));
  g_signal_connect(d.window, "delete-event", G_CALLBACK(close_requested), nullptr);
  g_signal_connect(d.window, "key-press-event", G_CALLBACK(key_pressed), nullptr);
  g_signal_connect(d.window, "map", G_CALLBACK(window_mapped), nullptr);
  g_signal_connect(d.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     DoorState* dd = door();
                     if (dd->main) dd->main->mark_destroyed();
                   }),
                   nullptr);
  d.main = std::make_shared<GtkMainWindow>(d.window);

#ifdef TAVLEN_DEVELOPMENT
  std::string start = d.context.config.dev_url;
#else
  std::string start = std::string(kWindowPageOrigin) + "/" + w.content;
#endif
  webkit_web_view_load_uri(d.view, start.c_str());
}

// The door's operations as the desktop subsystem uses them.
desktop::ShellLink desktop_link(DoorState& d) {
  desktop::ShellLink link;
  link.main_window = [] { return main_window(); };
  link.emit_to_main = [](std::string_view event, std::string_view payload) -> std::expected<void, std::string> {
    DoorState* dd = door();
    if (dd == nullptr || dd->view == nullptr || dd->main == nullptr) {
      return std::unexpected(std::string("the main window is gone"));
    }
    emit_to_page(event, payload);
    return {};
  };
  link.exit = [](int code) { request_exit(code); };
  link.run_on_main = [](std::function<void()> job) -> std::expected<void, std::string> {
    if (door() == nullptr) return std::unexpected(std::string("the event loop has ended"));
    post_to_main(std::move(job));
    return {};
  };
  std::optional<std::string> icon;
  if (auto bytes = d.context.assets->read(generated::kWindowIcon)) icon = std::string(bytes->begin(), bytes->end());
  std::string icon_folder;
  if (auto cache = platform::app_cache_folder()) icon_folder = (*cache / "tray").string();
  link.make_tray_icon = [icon, icon_folder](desktop::TrayMenuHandler menu) {
    return make_tray_icon(std::move(menu), icon, icon_folder);
  };
  link.clipboard = [] { return gtk_clipboard_facility(); };
  return link;
}

std::vector<std::string> arguments_of(GApplicationCommandLine* command_line) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  return args;
}

// The deep-link plug-in's part of a launch: a link among the arguments becomes the current one and,
// for a second launch, reaches the page.
void take_deep_link(DoorState& d, const std::vector<std::string>& args, bool tell_page) {
  auto link = deep_link_of(args, d.schemes);
  if (!link) return;
  d.current_deep_links = {*link};
  if (tell_page) emit_to_page("deep-link://new-url", "[" + json_quoted(*link) + "]");
}

int command_line(GApplication*, GApplicationCommandLine* command_line, gpointer) {
  DoorState* d = door();
  std::vector<std::string> args = arguments_of(command_line);
  if (g_application_command_line_get_is_remote(command_line)) {
    const char* cwd = g_application_command_line_get_cwd(command_line);
    take_deep_link(*d, args, true);
    window_show_main();
    if (d->options.hooks.second_instance) d->options.hooks.second_instance(args, cwd == nullptr ? "" : cwd);
    return 0;
  }
  if (d->started) return 0;
  d->started = true;
  g_application_hold(G_APPLICATION(d->app));
  create_main_window(*d);
  take_deep_link(*d, args, false);
  window_link_desktop(desktop_link(*d));
  SetupInput input{args, d->schemes, d->main};
  if (auto setup = setup_app(d->options.setup, input, lifecycle_slot()); !setup) {
    std::fprintf(stderr, "error while running the setup hook: %s\n", setup.error().c_str());
    request_exit(101);
  }
  return 0;
}

int run_app(int argc, char** argv, AppContext context, WindowDoorOptions options) {
  // 1. The application context came from the program (shell/window_door.cpp).
  // 2. The identifier, copied before the shell is made.
  const std::string identifier = context.config.identifier;

  auto d = std::make_unique<DoorState>();
  d->context = std::move(context);
  d->options = std::move(options);
  d->schemes = deep_link_schemes(d->context.config.plugins.deep_link_schemes);
  // 3-4. The shell with its plug-ins, in order: single instance (GApplication: the first copy owns
  // the identifier on the session bus, a second one hands it its arguments); open at login (its
  // entry starts the program with "--at-login"); logging; opener (xdg-open); dialogs (GTK); file
  // system scopes; process; clipboard (GTK); deep links (the configured schemes).
  d->app = gtk_application_new(identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  core::init_logging();
  g_signal_connect(d->app, "command-line", G_CALLBACK(command_line), nullptr);
  {
    std::lock_guard lock(g_door_mutex);
    g_door = d.get();
  }
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(d->app), nullptr, &error)) {
    log_warn(std::string("[window] no single-instance service (") + (error ? error->message : "unknown") +
             "); this copy runs on its own");
    g_clear_error(&error);
    g_application_set_flags(G_APPLICATION(d->app),
                            static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE));
  }
  // The session ending or Ctrl+C is an exit request without a code: the page may save first.
  for (int sig : {SIGTERM, SIGINT}) {
    g_unix_signal_add(sig, [](gpointer) -> gboolean {
      exit_request(std::nullopt);
      return G_SOURCE_CONTINUE;
    }, nullptr);
  }
  // 9. The event loop on the main thread; the primary copy's own command line creates the window.
  install_window_file_dialogs([] {
    DoorState* dd = door();
    return dd == nullptr ? nullptr : dd->window;
  });
  int status = g_application_run(G_APPLICATION(d->app), argc, argv);
  remove_window_file_dialogs();
  if (d->exit_status != 0) status = d->exit_status;
  {
    std::lock_guard lock(g_door_mutex);
    g_door = nullptr;
  }
  if (d->main) d->main->mark_destroyed();
  d->main.reset();
  const bool restart = d->restart;
  g_object_unref(d->app);
  if (restart) {
    // The name on the session bus is free again once the application is gone; the new copy takes it.
    // After an update the new program stands at the folder's path; this one's file has moved aside.
    const update::Updater* updater = update::process_updater();
    const auto updated = updater == nullptr ? std::nullopt : updater->restart_program();
    execv(updated ? updated->c_str() : "/proc/self/exe", argv);
    std::fprintf(stderr, "could not start the program again: %s\n", platform::last_os_error_text().c_str());
    return 1;
  }
  return status;
}

// Puts a key no keyboard sends (F24 without a key code, which the page sees as key code 135 with an
// unidentified code) at the end of the window's input queue. A request to quit reaches the page
// ahead of keys the web view still holds for it; the page waits for this key, which comes after all
// of them, before its last save. A key typed just before the request may still be on its way from
// the display server: a round trip brings every such event into the client's queue, and the mark is
// put from an idle callback, which runs only after the display's event source has moved them on.
void put_input_mark(DoorState& d) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(d.view));
  if (window == nullptr) return;
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = GDK_KEY_F24;
  if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window))) {
    if (GdkDevice* keyboard = gdk_seat_get_keyboard(seat)) gdk_event_set_device(event, keyboard);
  }
  gdk_display_put_event(gdk_window_get_display(window), event);
  gdk_event_free(event);
}

void queue_input_mark(DoorState& d) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(d.view));
  if (window == nullptr) return;
  gdk_display_sync(gdk_window_get_display(window));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer) -> gboolean {
        if (DoorState* now = door(); now != nullptr && now->view != nullptr) put_input_mark(*now);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

void emit_to_page(std::string_view event, std::string_view payload_json) {
  std::string script = event_delivery_script(event, payload_json);
  const bool quit = event == "lifecycle:quit-requested";
  post_to_main([script = std::move(script), quit] {
    DoorState* d = door();
    if (d == nullptr || d->view == nullptr) return;
    if (quit) queue_input_mark(*d);
    webkit_web_view_evaluate_javascript(d->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

void request_exit(int status) { exit_request(status); }

// An exit request: the lifecycle may refuse it; otherwise the loop ends, and with the restart code
// the program starts again.
void exit_request(std::optional<int> code) {
  post_to_main([code] {
    DoorState* d = door();
    if (d == nullptr || d->exiting) return;
    if (window_exit_refused(code)) return;
    d->exiting = true;
    const int status = code.value_or(0);
    d->restart = status == desktop::kRestartExitCode;
    d->exit_status = d->restart ? 0 : status;
    if (d->window != nullptr) gtk_widget_destroy(GTK_WIDGET(d->window));
    d->window = nullptr;
    d->view = nullptr;
    g_application_release(G_APPLICATION(d->app));
    g_application_quit(G_APPLICATION(d->app));
  });
}

std::shared_ptr<MainWindow> main_window() {
  DoorState* d = door();
  return d == nullptr ? nullptr : d->main;
}

void evaluate_script(std::string script) {
  post_to_main([script = std::move(script)] {
    DoorState* d = door();
    if (d == nullptr || d->view == nullptr) return;
    webkit_web_view_evaluate_javascript(d->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

void snapshot(fs::path png, std::function<void(std::expected<void, std::string>)> done) {
  post_to_main([png = std::move(png), done = std::move(done)]() mutable {
    DoorState* d = door();
    if (d == nullptr || d->view == nullptr) return done(std::unexpected(std::string("no web view")));
    struct Job {
      fs::path png;
      std::function<void(std::expected<void, std::string>)> done;
    };
    auto* job = new Job{std::move(png), std::move(done)};
    webkit_web_view_get_snapshot(
        d->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Job> j(static_cast<Job*>(data));
          GError* error = nullptr;
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (surface == nullptr) {
            std::string message = error ? error->message : "no snapshot";
            g_clear_error(&error);
            return j->done(std::unexpected(message));
          }
          cairo_status_t status = cairo_surface_write_to_png(surface, j->png.c_str());
          cairo_surface_destroy(surface);
          if (status != CAIRO_STATUS_SUCCESS) return j->done(std::unexpected(std::string(cairo_status_to_string(status))));
          j->done({});
        },
        job);
  });
}

}  // namespace

}  // namespace tavlen::shell

extern "C" const tavlen::shell::WindowModule tavlen_window_module = {
    &tavlen::shell::run_app,         &tavlen::shell::emit_to_page,    &tavlen::shell::request_exit,
    &tavlen::shell::main_window,     &tavlen::shell::evaluate_script, &tavlen::shell::snapshot,
};
