/*
 * Tests how read_vault_stamp turns a folder's `.context/config.json` into a stamp, into nothing or
 * into an error text. The tests build their folders in a scratch area, and peek folds the three
 * outcomes into one string that a table can compare. They go through field types, malformed JSON
 * with its reported position, paths that hold no readable record, and the memory needed to skip
 * very large unknown values.
 */
#include "vaults/vault_stamp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "json/writer.h"
#include "support/peak_memory.h"
#include "support/scratch_folder.h"

namespace tavlen::vaults {
namespace {
namespace fs = std::filesystem;
using testing::ScratchFolder;

// Binary mode writes the bytes as given, which the expected error columns depend on. Opening the
// stream truncates, so a table can reuse one folder for case after case.
void write_record(const fs::path& folder, const std::string& text) {
  fs::create_directories(folder / ".context");
  std::ofstream(folder / ".context" / "config.json", std::ios::binary) << text;
}

// The stamp's JSON form, or "null", or "error: " and the message without its path.
std::string peek(const fs::path& folder) {
  auto stamp = read_vault_stamp(folder);
  if (!stamp) {
    std::string message = stamp.error();
    const std::string prefix = "Couldn't read the channel config " + (folder / ".context" / "config.json").native() + ": ";
    // The scratch path is not fixed, so it is cut off before the comparison. A message with
    // another beginning stays whole and fails to match.
    if (message.starts_with(prefix)) message = message.substr(prefix.size());
    return "error: " + message;
  }
  // There are two layers: the outer one carried the error handled above, and the inner one is
  // empty when there was no record to read.
  return *stamp ? json::write_text(**stamp) : "null";
}

TEST(VaultStamp, FieldsAndFaults) {
  ScratchFolder scratch;
  const fs::path folder = scratch / "channel";
  struct Case {
    std::string text;
    std::string answer;
  };
  const std::string nulls =
      R"({"organizationId":null,"serverVaultId":null,"accountUserId":null,"server":null,"detachedFrom":null,"broughtIn":null})";
  // Field names match exactly, so `ServerVaultId` and `server_vault_id` are skipped as unknown.
  // Columns count characters: in the first record with a repeated `server`, the second key's
  // closing quote is character 22. In the last record the object is level 1, so the 512th bracket
  // opens level 513, at column 5 + 512 = 517. The same brackets without the object fail earlier,
  // because a sequence is no stamp.
  const Case cases[] = {
      {"{}", nulls},
      {R"( {"ServerVaultId":"x","server_vault_id":"y","serverVaultId":null,"other":{"deep":[1,{"a":"b"}]}} )", nulls},
      {R"({"organizationId":"o","serverVaultId":"v","accountUserId":"u","server":"https://s","detachedFrom":"was","broughtIn":"v"})",
       R"({"organizationId":"o","serverVaultId":"v","accountUserId":"u","server":"https://s","detachedFrom":"was","broughtIn":"v"})"},
      {R"({"detachedFrom":{"vaultId":"v","at":5}})",
       R"({"organizationId":null,"serverVaultId":null,"accountUserId":null,"server":null,"detachedFrom":{"vaultId":"v","at":5},"broughtIn":null})"},
      {R"({"detachedFrom":7})",
       R"({"organizationId":null,"serverVaultId":null,"accountUserId":null,"server":null,"detachedFrom":7,"broughtIn":null})"},
      // Hostile and broken records.
      {R"({"server":"a","server":"b"})", "error: duplicate field `server` at line 1 column 22"},
      {R"({"server":"a","server":null})", "error: duplicate field `server` at line 1 column 22"},
      {R"({"serverVaultId":5})", "error: invalid type: integer `5`, expected a string at line 1 column 18"},
      {R"({"broughtIn":true})", "error: invalid type: boolean `true`, expected a string at line 1 column 17"},
      {R"({"server":["a"]})", "error: invalid type: sequence, expected a string at line 1 column 10"},
      {"{} {}", "error: trailing characters at line 1 column 4"},
      {"", "error: EOF while parsing a value at line 1 column 0"},
      {"[]", "error: invalid type: sequence, expected struct VaultStamp at line 1 column 0"},
      {R"("s")", "error: invalid type: string \"s\", expected struct VaultStamp at line 1 column 3"},
      {R"({"x":[1,2,}})", "error: expected value at line 1 column 11"},
      {std::string(600, '[') + std::string(600, ']'), "error: invalid type: sequence, expected struct VaultStamp at line 1 column 0"},
      {"{\"x\":" + std::string(600, '[') + std::string(600, ']') + "}", "error: nesting deeper than 512 levels at line 1 column 517"},
  };
  for (const auto& c : cases) {
    write_record(folder, c.text);
    EXPECT_EQ(peek(folder), c.answer) << c.text.substr(0, 80);
  }
}

TEST(VaultStamp, NothingToReadAndOpenFailures) {
  ScratchFolder scratch;
  fs::create_directories(scratch / "plain");
  std::ofstream(scratch / "file.txt") << "x";
  fs::create_directories(scratch / "linked" / ".context");
  std::ofstream(scratch / "linked" / ".context" / "config.json") << R"({"server":"s"})";
  fs::create_directory_symlink(scratch / "linked", scratch / "link");
  fs::create_symlink(scratch / "file.txt", scratch / "link-to-file");
  // A missing folder, or a file where the folder should be, counts as having no record and isn't
  // an error.
  EXPECT_EQ(peek(scratch / "missing"), "null");
  EXPECT_EQ(peek(scratch / "plain"), "null");  // no .context
  EXPECT_EQ(peek(scratch / "file.txt"), "null");
  EXPECT_EQ(peek(scratch / "link-to-file"), "null");
  EXPECT_NE(peek(scratch / "link").find(R"("server":"s")"), std::string::npos);  // a link to a folder is the folder

  // A config.json that is a folder cannot be read: the io form of the message.
  fs::create_directories(scratch / "odd" / ".context" / "config.json");
  // Read directly rather than through peek, because here the path in the message is checked too.
  auto stamp = read_vault_stamp(scratch / "odd");
  ASSERT_FALSE(stamp);
  EXPECT_EQ(stamp.error(), "Couldn't read the channel config " +
                               (scratch / "odd" / ".context" / "config.json").native() +
                               ": Is a directory (os error 21)");
  // A pipe answers at once in the same form instead of waiting for a writer.
  fs::create_directories(scratch / "piped" / ".context");
  // A plain blocking open of a pipe for reading waits until someone opens it for writing. Nobody
  // does here, so a reader that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo((scratch / "piped" / ".context" / "config.json").c_str(), 0600), 0);
  auto piped = read_vault_stamp(scratch / "piped");
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error(), "Couldn't read the channel config " +
                               (scratch / "piped" / ".context" / "config.json").native() +
                               ": not a regular file");
}

TEST(VaultStamp, HugeUnknownValuesReadInBoundedMemory) {
  ScratchFolder scratch;
  const fs::path folder = scratch / "channel";
  fs::create_directories(folder / ".context");
  // One MiB, written again and again so that the test never holds the 100 MiB record itself.
  const std::string chunk(1 << 20, 'x');
  {
    // 50 MiB in one unknown string, then 50 MiB of unknown keys inside a nested object.
    std::ofstream out(folder / ".context" / "config.json", std::ios::binary);
    out << R"({"docs":")";
    for (int i = 0; i < 50; ++i) out << chunk;
    out << R"(","folders":{)";
    // The number in front makes each key different, and each key is itself slightly over 1 MiB.
    for (int i = 0; i < 50; ++i) out << (i ? "," : "") << '"' << i << chunk << R"(":[1,{"a":null}])";
    // `server` comes last, so the reader has to get past everything before it to find the value.
    out << R"(},"server":"https://s"})";
  }
  // A wrong answer aborts instead of being reported from inside the lambda; the check below takes
  // a missing growth value as that failure.
  auto growth = testing::peak_memory_of([&] {
    auto stamp = read_vault_stamp(folder);
    if (!stamp || !*stamp || (*stamp)->server != "https://s") std::abort();
  });
  ASSERT_TRUE(growth) << "the stamp was not read";
  // 16 MiB leaves room for one key at a time but not for the 50 MiB string, so a reader that
  // buffered skipped values would go over the limit.
  EXPECT_LT(*growth, 16u << 20) << "bytes";
}

}  // namespace
}  // namespace tavlen::vaults
