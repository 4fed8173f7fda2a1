/*
 * Pins the JSON of the bring-in answers, the record of moves and the vault statistics. Most tests
 * build a value in memory and compare the written text exactly, so key order and the choice
 * between a null and a left-out key are part of what is checked. The record of moves is also read:
 * from compact text with its error positions, and back from its indented file form. Members that
 * belong inside a larger answer are tested by opening an object around their writer by hand.
 */
#include "records/bring_in_records.h"

#include <gtest/gtest.h>

#include "records/round_trip.h"

namespace tavlen::records {
namespace {

// One row of the table for reading the record of moves.
struct BringInCase {
  const char* in;
  const char* out;  // the record written back, or the reader's message
};

TEST(BringInRecords, EmbedAnswers) {
  // The list holds one answer of each alternative, so a single comparison covers the tag and the
  // data that goes with it.
  const std::vector<EmbedResolution> answers = {
      EmbedFile{"pics/a.png"}, EmbedAmbiguous{{"a.png", "x/a.png"}}, EmbedMissing{}};
  EXPECT_EQ(json::write_text(answers),
            R"([{"kind":"file","path":"pics/a.png"},{"kind":"ambiguous","paths":["a.png","x/a.png"]},{"kind":"missing"}])");
  // Wrapped in the answer type so that the written value is the whole answer with its tag, not the
  // empty alternative alone.
  EXPECT_EQ(json::write_text(EmbedResolution{EmbedMissing{}}), R"({"kind":"missing"})");
}

TEST(BringInRecords, CheckAnswerParts) {
  // The count stands by itself and is not taken from the list: the first group counts 3 with no
  // files named, and its "files" key is then left out. A file of 0 bytes is still listed.
  const std::vector<FileGroup> groups = {
      {"files over 20 MB", 3, {}},
      {"files with no extension", 2, {{"LICENSE", 1069}, {"bin/run", 0}}},
  };
  EXPECT_EQ(json::write_text(groups),
            R"([{"kind":"files over 20 MB","count":3},)"
            R"({"kind":"files with no extension","count":2,"files":[{"path":"LICENSE","bytes":1069},{"path":"bin/run","bytes":0}]}])");

  // the census members inside the answer being written; nothing in the way leaves out the key
  auto check = [](const std::vector<InTheWay>& in_the_way) {
    // A fresh writer for each call, since the text is taken out of it at the end. Both field
    // writers need the object opened first.
    json::Writer w;
    w.begin_object();
    write_in_the_way_field(w, in_the_way);
    write_left_out_field(w, {{"files over 20 MB", 1, {}}});
    w.end_object();
    return w.take();
  };
  // With the first member left out, the object must start directly with leftOut and no stray
  // comma.
  EXPECT_EQ(check({}), R"({"leftOut":[{"kind":"files over 20 MB","count":1}]})");
  EXPECT_EQ(check({{"Team", true}, {".context", false}}),
            R"({"inTheWay":[{"path":"Team","live":true},{"path":".context","live":false}],"leftOut":[{"kind":"files over 20 MB","count":1}]})");
}

// The time may be left out and then reads as 0, in the array form too, where three elements are
// enough. It must be a whole number that is not negative, so -1, 1.5 and "1" are refused. Unknown
// keys are skipped whatever they hold, but a repeated known key is an error.
TEST(BringInRecords, MovesRecordReading) {
  auto read = [](std::string_view text) -> std::string {
    // Reads straight from text, so messages carry a position. The column is counted from 1 and
    // points at the last character taken: in the -1 row the number fills columns 49 and 50, and
    // the message says 50.
    auto r = read_moved_record(text);
    return r ? json::write_text(*r) : r.error();
  };
  const BringInCase cases[] = {
      {R"({"moves":[]})", R"({"moves":[]})"},
      {R"({"moves":[{"at":1700000000,"id":"s1","to":"/b","from":"/a"}]})",
       R"({"moves":[{"from":"/a","to":"/b","id":"s1","at":1700000000}]})"},
      {R"({"moves":[["/a","/b","s1"]]})", R"({"moves":[{"from":"/a","to":"/b","id":"s1","at":0}]})"},
      {R"([[["/a","/b","s1",7]]])", R"({"moves":[{"from":"/a","to":"/b","id":"s1","at":7}]})"},
      {R"({"moves":[{"from":"/a","to":"/b","id":"s1"}]})", R"({"moves":[{"from":"/a","to":"/b","id":"s1","at":0}]})"},
      {R"({"v":2,"moves":[{"from":"/a","to":"/b","id":"s1","at":1,"why":{"x":[]}}]})",
       R"({"moves":[{"from":"/a","to":"/b","id":"s1","at":1}]})"},
      {R"({"moves":[{"from":"/a","to":"/b","id":"s1","at":-1}]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 50"},
      {R"({"moves":[{"from":"/a","to":"/b","id":"s1","at":1.5}]})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 51"},
      {R"({"moves":[{"from":"/a","to":"/b","id":"s1","at":"1"}]})",
       "invalid type: string \"1\", expected u64 at line 1 column 51"},
      {R"({"moves":[{"from":"/a","from":"/c","to":"/b","id":"s1"}]})", "duplicate field `from` at line 1 column 29"},
      {R"({"moves":[{"from":"/a","to":"/b"}]})", "missing field `id` at line 1 column 33"},
      {R"({"moves":[{"from":"/a","to":"/b","id":5}]})", "invalid type: integer `5`, expected a string at line 1 column 39"},
      {R"({"moves":[["/a","/b"]]})", "invalid length 2, expected struct MovedEntry with 4 elements at line 1 column 21"},
      {R"({"moves":[["/a","/b","s1",1,2]]})", "trailing characters at line 1 column 29"},
      {R"({"moves":null})", "invalid type: null, expected a sequence at line 1 column 13"},
      {R"({})", "missing field `moves` at line 1 column 2"},
      {R"([])", "invalid length 0, expected struct MovedRecord with 1 element at line 1 column 2"},
      {R"(5)", "invalid type: integer `5`, expected struct MovedRecord at line 1 column 1"},
      {R"({"moves":[]} x)", "trailing characters at line 1 column 14"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.in), c.out) << c.in;
}

TEST(BringInRecords, MovesRecordFileForm) {
  // An empty list stays on one line as [] even in the indented form, and no newline follows the
  // closing brace.
  EXPECT_EQ(write_moved_record({}), "{\n  \"moves\": []\n}");
  // The second entry has time 0, which must still be written out although the reader would accept
  // its absence.
  const MovedRecord record{{{"/home/a/Old", "/home/a/Vaults/Old", "s1", 1700000000}, {"/x", "/y", "s2", 0}}};
  const std::string text = write_moved_record(record);
  EXPECT_EQ(text,
            "{\n"
            "  \"moves\": [\n"
            "    {\n"
            "      \"from\": \"/home/a/Old\",\n"
            "      \"to\": \"/home/a/Vaults/Old\",\n"
            "      \"id\": \"s1\",\n"
            "      \"at\": 1700000000\n"
            "    },\n"
            "    {\n"
            "      \"from\": \"/x\",\n"
            "      \"to\": \"/y\",\n"
            "      \"id\": \"s2\",\n"
            "      \"at\": 0\n"
            "    }\n"
            "  ]\n"
            "}");
  auto back = read_moved_record(text);
  // ASSERT stops the test here on failure, because the next line dereferences the result.
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, record);
}

// Builds the text of an array of n zeros: zeros(3) gives "[0,0,0]" and zeros(0) gives "[]".
std::string zeros(std::size_t n) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) out += i ? ",0" : "0";
  return out + "]";
}

