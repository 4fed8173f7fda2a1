#include "shell/page_file_dialogs.h"

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/args.h"
#include "core/events.h"
#include "json/writer.h"
#include "platform/file_dialogs.h"
#include "platform/paths.h"
#include "shell/dialog_places.h"

namespace tavlen::shell {
namespace fs = std::filesystem;

namespace {

using Places = std::optional<std::vector<platform::DialogPlace>>;  // none: cancelled

// Each open dialog holds a blocking-pool thread while it waits: past this many the pool could fill
// and stall every file command, so a further dialog answers cancelled at once.
constexpr std::size_t kMostOpenDialogs = 4;

enum class DialogKind { folder, files, save };

const char* kind_name(DialogKind kind) {
  switch (kind) {
    case DialogKind::folder: return "folder";
    case DialogKind::files: return "files";
    case DialogKind::save: return "save";
  }
  return "folder";
}

// One open dialog: what it asks for, the streams that were told of it, and its one answer.
struct OpenDialog {
  DialogKind kind = DialogKind::folder;
  std::set<std::uint64_t> told;
  std::promise<Places> answer;
};

struct Dialogs {
  std::mutex mutex;  // guards everything below
  std::set<std::uint64_t> streams;
  std::map<std::uint64_t, std::shared_ptr<OpenDialog>> open;
  std::uint64_t next_id = 1;
  bool installed = false;
};

Dialogs& dialogs() {
  static Dialogs* const state = new Dialogs();  // lives as long as the process: threads may still ask
  return *state;
}

void emit_closed(std::uint64_t id) { core::emit("file-dialog:closed", "{\"id\":" + std::to_string(id) + "}"); }

// Shows a dialog to the pages and waits for its answer.
Places ask_pages(DialogKind kind, const std::optional<fs::path>& start, const std::optional<std::string>& name) {
  Dialogs& state = dialogs();
  auto dialog = std::make_shared<OpenDialog>();
  dialog->kind = kind;
  auto answered = dialog->answer.get_future();
  std::uint64_t id = 0;
  {
    std::lock_guard lock(state.mutex);
    if (!state.installed || state.streams.empty() || state.open.size() >= kMostOpenDialogs) return std::nullopt;
    id = state.next_id++;
    dialog->told = state.streams;
    state.open.emplace(id, dialog);
  }
  std::string payload = "{\"id\":" + std::to_string(id) + ",\"kind\":\"" + kind_name(kind) + "\"";
  if (start) {
    payload += ",\"start\":";
    json::append_string(payload, platform::path_text_lossy(*start));
  }
  if (name) {
    payload += ",\"name\":";
    json::append_string(payload, *name);
  }
  core::emit("file-dialog:open", payload + "}");
  return answered.get();
}

// Ends the dialog `id` with `places` when it is still open; false when it is not.
bool finish(std::uint64_t id, Places places) {
  std::shared_ptr<OpenDialog> dialog;
  {
    Dialogs& state = dialogs();
    std::lock_guard lock(state.mutex);
    auto found = state.open.find(id);
    if (found == state.open.end()) return false;
    dialog = std::move(found->second);
    state.open.erase(found);
  }
  dialog->answer.set_value(std::move(places));
  emit_closed(id);
  return true;
}

class PageFileDialogs final : public platform::FileDialogs {
 public:
  std::optional<platform::DialogPlace> pick_folder(const std::optional<fs::path>& start) override {
    return first(ask_pages(DialogKind::folder, start, std::nullopt));
  }
  std::optional<std::vector<platform::DialogPlace>> pick_files() override {
    return ask_pages(DialogKind::files, std::nullopt, std::nullopt);
  }
  std::optional<platform::DialogPlace> save_file(const std::string& suggested_name) override {
    return first(ask_pages(DialogKind::save, std::nullopt, suggested_name));
  }

 private:
  static std::optional<platform::DialogPlace> first(Places places) {
    if (!places || places->empty()) return std::nullopt;
    return std::move(places->front());
  }
};

std::optional<DialogKind> kind_of(std::uint64_t id) {
  Dialogs& state = dialogs();
  std::lock_guard lock(state.mutex);
  auto found = state.open.find(id);
  if (found == state.open.end()) return std::nullopt;
  return found->second->kind;
}

std::string no_dialog(std::uint64_t id) { return "No file dialog " + std::to_string(id) + " is open."; }

}  // namespace

void install_page_file_dialogs(core::Managed&) {
  if (!platform::install_file_dialogs_if_none(std::make_shared<PageFileDialogs>())) return;
  std::lock_guard lock(dialogs().mutex);
  dialogs().installed = true;
}

void remove_page_file_dialogs() {
  std::map<std::uint64_t, std::shared_ptr<OpenDialog>> open;
  {
    std::lock_guard lock(dialogs().mutex);
    if (!dialogs().installed) return;
    dialogs().installed = false;
    open.swap(dialogs().open);
  }
  platform::install_file_dialogs(nullptr);
  for (auto& [id, dialog] : open) dialog->answer.set_value(std::nullopt);
}

void page_stream_opened(std::uint64_t stream) {
  std::lock_guard lock(dialogs().mutex);
  dialogs().streams.insert(stream);
}

void page_stream_closed(std::uint64_t stream) {
  std::vector<std::uint64_t> unanswerable;
  {
    std::lock_guard lock(dialogs().mutex);
    dialogs().streams.erase(stream);
    for (auto& [id, dialog] : dialogs().open) {
      if (dialog->told.erase(stream) > 0 && dialog->told.empty()) unanswerable.push_back(id);
    }
  }
  for (std::uint64_t id : unanswerable) finish(id, std::nullopt);
}

void answer_file_dialog_command(core::Call call, core::Managed& app) {
  auto id = core::arg<std::uint64_t>(call, "id");
  if (!id) return call.responder.error(std::move(id.error()));
  auto paths = core::arg<std::optional<std::vector<std::string>>>(call, "paths");
  if (!paths) return call.responder.error(std::move(paths.error()));
  const auto kind = kind_of(*id);
  if (!kind) return call.responder.error(no_dialog(*id));
  if (!*paths) {
    if (!finish(*id, std::nullopt)) return call.responder.error(no_dialog(*id));
    return call.responder.json("null");
  }
  if ((*paths)->empty()) return call.responder.error("Choose at least one place, or cancel.");
  if (*kind != DialogKind::files && (*paths)->size() > 1) return call.responder.error("Choose one place only.");
  const ChosenKind wanted = *kind == DialogKind::folder  ? ChosenKind::folder
                            : *kind == DialogKind::files ? ChosenKind::file
                                                         : ChosenKind::new_file;
  std::vector<platform::DialogPlace> places;
  for (const std::string& path : **paths) {
    if (auto checked = check_chosen(app, fs::path(path), wanted); !checked) {
      return call.responder.error(std::move(checked.error()));
    }
    places.emplace_back(fs::path(path));
  }
  if (!finish(*id, std::move(places))) return call.responder.error(no_dialog(*id));
  call.responder.json("null");
}

}  // namespace tavlen::shell
