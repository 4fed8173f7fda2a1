/*
 * Drives the code that starts the program at login, checking both the desktop files it leaves on
 * disk and the JSON status it reports. The fixture points the user's and the machine's config
 * folders into one scratch folder, so a refresh or a change reads and writes entries there. The
 * tests then plant an entry, run a refresh or an explicit change, and look at the file, the
 * enabled answer and the stored choice. The last test needs no files, as it checks only how an
 * Exec line is built and matched.
 */
#include "desktop/login_entry.h"

#include <gtest/gtest.h>

#include "desktop/fake_shell.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::desktop {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Members are initialised in the order they are declared, so `home` has to stay first: both
// variables, both entry paths and the lifecycle file are built from it.
struct LoginEntry : ::testing::Test {
  testing::ScratchFolder home;
  testing::EnvGuard config{"XDG_CONFIG_HOME", (home / "config").c_str()};
  testing::EnvGuard machine{"XDG_CONFIG_DIRS", (home / "etc").c_str()};
  fs::path user_entry = home / "config" / "autostart" / "com.orvek.tavlen.desktop";
  fs::path machine_entry = home / "etc" / "autostart" / "com.orvek.tavlen.desktop";
  std::shared_ptr<Lifecycle> lifecycle = lifecycle_in(home / "lifecycle.json");

  std::string exec() const { return login_exec_line(current_exe_text()); }
  // `extra` lands after the Exec line as it stands, so each key passed in has to bring its own
  // newline, as in "Hidden=true\n".
  static std::string entry(const std::string& exec, const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nName=Tavlen\nExec=" + exec + "\n" + extra;
  }
  LoginChoice login() { return copy_lifecycle_settings(*lifecycle).login; }
};

TEST_F(LoginEntry, ANewInstallTurnsItOnAndAnOldOneAsksOnce) {
  refresh_login_entry(*lifecycle, /*from_before=*/false);
  // The newlines on both sides pin the whole line, so an Exec with anything before or after the
  // expected text would not match.
  EXPECT_NE(read_text(user_entry).find("\nExec=" + exec() + "\n"), std::string::npos);
  EXPECT_EQ(exec(), current_exe_text() + " --at-login");
  EXPECT_EQ(login(), LoginChoice::settled);
  EXPECT_EQ(open_at_login_status(*lifecycle), "{\"supported\":true,\"enabled\":true,\"ask\":false,\"tray\":false}");

  auto old = lifecycle_in(home / "old.json");
  // Both lifecycles look at the same config folder. Without this removal the entry written for the
  // first one would make the old install look enabled.
  fs::remove(user_entry);
  refresh_login_entry(*old, /*from_before=*/true);
  EXPECT_FALSE(fs::exists(user_entry));
  EXPECT_EQ(open_at_login_status(*old), "{\"supported\":true,\"enabled\":false,\"ask\":true,\"tray\":false}");
  ASSERT_TRUE(change_open_at_login(*old, false));  // no entry to remove: still a success
  EXPECT_EQ(copy_lifecycle_settings(*old).login, LoginChoice::settled);
}

TEST_F(LoginEntry, TheRefreshRewritesAnEntryForAnotherPlaceButLeavesATurnedOffOneAlone) {
  lifecycle->settings.lock()->login = LoginChoice::ask;
  // The entry is wrong in two ways, with an old path and a switch that turns it off. The switch
  // wins: the old path is still there after the refresh.
  write_text(user_entry, entry("\"/old/place/tavlen\" --at-login", "X-GNOME-Autostart-enabled=false\n"));
  refresh_login_entry(*lifecycle, true);
  EXPECT_NE(read_text(user_entry).find("/old/place"), std::string::npos);
  EXPECT_FALSE(login_entry_enabled());

  // The same old path without the switch is rewritten, which shows that the switch alone protected
  // it above.
  write_text(user_entry, entry("\"/old/place/tavlen\" --at-login"));
  refresh_login_entry(*lifecycle, true);
  EXPECT_EQ(read_text(user_entry).find("/old/place"), std::string::npos);
  EXPECT_TRUE(login_entry_enabled());
  // Repairing the path is not an answer from the user, so the pending question survives the
  // refresh.
  EXPECT_EQ(login(), LoginChoice::ask);

  // Turning it on again rewrites an entry the user turned off.
  write_text(user_entry, entry(exec(), "Hidden=true\n"));
  EXPECT_FALSE(login_entry_enabled());
  auto on = change_open_at_login(*lifecycle, true);
  ASSERT_TRUE(on) << on.error();
  // `ask` went from true to false here because an explicit change settles the choice that the
  // refreshes had left open.
  EXPECT_EQ(*on, "{\"supported\":true,\"enabled\":true,\"ask\":false,\"tray\":false}");
  ASSERT_TRUE(change_open_at_login(*lifecycle, false));
  EXPECT_FALSE(fs::exists(user_entry));
}

