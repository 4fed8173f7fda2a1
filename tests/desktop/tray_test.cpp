/*
 * Checks the tray's status text, its menu and its effect on a launch that starts without showing a
 * window. A fake shell stands in for the desktop, and tests that need an icon replace its icon
 * factory before calling create_tray_icon, which is when the factory is used. The factory also
 * receives the menu handler, so a test can keep it and choose menu items by their ids.
 */
#include "desktop/tray.h"

#include <gtest/gtest.h>

#include "desktop/fake_shell.h"

namespace tavlen::desktop {
namespace {

using Calls = std::vector<std::string>;

// The limit counts code points, not bytes, and the ellipsis takes one of the sixty places: 61
// letters become 59 and the ellipsis. The emoji case has 58 + 1 + 1 + 1 + 1 = 62, so the 58
// letters and the emoji stay. No-break and ideographic spaces collapse like ordinary ones.
TEST(TrayStatus, CollapsesWhiteSpaceAndCutsAtSixtyCharacters) {
  const std::string sixty(60, 'a');
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  Synced \n\t two\u00a0channels\u3000 ", "Synced two channels"},
      {" \t\n", ""},
      {"", ""},
      {sixty, sixty},
      {sixty + "b", std::string(59, 'a') + "\u2026"},
      // One character each: a letter outside the BMP; a combining mark can be cut from its letter.
      {std::string(58, 'x') + "\U0001F600e\u0301z", std::string(58, 'x') + "\U0001F600\u2026"},
      {std::string(59, 'x') + "e\u0301", std::string(59, 'x') + "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(clamp_tray_status(c.in), c.out) << c.in;
}

struct RecordingEntry : TrayStatusEntry {
  std::vector<std::string> texts;
  std::expected<void, std::string> set_text(const std::string& text) override {
    texts.push_back(text);
    return {};
  }
};

TEST(TrayIcon, WithoutAnIconTheLaunchIsNotQuietAndTheStatusGoesNowhere) {
  FakeShell shell;  // its link makes no icon
  auto lifecycle = lifecycle_in(std::nullopt, /*quiet=*/true);
  create_tray_icon(*lifecycle);
  EXPECT_FALSE(lifecycle->tray_ready.load());
  // A hidden window with no icon could not be reached by the user, so the quiet flag is dropped
  // when no icon is made.
  EXPECT_FALSE(lifecycle->stay_hidden.load());
  apply_tray_status(*lifecycle, "ignored");
}

TEST(TrayIcon, AQuietLaunchStaysHiddenUntilTheMenuOpensTheWindowAndQuitStartsTheFlow) {
  FakeShell shell;
  auto entry = std::make_shared<RecordingEntry>();
  TrayMenuHandler menu;
  // Copies the link in place and swaps one function, so the other shell calls still reach the
  // fake.
  ShellLink link = shell_link();
  link.make_tray_icon = [&](TrayMenuHandler handler) -> std::expected<std::shared_ptr<TrayStatusEntry>, std::string> {
    menu = std::move(handler);
    return entry;
  };
  set_shell_link(link);
  auto lifecycle = std::make_shared<Lifecycle>(std::nullopt, std::nullopt, /*at_login=*/true, 0, LifecycleState{}, true);
  // Far longer than the test runs, so this delay cannot elapse after the quit item is chosen.
  lifecycle->quit_watchdog_delay = std::chrono::hours(1);
  create_tray_icon(*lifecycle);
  EXPECT_TRUE(lifecycle->tray_ready.load());
  apply_tray_status(*lifecycle, "  Open:  Notes ");
  EXPECT_EQ(entry->texts, (Calls{"Open: Notes"}));

  EXPECT_FALSE(reveal_or_stay_quiet(*lifecycle, shell.window.get()));
  // Asked twice on purpose: the first answer does not use up the quiet state.
  EXPECT_FALSE(reveal_or_stay_quiet(*lifecycle, shell.window.get()));
  EXPECT_TRUE(shell.window->calls().empty());
  // Neither the status line's id nor a differently cased id opens the window, as ids are matched
  // exactly.
  menu("tray-status");
  menu("TRAY-OPEN");
  EXPECT_TRUE(shell.window->calls().empty());
  menu("tray-open");
  EXPECT_EQ(shell.window->calls(), (Calls{"unminimize", "show", "focus"}));
  // Opening from the menu ended the quiet state, so a later request to reveal the window is
  // granted.
  EXPECT_TRUE(reveal_or_stay_quiet(*lifecycle, shell.window.get()));
  menu("tray-quit");
  EXPECT_EQ(shell.seen(), (Calls{"lifecycle:quit-requested"}));
}

TEST(TrayIcon, AnIconOnALaunchThatIsNotQuietClearsTheFlag) {
  FakeShell shell;
  ShellLink link = shell_link();
  link.make_tray_icon = [](TrayMenuHandler) -> std::expected<std::shared_ptr<TrayStatusEntry>, std::string> {
    return std::make_shared<RecordingEntry>();
  };
  set_shell_link(link);
  // Quiet by its flag, but the launch facts say otherwise: no login argument, no mark.
  auto lifecycle = lifecycle_in(std::nullopt, true);
  // Having an icon is not enough to stay hidden; the flag is cleared because the launch was not a
  // quiet one.
  create_tray_icon(*lifecycle);
  EXPECT_FALSE(lifecycle->stay_hidden.load());
}

}  // namespace
}  // namespace tavlen::desktop
