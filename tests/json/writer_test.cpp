/*
 * Checks the exact text the JSON writer gives for doubles, strings, nested values in the compact,
 * canonical and indented layouts, and a value nested 100,000 deep. Expected texts are compared
 * byte for byte. Finite doubles and the escaped string are also parsed back, so those cases hold
 * reader and writer to the same rules. The two member-order tests share one input, so their
 * results differ only by the ordering.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/reader.h"
#include "json/record.h"

namespace tavlen::json {
namespace {

TEST(Writer, DoublesTakeTheShortestRoundTripForm) {
  struct DoubleCase {
    double value;
    const char* text;
  };
  // The rows sit on both sides of the switch to an exponent: 0.00001 is written plainly and 1e-6
  // is not, 1e15 is written out and 1e16 is not. Whole numbers keep ".0" so that they read back as
  // doubles, since Value(5) and Value(5.0) are unequal.
  const DoubleCase cases[] = {
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {123.5, "123.5"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {1.5e-7, "1.5e-7"},
      {1e-6, "1e-6"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.8, "1234567890123456.8"},
      {1e16, "1e16"},
      {1.5e20, "1.5e20"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_double(out, c.value);
    EXPECT_EQ(out, c.text) << c.text;
    // NaN and the infinities have no JSON number and become null, which gives no double to
    // compare.
    if (std::isfinite(c.value)) {
      auto back = parse(out);
      ASSERT_TRUE(back) << out;
      // -0.0 equals 0.0 here, so only the text comparison above checks the sign.
      EXPECT_EQ(*back->as_double(), c.value) << out;
    }
  }
}

TEST(Writer, StringsAreEscapedOnlyWhereJsonRequires) {
  std::string out;
  // The length is passed because byte 14 is a zero, where a plain C string would end. The slash,
  // 0x7f and the UTF-8 bytes must come out unescaped.
  append_string(out, std::string("a\"b\\c/\n\t\b\f\r\x01\x1f\x7f\0 \xC3\xA9\xF0\x9F\x98\x80", 22));
  EXPECT_EQ(out, "\"a\\\"b\\\\c/\\n\\t\\b\\f\\r\\u0001\\u001f\x7f\\u0000 \xC3\xA9\xF0\x9F\x98\x80\"");
  EXPECT_EQ(*parse(out)->as_string(), std::string("a\"b\\c/\n\t\b\f\r\x01\x1f\x7f\0 \xC3\xA9\xF0\x9F\x98\x80", 22));
}

const char* const kNested =
    R"({"b":{"z":1,"a":[]},"a":[{"y":true,"x":null}],"B":-3,"\u00e9":"s","ab":{},"n":2.5})";

TEST(Writer, CompactKeepsMemberOrder) {
  EXPECT_EQ(write_compact(*parse(kNested)),
            "{\"b\":{\"z\":1,\"a\":[]},\"a\":[{\"y\":true,\"x\":null}],\"B\":-3,\"\xC3\xA9\":\"s\",\"ab\":{},\"n\":2.5}");
}

// Bytes decide the order: "B" (0x42) precedes "a" (0x61), "a" precedes the longer "ab", and the
// accented key, starting with 0xC3, comes last.
TEST(Writer, CanonicalSortsKeysByBytesAtEveryLevel) {
  EXPECT_EQ(write_canonical(*parse(kNested)),
            "{\"B\":-3,\"a\":[{\"x\":null,\"y\":true}],\"ab\":{},\"b\":{\"a\":[],\"z\":1},\"n\":2.5,\"\xC3\xA9\":\"s\"}");
}

TEST(Writer, IndentedPutsOneMemberPerLine) {
  EXPECT_EQ(write_text(*parse(R"({"a":1,"b":[],"c":{},"d":[1,{"e":null}],"f":"x"})"), Layout::indented),
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": [],\n"
            "  \"c\": {},\n"
            "  \"d\": [\n"
            "    1,\n"
            "    {\n"
            "      \"e\": null\n"
            "    }\n"
            "  ],\n"
            "  \"f\": \"x\"\n"
            "}");
  EXPECT_EQ(write_text(Value::array(), Layout::indented), "[]");
  EXPECT_EQ(write_text(Value("s"), Layout::indented), "\"s\"");
}

TEST(Writer, DeepValuesAreWrittenWithoutRecursion) {
  Value v;
  for (int i = 0; i < 100000; ++i) {
    Value outer = Value::array();
    outer.push_back(std::move(v));
    v = std::move(outer);
  }
  std::string text = write_compact(v);
  // Each of the 100,000 arrays adds two brackets around the innermost null, whose four letters
  // make 200,004.
  EXPECT_EQ(text.size(), 2 * 100000u + 4);
  EXPECT_EQ(text.substr(0, 3), "[[[");
  // Tear down iteratively as well: the default destructor would recurse.
  while (v.is_array() && !v.as_array()->empty()) {
    // The child is taken out before v is replaced, so the array freed by the assignment holds only
    // a null and nothing nests.
    Value inner = std::move(v.as_array()->front());
    v = std::move(inner);
  }
}

}  // namespace
}  // namespace tavlen::json
