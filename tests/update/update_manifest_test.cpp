/*
 * Checks how versions are ordered and how the update host's JSON manifest is read or refused. The
 * two meet in the version field: a manifest whose version cannot be used is refused just like one
 * that has none.
 */
#include "update/update_manifest.h"

#include <gtest/gtest.h>

namespace tavlen::update {
namespace {

TEST(UpdateManifestTest, VersionsOrderByTheirNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // The order is 1 when a is newer. Parts compare as numbers, so 0.6.10 is above 0.6.9 although it
  // sorts lower as text; a leading v is ignored, a missing part counts as 0, and a suffix such as
  // -beta comes before the plain version.
  for (const Case& c : std::initializer_list<Case>{{"0.6.2", "0.6.2", 0},
                                                   {"0.6.10", "0.6.9", 1},
                                                   {"v1.0.0", "0.9.9", 1},
                                                   {"1.0", "1.0.0", 0},
                                                   {"1.3.0-beta", "1.3.0", -1},
                                                   {"1.3.0-beta.2", "1.3.0-beta.1", 1},
                                                   {"0.6.1", "0.6.2", -1}}) {
    auto order = compare_versions(c.a, c.b);
    ASSERT_TRUE(order) << c.a << " " << c.b;
    EXPECT_EQ(*order, c.order) << c.a << " " << c.b;
  }
  // The last three have well-formed numbers; it is the slash or space in the suffix that gets them
  // refused.
  for (const char* bad : {"", "1..2", "one", "1.2.x", "1.2.3.4.5", "9.0.0-x/../../Notes", "9.0.0+a/b", "2.0.0-a b"}) EXPECT_FALSE(compare_versions(bad, "1.0.0")) << bad;
}

TEST(UpdateManifestTest, AManifestGivesItsVersionNotesAndPackages) {
  // In a raw string the \n stays a JSON escape, which the parser turns into the newline expected
  // below.
  auto m = parse_manifest(R"({"version":"0.7.0","notes":"## 0.7.0\n- Faster","pub_date":"2026-12-01T00:00:00Z",
      "platforms":{"linux-x86_64":{"url":"https://u/p.tar.gz","signature":"c2ln"}}})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "0.7.0");
  EXPECT_EQ(m->notes.value_or(""), "## 0.7.0\n- Faster");
  EXPECT_EQ(m->platforms.at("linux-x86_64").url, "https://u/p.tar.gz");
  EXPECT_FALSE(parse_manifest(R"({"version":"0.7.0","platforms":{}})")->notes);
}

TEST(UpdateManifestTest, AManifestWithoutWhatAnUpdateNeedsIsRefused) {
  const std::string prefix = "the update host's manifest could not be read: ";
  EXPECT_EQ(parse_manifest("[]").error(), prefix + "it is not a JSON object");
  EXPECT_EQ(parse_manifest(R"({"platforms":{}})").error(), prefix + "it names no version");
  EXPECT_EQ(parse_manifest(R"({"version":"soon","platforms":{}})").error(), prefix + "it names no version");
  EXPECT_EQ(parse_manifest(R"({"version":"9.0.0-x/../../Notes","platforms":{}})").error(), prefix + "it names no version");
  EXPECT_EQ(parse_manifest(R"({"version":"1.0.0"})").error(), prefix + "it has no platforms");
  EXPECT_EQ(parse_manifest(R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://x"}}})").error(),
            prefix + "the platform linux-x86_64 has no url or signature");
  // Only the prefix is compared for broken JSON, which leaves the wording of the parse error open.
  EXPECT_TRUE(parse_manifest("{").error().starts_with(prefix));
}

}  // namespace
}  // namespace tavlen::update
