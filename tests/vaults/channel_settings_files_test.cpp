/*
 * Reads and writes the three settings files in a channel's `.context` folder through the registry,
 * with one channel in the foreground and one held in the background. The types and start files are
 * plain text and go to the foreground channel. The config file can name its channel and is merged
 * on writing, because the page and the native side both keep keys in it. The tests also cover
 * folders that are gone or linked, and end with two threads writing the same record at once.
 */
#include "vaults/channel_settings_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "json/reader.h"
#include "support/file_text.h"
#include "support/registered_channel.h"
#include "support/scratch_folder.h"
#include "vaults/channel_identity_record.h"

namespace tavlen::vaults {
namespace {
namespace fs = std::filesystem;
using testing::read_text;
using testing::ScratchFolder;

class SettingsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_);
    // Only the background channel starts with a `.context` folder; the foreground one starts
    // without, so that the first reads and the first write meet that case.
    fs::create_directories(background_ / ".context");
    opened_ = testing::register_channel(registry_, folder_);
    held_ = testing::register_channel(registry_, background_, {.foreground = false});
  }
  // Folds the three outcomes into one string. The prefix keeps an empty file, `text: `, apart from
  // an absent one, `null`.
  std::string get(ContextFile file, std::optional<std::string_view> vault = std::nullopt,
                  std::optional<std::uint64_t> epoch = std::nullopt) {
    auto text = get_vault_file(registry_, file, vault, epoch);
    if (!text) return "error: " + text.error();
    return *text ? "text: " + **text : "null";
  }
  std::string set(ContextFile file, std::string_view content,
                  std::optional<std::string_view> vault = std::nullopt,
                  std::optional<std::uint64_t> epoch = std::nullopt) {
    auto done = set_vault_file(registry_, file, content, vault, epoch);
    return done ? "ok" : "error: " + done.error();
  }
  ScratchFolder scratch_;
  // Built from `scratch_`, which therefore has to stay declared above it.
  fs::path folder_ = scratch_ / "channel";
  fs::path background_ = scratch_ / "held";
  LockedVaultRegistry registry_;
  testing::RegisteredChannel opened_, held_;
};

TEST_F(SettingsFiles, ReadAndWriteAsText) {
  EXPECT_EQ(get(ContextFile::types), "null");  // no .context at all
  EXPECT_EQ(get(ContextFile::config), "null");
  // This first write also has to create `.context`, which the foreground folder does not have yet.
  EXPECT_EQ(set(ContextFile::types, "{}"), "ok");
  EXPECT_EQ(get(ContextFile::types), "text: {}");
  EXPECT_EQ(set(ContextFile::start, ""), "ok");
  EXPECT_EQ(get(ContextFile::start), "text: ");
  EXPECT_EQ(set(ContextFile::start, "not json \xE2\x9C\x93"), "ok");  // never checked
  EXPECT_EQ(read_text(folder_ / ".context" / "start.json"), "not json \xE2\x9C\x93");

  // The byte 0xFF cannot occur in UTF-8, so the file exists but cannot be returned as text.
  std::ofstream(folder_ / ".context" / "types.json", std::ios::binary) << "bad \xFF";
  EXPECT_EQ(get(ContextFile::types), "error: stream did not contain valid UTF-8");

  // The config pair may name the background channel; the others always mean the foreground.
  EXPECT_EQ(set(ContextFile::config, R"({"a":1})", held_.key, held_.epoch), "ok");
  EXPECT_EQ(get(ContextFile::config, held_.key, held_.epoch), R"(text: {"a":1})");
  // A channel is named by its key, and the text of its folder path does not stand in for it. The
  // 22 characters compared are the length of `error: vault-mismatch:`.
  EXPECT_EQ(get(ContextFile::config, background_.native()).substr(0, 22), "error: vault-mismatch:");
  // Passing the background key makes no difference here: the error comes from the broken types
  // file of the foreground channel. The epoch is still checked, as the next line shows.
  EXPECT_EQ(get(ContextFile::types, held_.key, opened_.epoch), "error: stream did not contain valid UTF-8");
  EXPECT_EQ(get(ContextFile::start, std::nullopt, opened_.epoch + 5).substr(0, 22), "error: vault-mismatch:");
}

