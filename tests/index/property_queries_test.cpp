// Property keys, values and the Bases note table through the shipped commands, on a real channel
// index whose rows are written as indexing leaves them, plus a few no indexing would write (text
// that is not JSON, a NULL target or mtime, rows of no note).
#include "index/property_queries.h"

#include <gtest/gtest.h>

#include "support/index_command_channel.h"

namespace tavlen::index {
namespace {

using testing::value;

class PropertiesTest : public testing::CommandChannelTest {
 protected:
  // A notes row with `frontmatter` as stored (SQL text, NULL allowed) and an mtime of 5.
  void stored(const std::string& id, const std::string& frontmatter_sql) {
    ASSERT_TRUE(c().exec(("INSERT INTO notes (id, path, mtime, frontmatter) VALUES ('" + id +
                          "', '" + id + ".md', 5, " + frontmatter_sql + ")").c_str()));
  }
  std::string answer(const std::string& name, const std::string& args = "{}") {
    auto got = call(name, args);
    EXPECT_EQ(got.kind, core::Answer::Kind::json) << got.data;
    return got.data;
  }
  std::string values_of(const std::string& key) {
    return answer("list_property_values", "{\"key\":\"" + key + "\"}");
  }
};

TEST_F(PropertiesTest, KeysAreCountedPerNoteMostUsedFirst) {
  note("one.md", "---\nstatus: done\nzeta: 1\nb: 2\n---\nx");
  stored("two", "'{\"b\":1,\"zeta\":null,\"nested\":{\"inner\":1}}'");
  stored("three", "'{\"b\":[1,2],\"Status\":\"x\",\"status\":null}'");
  stored("broken", "'{\"b\":'");
  stored("list", "'[\"b\",\"zeta\"]'");
  stored("text", "'\"b\"'");
  stored("none", "NULL");
  open();
  EXPECT_EQ(answer("list_property_keys"),
            "[{\"key\":\"b\",\"count\":3},{\"key\":\"status\",\"count\":2},"
            "{\"key\":\"zeta\",\"count\":2},{\"key\":\"Status\",\"count\":1},"
            "{\"key\":\"nested\",\"count\":1}]");
  EXPECT_EQ(values_of("status"), "[\"done\"]");
  EXPECT_EQ(values_of("Status"), "[\"x\"]");
  EXPECT_EQ(values_of("inner"), "[]");
}

TEST_F(PropertiesTest, ValuesAreTextsOfOneLevelDistinctAndSorted) {
  stored("a", "'{\"k\":[\"a\",\" b \",\"\",\"  \",3,true,[\"deep\"],{\"o\":1},null,2.5]}'");
  stored("b", "'{\"k\":\"a\",\"K\":\"other\"}'");
  stored("c", "'{\"k\":false}'");
  open();
  EXPECT_EQ(values_of("k"), "[\"2.5\",\"3\",\"a\",\"b\",\"false\",\"true\"]");
  EXPECT_EQ(call("list_property_values", "{}").data,
            "invalid args `key` for command `list_property_values`: command list_property_values "
            "missing required key key");
}

// With more than 200 distinct values the first 200 met in row order are answered, sorted.
TEST_F(PropertiesTest, ValuesStopAtTheLimitInRowOrder) {
  for (int n = 0; n < 250; ++n) {
    stored("n" + std::to_string(n), "'{\"k\":\"v" + std::to_string(1000 - n) + "\"}'");
  }
  std::vector<std::string> expected;
  for (int n = 0; n < 200; ++n) expected.push_back("v" + std::to_string(1000 - n));
  std::sort(expected.begin(), expected.end());
  auto got = collect_property_values(c(), "k", 200);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, expected);
  open();
  EXPECT_EQ(values_of("k"), json::write_text(expected));
}

TEST_F(PropertiesTest, BaseNotesCarryPropertiesLinksTagsAndMtime) {
  note("b.md", "---\nzeta: 1\nalpha: [x, y]\n---\n#tag2 #tag1 [[t1]] [[t0]] [[t1]]");
  stored("a", "'not json'");
  stored("c", "'[1,2]'");
  std::string b = id_of("b.md");
  ASSERT_TRUE(c().exec(("INSERT INTO links (src_note_id, dst_path_raw, position) VALUES ('" + b +
                        "', NULL, 99), ('ghost', 'x', 0)").c_str()));
  ASSERT_TRUE(c().exec("UPDATE notes SET mtime = NULL WHERE id = 'c'"));
  open();
  std::string mtime = value(c(), "SELECT mtime FROM notes WHERE id = '" + b + "'");
  EXPECT_EQ(answer("list_base_notes"),
            "[{\"path\":\"a.md\",\"frontmatter\":null,\"links\":[],\"tags\":[],\"mtime\":5},"
            "{\"path\":\"b.md\",\"frontmatter\":{\"alpha\":[\"x\",\"y\"],\"zeta\":1},"
            "\"links\":[\"t1\",\"t0\",\"t1\"],\"tags\":[\"tag1\",\"tag2\"],\"mtime\":" + mtime + "},"
            "{\"path\":\"c.md\",\"frontmatter\":[1,2],\"links\":[],\"tags\":[],\"mtime\":0}]");
}

// Link rows stored out of position order, two notes' rows interleaved: each note's links come in
// position order, equal positions in row order; tags likewise come sorted.
TEST_F(PropertiesTest, BaseNoteLinksFollowPositionsWhateverTheRowOrder) {
  stored("a", "NULL");
  stored("b", "NULL");
  ASSERT_TRUE(c().exec("INSERT INTO links (src_note_id, dst_path_raw, position) VALUES "
                       "('a', 'a5', 5), ('b', 'b2', 2), ('a', 'a1', 1), ('b', 'b1', 1), "
                       "('a', 'a3', 3), ('a', 'a1 again', 1), ('b', 'b3', 3)"));
  ASSERT_TRUE(c().exec("INSERT INTO tags (id, name) VALUES (1, 'z'), (2, 'm')"));
  ASSERT_TRUE(c().exec("INSERT INTO note_tags (note_id, tag_id) VALUES ('a', 1), ('b', 2), ('a', 2)"));
  open();
  EXPECT_EQ(answer("list_base_notes"),
            "[{\"path\":\"a.md\",\"frontmatter\":null,"
            "\"links\":[\"a1\",\"a1 again\",\"a3\",\"a5\"],\"tags\":[\"m\",\"z\"],\"mtime\":5},"
            "{\"path\":\"b.md\",\"frontmatter\":null,"
            "\"links\":[\"b1\",\"b2\",\"b3\"],\"tags\":[\"m\"],\"mtime\":5}]");
}

// Notes stored out of path order come in byte order of the path (upper case first, "a b.md"
// before "a.md"), each with its own links and tags however the rows of several notes are stored.
TEST_F(PropertiesTest, BaseNotesComeInPathOrderWhateverTheStoredOrder) {
  for (const char* id : {"z", "a b", "B", "a"}) stored(id, "NULL");
  ASSERT_TRUE(c().exec("INSERT INTO links (src_note_id, dst_path_raw, position) VALUES "
                       "('a', 'to-x', 0), ('z', 'to-y', 0), ('B', 'to-z', 0), ('a', 'to-w', 1)"));
  ASSERT_TRUE(c().exec("INSERT INTO tags (id, name) VALUES (1, 't')"));
  ASSERT_TRUE(c().exec("INSERT INTO note_tags (note_id, tag_id) VALUES ('z', 1), ('a b', 1)"));
  open();
  auto entry = [](const std::string& path, const std::string& links, const std::string& tags) {
    return "{\"path\":\"" + path + ".md\",\"frontmatter\":null,\"links\":[" + links + "],\"tags\":[" + tags +
           "],\"mtime\":5}";
  };
  EXPECT_EQ(answer("list_base_notes"), "[" + entry("B", "\"to-z\"", "") + "," + entry("a b", "", "\"t\"") +
                                           "," + entry("a", "\"to-x\",\"to-w\"", "") + "," +
                                           entry("z", "\"to-y\"", "\"t\"") + "]");
}

TEST_F(PropertiesTest, TheGuardRefusesBeforeTheIndexIsRead) {
  for (const char* name : {"list_property_keys", "list_base_notes"}) {
    EXPECT_EQ(call(name, "{}").data, "no channel is open") << name;
  }
  std::uint64_t epoch = open();
  auto stale = call("list_property_keys", "{\"expectedEpoch\":" + std::to_string(epoch + 1) + "}");
  EXPECT_TRUE(stale.data.starts_with("vault-mismatch")) << stale.data;
  // A background key is not read: the foreground channel answers.
  EXPECT_EQ(answer("list_base_notes", "{\"vault\":\"elsewhere\"}"), "[]");
}

}  // namespace
}  // namespace tavlen::index
