#include "json/reader.h"

#include <gtest/gtest.h>

#include "json/writer.h"

namespace tavlen::json {
namespace {

TEST(Reader, ReadsEveryKindAndKeepsMemberOrder) {
  auto v = parse(R"( {"b": [1, -2, 1.5, true, false, null], "a": "x\u00e9\n", "c": {}} )");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(write_compact(*v), "{\"b\":[1,-2,1.5,true,false,null],\"a\":\"x\xC3\xA9\\n\",\"c\":{}}");
  EXPECT_EQ(v->find("b")->as_array()->at(0).type(), Value::Type::u64);
  EXPECT_EQ(v->find("b")->as_array()->at(1).type(), Value::Type::i64);
}

}  // namespace
}  // namespace tavlen::json
