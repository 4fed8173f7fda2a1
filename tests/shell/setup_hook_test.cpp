#include "shell/setup_hook.h"

#include <gtest/gtest.h>

#include "shell/fake_main_window.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::shell {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

TEST(WindowSize, FollowsTheWorkAreaWithinItsClamps) {
  struct Case {
    MainWindow::WorkArea area;
    double width, height;
    const char* message;
  };
  const Case cases[] = {
      {{1920, 1040, 1}, 1516.8, 915.2, "[window] sized to 1517\u00d7915 on a 1920\u00d71040 work area"},
      {{2880, 1560, 1.5}, 1516.8, 915.2, "[window] sized to 1517\u00d7915 on a 1920\u00d71040 work area"},
      {{1366, 728, 1}, 1200, 728, "[window] sized to 1200\u00d7728 on a 1366\u00d7728 work area"},
      {{1024, 700, 1}, 1024, 700, "[window] sized to 1024\u00d7700 on a 1024\u00d7700 work area"},
      {{3840, 2080, 1}, 2000, 1400, "[window] sized to 2000\u00d71400 on a 3840\u00d72080 work area"},
  };
  for (const auto& c : cases) {
    auto size = window_size_for(c.area);
    ASSERT_TRUE(size);
    EXPECT_NEAR(size->width, c.width, 1e-9);
    EXPECT_NEAR(size->height, c.height, 1e-9);
    EXPECT_EQ(window_sized_message(*size), c.message);
  }
  EXPECT_FALSE(window_size_for({1920, 1080, 0}));
  EXPECT_FALSE(window_size_for({1920, 1080, -1}));
}

// Services that record each step by name; each test changes what it needs.
struct Recorder {
  Calls steps;
  SetupServices services() {
    SetupServices s;
    s.locate_settings_folder = [this] { return step("settings"), std::optional<fs::path>("/s"); };
    s.store_app_folders = [this](std::vector<fs::path> folders) {
      std::string line = "folders";
      for (const auto& f : folders) line += " " + f.string();
      step(line);
    };
    s.roaming_app_folder = [this] { return step("roaming"), std::optional<fs::path>("/r"); };
    s.other_app_folders = [] {
      return std::vector<std::optional<fs::path>>{fs::path("/r"), fs::path("/l"), std::nullopt, fs::path("/l"),
                                                  fs::path("/l/logs")};
    };
    s.is_install_from_before = [this](const fs::path& f) { return step("probe " + f.string()), false; };
    s.load_lifecycle_state = [this](const std::optional<fs::path>& f, bool at_login) {
      step("lifecycle " + (f ? f->string() : "none") + (at_login ? " at-login" : ""));
      return quiet(at_login);
    };
    s.refresh_login_entry = [this](desktop::Lifecycle&, bool from_before) {
      step(from_before ? "login from-before" : "login new");
    };
    s.create_tray_icon = [this](desktop::Lifecycle&) { step("tray"); };
    s.register_wake_relay = [this] { step("wake"); };
    s.load_log_pseudonym_key = [this](const fs::path& f) { step("key " + f.string()); };
    s.add_updater = [this]() -> std::expected<void, std::string> { return step("updater"), std::expected<void, std::string>{}; };
    s.register_deep_link_scheme = [this](const std::string& scheme) -> std::expected<void, std::string> {
      step("scheme " + scheme);
      if (scheme == "broken") return std::unexpected(std::string("no"));
      return {};
    };
    s.start_reveal_watchdog = [this](std::shared_ptr<MainWindow>) -> std::expected<void, std::string> {
      step("watchdog");
      return {};
    };
    return s;
  }
  void step(std::string name) { steps.push_back(std::move(name)); }
  static std::shared_ptr<desktop::Lifecycle> quiet(bool quiet) {
    return std::make_shared<desktop::Lifecycle>(std::nullopt, std::nullopt, quiet, 0, desktop::LifecycleState{}, quiet);
  }
};

TEST(SetupHook, RunsItsStepsInOrderAndSizesTheWindowBeforeTheWatchdog) {
  Recorder r;
  auto window = std::make_shared<FakeMainWindow>();
  window->area = MainWindow::WorkArea{1920, 1040, 1};
  LifecycleSlot lifecycle;
  ASSERT_TRUE(setup_app(r.services(), {{"/usr/bin/tavlen"}, {"orvekvault", "orvekvault-dev"}, window}, lifecycle));
  EXPECT_EQ(r.steps, (Calls{"settings", "folders /s /r /l /l /l/logs", "roaming", "settings", "probe /r", "probe /s",
                            "lifecycle /s", "login new", "tray", "wake", "roaming", "key /r", "updater",
                            "scheme orvekvault", "scheme orvekvault-dev", "watchdog"}));
  EXPECT_EQ(window->calls(), (Calls{"work_area", "size 1516x915", "center"}));
  ASSERT_TRUE(lifecycle.get());
  EXPECT_FALSE(lifecycle.get()->stay_hidden.load());
}

