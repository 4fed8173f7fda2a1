/*
 * Feeds small handwritten notes to parse_note and split_frontmatter and compares the title,
 * frontmatter JSON, body, tags and links that come back. Most tests are tables: a row holds a text
 * with the results expected from it, and a loop parses the row and shows its text when a value
 * differs. Links are compared as one string built by show_links, so their order, embed mark,
 * target, text and position are checked together. Positions are byte offsets into the whole note,
 * frontmatter block included.
 */
#include "index/parse.h"

#include <gtest/gtest.h>

namespace tavlen::index {
namespace {

using Tags = std::vector<std::string>;

// Keeps the parser's order and marks an embed with a leading "!". The position is that of the
// brackets, not of the "!": in "see [[Note]] and ![[pic.png]]" the "!" stands at 17 and the link
// is shown as "!pic.png <pic.png> @18".
std::string show_links(const std::vector<ParsedLink>& links) {
  std::string out;
  for (const ParsedLink& l : links) {
    if (!out.empty()) out += "; ";
    out += (l.embed ? "!" : "") + l.target + " <" + l.text + "> @" + std::to_string(l.position);
  }
  return out;
}

TEST(ParseNote, FrontmatterSplitAndReading) {
  struct Case {
    std::string text;
    std::string title;
    std::optional<std::string> frontmatter;
    std::string body;
  };
  // 33 marks leave the block unread while 32 are still read, so the two rows hold the limit from
  // both sides, one with `&` and one with `*`.
  const std::string many_marks = "---\na: \"" + std::string(33, '&') + "\"\n---\nrest";
  const std::string few_marks = "---\na: \"" + std::string(32, '*') + "\"\n---\nrest";
  // The 6 taken off are the bytes around the x's: 4 for `a: "` and 2 for the closing quote and the
  // line end. The YAML text is thus exactly 65,536 bytes here, which is read, and 65,537 in the
  // next one, which is not.
  const std::string big = "---\na: \"" + std::string(65'536 - 6, 'x') + "\"\n---\nrest";
  const std::string too_big = "---\na: \"" + std::string(65'537 - 6, 'x') + "\"\n---\nrest";
  // A block that is closed but empty, unreadable or too large gives no frontmatter and is still
  // cut from the body. The whole text stays as body only when the first line is no delimiter or no
  // closing line follows. Empty lines after the block are dropped, but a line holding spaces is
  // kept.
  const Case cases[] = {
      {"---\ntitle: A\n---\n\n\n# B\nbody", "A", R"({"title":"A"})", "# B\nbody"},
      {"---\r\ntags: x\r\n---\r\nrest", "fb", R"({"tags":"x"})", "rest"},
      {"---\ntitle: A\n", "fb", std::nullopt, "---\ntitle: A\n"},
      {"---\n---\nafter", "fb", std::nullopt, "after"},
      {"---\n---", "fb", std::nullopt, ""},
      {"---\na: 1\n---\n  \nx", "fb", R"({"a":1})", "  \nx"},
      {"text\n---\na: 1\n---\n", "fb", std::nullopt, "text\n---\na: 1\n---\n"},
      // Keys sorted at every level, scalars typed by the core schema, quoted text stays text.
      {"---\nz: [1, -2, 1.5, true, null, ~, 'yes', yes, 0x1F, .inf]\na: {y: 2, b: \"3\"}\n---\n",
       "fb", R"({"a":{"b":"3","y":2},"z":[1,-2,1.5,true,null,null,"yes","yes",31,null]})", ""},
      {"---\n- a\n- b\n---\nx", "fb", R"(["a","b"])", "x"},
      {"---\njust text\n---\nx", "fb", R"("just text")", "x"},
      {"---\n# only a comment\n---\nx", "fb", std::nullopt, "x"},
      {"---\na: [1\n---\nx", "fb", std::nullopt, "x"},        // unreadable YAML
      {"---\na: 1\n...\n--- \nb: 2\n---\nx", "fb", std::nullopt, "x"},  // two documents
      {"---\na: &x [1]\nb: *x\n---\n", "fb", R"({"a":[1],"b":[1]})", ""},
      {"---\nr: &r [*r]\n---\nx", "fb", std::nullopt, "x"},  // an alias of its own ancestor
      {"---\n,xxx\n---\nx", "fb", std::nullopt, "x"},  // once made the YAML reader loop forever
      {many_marks, "fb", std::nullopt, "rest"},
      {few_marks, "fb", "{\"a\":\"" + std::string(32, '*') + "\"}", "rest"},
      {big, "fb", "{\"a\":\"" + std::string(65'536 - 6, 'x') + "\"}", "rest"},
      {too_big, "fb", std::nullopt, "rest"},
  };
  for (const Case& c : cases) {
    ParsedNote note = parse_note(c.text, "fb");
    EXPECT_EQ(note.title, c.title) << c.text.substr(0, 60);
    // Compared through EXPECT_TRUE with a message cut to 80 bytes, since the value of the `big`
    // row is over 65,000 bytes long.
    EXPECT_TRUE(note.frontmatter == c.frontmatter) << c.text.substr(0, 60) << " gave "
                                                   << note.frontmatter.value_or("none").substr(0, 80);
    EXPECT_EQ(note.body, c.body) << c.text.substr(0, 60);
  }
}

TEST(ParseNote, OnlyABareDelimiterLineClosesTheBlock) {
  // Four dashes, spaces before or after the dashes, or text behind them leave the line inside the
  // YAML. The last "---" closes it, and the empty CRLF line after it is dropped. The opening line
  // must be just as bare, as the "--- " at the end of this test shows.
  FrontmatterSplit split = split_frontmatter("---\na: 1\n----\n --- \n  ---\n--- x\n---\n\r\nb");
  ASSERT_TRUE(split.yaml);
  EXPECT_EQ(*split.yaml, "a: 1\n----\n --- \n  ---\n--- x\n");
  EXPECT_EQ(split.body, "b");
  EXPECT_EQ(split_frontmatter("---\n---").body, "");
  EXPECT_FALSE(split_frontmatter("--- \na\n---\n").yaml);
}

TEST(ParseNote, Tags) {
  struct Case {
    std::string text;
    Tags tags;
  };
  // Tags come back sorted and distinct, with upper and lower case kept apart. A frontmatter string
  // is split at commas and spaces, whereas a list item stays whole and loses one leading "#", so
  // '# work' keeps its space. In the body a "#" right after a letter, digit, "_" or "/" starts no
  // tag, nor do digits alone make one.
  const Case cases[] = {
      {"---\ntags: 'a, b #c'\n---\n", {"a", "b", "c"}},
      {"---\ntags: [a b, '#c', 5]\n---\n", {"a b", "c"}},
      {"---\ntags: 5\n---\n", {}},
      {"---\ntags: ['# work']\n---\n", {" work"}},
      {"#a #b", {"a", "b"}},
      {"#2024 and #2024-q1", {"2024-q1"}},
      {"a#b page/#x _#y 1#z", {}},
      {"line\n#next", {"next"}},
      {"#Work #work #Work", {"Work", "work"}},
      {"#b\n#a", {"a", "b"}},
      {"```\n#code\n```", {"code"}},
      {"(#x) \xC3\xA9#no #\xC3\xA9t\xC3\xA9/sub", {"x", "\xC3\xA9t\xC3\xA9/sub"}},
      {"---\ntags: x\n---\n#x #y", {"x", "y"}},
      // A "#" inside a wiki-link's brackets is a heading or alias text; beside one it is a tag.
      {"[[#Heading]] [[Note#Part]] [[Note|see #x]] ![[#pic]]", {}},
      {"#a[[#b]]#c [[x]] #d", {"a", "c", "d"}},
      {"[[open #e", {"e"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_note(c.text, "").tags, c.tags) << c.text;
}

TEST(ParseNote, BodyLinks) {
  struct Case {
    std::string text;
    std::string links;
  };
  // Offsets count bytes, not characters: "[[été]] " takes 2 + 5 + 2 + 1 = 10 bytes, so the link
  // after it is at 10. Code hides links, though it does not hide tags.
  const Case cases[] = {
      {"see [[Note]] and ![[pic.png]]", "Note <Note> @4; !pic.png <pic.png> @18"},
      {"[[Note#Part|Alias]]", "Note <Note#Part|Alias> @0"},
      {"| [[Note\\|Alias]] |", "Note <Note\\|Alias> @2"},
      {"[[ spaced ]]", "spaced <spaced> @0"},
      {"[[#Heading]] [[|x]] [[ ]]", ""},
      {"```\n[[Note]]\n```", ""},
      {"~~~\n[[Note]]\n~~~ [[After]]", "After <After> @17"},
      {"`[[Code]]` [[Real]]", "Real <Real> @11"},
      {"[[a `b` c]]", ""},
      {"[[a\nb]] [[x]]", "x <x> @8"},
      {"[[" + std::string(1000, 'a') + "]]", std::string(1000, 'a') + " <" + std::string(1000, 'a') + "> @0"},
      {"[[" + std::string(1001, 'a') + "]]", ""},
      {"![[start]]", "!start <start> @1"},
      {"[[\xC3\xA9t\xC3\xA9]] [[x]]", "\xC3\xA9t\xC3\xA9 <\xC3\xA9t\xC3\xA9> @0; x <x> @10"},
      // Positions count the frontmatter block and the blank lines after it.
      {"---\na: 1\n---\n\n[[X]]", "X <X> @14"},
  };
  for (const Case& c : cases) EXPECT_EQ(show_links(parse_note(c.text, "").links), c.links) << c.text;
}

TEST(ParseNote, FrontmatterLinks) {
  struct Case {
    std::string text;
    std::string links;
  };
  // Sorted key order decides who takes which occurrence: `a` is looked up first and gets offset 8,
  // where the text of `b` stands, and `b` gets 19. For " Foo " offset 0 of the YAML shows as 4,
  // the length of the opening "---" line.
  const Case cases[] = {
      // Two values holding the same link take the first and second occurrence, in key order.
      {"---\nb: '[[X]]'\na: '[[X]]'\n---\n[[Body]]", "X <X> @8; X <X> @19; Body <Body> @30"},
      {"---\nup: ['[[A]]', 3, '![[B]]']\n---\n", "A <A> @10; !B <B> @23"},
      // Nested maps are not searched; a needle that does not occur gets offset 0.
      {"---\nn: {x: '[[Deep]]'}\ns: '[[ Foo ]]'\n---\n", "Foo <Foo> @4"},
      {"---\r\nl: '[[R]]'\r\n---\r\n", "R <R> @9"},
  };
  for (const Case& c : cases) EXPECT_EQ(show_links(parse_note(c.text, "").links), c.links) << c.text;
}

TEST(ParseNote, Titles) {
  struct Case {
    std::string text;
    std::string fallback;
    std::string title;
  };
  // A frontmatter title wins if it is a string with visible text, then comes the first level-one
  // heading, then the fallback. An empty "#" takes the next line that has text.
  const Case cases[] = {
      {"## Sub\n# Main", "fb", "Main"},
      {"# \x07Words  \n", "fb", "Words"},
      {"#\n\nNext line\n", "fb", "Next line"},
      {"#tag\n", "fb", "fb"},
      {"```\n# In code\n```", "fb", "In code"},
      {"# Title\r\nbody", "fb", "Title"},
      {"---\ntitle: '  '\n---\n# Heading", "fb", "Heading"},
      {"---\ntitle: 5\n---\n", "fb", "fb"},
      {"---\ntitle: \"\\u200B Z\"\n---\n# H", "fb", "Z"},
      {"# \xE2\x80\x8B\n# Second", "fb", "fb"},  // only the first heading is tried
      {"", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_note(c.text, c.fallback).title, c.title) << c.text;
}

TEST(ParseNote, InvalidUtf8IsReadLossily) {
  // Each bad byte grows to the 3 bytes of U+FFFD, so the link is found at 7 and not at 5, its
  // offset in the raw text.
  ParsedNote note = parse_note("# T\xFF\n[[A\xFE]] #t", "fb");
  EXPECT_EQ(note.title, "T\xEF\xBF\xBD");
  // Positions are those of the text with its bad bytes replaced.
  EXPECT_EQ(show_links(note.links), "A\xEF\xBF\xBD <A\xEF\xBF\xBD> @7");
  EXPECT_EQ(note.tags, Tags{"t"});
}

}  // namespace
}  // namespace tavlen::index
