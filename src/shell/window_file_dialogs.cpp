/*
 * Shows native choosers and message boxes and turns the person's answer into a return value or a
 * JSON reply. Both file routes end in run_chooser: ChooserDialogs posts it to the main thread and
 * blocks the caller on a future, while answer_dialog_operation calls it directly and replies from
 * the callback. The answer travels as `Places`, where none means cancelled and an entry may itself
 * be an error. Plug-in messages and the page's script dialogs share show_message in the same
 * callback style. Removal releases the blocked callers, even while a chooser is still open.
 */
#include "shell/window_file_dialogs.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/file_dialogs.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "shell/window_main_thread.h"

namespace tavlen::shell {
namespace fs = std::filesystem;

namespace {

using Places = std::optional<std::vector<platform::DialogPlace>>;  // none: cancelled

struct ChooserRequest {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  bool multiple = false;
  std::optional<fs::path> start;      // a folder to open in
  std::optional<std::string> name;    // the save box's file name
  std::optional<std::string> title;
};

// A place the chooser answered: its local path, or why it has none.
platform::DialogPlace place_of(GFile* file) {
  if (char* path = g_file_get_path(file)) {
    fs::path local(path);
    g_free(path);
    return local;
  }
  char* uri = g_file_get_uri(file);
  std::string text = uri == nullptr ? "a place without an address" : uri;
  g_free(uri);
  return std::unexpected(text + " is not a local file");
}

// Shows one chooser and calls `done` once with what the person chose. Main thread.
void run_chooser(GtkWindow* parent, const ChooserRequest& request, std::function<void(Places)> done) {
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      request.title ? request.title->c_str() : nullptr, parent, request.action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, request.multiple ? TRUE : FALSE);
  if (request.start) gtk_file_chooser_set_current_folder(chooser, request.start->c_str());
  if (request.name) gtk_file_chooser_set_current_name(chooser, request.name->c_str());
  // A C callback carries only a raw pointer, so `done` moves to the heap and the response handler
  // takes it back into a unique_ptr. That gives one run and one delete, and relies on a single
  // response per chooser.
  auto* pending = new std::function<void(Places)>(std::move(done));
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     std::unique_ptr<std::function<void(Places)>> finish(static_cast<std::function<void(Places)>*>(data));
                     Places places;
                     // Only ACCEPT creates the list; cancelling or closing the dialog leaves
                     // `places` none, which differs from an accepted but empty list.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       places.emplace();
                       GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
                       for (GSList* at = files; at != nullptr; at = at->next) places->push_back(place_of(G_FILE(at->data)));
                       g_slist_free_full(files, g_object_unref);
                     }
                     // Let go once the signal is over: the dialog is still in use while it runs.
                     post_to_main([dialog] { g_object_unref(dialog); });
                     (*finish)(std::move(places));
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// The first place of an answer; none when cancelled or nothing was chosen.
std::optional<platform::DialogPlace> first_place(Places places) {
  if (!places || places->empty()) return std::nullopt;
  return std::move(places->front());
}

// ---- the blocking dialogs ----

// One caller waiting for a chooser; answered exactly once, by the chooser or by the removal.
struct Waiter {
  // A promise throws when set twice, and close() may answer before the chooser does; the flag lets
  // the first answer stand and drops the later one.
  std::once_flag once;
  std::promise<Places> promise;
  void answer(Places places) {
    std::call_once(once, [&] { promise.set_value(std::move(places)); });
  }
};

// The posted job and the chooser's callback share ownership, so the object outlives its removal
// while a chooser is open. The picking calls block until the main loop delivers an answer, so they
// must come from another thread.
class ChooserDialogs final : public platform::FileDialogs, public std::enable_shared_from_this<ChooserDialogs> {
 public:
  explicit ChooserDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

  std::optional<platform::DialogPlace> pick_folder(const std::optional<fs::path>& start) override {
    return first_place(wait({.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, .start = start}));
  }
  std::optional<std::vector<platform::DialogPlace>> pick_files() override {
    return wait({.action = GTK_FILE_CHOOSER_ACTION_OPEN, .multiple = true});
  }
  std::optional<platform::DialogPlace> save_file(const std::string& suggested_name) override {
    return first_place(wait({.action = GTK_FILE_CHOOSER_ACTION_SAVE, .name = suggested_name}));
  }

