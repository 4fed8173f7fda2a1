#include "shell/window_commands.h"

#include <gtest/gtest.h>

#include <future>

#include "desktop/commands.h"
#include "desktop/tray.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::shell {
namespace {

void echo(core::Call call, core::Managed&) {
  switch (call.body.kind()) {
    case core::Body::Kind::empty: return call.responder.json("\"empty\"");
    case core::Body::Kind::json: return call.responder.json("\"json\"");
    case core::Body::Kind::bytes: return call.responder.bytes(std::string(call.body.bytes()));
  }
}
void refuse(core::Call call, core::Managed&) { call.responder.error("no, thank you"); }

CommandAnswer call(const CommandHandler& handler, CommandCall c) {
  std::promise<CommandAnswer> answered;
  auto answer = answered.get_future();
  handler(std::move(c), [&answered](CommandAnswer a) { answered.set_value(std::move(a)); });
  return answer.get();
}

TEST(WindowCommands, CallsReachTheDispatcherWithTheirBodyAsTheServeDoorReadsIt) {
  const core::CommandRow rows[] = {{"echo", core::Run::quick, &echo}, {"refuse", core::Run::spawned, &refuse}};
  auto table = core::CommandTable::make(rows);
  ASSERT_TRUE(table);
  core::Managed app;
  CommandHandler handler = dispatcher_handler(*table, app);
  using K = CommandAnswer::Kind;
  struct Case {
    CommandCall call;
    K kind;
    std::string body;
  };
  const Case cases[] = {
      {{"echo", "", false}, K::json, "\"empty\""},
      {{"echo", R"({"a":1})", false}, K::json, "\"json\""},
      {{"echo", std::string("\x04\0\0\0{}", 6), true}, K::bytes, std::string("\x04\0\0\0{}", 6)},
      {{"echo", "{", false}, K::error, "The JSON arguments could not be read: "},
      {{"refuse", "", false}, K::error, "no, thank you"},
      {{"Echo", "", false}, K::error, "Command Echo not found"},
  };
  for (const auto& c : cases) {
    CommandAnswer a = call(handler, c.call);
    EXPECT_EQ(a.kind, c.kind) << c.call.name << " " << c.call.body;
    EXPECT_TRUE(a.body.starts_with(c.body)) << a.body;
  }
}

}  // namespace
}  // namespace tavlen::shell

namespace tavlen::shell {
namespace {

TEST(WindowCommands, TheSetupHookWithoutAWindowFillsTheStateAndRegistersTheDeepLinks) {
  tavlen::testing::ScratchFolder scratch;
  setenv("HOME", scratch.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
  core::Managed app;
  ASSERT_TRUE(setup_without_window(app, {"tavlen", "--at-login"}));
  const auto settings = scratch / "config" / "com.orvek.tavlen";
  const auto local = scratch / "data" / "com.orvek.tavlen";
  // The program's own folders, each once: settings, local data, cache and the logs folder.
  EXPECT_EQ(*app.state.app_folders.lock(),
            (std::vector<std::filesystem::path>{settings, local, scratch / "cache" / "com.orvek.tavlen", local / "logs"}));
  // A launch at login without a notification-area icon is not quiet.
  ASSERT_TRUE(lifecycle_slot().get());
  EXPECT_FALSE(lifecycle_slot().get()->stay_hidden.load());
  EXPECT_TRUE(desktop::reveal_or_stay_quiet(desktop::placed_lifecycle(), window_main().get()));
  EXPECT_EQ(tavlen::testing::read_text(settings / "log-pseudonym.key").size(), 64u);
  EXPECT_NE(tavlen::testing::read_text(scratch / "data" / "applications" / "com.orvek.tavlen.desktop")
                .find("MimeType=x-scheme-handler/orvekvault;"),
            std::string::npos);
}

}  // namespace
}  // namespace tavlen::shell