// Empty lists such as largestNotes are written as [], but the activity arrays have a fixed length
// and come out as 12 and 371 zeros. Changing either length means changing both statistics tests.
TEST(BringInRecords, StatisticsOfAnEmptyChannel) {
  EXPECT_EQ(json::write_text(VaultStats{}),
            R"({"computedAt":0,"notes":{"count":0,"bytes":0,"empty":0},"folders":0,)"
            R"("attachments":{"count":0,"bytes":0},"otherFiles":{"count":0,"bytes":0},"tags":0,"links":0,)"
            R"("brokenLinks":0,"index":{"bytes":0},"history":{"docs":0,"updates":0,"bytes":0,"orphanDocs":0,"orphanBytes":0},)"
            R"("largestNotes":[],"largestFiles":[],"heaviestHistory":[],)"
            R"("activity":{"modifiedLast7d":0,"modifiedLast30d":0,"weeks":)" +
                zeros(12) + R"(,"days":)" + zeros(371) + "}}");
}

TEST(BringInRecords, StatisticsWithContent) {
  VaultStats s;
  s.computed_at = 1700000000123;
  // These groups are filled by position, here count, bytes and empty, so reordering the fields of
  // the type would silently swap the numbers.
  s.notes = {2, 300, 1};
  s.folders = 1;
  s.attachments = {1, 5000};
  s.other_files = {0, 0};
  s.tags = 4;
  s.links = 9;
  s.broken_links = 1;
  s.index = {8192};
  s.history = {2, 10, 640, 1, 64};
  // The second modification time is negative to show that the sign survives.
  s.largest_notes = {{"a.md", 200, 1700000000000}, {"b.md", 100, -5}};
  s.largest_files = {{"p.png", 5000, 1}};
  // A history entry without a path keeps its key and is written with null.
  s.heaviest_history = {{"d1", "a.md", 7, 512}, {"d2", std::nullopt, 3, 64}};
  s.activity.modified_last_7d = 1;
  s.activity.modified_last_30d = 2;
  // Only the last slot is set, so a list written in reverse would fail.
  s.activity.weeks.back() = 2;
  s.activity.days.back() = 1;
  std::string weeks = zeros(12);
  // The last character is the closing bracket, so the last digit sits one before it: zeros(12) is
  // 25 characters long and index 23 is replaced. This works only for one-digit values.
  weeks[weeks.size() - 2] = '2';
  std::string days = zeros(371);
  days[days.size() - 2] = '1';
  EXPECT_EQ(json::write_text(s),
            R"({"computedAt":1700000000123,"notes":{"count":2,"bytes":300,"empty":1},"folders":1,)"
            R"("attachments":{"count":1,"bytes":5000},"otherFiles":{"count":0,"bytes":0},"tags":4,"links":9,)"
            R"("brokenLinks":1,"index":{"bytes":8192},"history":{"docs":2,"updates":10,"bytes":640,"orphanDocs":1,"orphanBytes":64},)"
            R"("largestNotes":[{"path":"a.md","bytes":200,"mtime":1700000000000},{"path":"b.md","bytes":100,"mtime":-5}],)"
            R"("largestFiles":[{"path":"p.png","bytes":5000,"mtime":1}],)"
            R"("heaviestHistory":[{"docId":"d1","path":"a.md","updates":7,"bytes":512},{"docId":"d2","path":null,"updates":3,"bytes":64}],)"
            R"("activity":{"modifiedLast7d":1,"modifiedLast30d":2,"weeks":)" +
                weeks + R"(,"days":)" + days + "}}");
}

// An unknown size is written as null instead of dropping the key, unlike the empty inTheWay list
// above.
TEST(BringInRecords, CheckItemSizeIsAlwaysWritten) {
  auto item = [](std::optional<std::int64_t> bytes) {
    json::Writer w;
    w.begin_object();
    w.key("path");
    w.string("a.md");
    w.key("docId");
    w.null();
    w.key("detail");
    w.null();
    // Called last, after the other members, because the size is expected at the end of the item.
    write_item_size_field(w, bytes);
    w.end_object();
    return w.take();
  };
  EXPECT_EQ(item(std::nullopt), R"({"path":"a.md","docId":null,"detail":null,"bytes":null})");
  // A negative size passes through unchanged, as the writer neither clamps it nor treats it as
  // unknown.
  EXPECT_EQ(item(-3), R"({"path":"a.md","docId":null,"detail":null,"bytes":-3})");
}

}  // namespace
}  // namespace tavlen::records
