/*
 * Checks which names and paths are accepted for a channel's folder. The first test runs names
 * through check_channel_folder_name and compares the exact sentence, which also shows which rule
 * answers when a name breaks several. The second runs whole paths through
 * check_channel_folder_path, which adds rules about the path's form and about the workspaces
 * folder, and reports a bad last name with the same sentences.
 */
#include "vaults/channel_folder_names.h"

#include <gtest/gtest.h>

#include <string>

namespace tavlen::vaults {
namespace {

constexpr const char* kNoName = "A channel's folder needs a name.";
constexpr const char* kTooLong = "A folder's name can't be longer than 255 bytes.";
constexpr const char* kCharacter = "A folder's name can't hold that character.";
constexpr const char* kEnds = "A folder's name can't start with a dot, or end with a space or a dot.";
constexpr const char* kReserved = "Windows keeps that name for itself.";

TEST(ChannelFolderNames, NameRulesInOrder) {
  // It has 171 characters but 255 bytes. With one more `x` it has 172 characters and 256 bytes and
  // is refused, so the limit counts bytes.
  const std::string multibyte_255 = std::string(3, 'a') + [] {
    std::string s;
    for (int i = 0; i < 84; ++i) s += "\xC3\xA9";  // é, 2 bytes each: 3 + 168 = 171
    return s;
  }() + std::string(84, 'b');                      // 255 bytes in all
  struct Case {
    std::string name;
    const char* refusal;  // nullptr: accepted
  };
  // Names that break two rules fix the order: `.` and `..` count as no name and not as a dot at
  // the start, and `.a?` is refused for its question mark.
  const Case cases[] = {
      {"", kNoName},
      {".", kNoName},
      {"..", kNoName},
      {std::string(255, 'a'), nullptr},
      {std::string(256, 'a'), kTooLong},
      {multibyte_255, nullptr},
      {multibyte_255 + "x", kTooLong},
      {std::string(256, '.'), kTooLong},  // the length comes before every other rule
      {"a:b", kCharacter},
      {"a|b", kCharacter},
      {"tab\there", kCharacter},
      {"c1\xC2\x85", kCharacter},           // U+0085, a C1 control
      {"evil\xE2\x80\xAEtxt", kCharacter},  // U+202E right-to-left override
      {"iso\xE2\x81\xA9", kCharacter},      // U+2069
      {".a?", kCharacter},                  // characters before the dot rule
      {".hidden", kEnds},
      {" lead", kEnds},
      {"trail ", kEnds},
      {"trail.", kEnds},
      {"CON", kReserved},
      {"con.txt", kReserved},
      {"Nul .md", kReserved},                // blanks before the dot are dropped
      {"aux\xE2\x80\x83.md", kReserved},     // U+2003 em space before the dot
      {"lpt9", kReserved},
      {"COM\xC2\xB9", kReserved},            // com¹
      {"com10", nullptr},
      {"conin$", kReserved},
      {"conx", nullptr},
      {"Plans 2026", nullptr},
      {"caf\xC3\xA9", nullptr},
  };
  for (const auto& c : cases) {
    auto refusal = check_channel_folder_name(c.name);
    if (c.refusal) {
      EXPECT_EQ(refusal.value_or("accepted"), c.refusal) << c.name;
    } else {
      // The message is built only when the expectation fails, that is when there is a refusal, so
      // reading `*refusal` is valid there.
      EXPECT_FALSE(refusal) << c.name << ": " << *refusal;
    }
  }
  EXPECT_FALSE(is_reserved_windows_name(".con"));  // empty part before the first dot
  // COM and LPT need a digit to be reserved: `lpt9` is refused above, `com` alone is not.
  EXPECT_FALSE(is_reserved_windows_name("com"));
}

TEST(ChannelFolderNames, PlainPathRule) {
  // The trailing slash must make no difference: `Channels/Current` still counts as directly inside
  // this root.
  const std::optional<std::filesystem::path> root = "/home/ana/Channels/";
  struct Case {
    std::string path;
    std::optional<std::filesystem::path> root;
    std::string refusal;  // empty: accepted
  };
  // The path's form is judged before the name, so `/home/ana/./CON` is called not plain while
  // `/home/ana/CON` is called reserved. The name `current` is refused in either letter case, but
  // only directly inside the root, and without a root it is accepted.
  const Case cases[] = {
      {"Notes", root, "Notes is not a plain path for a channel's folder."},
      {"/home/ana/../x/Notes", root, "/home/ana/../x/Notes is not a plain path for a channel's folder."},
      {"/home/ana/./CON", root, "/home/ana/./CON is not a plain path for a channel's folder."},
      {"/home/ana/CON", root, kReserved},
      {"/", root, kNoName},
      {"/home/ana/Channels/Current", root, "current is kept for the link in the workspaces folder."},
      {"/home/ana/Channels/current/", root, "current is kept for the link in the workspaces folder."},
      {"/home/ana/Other/current", root, ""},
      {"/home/ana/Channels/current", std::nullopt, ""},
      {"/home/ana/Channels/Notes", root, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_channel_folder_path(c.path, c.root).value_or(""), c.refusal) << c.path;
  }
}

}  // namespace
}  // namespace tavlen::vaults
