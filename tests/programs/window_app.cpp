// The window door with a small command table of its own, for the window smoke test: it prints what
// happens ("page loaded", "window shown", "command: <name>", "report: <json>", "second instance:
// <args>", "snapshot: ok") one line each, so the test can follow the run from outside.
//
//   TAVLEN_SNAPSHOT=<png>       a snapshot of the web view once it is shown and loaded
//   TAVLEN_TEST_PROBES=1        after the load, scripts that report the page's security policy at work,
//                               its local storage, and every event that reaches the page (`test_report`)
//   TAVLEN_TEST_REFUSE_REVEAL=1 refuses `reveal_on_launch`, so that only the watchdog shows the window
//   TAVLEN_TEST_PICTURE=<folder> grants the folder to the page as an open channel would and, after the
//                               load, reports whether an <img> of its dot.png loads from the page's own
//                               origin ("picture: [w,h]"), and what the link away.png in it answers
//   TAVLEN_TEST_PDF=<folder>    grants the folder to the page as an open channel would and, after the
//                               load, frames its doc.pdf as a note's embed and as the file preview do,
//                               and its dot.png; reports how the picture's frame ended, which viewer
//                               each PDF frame's document holds, where the PDF frames lie and what
//                               the policy refused ("pdf"), then writes a snapshot of the web view to
//                               TAVLEN_TEST_PDF_SNAPSHOT=<png>, and again each second for ten
//                               seconds ("pdf snapshot <n>: ok")
//   TAVLEN_TEST_QUIT_AFTER_DEEP_LINK=1
//                               once the page reports a deep link, starts the quit flow (`lifecycle:quit-requested`)
//   TAVLEN_TEST_REVEAL=<file>   grants the file's folder to the page as an open channel would and, after
//                               the load, asks the window to show the file in the file manager
//                               (`plugin:opener:reveal-item-in-dir`); reports the answer as [status, text]
//   TAVLEN_TEST_DIALOGS=1       after the load, the page asks for a folder twice: through the command
//                               `test_pick_folder` (the process's file dialogs, waited for on a thread of
//                               its own) and through the dialog plug-in, then asks to confirm; it
//                               reports each answer
//   TAVLEN_TEST_MEDIA=1         with the web view's stand-in capture devices, after the load the page
//                               asks for the microphone, then for the camera, and reports each answer:
//                               "granted" or the error's name
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/commands.h"
#include "desktop/tray.h"
#include "json/writer.h"
#include "platform/file_dialogs.h"
#include "platform/paths.h"
#include "shell/channel_file_origin.h"
#include "shell/window_door.h"
#include "vaults/scope_grants.h"

