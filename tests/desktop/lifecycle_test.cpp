/*
 * Covers the small `lifecycle.json` file, the decision to start hidden, and the flows for
 * quitting, closing and reloading. The file tests go through text, load_lifecycle_state and a
 * child killed while saving. The flow tests call the request functions on a Lifecycle and compare
 * the events, exits and window calls recorded by FakeShell. Requests made before the page listens
 * are held and sent once it does, and an exit goes through only after the quit is confirmed or
 * when it is a restart.
 */
#include "desktop/lifecycle.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <thread>

#include "base/clock.h"
#include "desktop/fake_shell.h"
#include "desktop/tray.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/file_text.h"
#include "support/log_capture.h"
#include "support/scratch_folder.h"

namespace tavlen::desktop {
namespace {

using Events = std::vector<std::string>;
using testing::read_text;
using testing::write_text;

TEST(LifecycleFile, IsWrittenInItsFixedForm) {
  // The default state still writes all three fields, with null for the missing mark. Later tests
  // compare the saved file with this function's output, so the exact form is fixed here alone.
  EXPECT_EQ(lifecycle_json({}),
            "{\n  \"login\": \"unset\",\n  \"close_notice_seen\": false,\n  \"restart_mark\": null\n}");
  EXPECT_EQ(lifecycle_json({LoginChoice::settled, true, RestartMark{1700000000123, true}}),
            "{\n  \"login\": \"settled\",\n  \"close_notice_seen\": true,\n  \"restart_mark\": {\n"
            "    \"at_ms\": 1700000000123,\n    \"hidden\": true\n  }\n}");
}

TEST(LifecycleFile, ReadsObjectsAndArraysAndRefusesEveryBadField) {
  const LifecycleState full{LoginChoice::ask, true, RestartMark{5, false}};
  EXPECT_EQ(parse_lifecycle_json(lifecycle_json(full)), full);
  // Fields that are not given keep their defaults, in an object and in an array that stops early,
  // and unknown keys are ignored.
  EXPECT_EQ(parse_lifecycle_json(" {\"login\":\"ask\",\"extra\":[1,{}]} "), (LifecycleState{LoginChoice::ask}));
  EXPECT_EQ(parse_lifecycle_json("[\"settled\", true]"), (LifecycleState{LoginChoice::settled, true}));
  EXPECT_EQ(parse_lifecycle_json("{}"), LifecycleState{});
  // Each text has one fault: a choice in the wrong case, a repeated field, a number for a boolean,
  // a mark with only one of its two fields, text after the end, nothing at all, or bytes that are
  // not UTF-8. None may give a partly filled state.
  for (const char* bad : {"{\"login\":\"Ask\",\"close_notice_seen\":true}", "{\"login\":\"ask\",\"login\":\"ask\"}",
                          "{\"close_notice_seen\":1}", "{\"restart_mark\":{\"at_ms\":5}}",
                          "{\"restart_mark\":{\"hidden\":true}}", "{} x", "", "{\"login\":\"\xff\"}"}) {
    EXPECT_FALSE(parse_lifecycle_json(bad)) << bad;
  }
}

TEST(QuietLaunch, ARecentMarkDecidesBothWaysElseTheLoginArgument) {
  const std::uint64_t launch = 10'000'000;
  struct Case {
    std::optional<RestartMark> mark;
    bool at_login;
    bool quiet;
  };
  // A mark counts for 600,000 ms, ten minutes, with the limit included: at exactly that age it
  // still hides the window, and one millisecond later the login argument decides. While it counts,
  // it overrides the argument in both directions.
  const Case cases[] = {
      {std::nullopt, true, true},
      {std::nullopt, false, false},
      {RestartMark{launch - 599'999, true}, false, true},
      {RestartMark{launch - 600'000, true}, false, true},
      {RestartMark{launch - 600'001, true}, false, false},
      {RestartMark{launch - 1, false}, true, false},   // a shown window stays shown at login
      {RestartMark{launch + 1, true}, false, false},   // a mark from the future does not count
      {RestartMark{launch, true}, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quiet_launch(c.mark, c.at_login, launch), c.quiet)
        << (c.mark ? std::to_string(launch - c.mark->at_ms) : "none") << " " << c.at_login;
  }
}

TEST(LifecycleLoad, WritesTheFileBackWithoutItsMarkAndFallsBackToDefaults) {
  testing::ScratchFolder folder;
  // Loading from an empty folder creates the file at once. The second argument says that the
  // program was started at login, and with no mark that alone hides the window.
  auto first = load_lifecycle_state(folder.path(), true);
  EXPECT_EQ(read_text(folder / "lifecycle.json"), lifecycle_json({}));
  EXPECT_TRUE(first->stay_hidden.load());

  const std::uint64_t now = base::unix_ms_now();
  write_text(folder / "lifecycle.json",
             lifecycle_json({LoginChoice::settled, true, RestartMark{now - 1000, true}}) );
  // Started without the login argument, so staying hidden can come only from the mark. The mark is
  // kept in memory as `launch_mark` but removed from the file, so it cannot decide a second
  // launch.
  auto marked = load_lifecycle_state(folder.path(), false);
  EXPECT_TRUE(marked->stay_hidden.load());
  EXPECT_EQ(marked->launch_mark, (RestartMark{now - 1000, true}));
  EXPECT_EQ(read_text(folder / "lifecycle.json"), lifecycle_json({LoginChoice::settled, true}));

  // One bad field loses the others too.
  write_text(folder / "lifecycle.json", "{\"login\":\"Settled\",\"close_notice_seen\":true}");
  // The misspelt choice also costs the valid `close_notice_seen`, and the file is then overwritten
  // with the defaults.
  EXPECT_EQ(copy_lifecycle_settings(*load_lifecycle_state(folder.path(), false)), LifecycleState{});
  EXPECT_EQ(read_text(folder / "lifecycle.json"), lifecycle_json({}));

  // Without a folder there is no path to save to, but the launch decision is still made.
  auto nowhere = load_lifecycle_state(std::nullopt, true);
  EXPECT_FALSE(nowhere->settings_path);
  EXPECT_TRUE(nowhere->stay_hidden.load());
}

TEST(LifecycleLoad, AKilledSaverNeverLeavesTheFileHalfWritten) {
  testing::ScratchFolder folder;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 5000);
  for (int round = 0; round < 40; ++round) {
    testing::ChildProcess saver(
        [&] {
          // Loading writes the file before the child reports, so there is something to read even
          // if the kill comes at once.
          auto lifecycle = load_lifecycle_state(folder.path(), false);
          std::fputs("started\n", stdout);
          // Output to a pipe is buffered and the loop below never ends, so without the flush the
          // parent would wait for the line forever.
          std::fflush(stdout);
          // Switching the flag makes each save differ from the one before. Only the kill ends this
          // loop, which the check for SIGKILL relies on.
          for (bool hidden = false;; hidden = !hidden) set_restart_mark(*lifecycle, hidden);
        },
        {.output = true});
    ASSERT_EQ(saver.read_line(), "started");
    usleep(static_cast<useconds_t>(delay_us(random)));
    ASSERT_TRUE(saver.kill());
    ASSERT_EQ(saver.wait().signal, SIGKILL);
    // Which save was the last is left to chance, so the test asks only that the file can be read
    // as a whole.
    auto read = parse_lifecycle_json(read_text(folder / "lifecycle.json"));
    ASSERT_TRUE(read) << "round " << round << ": " << read_text(folder / "lifecycle.json");
  }
}

// Every test gets a fresh shell and a Lifecycle whose page already listens and whose watchdog
// waits an hour, so no exit comes from the timer unless a test shortens it.
struct QuitFlow : ::testing::Test {
  FakeShell shell;
  std::shared_ptr<Lifecycle> lifecycle = lifecycle_in();
};

TEST_F(QuitFlow, AsksThePageOnceAndExitsOnceWhenItAnswers) {
  finish_quit(*lifecycle);  // no quit flow yet: nothing
  EXPECT_TRUE(shell.seen().empty());
  EXPECT_FALSE(lifecycle->quit_confirmed.load());

  request_quit(*lifecycle);
  request_quit(*lifecycle);
  EXPECT_EQ(shell.seen(), (Events{"lifecycle:quit-requested"}));
  // An exit the program did not confirm is refused and starts nothing new.
  EXPECT_TRUE(on_exit_requested(lifecycle.get(), 0));
  // True means that the exit is held back. It stays so until finish_quit has confirmed the quit,
  // after which the last check of this test gets false.
  EXPECT_TRUE(on_exit_requested(lifecycle.get(), std::nullopt));
  finish_quit(*lifecycle);
  finish_quit(*lifecycle);
  EXPECT_EQ(shell.seen(), (Events{"lifecycle:quit-requested", "exit 0"}));
  EXPECT_FALSE(on_exit_requested(lifecycle.get(), 0));
}

TEST_F(QuitFlow, TheWatchdogExitsWhenThePageNeverAnswers) {
  // Shortened before the quit is requested, so that the watchdog of this quit uses it.
  lifecycle->quit_watchdog_delay = std::chrono::milliseconds(50);
  request_quit(*lifecycle);
  testing::eventually([&] { return shell.seen().size() >= 2; });
  EXPECT_EQ(shell.seen(), (Events{"lifecycle:quit-requested", "exit 0"}));
  // A late answer asks for no second exit.
  finish_quit(*lifecycle);
  EXPECT_EQ(shell.seen().size(), 2u);
}

TEST_F(QuitFlow, WithoutAWindowOrAWillingPageItExitsAtOnce) {
  shell.has_window = false;
  request_quit(*lifecycle);
  EXPECT_EQ(shell.seen(), (Events{"exit 0"}));
  shell.has_window = true;
  shell.emit_fails = true;
  // A second Lifecycle is needed because the first has already quit and would ask for no further
  // exit. Both use the same shell, so its list of events goes on growing.
  auto other = lifecycle_in();
  testing::LogCapture capture;
  request_quit(*other);
  EXPECT_EQ(shell.seen(), (Events{"exit 0", "exit 0"}));
  const auto lines = capture.lines();
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
    return line.ends_with("[WARN] [app] [lifecycle] could not ask the window to save (the page is gone); quitting");
  })) << ::testing::PrintToString(lines);
}

TEST_F(QuitFlow, ARestartAlwaysGoesThroughAndLeavesAMark) {
  testing::ScratchFolder folder;
  auto saved = lifecycle_in(folder / "lifecycle.json");
  // A quit is already waiting for the page here, a state in which an ordinary exit would be
  // refused. The restart code passes all the same.
  request_quit(*saved);
  // The mark stores the opposite of the window's visibility at the exit, so the value must be set
  // before it.
  shell.window->visible = false;
  EXPECT_FALSE(on_exit_requested(saved.get(), kRestartExitCode));
  auto mark = parse_lifecycle_json(read_text(folder / "lifecycle.json"))->restart_mark;
  ASSERT_TRUE(mark);
  EXPECT_TRUE(mark->hidden);
  // Before the lifecycle is placed nothing is refused.
  EXPECT_FALSE(on_exit_requested(nullptr, 0));
  EXPECT_FALSE(on_close_requested(nullptr, "main"));
}

TEST_F(QuitFlow, ClosingTheWindowHidesItWithOneNoticeOrQuitsWithoutAnIcon) {
  testing::ScratchFolder folder;
  auto with_icon = lifecycle_in(folder / "lifecycle.json");
  with_icon->tray_ready = true;
  // True means that the close is refused. Windows other than `main` close normally.
  EXPECT_FALSE(on_close_requested(with_icon.get(), "settings"));
  EXPECT_TRUE(on_close_requested(with_icon.get(), "main"));
  EXPECT_EQ(shell.seen(), (Events{"lifecycle:close-notice"}));
  EXPECT_TRUE(shell.window->calls().empty());  // stays until the page hides it
  EXPECT_TRUE(on_close_requested(with_icon.get(), "main"));
  // The second close comes while the notice is still open. It hides the window directly, so a page
  // that does not react cannot keep it on screen.
  EXPECT_EQ(shell.window->calls(), (Events{"hide"}));
  EXPECT_TRUE(parse_lifecycle_json(read_text(folder / "lifecycle.json"))->close_notice_seen);
  EXPECT_TRUE(on_close_requested(with_icon.get(), "main"));
  EXPECT_EQ(shell.seen(), (Events{"lifecycle:close-notice"}));  // no second notice

  // A notice that cannot be sent counts as shown.
  shell.emit_fails = true;
  // This one has no file, so the result is read from the state in memory. Counting the notice as
  // shown keeps a broken page from being asked again at every close.
  auto silent = lifecycle_in();
  silent->tray_ready = true;
  EXPECT_TRUE(on_close_requested(silent.get(), "main"));
  EXPECT_TRUE(copy_lifecycle_settings(*silent).close_notice_seen);

  // Without an icon every close is refused; the first starts the quit flow.
  shell.emit_fails = false;
  auto no_icon = lifecycle_in();
  EXPECT_TRUE(on_close_requested(no_icon.get(), "main"));
  // Refused as well, because the quit flow is still waiting for the page. The events below show
  // that it did not ask a second time.
  EXPECT_TRUE(on_close_requested(no_icon.get(), "main"));
  EXPECT_EQ(shell.seen(), (Events{"lifecycle:close-notice", "lifecycle:quit-requested"}));
}

TEST_F(QuitFlow, RequestsMadeBeforeThePageListensReachItWhenItAsksForTheReveal) {
  const auto starting = [](bool quiet = false) {
    auto made = lifecycle_in(std::nullopt, quiet);
    // Undoes the helper's setting, to stand for a page that is still loading.
    made->page_listening = false;
    made->tray_ready = true;
    return made;
  };
  // The first close is kept: no notice, no hide, until the page asks for the reveal; then once.
  auto early = starting();
  EXPECT_TRUE(on_close_requested(early.get(), "main"));
  EXPECT_TRUE(shell.seen().empty());
  EXPECT_TRUE(shell.window->calls().empty());
  // Asking for the reveal also tells the program that the page listens, which releases the held
  // notice. The answer is true because this launch is not quiet.
  EXPECT_TRUE(reveal_or_stay_quiet(*early, shell.window.get()));
  EXPECT_EQ(shell.seen(), (Events{"lifecycle:close-notice"}));
  reveal_or_stay_quiet(*early, shell.window.get());
  EXPECT_EQ(shell.seen(), (Events{"lifecycle:close-notice"}));

  // A second close before the page listens hides the window; the page then has nothing to explain.
  auto twice = starting();
  // The window is shared by all the lifecycles of this test and already holds calls from the
  // reveals above, so only those after this point are compared.
  const std::size_t before = shell.window->calls().size();
  EXPECT_TRUE(on_close_requested(twice.get(), "main"));
  EXPECT_TRUE(on_close_requested(twice.get(), "main"));
  const Events calls = shell.window->calls();
  EXPECT_EQ(Events(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()), (Events{"hide"}));
  // The hide used up the held notice: the page starts to listen and the list still has the single
  // entry from the first part.
  page_listens(*twice);
  EXPECT_EQ(shell.seen(), (Events{"lifecycle:close-notice"}));

  // A quit asked for while a quiet launch's page is starting reaches it too, and it answers.
  auto quitting = starting(true);
  request_quit(*quitting);
  EXPECT_EQ(shell.seen().size(), 1u);
  // False because the launch is quiet and the window stays hidden, yet the held quit is delivered.
  // Otherwise the quit would have to wait for the watchdog.
  EXPECT_FALSE(reveal_or_stay_quiet(*quitting, shell.window.get()));
  EXPECT_EQ(shell.seen(), (Events{"lifecycle:close-notice", "lifecycle:quit-requested"}));
  finish_quit(*quitting);
  EXPECT_EQ(shell.seen(), (Events{"lifecycle:close-notice", "lifecycle:quit-requested", "exit 0"}));
}

TEST_F(QuitFlow, AReloadedPageGetsWhatThePageBeforeItHadNotFinished) {
  auto shown = lifecycle_in();
  shown->tray_ready = true;
  EXPECT_TRUE(on_close_requested(shown.get(), "main"));
  request_quit(*shown);
  EXPECT_EQ(shell.seen(), (Events{"lifecycle:close-notice", "lifecycle:quit-requested"}));
  // The page reloads before dismissing the notice or answering the quit: the new one gets both.
  page_loading(*shown);
  // The start of loading sends nothing, since no page could hear it. The two events are sent
  // again, in the same order, only when the new page listens.
  EXPECT_EQ(shell.seen().size(), 2u);
  page_listens(*shown);
  EXPECT_EQ(shell.seen(), (Events{"lifecycle:close-notice", "lifecycle:quit-requested", "lifecycle:close-notice",
                                  "lifecycle:quit-requested"}));

  // A notice dismissed before the reload is not raised again.
  auto dismissed = lifecycle_in();
  dismissed->tray_ready = true;
  EXPECT_TRUE(on_close_requested(dismissed.get(), "main"));
  // Hiding the window through this call is what dismisses the notice, so the reload that follows
  // has nothing left to repeat.
  hide_main_window_to_tray(*dismissed);
  page_loading(*dismissed);
  page_listens(*dismissed);
  // Four events from the first part and one notice from this one make five; a repeated notice
  // would be the sixth.
  EXPECT_EQ(shell.seen().size(), 5u);
}

}  // namespace
}  // namespace tavlen::desktop
