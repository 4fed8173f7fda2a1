/*
 * Checks how a channel's record in `.context/config.json` is read, detached, forgotten and
 * written. The fixture gives each test a new channel folder with an empty `.context` and a
 * registry of its own. A test puts text in the record's place, calls a function with a channel id,
 * and then compares the result, the bytes on disk and, where a channel was registered, whether it
 * still is. Results have two layers: an error, or a success that says whether the record matched
 * the id.
 */
#include "vaults/channel_identity_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <limits>

#include "core/state.h"
#include "support/file_text.h"
#include "support/registered_channel.h"
#include "support/scratch_folder.h"

namespace tavlen::vaults {
namespace {
namespace fs = std::filesystem;
using testing::read_text;
using testing::ScratchFolder;

class IdentityRecord : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder_ / ".context"); }
  // Replaces the whole record. The stream does not make folders, so `.context` must exist already.
  void write(const std::string& text) { std::ofstream(config(), std::ios::binary) << text; }
  fs::path config() const { return folder_ / ".context" / "config.json"; }
  // Must stay above folder_, whose initialiser uses it: members are initialised in the order they
  // are declared.
  ScratchFolder scratch_;
  fs::path folder_ = scratch_ / "channel";
  LockedVaultRegistry registry_;
};

TEST_F(IdentityRecord, IdentityCheckMatchesExactStringsOnly) {
  struct Case {
    const char* text;
    const char* vault_id;
    bool match;
  };
  // An id must be a string of exactly the same bytes: the number 5 does not match "5". An empty
  // string matches an empty id, but a missing key does not.
  const Case cases[] = {
      {R"({"serverVaultId":"v1"})", "v1", true},
      {R"({"serverVaultId":"ABC"})", "abc", false},
      {R"({"serverVaultId":5})", "5", false},
      {R"({"serverVaultId":""})", "", true},
      {R"({"other":1})", "", false},
      {R"(["v1"])", "v1", false},
      {R"({"serverVaultId":"x","serverVaultId":"v1"})", "v1", true},  // the later value counts
  };
  for (const auto& c : cases) {
    write(c.text);
    auto record = read_channel_config(folder_, c.vault_id);
    // The outer result says whether the read worked, the inner one whether the record carries the
    // id. A mismatch is no error.
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->has_value(), c.match) << c.text;
  }
  write("{oops");
  auto broken = read_channel_config(folder_, "v1");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Couldn't read the channel config " + config().native() + ": "))
      << broken.error();
  fs::remove(config());
  // No record at all is a success without a value, unlike the broken text above.
  EXPECT_FALSE(read_channel_config(folder_, "v1").value());
  // What stands in the record's place: a folder and a pipe fail (a pipe at once), a file where
  // the .context folder should be is no record.
  fs::create_directory(config());
  EXPECT_EQ(read_channel_config(folder_, "v1").error(), "Is a directory (os error 21)");
  fs::remove(config());
  // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang the test
  // here.
  ASSERT_EQ(::mkfifo(config().c_str(), 0600), 0);
  EXPECT_EQ(read_channel_config(folder_, "v1").error(), "not a regular file");
  fs::remove_all(folder_ / ".context");
  testing::write_text(folder_ / ".context", "a file");
  EXPECT_FALSE(read_channel_config(folder_, "v1").value());
}

TEST_F(IdentityRecord, DetachAndForgetRewriteOnlyTheirKeys) {
  // Spaces and unsorted keys are put in on purpose, since the rewrite gives compact text with
  // sorted keys, down to those inside `zeta`.
  write("{\n  \"serverVaultId\": \"v1\", \"organizationId\": \"o\", \"server\": \"https://s\",\n"
        "  \"accountUserId\": \"u\", \"pushed\": [1], \"docs\": {\"a.md\": \"d\"},\n"
        "  \"broughtIn\": \"v1\", \"keptOnThisComputer\": true, \"zeta\": {\"b\": 1, \"a\": 2}\n}\n");
  auto opened = testing::register_channel(registry_, folder_);

  // The id matches, so the refusal comes from the array alone.
  auto refused = detach_vault_folder(registry_, folder_, "v1", json::Value::array());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the detach record must be an object");
  // Another channel's id is not an error: the answer is false.
  EXPECT_FALSE(detach_vault_folder(registry_, folder_, "other", json::Value::object()).value());
  EXPECT_TRUE(testing::is_registered(registry_, opened.key));  // no match closes nothing

  json::Value from = json::Value::object();
  from.set("vaultId", "v1");
  ASSERT_TRUE(detach_vault_folder(registry_, folder_, "v1", from).value());
  // A detach that goes through also ends the folder's registration.
  EXPECT_FALSE(testing::is_registered(registry_, opened.key));
  // The keys that tie the folder to the server and the account are gone, and so is `pushed`.
  // `docs` and the unknown `zeta` stay, and the detach record is added as it was given.
  EXPECT_EQ(read_text(config()),
            R"({"broughtIn":"v1","detachedFrom":{"vaultId":"v1"},"docs":{"a.md":"d"},"keptOnThisComputer":true,"zeta":{"a":2,"b":1}})");
  // A detached record no longer belongs to the channel.
  EXPECT_FALSE(detach_vault_folder(registry_, folder_, "v1", from).value());

  // Forgetting removes more than detaching: `docs`, which a detach keeps, goes too, and so does an
  // earlier `detachedFrom`. `rejoin` stays.
  write(R"({"serverVaultId":"v1","docs":{},"folders":{},"baseline":{},"authored":{},"detachedFrom":{},"rejoin":1})");
  ASSERT_TRUE(forget_vault_identity(registry_, folder_, "v1").value());
  EXPECT_EQ(read_text(config()), R"({"rejoin":1})");
  EXPECT_FALSE(forget_vault_identity(registry_, folder_, "v1").value());
}

