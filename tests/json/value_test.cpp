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

}  // namespace
}  // namespace tavlen::json
