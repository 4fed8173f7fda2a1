// A process killed in the middle of its loop of settings saves never leaves `config.json` empty,
// half written or unreadable.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <random>

#include "core/settings.h"
#include "support/child_process.h"
#include "support/file_text.h"
#include "support/settings_env.h"

namespace tavlen::core {
namespace {

using testing::ChildProcess;

// A saver started from `first` once it has saved; none when it did not get that far.
std::optional<ChildProcess> start_saver(const std::filesystem::path& program, std::uint64_t first) {
  ChildProcess saver(program, {std::to_string(first)}, {.output = true});
  if (saver.read_line() != "started") return std::nullopt;
  return saver;
}

TEST(SettingsCrash, KilledSaverLeavesAWholeSettingsFile) {
  const auto program = testing::test_program("settings_save_loop");
  ASSERT_EQ(access(program.c_str(), X_OK), 0) << "no crash-test child at " << program;
  testing::SettingsEnv env;  // the child inherits HOME and the XDG variables
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 15000);
  std::string last_server;
  int changed = 0;
  for (int round = 1; round <= 120; ++round) {
    auto saver = start_saver(program, static_cast<std::uint64_t>(round) * 1'000'000);
    ASSERT_TRUE(saver) << "the saver did not start";
    usleep(static_cast<useconds_t>(delay_us(random)));
    ASSERT_TRUE(saver->kill());
    const testing::ChildEnd end = saver->wait();
    ASSERT_EQ(end.signal, SIGKILL) << "the saver ended, exit code " << end.exit_code;

    const std::string text = testing::read_text(env.config_file());
    ASSERT_FALSE(text.empty()) << "round " << round;
    auto config = parse_app_config(text);
    ASSERT_TRUE(config) << "round " << round << ": " << config.error();
    ASSERT_TRUE(config->server_url) << "round " << round;
    if (*config->server_url != last_server) ++changed;
    last_server = *config->server_url;
  }
  // A saver that had loaded a broken file would have kept it aside.
  EXPECT_TRUE(env.names_starting("config.json.unreadable").empty());
  EXPECT_GT(changed, 100);
}

}  // namespace
}  // namespace tavlen::core