TEST_F(LoginEntry, AMachineWideEntryThatNamesThisProgramGetsNoSecondOne) {
  lifecycle->settings.lock()->login = LoginChoice::settled;
  write_text(machine_entry, entry(exec()));
  EXPECT_TRUE(login_entry_enabled());
  refresh_login_entry(*lifecycle, true);
  ASSERT_TRUE(change_open_at_login(*lifecycle, true));
  // Neither the refresh nor the explicit change wrote a user entry, since the machine's entry
  // already names this program.
  EXPECT_FALSE(fs::exists(user_entry));
  // One for another place is overridden by the user's own.
  write_text(machine_entry, entry("\"/opt/other/tavlen\" --at-login"));
  refresh_login_entry(*lifecycle, true);
  EXPECT_TRUE(fs::exists(user_entry));
}

TEST_F(LoginEntry, TurningItOffHidesAMachineWideEntryWithAUserOne) {
  write_text(machine_entry, entry(exec()));
  ASSERT_TRUE(login_entry_enabled());
  auto off = change_open_at_login(*lifecycle, false);
  ASSERT_TRUE(off) << off.error();
  EXPECT_EQ(*off, "{\"supported\":true,\"enabled\":false,\"ask\":false,\"tray\":false}");
  // A machine-wide entry is not removed but masked: a user file of the same name carries
  // Hidden=true and takes precedence over it.
  EXPECT_NE(read_text(user_entry).find("\nHidden=true\n"), std::string::npos);
  EXPECT_EQ(read_text(machine_entry), entry(exec()));
  // On again: the user's entry starts the program; off again hides the machine's once more.
  ASSERT_TRUE(change_open_at_login(*lifecycle, true));
  EXPECT_TRUE(login_entry_enabled());
  EXPECT_EQ(read_text(user_entry).find("Hidden=true"), std::string::npos);
  ASSERT_TRUE(change_open_at_login(*lifecycle, false));
  EXPECT_FALSE(login_entry_enabled());
  // With no machine-wide entry left, turning off only removes the user's.
  fs::remove(machine_entry);
  // The user file left by the step above exists only to mask the machine's entry. With nothing to
  // mask, it is deleted instead of rewritten.
  ASSERT_TRUE(change_open_at_login(*lifecycle, false));
  EXPECT_FALSE(fs::exists(user_entry));
}

TEST(LoginEntryNames, TrimsTheEndsKeepsLetterCaseAndReadsTheOldQuotedForm) {
  const std::string line = login_exec_line("/opt/Tavlen/tavlen");
  EXPECT_EQ(line, "/opt/Tavlen/tavlen --at-login");
  EXPECT_EQ(login_exec_line("\"/opt/Tavlen/tavlen\""), line);
  EXPECT_TRUE(login_entry_names_exe("  " + line + "\t", "/opt/Tavlen/tavlen"));
  // The paths differ only in the case of one letter, "tavlen" against "Tavlen", and that is enough
  // to make them different programs.
  EXPECT_FALSE(login_entry_names_exe("\"/opt/tavlen/tavlen\" --at-login", "/opt/Tavlen/tavlen"));
  // An entry of an earlier version, which always quoted the path, still names the program.
  EXPECT_TRUE(login_entry_names_exe("\"/opt/Tavlen/tavlen\" --at-login", "/opt/Tavlen/tavlen"));
  // The whole path has to match: "/opt/Tavlen/tavlen" is a prefix of "/opt/Tavlen/tavlen2" and is
  // still refused.
  EXPECT_FALSE(login_entry_names_exe("\"/opt/Tavlen/tavlen\" --at-login", "/opt/Tavlen/tavlen2"));
  // The right path without the --at-login argument does not count as this program's login entry.
  EXPECT_FALSE(login_entry_names_exe("\"/opt/Tavlen/tavlen\"", "/opt/Tavlen/tavlen"));
}

}  // namespace
}  // namespace tavlen::desktop