TEST(SetupHook, AQuietLaunchStartsNoWatchdogAndOnlyTheExactArgumentCounts) {
  for (const auto& [arg, quiet] : std::vector<std::pair<std::string, bool>>{
           {"--at-login", true}, {"--at-login=1", false}, {"--AT-LOGIN", false}, {"-at-login", false}}) {
    Recorder r;
    LifecycleSlot lifecycle;
    ASSERT_TRUE(setup_app(r.services(), {{"tavlen", arg}, {}, std::make_shared<FakeMainWindow>()}, lifecycle));
    EXPECT_EQ(lifecycle.get()->stay_hidden.load(), quiet) << arg;
    EXPECT_EQ(std::count(r.steps.begin(), r.steps.end(), "watchdog"), quiet ? 0 : 1) << arg;
  }
}

TEST(SetupHook, AFailedUpdaterStopsTheRestAndAFailedSchemeOnlyTheSchemesAfterIt) {
  Recorder r;
  SetupServices s = r.services();
  s.add_updater = []() -> std::expected<void, std::string> { return std::unexpected(std::string("no updater")); };
  LifecycleSlot lifecycle;
  auto failed = setup_app(s, {{"tavlen"}, {"orvekvault"}, std::make_shared<FakeMainWindow>()}, lifecycle);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no updater");
  EXPECT_EQ(r.steps.back(), "key /r");

  Recorder schemes;
  auto window = std::make_shared<FakeMainWindow>();
  ASSERT_TRUE(setup_app(schemes.services(), {{"tavlen"}, {"one", "broken", "three"}, window}, lifecycle));
  EXPECT_EQ(std::count(schemes.steps.begin(), schemes.steps.end(), "scheme three"), 0);
  EXPECT_EQ(schemes.steps.back(), "watchdog");
}

TEST(SetupHook, WithoutAMonitorOrAWindowItSkipsSizingAndKeepsAnEarlierLifecycle) {
  Recorder r;
  LifecycleSlot lifecycle;
  auto earlier = Recorder::quiet(true);
  lifecycle.place(earlier);
  auto window = std::make_shared<FakeMainWindow>();  // no monitor
  ASSERT_TRUE(setup_app(r.services(), {{"tavlen"}, {}, window}, lifecycle));
  EXPECT_EQ(lifecycle.get(), earlier.get());
  EXPECT_EQ(window->calls(), (Calls{"work_area"}));
  EXPECT_EQ(std::count(r.steps.begin(), r.steps.end(), "watchdog"), 0);  // the earlier one is quiet

  Recorder none;
  LifecycleSlot fresh;
  ASSERT_TRUE(setup_app(none.services(), {{"tavlen"}, {}, nullptr}, fresh));
  EXPECT_EQ(none.steps.back(), "updater");

  Recorder refused;
  auto stubborn = std::make_shared<FakeMainWindow>();
  stubborn->area = MainWindow::WorkArea{1024, 700, 1};
  stubborn->sizing_fails = true;
  LifecycleSlot third;
  ASSERT_TRUE(setup_app(refused.services(), {{"tavlen"}, {}, stubborn}, third));
  EXPECT_EQ(stubborn->calls(), (Calls{"work_area", "size 1024x700"}));  // no centring
  EXPECT_EQ(refused.steps.back(), "watchdog");
}

TEST(SetupHook, AWatchdogThatCannotStartIsLoggedAndStartUpGoesOn) {
  Recorder r;
  SetupServices s = r.services();
  s.start_reveal_watchdog = [](std::shared_ptr<MainWindow>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Resource temporarily unavailable"));
  };
  LifecycleSlot lifecycle;
  EXPECT_TRUE(setup_app(s, {{"tavlen"}, {}, std::make_shared<FakeMainWindow>()}, lifecycle));
}

TEST(InstallProbe, LooksForTheSettingsFileOrThePseudonymKey) {
  tavlen::testing::ScratchFolder scratch;
  EXPECT_FALSE(is_install_from_before(scratch.path()));
  EXPECT_FALSE(is_install_from_before(scratch / "missing"));
  tavlen::testing::write_text(scratch / "a" / "log-pseudonym.key", "x");
  EXPECT_TRUE(is_install_from_before(scratch / "a"));
  tavlen::testing::write_text(scratch / "b" / "config.json", "{}");
  EXPECT_TRUE(is_install_from_before(scratch / "b"));
}

}  // namespace
}  // namespace tavlen::shell
