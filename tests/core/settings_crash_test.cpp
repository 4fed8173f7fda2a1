// A process killed in the middle of its loop of settings saves never leaves `config.json` empty,
// half written or unreadable.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "core/settings.h"
#include "support/file_text.h"
#include "support/settings_env.h"

extern char** environ;

namespace tavlen::core {
namespace {

std::string child_program() {
  const char* folder = std::getenv("TAVLEN_TEST_PROGRAMS");
  return std::string(folder ? folder : ".") + "/settings_save_loop";
}

pid_t start_saver(const std::string& program, std::uint64_t first) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string first_text = std::to_string(first);
  char* argv[] = {const_cast<char*>(program.c_str()), first_text.data(), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char line[8] = {};
  bool started = spawned == 0 && read(out[0], line, 7) == 7 && std::string(line) == "started";
  close(out[0]);
  if (spawned != 0) return -1;
  if (!started) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

TEST(SettingsCrash, KilledSaverLeavesAWholeSettingsFile) {
  const std::string program = child_program();
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no crash-test child at " << program;
  testing::SettingsEnv env;  // the child inherits HOME and the XDG variables
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 15000);
  std::string last_server;
  int changed = 0;
  for (int round = 1; round <= 120; ++round) {
    pid_t pid = start_saver(program, static_cast<std::uint64_t>(round) * 1'000'000);
    ASSERT_GT(pid, 0) << "the saver did not start";
    usleep(static_cast<useconds_t>(delay_us(random)));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saver ended, status " << status;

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
