/*
 * Checks the JSON reader by its visible results: a text goes into parse, and the Value that comes
 * out, or the exact error message, is compared. Where a whole tree matters it is written back with
 * write_compact, so one string comparison covers content and member order. read_stream is held
 * against parse on the same texts, with PieceReader cutting the input into short reads. The tests
 * share no state. The last one measures peak memory rather than results.
 */
#include "json/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/piece_reader.h"
#include "json/record.h"
#include "json/writer.h"
#include "support/peak_memory.h"

namespace tavlen::json {
namespace {

TEST(Reader, ReadsEveryKindAndKeepsMemberOrder) {
  auto v = parse(" {\"b\": [1, -2, 1.5, true, false, null], \"a\": \"x\\u00e9\\n\\/\", \"c\": {}}\n");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(write_compact(*v), "{\"b\":[1,-2,1.5,true,false,null],\"a\":\"x\xC3\xA9\\n/\",\"c\":{}}");
  // The written text cannot show which integer kind was stored, so it is asked for here: 1 is kept
  // as unsigned, and only the negative number as signed.
  EXPECT_EQ(v->find("b")->as_array()->at(0).type(), Value::Type::u64);
  EXPECT_EQ(v->find("b")->as_array()->at(1).type(), Value::Type::i64);
}

// The message is compared whole, position included. The text is a plain C string, so a case cannot
// contain a NUL byte.
struct SyntaxCase {
  const char* text;
  const char* message;
};

// Columns are hand-counted: the bytes consumed on the line when the fault is seen, the offending
// byte included.
TEST(Reader, SyntaxErrorsNameTheFaultAndItsPosition) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"ab\\", "EOF while parsing a string at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"[1,}", "expected value at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul1", "expected ident at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[truex]", "expected `,` or `]` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"\"\\u00zz\"", "invalid escape at line 1 column 6"},
      {"\"\\u00", "EOF while parsing a string at line 1 column 5"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e999]", "number out of range at line 1 column 9"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\uDC00\"", "invalid unicode code point at line 1 column 7"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xC3(\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},  // encoded surrogate
      {"\"\xE2\x82", "EOF while parsing a string at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{\n  \"a\": tru\n}", "expected ident at line 2 column 11"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {"[1,\r\n\t\"a\" x", "expected `,` or `]` at line 2 column 6"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    // Stops the test on an unexpected success, because error() may only be called on a result that
    // holds no value.
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error(), c.message) << "input: " << c.text;
  }
}

TEST(Reader, NumbersKeepTheirKindAndExactValue) {
  struct NumberCase {
    const char* text;
    Value::Type type;
    Value value;
  };
  // The integer cases sit on both sides of each limit: 18446744073709551615 is still u64 and one
  // more becomes f64; -9223372036854775808 is still i64 and one less becomes f64. A number too
  // small for a double reads as 0.0, whereas 1e400 is refused as out of range.
  const NumberCase cases[] = {
      {"0", Value::Type::u64, Value(0u)},
      {"-5", Value::Type::i64, Value(-5)},
      {"18446744073709551615", Value::Type::u64, Value(std::numeric_limits<std::uint64_t>::max())},
      {"18446744073709551616", Value::Type::f64, Value(18446744073709551616.0)},
      {"-9223372036854775808", Value::Type::i64, Value(std::numeric_limits<std::int64_t>::min())},
      {"-9223372036854775809", Value::Type::f64, Value(-9223372036854775809.0)},
      {"1.5", Value::Type::f64, Value(1.5)},
      {"1E2", Value::Type::f64, Value(100.0)},
      {"2.5e-3", Value::Type::f64, Value(0.0025)},
      {"1e-400", Value::Type::f64, Value(0.0)},
      {"123456789012345678901234567890", Value::Type::f64, Value(1.2345678901234568e29)},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    // The kind is checked by itself, so a case does not depend on how Value compares numbers of
    // different kinds.
    EXPECT_EQ(v->type(), c.type) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
  }
  auto negative_zero = parse("-0");
  ASSERT_EQ(negative_zero->type(), Value::Type::f64);
  // -0.0 == 0.0 holds for doubles, so an equality check would miss a lost sign; signbit sees it.
  EXPECT_TRUE(std::signbit(*negative_zero->as_double()));
  EXPECT_EQ(write_compact(*negative_zero), "-0.0");
}