  // Answers every waiter cancelled; later calls answer cancelled at once.
  void close() {
    // Marking closed and answering share one lock with the check in wait(): a waiter is either in
    // the set and answered here, or finds `closed_` set. A woken caller needs no lock to leave
    // wait(), so answering under it cannot stall.
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (const auto& waiter : waiters_) waiter->answer(std::nullopt);
    waiters_.clear();
  }

 private:
  // Registers a waiter, posts the chooser and blocks on the future. The waiter is shared because
  // close() can release this frame while the callback still needs it.
  Places wait(ChooserRequest request) {
    auto waiter = std::make_shared<Waiter>();
    auto answered = waiter->promise.get_future();
    {
      std::lock_guard lock(mutex_);
      if (closed_) return std::nullopt;
      waiters_.insert(waiter);
    }
    post_to_main([self = shared_from_this(), waiter, request = std::move(request)] {
      run_chooser(self->parent_(), request, [self, waiter](Places places) {
        // After close() the once flag drops this answer and the erase finds nothing.
        waiter->answer(std::move(places));
        std::lock_guard lock(self->mutex_);
        self->waiters_.erase(waiter);
      });
    });
    return answered.get();
  }

  std::function<GtkWindow*()> parent_;  // main thread only
  std::mutex mutex_;                    // guards the two below
  std::set<std::shared_ptr<Waiter>> waiters_;
  bool closed_ = false;
};

std::shared_ptr<ChooserDialogs> g_installed;  // main thread only

// ---- the plug-in's boxes ----

std::string json_text(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

std::optional<std::string> string_member(const json::Value& body, std::string_view key) {
  const json::Value* member = body.find(key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return std::string(*member->as_string());
}

// A missing key, or a value that gives no bool, reads as false.
bool bool_member(const json::Value& body, std::string_view key) {
  const json::Value* member = body.find(key);
  return member != nullptr && member->as_bool().value_or(false);
}

// The request of dialog:open or dialog:save: a `defaultPath` that is a folder is where the box
// opens; otherwise its folder is, and for a save box its last name fills the name field.
ChooserRequest plugin_request(const json::Value& body, bool save) {
  // For a save with `defaultPath` /home/u/a.txt, where only /home/u is a folder, `start` becomes
  // /home/u and `name` a.txt. A bare a.txt has no parent, so just the name is filled.
  ChooserRequest request;
  request.title = string_member(body, "title");
  if (save) {
    request.action = GTK_FILE_CHOOSER_ACTION_SAVE;
  } else {
    request.action = bool_member(body, "directory") ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    request.multiple = bool_member(body, "multiple");
  }
  if (auto given = string_member(body, "defaultPath")) {
    const fs::path path(*given);
    // A failed lookup counts as not a folder, so a path that does not exist yet falls through to
    // its parent.
    auto is_folder = [](const fs::path& p) {
      auto kind = platform::entry_kind(p, true);
      return kind && *kind == platform::EntryKind::Folder;
    };
    if (is_folder(path)) {
      request.start = path;
    } else {
      if (path.has_parent_path() && is_folder(path.parent_path())) request.start = path.parent_path();
      // A trailing slash leaves an empty filename, and then no name is set. Open boxes get none,
      // since GTK takes a current name only when saving.
      if (save && !path.filename().empty()) request.name = path.filename().native();
    }
  }
  return request;
}

// Entries without a local path are left out, so a list answer can end as [] and a single one as
// null. Cancelling gives null in both forms.
std::string places_answer(const Places& places, bool list) {
  if (!places) return "null";
  std::vector<std::string> paths;
  for (const auto& place : *places) {
    if (place) paths.push_back(json_text(platform::path_text_lossy(*place)));
  }
  if (!list) return paths.empty() ? "null" : paths.front();
  std::string answer = "[";
  // The size exceeds 1 once something follows the bracket, so the first path gets no comma: [ then
  // [A then [A,B.
  for (const auto& path : paths) answer += (answer.size() > 1 ? "," : "") + path;
  return answer + "]";
}

GtkMessageType message_type(const std::optional<std::string>& kind) {
  // An absent or unknown kind matches neither literal and falls to INFO.
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// Shows a modal message box; `done` gets true when the person pressed OK. Main thread.
void show_message(GtkWindow* parent, const std::string& title, const std::string& message, GtkMessageType type,
                  bool ok_cancel, std::function<void(bool)> done) {
  // The message passes through "%s" because GTK expects a printf format; a text such as 100%d
  // would otherwise read an argument that is not there.
  GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type,
                                          ok_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);  // Enter answers OK
  auto* pending = new std::function<void(bool)>(std::move(done));
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                     std::unique_ptr<std::function<void(bool)>> finish(static_cast<std::function<void(bool)>*>(data));
                     // The callback and the response are held locally, so the box can go first.
                     // Closing it by its frame gives a response other than OK, hence false.
                     gtk_widget_destroy(GTK_WIDGET(self));
                     (*finish)(response == GTK_RESPONSE_OK);
                   }),
                   pending);
  gtk_widget_show(box);
}