namespace {

using tavlen::shell::CommandAnswer;

std::mutex out_mutex;
void say(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

// Reports every event that reaches the page, then hands it on; tries a script from another origin
// and an inline script, and reports what the policy refused and whether the page's hashed inline
// script ran; writes a tagged console line, which the page forwards to the log.
const char* kProbes = R"JS(
(function () {
  const report = (value) => fetch("ipc://localhost/test_report", {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(value) });
  // The page may set its own hook before or after this script runs: whichever it sets is kept
  // behind the reporting one.
  let deliver = window.__tavlenEvent;
  const reporting = (name, payload) => { report({ event: name, payload }); if (deliver) deliver(name, payload); };
  Object.defineProperty(window, "__tavlenEvent", {
    configurable: true, get: () => reporting, set: (hook) => { deliver = hook; } });
  document.addEventListener("securitypolicyviolation", (e) =>
    report({ refused: e.blockedURI, directive: e.effectiveDirective || e.violatedDirective }));
  window.__foreignRan = false;
  const foreign = document.createElement("script");
  foreign.src = "http://127.0.0.1:9/foreign.js";
  document.head.appendChild(foreign);
  const inline = document.createElement("script");
  inline.textContent = "window.__inlineRan = true;";
  document.head.appendChild(inline);
  const status = async (r) => [r.status, await r.text()];
  Promise.all([
    fetch("ipc://localhost/no_such_command", { method: "POST" }).then(status),
    fetch("ipc://localhost/echo_bytes", { method: "POST", headers: { "Content-Type": "application/octet-stream" },
                                          body: new Uint8Array([0, 1, 2, 255]) })
      .then(async (r) => [[...new Uint8Array(await r.arrayBuffer())], r.headers.get("Content-Type")]),
    fetch("ipc://localhost/plugin:fs:write-file", { method: "POST", body: "{}" }).then(status),
  ]).then(([unknown, bytes, shell]) => report({ unknown, bytes, shell }));
  let stored = null;
  try {
    stored = localStorage.getItem("tavlen-probe");
    localStorage.setItem("tavlen-probe", "kept");
  } catch (e) {
    stored = "refused: " + e;
  }
  report({ storage: stored });
  // Through the page's console forwarding to the shell's log operation. The load can finish before
  // the page's own script has wrapped the console, so the line waits for the wrapper.
  const warnWhenForwarded = () => /\[native code\]/.test(String(console.warn))
    ? setTimeout(warnWhenForwarded, 50)
    : console.warn("[vault] probe could not open", "Probe Note.md");
  warnWhenForwarded();
  setTimeout(() => report({ theme: document.documentElement.getAttribute("data-theme"),
                            background: getComputedStyle(document.body).backgroundColor,
                            inlineRan: window.__inlineRan === true }), 200);
})();
)JS";

// Asks for a folder one way, then the other, and reports each answer as [status, text].
const char* kDialogs = R"JS(
(async function () {
  const report = (value) => fetch("ipc://localhost/test_report", {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(value) });
  const call = async (name, body) => {
    const r = await fetch("ipc://localhost/" + name, {
      method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
    return [r.status, await r.text()];
  };
  report({ picked: await call("test_pick_folder", {}) });
  report({ opened: await call("plugin:dialog:open", { directory: true }) });
  report({ confirmed: window.confirm("Go on?") });
})();
)JS";

// Asks for the microphone, then the camera; reports each answer ("granted" or the error's name).
const char* kMedia = R"JS(
(async function () {
  const report = (value) => fetch("ipc://localhost/test_report", {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(value) });
  const ask = (wanted) => navigator.mediaDevices.getUserMedia(wanted).then(
    (stream) => { stream.getTracks().forEach((t) => t.stop()); return "granted"; }, (e) => e.name);
  report({ microphone: await ask({ audio: true }), camera: await ask({ video: true }) });
})();
)JS";

// The folder dialog's answer as the commands give it: the path, null, or the reason.
std::string folder_answer(const std::optional<tavlen::platform::DialogPlace>& picked) {
  if (!picked) return "null";
  std::string text;
  tavlen::json::append_string(text, *picked ? tavlen::platform::path_text_lossy(**picked) : picked->error());
  return text;
}

struct Progress {
  std::mutex mutex;
  bool loaded = false;
  bool shown = false;
  bool snapped = false;
};
Progress progress;

void maybe_snapshot() {
  const char* path = std::getenv("TAVLEN_SNAPSHOT");
  {
    std::lock_guard lock(progress.mutex);
    if (path == nullptr || !progress.loaded || !progress.shown || progress.snapped) return;
    progress.snapped = true;
  }
  tavlen::shell::window_snapshot(path, [](std::expected<void, std::string> done) {
    say(done ? "snapshot: ok" : "snapshot: failed: " + done.error());
  });
}

// The channel-file origin as the page meets it: the folder granted, an address made, an <img> loaded.
void probe_picture(const std::string& folder) {
  static auto grant = tavlen::vaults::grant_folder_scopes(folder);
  auto away = tavlen::shell::channel_file_address(folder, "away.png");
  say("away: " + (away ? std::string("an address") : away.error()));
  auto address = tavlen::shell::channel_file_address(folder, "dot.png");
  if (!address) return say("picture: " + address.error());
  tavlen::shell::window_evaluate_script(R"JS(
    (function () {
      const img = document.createElement("img");
      const report = (picture) => fetch("ipc://localhost/test_report", {
        method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ picture }) });
      img.onload = () => report([img.naturalWidth, img.naturalHeight]);
      img.onerror = () => report("error");
      img.src = ")JS" + *address + R"JS(";
      document.body.appendChild(img);
    })();
  )JS");
}

