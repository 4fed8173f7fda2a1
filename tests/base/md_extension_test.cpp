/*
 * Checks the test for a note's file name, which looks at the last three bytes only.
 */
#include "base/md_extension.h"

#include <gtest/gtest.h>

namespace tavlen::base {
namespace {

TEST(MdExtension, LastThreeBytesAreDotMdInAnyLetterCase) {
  struct Case { std::string_view name; bool note; };
  // ".md" alone is enough, an ".md" earlier in a path does not count, and letters outside ASCII
  // are not folded.
  const Case cases[] = {
      {"a.md", true},        {"A.MD", true},       {"a.mD", true},
      {".md", true},         {"x/.Md", true},      {"\xC3\xA9t\xC3\xA9.md", true},
      {"", false},           {"md", false},        {"a.mdx", false},
      {"a.md ", false},      {"notes.md/x", false}, {"a.markdown", false},
      {"amd", false},        {"a.\xEF\xBC\xAD\xEF\xBC\xA4", false},  // full-width "ＭＤ"
  };
  for (const Case& c : cases) EXPECT_EQ(has_md_extension(c.name), c.note) << c.name;
}

}  // namespace
}  // namespace tavlen::base
