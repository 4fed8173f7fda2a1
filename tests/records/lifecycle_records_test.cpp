/*
 * Checks how the restart mark and the login choice are read from JSON text and written back. Both
 * go through member(), which runs a reader over a text source, then requires the text to be used
 * up, then writes the value out again. The tables compare that result with one string, so accepted
 * forms and refusals with their columns are tested the same way.
 */
#include "records/lifecycle_records.h"

#include <gtest/gtest.h>

namespace tavlen::records {
namespace {

// Reads a member's value the way the lifecycle record's reader does: through a text source, the
// whole text being the value; shows what was read as written back, or the message.
template <class Read>
std::string member(std::string_view text, Read read) {
  // The source reads through this tokenizer, and finish() below asks the same object what is left,
  // so both steps have to share it.
  json::Tokenizer tokens(text);
  json::TextSource src(tokens);
  auto value = read(src);
  if (!value) return value.error();
  // The reader stops after its own value, so this is what makes the value the whole text. Trailing
  // blanks are allowed, as the row with spaces around null shows.
  if (auto end = tokens.finish(); !end) return end.error();
  return json::write_text(*value);
}

// The optional is what lets null through as a valid mark; the login choice is read without one and
// refuses null.
std::string restart_mark(std::string_view text) { return member(text, json::read<std::optional<RestartMark>>); }
std::string login_choice(std::string_view text) { return member(text, json::read<LoginChoice>); }

struct LifecycleCase {
  const char* in;
  const char* out;  // the text written back, or the reader's message
};

// The list form has the order at_ms, hidden. The largest accepted time is 18446744073709551615,
// the top of an unsigned 64-bit integer, and it must come back digit for digit.
TEST(LifecycleRecords, RestartMarkReadsAndWritesBack) {
  const LifecycleCase cases[] = {
      {"null", "null"},
      {" null ", "null"},
      {R"({"at_ms":1700000000000,"hidden":true})", R"({"at_ms":1700000000000,"hidden":true})"},
      // member order free; an unknown member is skipped and gone on writing
      {R"({"hidden":false,"note":{"a":[1,2]},"at_ms":5})", R"({"at_ms":5,"hidden":false})"},
      {"[1700000000000,true]", R"({"at_ms":1700000000000,"hidden":true})"},
      {"[18446744073709551615,false]", R"({"at_ms":18446744073709551615,"hidden":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(restart_mark(c.in), c.out) << c.in;
}

// A number one above the 64-bit limit is read as floating point, so it is refused as the wrong
// type and shown rounded as 1.8446744073709552e19. A negative integer is instead an invalid value.
// With both members missing, as in {}, the message names at_ms, the first in record order.
TEST(LifecycleRecords, RestartMarkRefusals) {
  const LifecycleCase cases[] = {
      {R"({"at_ms":1,"hidden":1})", "invalid type: integer `1`, expected a boolean at line 1 column 21"},
      {R"({"at_ms":-1,"hidden":true})", "invalid value: integer `-1`, expected u64 at line 1 column 11"},
      {R"({"at_ms":1.5,"hidden":true})", "invalid type: floating point `1.5`, expected u64 at line 1 column 12"},
      {R"({"at_ms":"5","hidden":true})", "invalid type: string \"5\", expected u64 at line 1 column 12"},
      {"[18446744073709551616,true]",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 21"},
      {R"({"at_ms":1,"hidden":true,"at_ms":2})", "duplicate field `at_ms` at line 1 column 32"},
      {R"({"hidden":true})", "missing field `at_ms` at line 1 column 15"},
      {R"({"at_ms":3})", "missing field `hidden` at line 1 column 11"},
      {"{}", "missing field `at_ms` at line 1 column 2"},
      {"[5]", "invalid length 1, expected struct RestartMark with 2 elements at line 1 column 3"},
      {"[]", "invalid length 0, expected struct RestartMark with 2 elements at line 1 column 2"},
      {"[5,true,1]", "trailing characters at line 1 column 9"},
      {"true", "invalid type: boolean `true`, expected struct RestartMark at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(restart_mark(c.in), c.out) << c.in;
}

// Names are matched with their case, so Ask is unknown. The object form needs exactly one key with
// a null value, and is written back as the plain name. A second key is refused as soon as it has
// been read: in the row with settled and ask, that key ends at character 21.
TEST(LifecycleRecords, LoginChoiceNamesAndOneKeyObjects) {
  const LifecycleCase cases[] = {
      {R"("unset")", R"("unset")"},
      {R"("ask")", R"("ask")"},
      {R"("settled")", R"("settled")"},
      {R"({"settled":null})", R"("settled")"},
      {R"("Ask")", "unknown variant `Ask`, expected one of `unset`, `ask`, `settled` at line 1 column 5"},
      {R"({"Settled":null})",
       "unknown variant `Settled`, expected one of `unset`, `ask`, `settled` at line 1 column 10"},
      {R"({"settled":true})", "invalid type: boolean `true`, expected unit variant at line 1 column 15"},
      {R"({"settled":null,"ask":null})",
       "invalid value: map, expected map with a single key at line 1 column 21"},
      {"{}", "invalid value: map, expected map with a single key at line 1 column 2"},
      {"0", "expected value at line 1 column 1"},
      {"null", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(login_choice(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tavlen::records