// Frames the channel's doc.pdf twice, as a note's embed (an iframe in a "cm-md-pdf" box) and as the
// file preview, and its dot.png, side by side over the page. Reports, once the frames are ready and
// the viewer has had a moment to draw, how the picture's frame ended (a refused frame holds an empty
// page of the page's origin), the address of the viewer each PDF's document holds (a PDF's own
// frame never ends its load in this web view, its viewer's frame does), each PDF frame's place in
// the window and every address the policy refused.
void probe_pdf(const std::string& folder) {
  static auto grant = tavlen::vaults::grant_folder_scopes(folder);
  auto address = tavlen::shell::channel_file_address(folder, "doc.pdf");
  if (!address) return say("pdf: " + address.error());
  auto picture = tavlen::shell::channel_file_address(folder, "dot.png");
  if (!picture) return say("pdf: " + picture.error());
  tavlen::shell::window_evaluate_script(R"JS(
    (function () {
      const refused = [];
      document.addEventListener("securitypolicyviolation", (e) =>
        refused.push([e.blockedURI, e.effectiveDirective || e.violatedDirective]));
      // What does not come within 10 s is reported as missing.
      const within = (wait, missing) => Promise.race([wait, new Promise((done) => setTimeout(() => done(missing), 10000))]);
      const loaded = (frame) => within(new Promise((done) =>
        frame.addEventListener("load", () => done(frame.contentDocument === null ? "the file's own page"
          : "readable: " + frame.contentDocument.URL), { once: true })), "no load");
      const viewer = (frame) => within(new Promise((done) => {
        const look = setInterval(() => {
          const inner = frame.contentDocument?.querySelector("iframe");
          if (!inner) return;
          clearInterval(look);
          inner.addEventListener("load", () => done(inner.src), { once: true });
        }, 20);
      }), "no viewer");
      const embed = document.createElement("div");
      embed.className = "cm-md-pdf";
      const embedFrame = document.createElement("iframe");
      embedFrame.className = "cm-md-pdf-frame";
      embed.appendChild(embedFrame);
      const preview = document.createElement("iframe");
      preview.className = "file-preview-frame";
      const picture = document.createElement("iframe");
      const shelf = document.createElement("div");
      shelf.style.cssText = "position:fixed;inset:0;z-index:2147483647;display:flex;gap:20px;padding:20px;background:#fff";
      for (const frame of [embedFrame, preview, picture]) frame.style.cssText = "width:420px;height:320px;border:0;flex:none";
      const waits = [viewer(embedFrame), viewer(preview), loaded(picture)];
      for (const frame of [embedFrame, preview]) frame.src = ")JS" + *address + R"JS(";
      picture.src = ")JS" + *picture + R"JS(";
      shelf.append(embed, preview, picture);
      document.body.append(shelf);
      const place = (frame) => { const r = frame.getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.round); };
      Promise.all(waits).then(([embedViewer, previewViewer, pictureState]) => setTimeout(() => fetch("ipc://localhost/test_report", {
        method: "POST", headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ pdf: { embed: embedViewer, preview: previewViewer, picture: pictureState,
                                      src: embedFrame.src, refused, places: [place(embedFrame), place(preview)],
                                      scale: window.devicePixelRatio } }) }), 1500));
      // The viewer draws in its own time: a snapshot is asked for again each second, ten times.
      for (let n = 1; n <= 10; n++) setTimeout(() => fetch("ipc://localhost/test_report", {
        method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ pdfAgain: n }) }), 1500 + n * 1000);
    })();
  )JS");
}

// Asks the window door to show `file` in the file manager, as the tree's menu does.
void probe_reveal(const std::string& file) {
  static auto grant = tavlen::vaults::grant_folder_scopes(std::filesystem::path(file).parent_path());
  std::string path;
  tavlen::json::append_string(path, file);
  tavlen::shell::window_evaluate_script(R"JS(
    (async function () {
      const r = await fetch("ipc://localhost/plugin:opener:reveal-item-in-dir", {
        method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ path: )JS" + path + R"JS( }) });
      const revealed = [r.status, await r.text()];
      fetch("ipc://localhost/test_report", {
        method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ revealed }) });
    })();
  )JS");
}

}  // namespace

