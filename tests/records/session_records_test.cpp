/*
 * Checks the two session records that are read from an already parsed value: the list of held
 * accounts and the map from folder to an optional text. Each helper parses its input, reads the
 * record and turns the outcome into one string, so a table row can expect either content or a
 * message. Accounts are shown as JSON, while the map gets a small notation of its own. Messages
 * carry no position, because the reader sees a value and not the text.
 */
#include "records/session_records.h"

#include <gtest/gtest.h>

#include "json/reader.h"

namespace tavlen::records {
namespace {

struct SessionCase {
  const char* in;
  const char* out;  // what was read, shown compactly, or the reader's message
};

// Read from a parsed value as the note's reader reads its members, shown as the records' own JSON.
std::string held(std::string_view text) {
  auto v = json::parse(text);
  // The prefix keeps a mistake in the table's own JSON from passing as a refusal by the record
  // reader.
  if (!v) return "bad test input: " + v.error();
  auto r = json::read_value<std::vector<HeldAccount>>(*v);
  return r ? json::write_text(*r) : r.error();
}

std::string folders(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return "bad test input: " + v.error();
  auto r = json::read_value<StringMap>(*v);
  if (!r) return r.error();
  std::string out;
  // Text is quoted and null is not, so an empty string shows as /a=''; and a missing text as
  // /a=null; without being confused.
  for (const auto& [key, value] : *r) out += key + "=" + (value ? "'" + *value + "'" : "null") + ";";
  return out;
}

// An account may be an object in free key order or a list of exactly three, ordered userId,
// server, unreachable. Both forms in one list read to the same record, and unknown keys are
// dropped on writing.
TEST(SessionRecords, HeldAccounts) {
  const SessionCase cases[] = {
      {"[]", "[]"},
      {R"([["u1","https://a.example",false],{"unreachable":false,"server":"https://a.example","userId":"u1"}])",
       R"([{"userId":"u1","server":"https://a.example","unreachable":false},{"userId":"u1","server":"https://a.example","unreachable":false}])"},
      {R"([{"userId":"u2","server":"s","unreachable":true,"extra":{"k":[1]}}])",
       R"([{"userId":"u2","server":"s","unreachable":true}])"},
      {R"([["u1","s"]])", "invalid length 2, expected struct HeldAccount with 3 elements"},
      {R"([["u1","s",false,1]])", "invalid length 4, expected fewer elements in array"},
      {R"([{"userId":"u1","server":"s","unreachable":"no"}])", "invalid type: string \"no\", expected a boolean"},
      {R"([["u1",7,false]])", "invalid type: integer `7`, expected a string"},
      {R"([{"userId":"u1","unreachable":false}])", "missing field `server`"},
      // the first bad element fails the whole list
      {R"([["u1","s",false],"u2"])", "invalid type: string \"u2\", expected struct HeldAccount"},
      {R"({"userId":"u1"})", "invalid type: map, expected a sequence"},
      {"null", "invalid type: null, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(held(c.in), c.out) << c.in;
}

// Entries come out ordered by key and not by input: Home is listed before Work although the text
// has Work first. Values may be text or null; a number, boolean or list fails the whole map.
TEST(SessionRecords, FolderMap) {
  const SessionCase cases[] = {
      {"{}", ""},
      {R"({"/home/a/Work":"org-1","/home/a/Home":null})", "/home/a/Home=null;/home/a/Work='org-1';"},
      {R"({"/a":""})", "/a='';"},
      {R"({"/a":"x","/b":5})", "invalid type: integer `5`, expected a string"},
      {R"({"/a":["x"]})", "invalid type: sequence, expected a string"},
      {R"({"/a":true})", "invalid type: boolean `true`, expected a string"},
      {R"([["/a","x"]])", "invalid type: sequence, expected a map"},
      {"null", "invalid type: null, expected a map"},
  };
  for (const auto& c : cases) EXPECT_EQ(folders(c.in), c.out) << c.in;

  // a null value is an entry without text, not a missing key
  auto map = json::read_value<StringMap>(*json::parse(R"({"/a":null})"));
  // Stops the test here on a failed read, since the lines below look inside the map.
  ASSERT_TRUE(map);
  ASSERT_TRUE(map->contains("/a"));
  EXPECT_FALSE(map->at("/a").has_value());
}

}  // namespace
}  // namespace tavlen::records