// Answers after the signal has returned: TRUE tells WebKit the dialog is handled, and the extra
// reference keeps it open until the message box is answered.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // For a view that is in no window, GTK returns the topmost widget instead, hence the type check.
  GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  const char* title = parent == nullptr ? nullptr : gtk_window_get_title(parent);
  webkit_script_dialog_ref(dialog);
  show_message(parent, title == nullptr ? "" : title, webkit_script_dialog_get_message(dialog), GTK_MESSAGE_INFO,
               type == WEBKIT_SCRIPT_DIALOG_CONFIRM, [dialog, type](bool ok) {
                 // The result must be set before the close, which lets the page's script go on;
                 // the reference taken above goes last. An alert has no result.
                 if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, ok);
                 webkit_script_dialog_close(dialog);
                 webkit_script_dialog_unref(dialog);
               });
  return TRUE;
}

}  // namespace

void install_window_file_dialogs(std::function<GtkWindow*()> parent) {
  g_installed = std::make_shared<ChooserDialogs>(std::move(parent));
  platform::install_file_dialogs(g_installed);
}

void remove_window_file_dialogs() {
  if (!g_installed) return;
  // Uninstalled before closing, so that new requests stop first; a thread that already holds the
  // object finds it closed and gets none.
  platform::install_file_dialogs(nullptr);
  g_installed->close();
  g_installed.reset();
}

void answer_dialog_operation(GtkWindow* parent, std::string_view operation, const std::string& body,
                             CommandAnswerFn reply, const std::string& product_name) {
  // An empty or unparsable body counts as an object without members, so the defaults apply instead
  // of an error.
  const json::Value args = json::parse(body.empty() ? "{}" : body).value_or(json::Value::object());
  if (operation == "dialog:open" || operation == "dialog:save") {
    const bool save = operation == "dialog:save";
    // The form follows the request, not the number chosen: with `multiple`, one local file still
    // comes back as a one-element list.
    const bool list = !save && bool_member(args, "multiple");
    return run_chooser(parent, plugin_request(args, save), [reply = std::move(reply), list](Places places) {
      reply(CommandAnswer::of_json(places_answer(places, list)));
    });
  }
  if (operation == "dialog:message") {
    const bool ok_cancel = string_member(args, "buttons") == "okCancel";
    return show_message(parent, string_member(args, "title").value_or(product_name),
                        string_member(args, "message").value_or(""), message_type(string_member(args, "kind")),
                        ok_cancel, [reply = std::move(reply), ok_cancel](bool ok) {
                          // A box with only OK has nothing to tell, so it replies null however it
                          // was closed.
                          reply(CommandAnswer::of_json(ok_cancel ? (ok ? "true" : "false") : "null"));
                        });
  }
  reply({CommandAnswer::Kind::error, "the shell operation " + std::string(operation) + " is not available in this build"});
}

void connect_script_dialogs(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace tavlen::shell
