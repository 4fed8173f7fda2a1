/*
 * Checks reading and writing of the workspace records, with most attention on the workspace key,
 * which is read both straight from text and from a parsed value. The two readers must agree on
 * which inputs are accepted and on the core of each message, but only the text reader adds a
 * position. The rest pins which absent parts are left out, which are written as null, and which
 * members a list form may drop.
 */
#include "records/workspace_records.h"

#include <gtest/gtest.h>

#include "json/record.h"

namespace tavlen::records {
namespace {

TEST(WorkspaceRecords, WorkspaceKeyFromTextAndValue) {
  const WorkspaceKey unnamed{"s", "o", "u", std::nullopt};
  // A row without want expects a refusal, and only then is message looked at. The org name is
  // optional, so three list elements suffice, yet the message for two still speaks of 4. A key
  // spelled org_id counts as unknown, which leaves orgId missing.
  struct Case {
    const char* text;
    std::optional<WorkspaceKey> want;
    const char* message;  // the start of the error
  };
  const Case cases[] = {
      {R"({"server": "s", "orgId": "o", "accountUserId": "u"})", unnamed, ""},
      {R"({"server": "s", "orgId": "o", "accountUserId": "u", "orgName": null, "x": [1]})", unnamed, ""},
      {R"({"orgName": "N", "accountUserId": "u", "orgId": "o", "server": "s"})", WorkspaceKey{"s", "o", "u", "N"}, ""},
      {R"(["s", "o", "u"])", unnamed, ""},
      {R"(["s", "o", "u", "N"])", WorkspaceKey{"s", "o", "u", "N"}, ""},
      {R"(["s", "o"])", std::nullopt, "invalid length 2, expected struct WorkspaceKey with 4 elements"},
      {R"({"server": "s", "orgId": "o"})", std::nullopt, "missing field `accountUserId`"},
      {R"({})", std::nullopt, "missing field `server`"},
      {R"({"server": "s", "org_id": "o", "account_user_id": "u"})", std::nullopt, "missing field `orgId`"},
      {R"({"server": 1, "orgId": "o", "accountUserId": "u"})", std::nullopt, "invalid type: integer `1`, expected a string"},
      {R"("s")", std::nullopt, "invalid type: string \"s\", expected struct WorkspaceKey"},
  };
  for (const auto& c : cases) {
    auto from_text = json::read_text<WorkspaceKey>(c.text);
    auto from_value = json::read_value<WorkspaceKey>(*json::parse(c.text));
    if (c.want) {
      // These stop the test before the results are dereferenced. The streamed error() is evaluated
      // only if the assertion fails, so it is not called on a good result.
      ASSERT_TRUE(from_text) << c.text << ": " << from_text.error();
      ASSERT_TRUE(from_value) << c.text << ": " << from_value.error();
      EXPECT_EQ(*from_text, *c.want) << c.text;
      EXPECT_EQ(*from_value, *c.want) << c.text;
    } else {
      ASSERT_FALSE(from_text) << c.text;
      ASSERT_FALSE(from_value) << c.text;
      // The text message is the expected one plus a position, hence a prefix check here, while the
      // value message must match in full.
      EXPECT_TRUE(from_text.error().starts_with(c.message)) << from_text.error();
      EXPECT_NE(from_text.error().find(" at line 1 column "), std::string::npos) << from_text.error();
      EXPECT_EQ(from_value.error(), c.message);
    }
  }
  // A fifth element: the text reader's trailing characters, the value reader's "fewer elements".
  EXPECT_NE(json::read_text<WorkspaceKey>(R"(["s","o","u","N",5])").error().find("trailing characters"),
            std::string::npos);
  EXPECT_EQ(json::read_value<WorkspaceKey>(*json::parse(R"(["s","o","u","N",5])")).error(),
            "invalid length 5, expected fewer elements in array");
  // The expected message has 24 characters, so substr cuts off the position behind it.
  EXPECT_EQ(json::read_text<WorkspaceKey>(R"({"server":"s","server":"t","orgId":"o","accountUserId":"u"})")
                .error().substr(0, 24),
            "duplicate field `server`");
  // The missing org name is written as null, unlike the absent parts of a local workspace below.
  EXPECT_EQ(json::write_text(unnamed), R"({"server":"s","orgId":"o","accountUserId":"u","orgName":null})");
}

// The optional target and the two counts are written only when set or above zero: a count of 2
// appears as syncedChannels, a count of 0 not at all. An empty channel list is still written as
// [], so readers always find that key.
TEST(WorkspaceRecords, LocalWorkspaceLeavesOutAbsentParts) {
  LocalWorkspace plain{"Home", "/h", {}, std::nullopt, 0, 0};
  EXPECT_EQ(json::write_text(plain), R"({"name":"Home","path":"/h","channels":[]})");
  LocalWorkspace syncing{"Home", "/h", {{"A", "/h/A"}}, SyncingTo{"https://s", "o"}, 2, 0};
  EXPECT_EQ(json::write_text(syncing),
            R"({"name":"Home","path":"/h","channels":[{"name":"A","path":"/h/A"}],)"
            R"("syncingTo":{"server":"https://s","orgId":"o"},"syncedChannels":2})");
  LocalWorkspace unsettled{"Home", "/h", {}, std::nullopt, 0, 3};
  EXPECT_EQ(json::write_text(unsettled), R"({"name":"Home","path":"/h","channels":[],"unsettledChannels":3})");
}

TEST(WorkspaceRecords, SyncingToAndListedNotes) {
  EXPECT_EQ(json::read_value<SyncingTo>(*json::parse(R"(["s","o","x"])")).error(),
            "invalid length 3, expected fewer elements in array");
  // The parentheses around the expected value keep the macro from splitting it at the comma inside
  // the braces.
  EXPECT_EQ(*json::read_value<SyncingTo>(*json::parse(R"({"orgId":"o","server":"s","k":{}})")), (SyncingTo{"s", "o"}));

  using Notes = std::vector<ListedNote>;
  EXPECT_EQ(json::read_value<Notes>(*json::parse(R"({"id":"1"})")).error(), "invalid type: map, expected a sequence");
  EXPECT_EQ(json::read_value<Notes>(*json::parse(R"([{"id":"1","path":"a.md"}])")).error(),
            "missing field `former_paths`");
  // In an object the third member may be left out, but in a list its place must be held by null so
  // that former_paths stays fourth. Both notes therefore read with that member empty.
  EXPECT_EQ(*json::read_value<Notes>(*json::parse(R"([{"id":"1","path":"a.md","former_paths":[]},
                                                      ["2","b.md",null,["old.md"]]])")),
            (Notes{{"1", "a.md", std::nullopt, {}}, {"2", "b.md", std::nullopt, {"old.md"}}}));
  EXPECT_FALSE(json::read_value<Notes>(*json::parse(R"([{"id":"1","path":"a.md","former_paths":[1]}])")));
  // Three elements stop short of former_paths, which is required even when it would be empty.
  EXPECT_EQ(json::read_value<Notes>(*json::parse(R"([["1","a.md",null]])")).error(),
            "invalid length 3, expected struct ListedNote with 4 elements");
}

}  // namespace
}  // namespace tavlen::records