TEST_F(IdentityRecord, ARecordWhoseTextWouldNotReadBackIsNotWritten) {
  const std::string kept = R"({"serverVaultId":"v1"})";
  write(kept);
  // Wraps a number in the given count of arrays. The record object around it adds one level, so
  // nested(511) gives 512 levels, the most allowed, and nested(512) gives 513.
  auto nested = [](std::size_t levels) {
    json::Value v = 1;
    for (std::size_t i = 0; i < levels; ++i) {
      json::Value outer = json::Value::array();
      outer.push_back(std::move(v));
      v = std::move(outer);
    }
    return v;
  };
  struct Case {
    const char* what;
    json::Value member;
    const char* fault;  // none: written
  };
  // The byte C3 opens a two-byte character that is never finished. The row that succeeds has to
  // stay last, because it replaces the text that the refused rows compare with `kept`.
  const Case cases[] = {
      {"a string that is not UTF-8", json::Value(std::string_view("caf\xc3")), "a text is not UTF-8"},
      {"a number that is not finite", json::Value(std::numeric_limits<double>::infinity()), "a number is not finite"},
      {"nesting past the reader's limit", nested(512), "nesting deeper than 512 levels"},
      {"nesting at the reader's limit", nested(511), nullptr},
  };
  for (const auto& c : cases) {
    json::Value record = json::Value::object();
    record.set("serverVaultId", "v1");
    record.set("detachedFrom", c.member);
    auto written = write_channel_config(folder_, record);
    if (c.fault == nullptr) {
      ASSERT_TRUE(written) << c.what << ": " << written.error();
      // Reading the record back shows that nesting at the limit is accepted by the reader as well
      // as the writer.
      EXPECT_TRUE(read_channel_config(folder_, "v1").value()) << c.what;
      continue;
    }
    ASSERT_FALSE(written) << c.what;
    EXPECT_EQ(written.error(), std::string("Couldn't write the channel config: ") + c.fault) << c.what;
    EXPECT_EQ(read_text(config()), kept) << c.what;
  }
  json::Value bad_key = json::Value::object();
  // Keys are held to the same UTF-8 rule as values.
  bad_key.set("\xff", 1);
  EXPECT_EQ(write_channel_config(folder_, bad_key).error(), "Couldn't write the channel config: a text is not UTF-8");
}

TEST_F(IdentityRecord, LinkedContextIsRefusedWithNothingWritten) {
  // This removes a folder only when it is empty, so it has to come before anything is written
  // there.
  fs::remove(folder_ / ".context");
  fs::create_directories(scratch_ / "elsewhere");
  // The record behind the link carries the id asked for, so without the check for a link both
  // calls would find a match and rewrite a file outside the channel.
  const std::string text = R"({"serverVaultId":"v1"})";
  std::ofstream(scratch_ / "elsewhere" / "config.json") << text;
  fs::create_directory_symlink(scratch_ / "elsewhere", folder_ / ".context");
  auto opened = testing::register_channel(registry_, folder_);
  const std::string refusal = "This channel's .context folder is a link, which the app does not follow.";
  EXPECT_EQ(detach_vault_folder(registry_, folder_, "v1", json::Value::object()).error(), refusal);
  EXPECT_EQ(forget_vault_identity(registry_, folder_, "v1").error(), refusal);
  // The refusal comes before the registration is touched, so the channel stays open.
  EXPECT_TRUE(testing::is_registered(registry_, opened.key));
  EXPECT_EQ(read_text(scratch_ / "elsewhere" / "config.json"), text);
}

TEST_F(IdentityRecord, SameCanonicalPath) {
  fs::create_directory_symlink(folder_, scratch_ / "link");
  EXPECT_TRUE(same_canonical_path(folder_, scratch_ / "link"));
  EXPECT_TRUE(same_canonical_path(folder_ / ".context" / "..", folder_));
  // A path that does not exist has no canonical form, so it is not the same even as itself.
  EXPECT_FALSE(same_canonical_path(scratch_ / "missing", scratch_ / "missing"));
  EXPECT_FALSE(same_canonical_path(folder_, scratch_.path()));
}

}  // namespace
}  // namespace tavlen::vaults
