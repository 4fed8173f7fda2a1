/*
 * Checks the JSON answers for an opened vault and for a folder rename, which treat absent values
 * in opposite ways. An opened vault drops the timing and key members when they are empty, whereas
 * a rename always writes reason, as null if there is none. The optional form of the opened answer
 * must give the same text as the plain one, or null without a vault.
 */
#include "records/vault_answers.h"

#include <gtest/gtest.h>

namespace tavlen::records {
namespace {

TEST(VaultAnswers, VaultOpenedLeavesOutWhatIsAbsent) {
  // The first four numbers add up to 19, not 21, so the expected text also shows that totalMs is
  // written as stored and not summed.
  const VaultTiming timing{12, 3, 0, 4, 21};
  const std::pair<VaultOpened, const char*> cases[] = {
      {{"/home/a/Notes", "Notes", 7, std::nullopt, std::nullopt}, R"({"path":"/home/a/Notes","name":"Notes","epoch":7})"},
      {{"/home/a/Notes", "Notes", 7, timing, "/home/a/Notes"},
       R"({"path":"/home/a/Notes","name":"Notes","epoch":7,)"
       R"("timing":{"indexOpenMs":12,"watcherMs":3,"publishMs":0,"configMs":4,"totalMs":21},"key":"/home/a/Notes"})"},
      {{"/n", "n", 18446744073709551615ull, std::nullopt, "/n"},
       R"({"path":"/n","name":"n","epoch":18446744073709551615,"key":"/n"})"},
      {{"/n", "say \"hi\"", 1, VaultTiming{}, std::nullopt},
       R"({"path":"/n","name":"say \"hi\"","epoch":1,"timing":{"indexOpenMs":0,"watcherMs":0,"publishMs":0,"configMs":0,"totalMs":0}})"},
  };
  for (const auto& [opened, out] : cases) {
    EXPECT_EQ(answer_vault_opened(opened), out);
    EXPECT_EQ(answer_optional_vault_opened(opened), out);
  }
  // Absence of the whole record is a bare null, not an empty object.
  EXPECT_EQ(answer_optional_vault_opened(std::nullopt), "null");
}

TEST(VaultAnswers, FolderRenameWritesReasonAsNull) {
  EXPECT_EQ(answer_folder_rename({true, "/home/a/New", std::nullopt}),
            R"({"renamed":true,"path":"/home/a/New","reason":null})");
  EXPECT_EQ(answer_folder_rename({false, "/home/a/Old", "A folder with that name already exists."}),
            R"({"renamed":false,"path":"/home/a/Old","reason":"A folder with that name already exists."})");
}

}  // namespace
}  // namespace tavlen::records