TEST(Reader, StringEscapesDecodeToUtf8) {
  auto v = parse(R"("\"\\\/\b\f\n\r\t\u0000\u00e9\u20ac\ud83d\ude00")");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(*v->as_string(), std::string("\"\\/\b\f\n\r\t\0\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 18));
  // Raw UTF-8 passes through unchanged.
  EXPECT_EQ(*parse("\"\xE2\x82\xAC\xF0\x9F\x98\x80\"")->as_string(), "\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Reader, LaterDuplicateKeyWinsInTheFirstPlace) {
  auto v = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(write_compact(*v), R"({"a":3,"b":2})");
  // Large objects take another path to find repeats.
  std::string text = "{";
  // Writes k0 to k39, each followed by a comma; the repeated k7 then ends the object, so 41
  // members go in and 40 must remain.
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k7\":\"last\"}";
  auto big = parse(text);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->as_object()->size(), 40u);
  // Index 7 shows that the repeat kept the place of the first k7 and did not move to the end.
  EXPECT_EQ(big->as_object()->at(7).key, "k7");
  EXPECT_EQ(*big->find("k7")->as_string(), "last");
}

TEST(Reader, NestingIsRefusedBeyond512Levels) {
  std::string ok = std::string(512, '[') + std::string(512, ']');
  EXPECT_TRUE(parse(ok));
  // The 513th bracket is refused as it is read, before the missing closing brackets could be
  // reported as an end of input.
  EXPECT_EQ(parse(std::string(513, '[')).error(), "nesting deeper than 512 levels at line 1 column 513");
  // Far deeper input fails the same way without exhausting the stack.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
  // Each level takes 5 bytes, so 512 levels fill 2560 and the brace that opens level 513 is byte
  // 2561.
  EXPECT_EQ(parse(deep).error(), "nesting deeper than 512 levels at line 1 column 2561");
}

TEST(Reader, StreamReadingMatchesTextReading) {
  const char* texts[] = {
      "{\"name\": \"caf\xC3\xA9 \\u20ac\", \"n\": [1, -2, 3.25e10, 18446744073709551616], \"x\": {}}",
      "{\"a\": \"\xE2\x82\xAC\xE2\x82\xAC\", \"b\": tru }",
      "[1,\n  2,\n  ]",
      "{} extra",
  };
  for (const char* text : texts) {
    auto whole = parse(text);
    // PieceReader gives at most 5 bytes a read, so sizes 1 to 3 are limited by the buffer and 7 by
    // the piece. Literals, escapes and multi-byte characters get split at different places each
    // time.
    for (std::size_t buffer : {1, 2, 3, 7}) {
      PieceReader reader(text, 5);
      auto streamed = read_stream<Value>(reader, buffer);
      // Both must agree on success first, since the lines below read the value or the error of
      // both.
      ASSERT_EQ(whole.has_value(), streamed.has_value()) << text;
      if (whole) EXPECT_EQ(*whole, *streamed);
      else EXPECT_EQ(whole.error(), streamed.error());
    }
  }
  // A read failure part-way answers the reader's message, not a syntax error.
  PieceReader failing("{\"a\": [1, 2, 3]}", 4, 8);
  // Two reads of 4 bytes succeed and the third fails, in the middle of the array.
  EXPECT_EQ(read_stream<Value>(failing, 4).error(), "Input/output error (os error 5)");
}

// A parsed text costs a small multiple of its size whatever its shape. Each shape is the one that
// costs most per input byte of its kind: a value every two bytes ("0,"), the shortest string,
// empty and one-element arrays, one-member objects, and the byte arrays of a binary frame sent as
// JSON. Values of 40 bytes and lists grown by copying once made these 20 to 24 times their size;
// now the worst, a one-element array per four bytes, needs about 12.
TEST(Reader, ParsedTextNeedsASmallMultipleOfItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "resident memory is not the program's own under the address sanitizer";
#endif
  constexpr std::size_t kSize = 8 * 1024 * 1024;
  for (std::string_view item : {"0,", "\"\",", "[],", "[0],", "{\"\":0},", "255,"}) {
    std::string text = "[";
    while (text.size() + item.size() < kSize) text += item;
    // Replaces the last comma with the closing bracket. This gives a valid array only because
    // every item ends in a comma.
    text.back() = ']';
    auto peak = testing::peak_memory_of([&] {
      // A parse that failed early would use little memory and pass the limit, so it aborts
      // instead.
      if (!parse(text)) std::abort();
    });
    ASSERT_TRUE(peak) << item << ": not measured";
    EXPECT_LE(*peak, 14 * text.size()) << item << ": " << *peak << " bytes";
  }
}

}  // namespace
}  // namespace tavlen::json