int main(int argc, char** argv) {
  tavlen::shell::WindowDoorOptions options;
  options.commands = [](tavlen::shell::CommandCall call, tavlen::shell::CommandAnswerFn reply) {
    if (call.name == "reveal_on_launch" && env_set("TAVLEN_TEST_REFUSE_REVEAL")) {
      return reply({CommandAnswer::Kind::error, "Command reveal_on_launch not found"});
    }
    if (call.name == "reveal_on_launch") {
      say("command: reveal_on_launch");
      const bool shown = tavlen::desktop::reveal_or_stay_quiet(tavlen::desktop::placed_lifecycle(),
                                                               tavlen::shell::window_main().get());
      return reply({CommandAnswer::Kind::json, shown ? "true" : "false"});
    }
    if (call.name == "quit_ready") {
      say("command: quit_ready");
      tavlen::desktop::finish_quit(tavlen::desktop::placed_lifecycle());
      return reply({CommandAnswer::Kind::json, "null"});
    }
    if (call.name == "test_report") {
      say("report: " + call.body);
      reply({CommandAnswer::Kind::json, "null"});
      const char* frames_png = std::getenv("TAVLEN_TEST_PDF_SNAPSHOT");
      if (frames_png != nullptr && (call.body.starts_with(R"({"pdf")") || call.body.starts_with(R"({"pdfAgain")"))) {
        // Written beside the file and moved over it, so that a reader never meets half a snapshot.
        static int taken = 0;
        const std::string png = frames_png;
        tavlen::shell::window_snapshot(png + ".part", [png, n = ++taken](std::expected<void, std::string> done) {
          std::error_code moved;
          if (done) std::filesystem::rename(png + ".part", png, moved);
          const std::string head = "pdf snapshot " + std::to_string(n) + ": ";
          say(!done ? head + "failed: " + done.error() : moved ? head + "failed: " + moved.message() : head + "ok");
        });
      }
      if (env_set("TAVLEN_TEST_QUIT_AFTER_DEEP_LINK") && call.body.find("deep-link://new-url") != std::string::npos) {
        tavlen::desktop::request_quit(tavlen::desktop::placed_lifecycle());
      }
      return;
    }
    if (call.name == "test_pick_folder") {
      // Commands come in on the main thread, which must stay free to run the dialog.
      return std::thread([reply = std::move(reply)] {
        const std::string answer = folder_answer(tavlen::platform::pick_folder());
        say("dialog answered: " + answer);
        reply({CommandAnswer::Kind::json, answer});
      }).detach();
    }
    if (call.name == "echo_bytes") {
      return reply({CommandAnswer::Kind::bytes, call.body});
    }
    reply({CommandAnswer::Kind::error, "Command " + call.name + " not found"});
  };
  options.hooks.stand_in_capture_devices = env_set("TAVLEN_TEST_MEDIA");
  options.hooks.page_loaded = [] {
    say("page loaded");
    if (env_set("TAVLEN_TEST_PROBES")) tavlen::shell::window_evaluate_script(kProbes);
    if (env_set("TAVLEN_TEST_DIALOGS")) tavlen::shell::window_evaluate_script(kDialogs);
    if (env_set("TAVLEN_TEST_MEDIA")) tavlen::shell::window_evaluate_script(kMedia);
    if (env_set("TAVLEN_TEST_PICTURE")) probe_picture(std::getenv("TAVLEN_TEST_PICTURE"));
    if (env_set("TAVLEN_TEST_REVEAL")) probe_reveal(std::getenv("TAVLEN_TEST_REVEAL"));
    if (env_set("TAVLEN_TEST_PDF")) probe_pdf(std::getenv("TAVLEN_TEST_PDF"));
    {
      std::lock_guard lock(progress.mutex);
      progress.loaded = true;
    }
    maybe_snapshot();
  };
  options.hooks.window_shown = [] {
    say("window shown");
    {
      std::lock_guard lock(progress.mutex);
      progress.shown = true;
    }
    maybe_snapshot();
  };
  options.hooks.second_instance = [](const std::vector<std::string>& args, const std::string&) {
    std::string line = "second instance:";
    for (std::size_t i = 1; i < args.size(); ++i) line += " " + args[i];
    say(line);
  };
  int status = tavlen::shell::run_window_app(argc, argv, std::move(options));
  say("exit: " + std::to_string(status));
  return status;
}