TEST_F(SettingsFiles, GoneFolderIsNotRecreated) {
  // The channel stays registered under the old path while its folder is elsewhere. A read then
  // looks like a file that was not written yet, but a write must be refused, or it would bring
  // back an empty folder at the old place.
  fs::rename(folder_, scratch_ / "moved");
  EXPECT_EQ(get(ContextFile::start), "null");
  EXPECT_EQ(set(ContextFile::start, "{}"),
            "error: This channel's folder is no longer at " + folder_.native() + ". Nothing was written.");
  EXPECT_EQ(set(ContextFile::config, "{}"),
            "error: This channel's folder is no longer at " + folder_.native() + ". Nothing was written.");
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(SettingsFiles, ConfigWriteKeepsNativeKeysAndTakesPageKeys) {
  const fs::path config = folder_ / ".context" / "config.json";
  fs::create_directories(folder_ / ".context");
  std::ofstream(config) << R"({"serverVaultId":"v","rejoin":{"deletes":[]},"keptOnThisComputer":true,"n":1})";
  EXPECT_EQ(set(ContextFile::config, "not json"),
            "error: The channel's record must be a JSON object. Nothing was written.");
  EXPECT_EQ(set(ContextFile::config, "[1]"),
            "error: The channel's record must be a JSON object. Nothing was written.");
  // Both refusals come before anything is written, so the earlier bytes are still there.
  EXPECT_EQ(read_text(config), R"({"serverVaultId":"v","rejoin":{"deletes":[]},"keptOnThisComputer":true,"n":1})");
  // rejoin is the page's and leaves; keptOnThisComputer and n are kept; the text's n wins.
  EXPECT_EQ(set(ContextFile::config, R"({"serverVaultId":"v2","n":2,"docs":{}})"), "ok");
  // Traced through: `docs` is new, `keptOnThisComputer` is carried over, `n` goes from 1 to 2,
  // `serverVaultId` becomes `v2`, and `rejoin` is gone because the page left it out. The merged
  // record is written afresh, with its keys in sorted order.
  EXPECT_EQ(read_text(config), R"({"docs":{},"keptOnThisComputer":true,"n":2,"serverVaultId":"v2"})");
  // With nothing to keep, the page's bytes are written as given.
  fs::remove(config);
  EXPECT_EQ(set(ContextFile::config, "{ \"serverVaultId\" : \"v\" }\n"), "ok");
  // The odd spacing and the line break survive, which shows that the text was not parsed and
  // printed again.
  EXPECT_EQ(read_text(config), "{ \"serverVaultId\" : \"v\" }\n");
  // A record that is not JSON has nothing to keep: the page repairs it.
  std::ofstream(config) << "{broken";
  EXPECT_EQ(set(ContextFile::config, R"({"serverVaultId":"v"})"), "ok");
  EXPECT_EQ(read_text(config), R"({"serverVaultId":"v"})");
  // A record the system cannot read at all is left alone: its native keys may be in it.
  fs::remove(config);
  // A folder in the file's place makes the read itself fail. That differs from the broken JSON
  // above, which could be read and was replaced.
  fs::create_directory(config);
  EXPECT_EQ(set(ContextFile::config, R"({"serverVaultId":"v"})"),
            "error: Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(config));
}

TEST_F(SettingsFiles, LinkedContextRefusedForReadsAndWrites) {
  fs::create_directories(scratch_ / "elsewhere");
  std::ofstream(scratch_ / "elsewhere" / "types.json") << "T";
  fs::create_directory_symlink(scratch_ / "elsewhere", folder_ / ".context");
  // The same refusal is expected for files that do not exist behind the link, so the link is
  // noticed before the file is looked for.
  const std::string refusal = "error: This channel's .context folder is a link, which the app does not follow.";
  for (ContextFile file : {ContextFile::config, ContextFile::types, ContextFile::start}) {
    EXPECT_EQ(get(file), refusal);
    EXPECT_EQ(set(file, "{}"), refusal);
  }
  // The target folder is checked as well, because a refusal alone would not prove that nothing was
  // written through the link.
  EXPECT_EQ(read_text(scratch_ / "elsewhere" / "types.json"), "T");
  EXPECT_FALSE(fs::exists(scratch_ / "elsewhere" / "config.json"));
  EXPECT_FALSE(fs::exists(scratch_ / "elsewhere" / "start.json"));
}

// The page rewrites the record without `rejoin` while a native writer keeps setting a key of its
// own: neither may undo the other.
TEST_F(SettingsFiles, PageAndNativeWritersRacingLoseNoKey) {
  const fs::path config = folder_ / ".context" / "config.json";
  fs::create_directories(folder_ / ".context");
  std::ofstream(config) << R"({"serverVaultId":"v","rejoin":{"deletes":"unless-changed"},"keptOnThisComputer":0})";
  constexpr int kRounds = 1000;
  // The threads count faults in an atomic and the total is checked once after both have ended.
  std::atomic<int> faults{0};
  std::atomic<bool> page_wrote{false};
  // A native writer's read-modify-write of a key of its own, under the folder's record lock.
  auto native_write = [&](int i) {
    // Held until the function returns, so reading, changing and writing are one step. A page write
    // landing between the read and the write would otherwise be overwritten with the older record.
    auto held = lock_channel_record(folder_);
    auto record = read_channel_record(folder_);
    if (!record || !*record) return false;
    (*record)->set("keptOnThisComputer", json::Value(i));
    return write_channel_config(folder_, **record).has_value();
  };
  auto check = [&] {
    // Reads without the lock, so it may run in the middle of a write. A half-written file would
    // fail to parse and count as a fault: the record has to be replaced whole.
    auto record = json::parse(read_text(config));
    if (!record || !record->find("keptOnThisComputer") || record->find("rejoin")) ++faults;
  };
  std::thread page([&] {
    for (int i = 0; i < kRounds; ++i) {
      std::string text = R"({"serverVaultId":"v","docs":{"n.md":")" + std::to_string(i) + "\"}}";
      if (!set_vault_file(registry_, ContextFile::config, text, std::nullopt, std::nullopt)) ++faults;
      // Set after the write, so a native thread that sees it checks a record from which `rejoin`
      // has already gone. It must not return, since native writes carry over only what they have
      // just read.
      page_wrote = true;
      check();
    }
  });
  std::thread native([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (!native_write(i)) ++faults;
      if (page_wrote) check();  // before the page's first write the record still holds rejoin
    }
  });
  page.join();
  native.join();
  EXPECT_EQ(faults.load(), 0);
  auto record = json::parse(read_text(config)).value();
  // Each writer's last value is 999 and both must be present at the end. If the final write of one
  // side had started from an older record, the other side's key would show an earlier number.
  EXPECT_EQ(*record.find("keptOnThisComputer"), json::Value(kRounds - 1));
  EXPECT_EQ(*record.find("docs")->find("n.md"), json::Value(std::to_string(kRounds - 1)));
}

}  // namespace
}  // namespace tavlen::vaults
