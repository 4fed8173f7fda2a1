// Start-up to the first window shown: from starting the program to its main window being mapped
// with the page loaded from the embedded table (the page itself asks for the reveal). Measured on a
// private Xvfb display and session bus, with a fresh home folder per run; median of several runs.
// Baseline in the same run: a bare GTK window with a WebKit view that shows itself once a one-line
// page has loaded (this binary started with --bare-window). The ratio is the door's own cost: the
// context thread, the setup hook, single-instance registration, the page and its first command.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_program.h"

namespace {

namespace fs = std::filesystem;
namespace bench = tavlen::bench;
using Clock = std::chrono::steady_clock;

std::string self_path;

// A display and a session bus for the whole run.
struct Desktop {
  bench::Child xvfb;
  bench::Child bus;
  std::string display;
  std::string bus_address;
  bool ok = false;

  Desktop() {
    xvfb = bench::start_child({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                 {"PATH=/usr/bin:/bin"});
    char line[256];
    if (xvfb.out == nullptr || std::fgets(line, sizeof line, xvfb.out) == nullptr) return;
    display = ":" + std::string(line, std::strcspn(line, "\n"));
    bus = bench::start_child({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, {"PATH=/usr/bin:/bin"});
    if (bus.out == nullptr || std::fgets(line, sizeof line, bus.out) == nullptr) return;
    bus_address = std::string(line, std::strcspn(line, "\n"));
    ok = true;
  }
  ~Desktop() {
    bench::stop_child(bus);
    bench::stop_child(xvfb);
  }

  std::vector<std::string> environment(const fs::path& home) const {
    return {"PATH=/usr/bin:/bin",
            "HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(),
            "XDG_RUNTIME_DIR=" + home.string(),
            "DISPLAY=" + display,
            "DBUS_SESSION_BUS_ADDRESS=" + bus_address,
            "GDK_BACKEND=x11",
            "NO_AT_BRIDGE=1",
            "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1",
            "WEBKIT_DISABLE_COMPOSITING_MODE=1"};
  }
};

Desktop& desktop() {
  static Desktop d;
  return d;
}

std::vector<double> bare_times;
std::vector<double> door_times;

void measure(benchmark::State& state, const std::vector<std::string>& args, std::vector<double>& times) {
  Desktop& d = desktop();
  if (!d.ok) return state.SkipWithError("could not start Xvfb and a session bus");
  if (!fs::exists(args[0])) return state.SkipWithError((args[0] + " was not built").c_str());
  for (auto _ : state) {
    fs::path home = fs::temp_directory_path() / ("tavlen-startup-" + std::to_string(getpid()));
    fs::create_directories(home);
    auto begin = Clock::now();
    bench::Child child = bench::start_child(args, d.environment(home));
    bool shown = child.pid > 0 && bench::wait_for_line(child, "window shown");
    auto end = Clock::now();
    bench::stop_child(child);
    fs::remove_all(home);
    if (!shown) return state.SkipWithError("the window was never shown");
    double seconds = std::chrono::duration<double>(end - begin).count();
    times.push_back(seconds);
    state.SetIterationTime(seconds);
  }
}

void BM_BareWebKitWindow(benchmark::State& state) { measure(state, {self_path, "--bare-window"}, bare_times); }

void BM_StartupToFirstWindowShown(benchmark::State& state) {
  measure(state, {(fs::path(TAVLEN_BINARY).parent_path() / "window_app").string()}, door_times);
}

BENCHMARK(BM_BareWebKitWindow)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupToFirstWindowShown)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The baseline program: a window with a web view that shows itself when its page has loaded.
int bare_window() {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer w) {
                     if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(GTK_WIDGET(w));
                   }),
                   window);
  g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     std::puts("window shown");
                     std::fflush(stdout);
                   }),
                   nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><h1>Tavlen</h1>", "about:blank");
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  self_path = fs::read_symlink("/proc/self/exe", ec).string();
  if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0) return bare_window();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!bare_times.empty() && !door_times.empty()) {
    std::printf("start-up to first window shown: median %.0f ms; bare WebKit window %.0f ms; ratio %.2f\n",
                bench::median(door_times) * 1000, bench::median(bare_times) * 1000,
                bench::median(door_times) / bench::median(bare_times));
  }
  return 0;
}
