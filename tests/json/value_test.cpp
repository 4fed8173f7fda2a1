#include "json/value.h"

#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"

namespace tavlen::json {
namespace {

// The patching the record writers do: change named keys, keep every other member where it was.
TEST(Value, SetReplacesInPlaceAndEraseKeepsTheRest) {
  Value record = *parse(R"({"serverVaultId":"v","keptOnThisComputer":true,"pushed":[1],"z":{}})");
  record.set("pushed", Value("later"));
  record.set("broughtIn", Value("c1"));
  EXPECT_TRUE(record.erase("serverVaultId"));
  EXPECT_FALSE(record.erase("absent"));
  EXPECT_EQ(write_compact(record), R"({"keptOnThisComputer":true,"pushed":"later","z":{},"broughtIn":"c1"})");
  // set and push_back turn null into an object / array and leave other kinds alone.
  Value fresh;
  fresh.set("a", Value(1));
  EXPECT_EQ(write_compact(fresh), R"({"a":1})");
  Value list;
  list.push_back(Value(nullptr));
  EXPECT_EQ(write_compact(list), "[null]");
  Value text("s");
  text.set("a", Value(1));
  text.push_back(Value(1));
  EXPECT_EQ(write_compact(text), "\"s\"");
}

TEST(Value, IntegersCompareByValueAndConvertWhereTheyFit) {
  EXPECT_EQ(Value(5), Value(5u));
  EXPECT_NE(Value(-1), Value(std::numeric_limits<std::uint64_t>::max()));
  EXPECT_NE(Value(5), Value(5.0));
  EXPECT_EQ(Value(-1).as_u64(), std::nullopt);
  EXPECT_EQ(Value(std::numeric_limits<std::uint64_t>::max()).as_i64(), std::nullopt);
  EXPECT_EQ(Value(7u).as_i64(), 7);
  EXPECT_EQ(Value(7).as_double(), 7.0);
  EXPECT_EQ(Value("7").as_double(), std::nullopt);
  // An object built with a repeated key holds it once, with the last value in the first place.
  Value o(Value::Object{{"a", Value(1)}, {"b", Value(2)}, {"a", Value(3)}});
  EXPECT_EQ(write_compact(o), R"({"a":3,"b":2})");
}

// Strings of up to 14 bytes live inside the value and longer ones in a block; lists grow, shrink
// and are copied whole. Copies are deep, a moved-from value is null.
TEST(Value, CopiesAreDeepAndMovesLeaveNull) {
  for (std::string text : {std::string(), std::string(14, 'a'), std::string(15, 'b'),
                           std::string("a\0b", 3), std::string(1000, 'c')}) {
    Value original(text);
    Value copy = original;
    EXPECT_EQ(copy.as_string(), text);
    Value moved = std::move(original);
    EXPECT_EQ(moved.as_string(), text);
    EXPECT_TRUE(original.is_null());
    EXPECT_EQ(copy, moved);
  }
  Value list = *parse(R"([1,"a long string of many bytes",{"k":[true]},[]])");
  Value copy = list;
  list.as_array()->front() = Value("changed");
  list.as_array()->at(2).set("k", Value(0));
  EXPECT_EQ(write_compact(copy), R"([1,"a long string of many bytes",{"k":[true]},[]])");
  // Assigning a value its own member: the member is taken before the list goes.
  list = std::move(list.as_array()->at(1));
  EXPECT_EQ(list.as_string(), "a long string of many bytes");
  Value grown;
  for (int i = 0; i < 1000; ++i) grown.push_back(Value(i));
  grown.as_array()->shrink_to_fit();
  EXPECT_EQ(grown.as_array()->size(), 1000u);
  EXPECT_EQ(grown.as_array()->back(), Value(999));
  EXPECT_EQ(Value::array().as_array()->size(), 0u);
  EXPECT_NE(Value::array(), Value::object());
}

}  // namespace
}  // namespace tavlen::json
