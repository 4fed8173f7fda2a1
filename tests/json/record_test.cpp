#include "json/record.h"

#include <gtest/gtest.h>

namespace records_under_test {

struct WorkspaceKey {
  std::string server;
  std::string org_id;
  std::string account_user_id;
  std::optional<std::string> org_name;
  friend bool operator==(const WorkspaceKey&, const WorkspaceKey&) = default;
};

}  // namespace records_under_test

template <>
struct tavlen::json::Describe<records_under_test::WorkspaceKey> {
  using T = records_under_test::WorkspaceKey;
  static constexpr auto record = json::record<T>("WorkspaceKey",
      json::field("server", &T::server),
      json::field("orgId", &T::org_id),
      json::field("accountUserId", &T::account_user_id),
      json::field("orgName", &T::org_name).defaulted());
};

namespace tavlen::json {
namespace {

using records_under_test::WorkspaceKey;

TEST(Record, Smoke) {
  auto k = read_text<WorkspaceKey>(R"({"server":"s","orgId":"o","accountUserId":"a"})");
  ASSERT_TRUE(k) << k.error();
  EXPECT_EQ(write_text(*k), R"({"server":"s","orgId":"o","accountUserId":"a","orgName":null})");
  auto bad = read_text<WorkspaceKey>(R"({"server":"s","orgId":5})");
  EXPECT_EQ(bad.error(), "invalid type: integer `5`, expected a string at line 1 column 23");
}

}  // namespace
}  // namespace tavlen::json
