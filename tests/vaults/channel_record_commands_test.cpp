// The command handlers of the channel record and settings files: argument order, answers as JSON.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "app/commands.h"
#include "core/state.h"
#include "json/reader.h"
#include "support/registered_channel.h"
#include "support/scratch_folder.h"
#include "vaults/channel_identity_record.h"
#include "vaults/channel_settings_files.h"

namespace tavlen::vaults {
namespace {
namespace fs = std::filesystem;
using testing::ScratchFolder;

// Runs a handler on a call with a JSON body; answers "json: ..." or "error: ...".
template <class Run>
std::string call_with(std::string name, std::string_view body, Run run) {
  // Stays in place if the handler does not answer, so the comparison fails with a readable text.
  // The responder writes to this local by reference, so `call_with` suits only handlers that
  // answer before they return.
  std::string answer = "no answer";
  // The parse result is used unchecked: `body` has to be valid JSON, and wrong arguments are
  // tested with well-formed bodies.
  core::Call call{std::move(name), core::Body::from_json(*json::parse(body)),
                  core::Responder([&](core::Answer a) {
                    answer = (a.kind == core::Answer::Kind::error ? "error: " : "json: ") + a.data;
                  })};
  run(std::move(call));
  return answer;
}

TEST(ChannelRecordCommands, ArgumentsAndAnswers) {
  ScratchFolder scratch;
  const fs::path folder = scratch / "channel";
  fs::create_directories(folder / ".context");
  LockedVaultRegistry registry;
  auto opened = testing::register_channel(registry, folder);
  // Builds a handler for one file and one direction. The registry is captured by reference and has
  // to outlive the returned lambda.
  auto files = [&](ContextFile file, bool write) {
    return [&registry, file, write](core::Call call) {
      vault_file_command(std::move(call), registry, file, write);
    };
  };

  // `expectedEpoch` has the wrong type here too, but the error names `content`, so the missing key
  // is reported first.
  EXPECT_EQ(call_with("set_vault_start", R"({"expectedEpoch":"x"})", files(ContextFile::start, true)),
            "error: invalid args `content` for command `set_vault_start`: command set_vault_start "
            "missing required key content");
  EXPECT_EQ(call_with("set_vault_start", R"({"content":"a\"b\n","expectedEpoch":null,"vault":7})",
                      files(ContextFile::start, true)),
            "json: null");  // `vault` is not read by the start pair
  // The text was stored with a real quote and a real line break; the answer is JSON, so both come
  // back escaped.
  EXPECT_EQ(call_with("get_vault_start", "{}", files(ContextFile::start, false)), R"(json: "a\"b\n")");
  // The first 58 characters are exactly the prefix that names the argument and the command. The
  // rest of the message is not pinned.
  EXPECT_EQ(call_with("get_vault_config", R"({"vault":7})", files(ContextFile::config, false)).substr(0, 58),
            "error: invalid args `vault` for command `get_vault_config`");
  EXPECT_EQ(call_with("get_vault_config",
                      "{\"vault\":\"" + opened.key + "\",\"expectedEpoch\":" + std::to_string(opened.epoch) + "}",
                      files(ContextFile::config, false)),
            "json: null");

  // The temporary stream closes at the end of the statement, so the record is complete on disk
  // before the next handler reads it.
  std::ofstream(folder / ".context" / "config.json") << R"({"serverVaultId":"v1"})";
  auto detach = [&](core::Call call) { detach_vault_folder_command(std::move(call), registry); };
  auto forget = [&](core::Call call) { forget_vault_identity_command(std::move(call), registry); };
  const std::string path = "\"path\":\"" + folder.native() + "\"";
  EXPECT_EQ(call_with("detach_vault_folder", "{" + path + R"(,"vaultId":"v1","detachedFrom":null})", detach),
            "error: the detach record must be an object");
  // The id given must match the record's `serverVaultId`. `v2` does not, so the answer is false
  // and not an error; `v1` does, and after that call the channel is no longer registered.
  EXPECT_EQ(call_with("forget_vault_identity", "{" + path + R"(,"vaultId":"v2"})", forget), "json: false");
  EXPECT_EQ(call_with("forget_vault_identity", "{" + path + R"(,"vaultId":"v1"})", forget), "json: true");
  EXPECT_FALSE(testing::is_registered(registry, opened.key));
}

TEST(ChannelRecordCommands, PeekVaultStampIsShipped) {
  ScratchFolder scratch;
  fs::create_directories(scratch / "channel" / ".context");
  std::ofstream(scratch / "channel" / ".context" / "config.json") << R"({"server":"https://s","x":[]})";
  core::Managed app;
  // The answer may arrive on another thread, so it is handed over through a promise, and `get`
  // waits for it.
  std::promise<std::string> answered;
  auto answer = answered.get_future();
  core::Call call{"peek_vault_stamp",
                  core::Body::from_json(*json::parse("{\"path\":\"" + (scratch / "channel").native() + "\"}")),
                  core::Responder([&answered](core::Answer a) { answered.set_value(a.data); })};
  // An ASSERT is needed: if the command were not found, nothing would fulfil the promise and `get`
  // below would block forever.
  ASSERT_TRUE(core::dispatch_command(app::shipped_commands(), app, std::move(call)));
  // Keys absent from the record are answered as null, and the record's unrelated `x` is left out.
  EXPECT_EQ(answer.get(),
            R"({"organizationId":null,"serverVaultId":null,"accountUserId":null,"server":"https://s","detachedFrom":null,"broughtIn":null})");
}

}  // namespace
}  // namespace tavlen::vaults
