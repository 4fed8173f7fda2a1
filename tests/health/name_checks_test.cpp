// The path and name rules of "long-paths" and "illegal-names", and the reserved-name test.
#include "health/name_checks.h"

#include <gtest/gtest.h>

namespace tavlen::health {
namespace {

// Each path is judged segment by segment from the left, and the sentence comes from the first
// segment that breaks a rule: `a:b/con` reports the colon, never the reserved `con`.
TEST(NameChecks, TheFirstBrokenRuleOfTheFirstBadNameGivesTheSentence) {
  struct Case {
    std::string path;
    std::optional<std::string> detail;
  };
  // The bad-ending rule comes before the reserved-name rule, so `con.` gets the dot sentence. The
  // reserved test looks at the part before the first dot, ignoring case and trailing blanks:
  // `Aux.tar.gz` is judged as `Aux`. Empty segments, as in `a//b`, pass.
  const Case cases[] = {
      {"notes/a:b.md", "A name can't contain a colon (:)."},
      {"a:b\tc", "A name can't contain a colon (:)."},
      {"tab\there", "A name can't contain a control character."},
      {"del\x7F", "A name can't contain a control character."},
      {"bar|x", "A name can't contain a vertical bar (|)."},
      {"q?", "A name can't contain a question mark (?)."},
      {"back\\slash", "A name can't contain a backslash (\\)."},
      {"nel\u0085 nbsp\u00A0.md", std::nullopt},
      {"report.", "A name can't end with a dot."},
      {"report ", "A name can't end with a space."},
      {"con.", "A name can't end with a dot."},
      {"ok/fine./x", "A name can't end with a dot."},
      {"a//b", std::nullopt},
      {"a/b/", std::nullopt},
      {"x/CON", "\"CON\" is a name Windows keeps for itself."},
      {"con.txt", "\"con\" is a name Windows keeps for itself."},
      {"Aux.tar.gz", "\"Aux\" is a name Windows keeps for itself."},
      {"Con .md", "\"Con\" is a name Windows keeps for itself."},
      {"con\u00A0.txt", "\"con\u00A0\" is a name Windows keeps for itself."},
      {"conout$.log", "\"conout$\" is a name Windows keeps for itself."},
      {"LPT\u00B9", "\"LPT\u00B9\" is a name Windows keeps for itself."},
      {"com0", "\"com0\" is a name Windows keeps for itself."},
      {" con", std::nullopt},
      {".con", std::nullopt},
      {"com", std::nullopt},
      {"com10", std::nullopt},
      {"lpt\u2074", std::nullopt},
      {"console", std::nullopt},
      {"a:b/con", "A name can't contain a colon (:)."},
  };
  for (const Case& c : cases) {
    auto found = check_name_segments(c.path);
    EXPECT_EQ(found ? found->detail : std::nullopt, c.detail) << c.path;
    if (found) {
      // The finding carries the whole path as given, not just the segment that broke the rule.
      EXPECT_EQ(found->path, c.path);
    }
  }
  // A path is split at slashes before its names are judged, so only the single-name form can meet
  // a slash and has a sentence for it.
  EXPECT_EQ(check_single_name("a/b"), "A name can't contain a slash (/).");
  EXPECT_EQ(check_single_name(""), std::nullopt);
  EXPECT_TRUE(is_windows_reserved_name("nul\uFEFF.x"));
}

TEST(NameChecks, LongPathsCountCharactersNotBytes) {
  EXPECT_FALSE(check_long_path(std::string(200, 'a')));
  EXPECT_EQ(check_long_path(std::string(201, 'a'))->detail, "201 characters");
  // 60 three-byte characters and 90 single bytes make 270 bytes but only 150 characters, so a byte
  // count would wrongly pass the limit of 200.
  std::string wide;
  for (int i = 0; i < 60; ++i) wide += "\u20AC";  // three bytes each
  wide += std::string(90, 'b');
  EXPECT_FALSE(check_long_path(wide));
}

}  // namespace
}  // namespace tavlen::health
