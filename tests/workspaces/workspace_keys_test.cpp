/*
 * Checks how a server address is reduced to a comparison form, and how a key is matched to a
 * folder record through that form. The first test fixes the reduction itself; the second expects
 * servers to agree after it, while both ids must be identical.
 */
#include "workspaces/workspace_keys.h"

#include <gtest/gtest.h>

namespace tavlen::workspaces {
namespace {

TEST(WorkspaceKeys, ServerComparisonForm) {
  struct Case {
    const char* server;
    const char* form;
  };
  const Case cases[] = {
      {"https://s.example", "https://s.example"},
      {"https://s.example/", "https://s.example"},
      {"https://s.example///", "https://s.example"},
      {"  HTTPS://S.Example/\n", "https://s.example"},
      {"\u00a0\u3000https://s.example\u2028", "https://s.example"},
      {"https://s.example/ ", "https://s.example"},
      // White space uncovered by removing the slashes stays.
      {"https://s.example/ /", "https://s.example/ "},
      {"https://s.example/path/", "https://s.example/path"},
      // Full Unicode lower-casing, final sigma included.
      {"https://\u00c5SA.example", "https://\u00e5sa.example"},
      {"https://s.example/\u039f\u0394\u039f\u03a3/", "https://s.example/\u03bf\u03b4\u03bf\u03c2"},
      {"/", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_server(c.server), c.form) << c.server;
}

TEST(WorkspaceKeys, KeyMatchesARecordByServerFormAndExactIds) {
  // The trailing slash means a key with the bare address matches only if the record's server is
  // normalized too.
  const records::WorkspaceFolderRecord record{"https://s.example/", "org1", "user1", "/w/Acme", "Acme"};
  struct Case {
    records::WorkspaceKey key;
    bool matches;
  };
  // The optional last member never decides a match: "Another name" still matches this record. Ids
  // are neither trimmed nor case-folded, so " org1" and "ORG1" both fail.
  const Case cases[] = {
      {{"https://s.example", "org1", "user1", std::nullopt}, true},
      {{" HTTPS://S.EXAMPLE// ", "org1", "user1", "Another name"}, true},
      {{"https://s.example/ /", "org1", "user1", std::nullopt}, false},
      {{"https://t.example", "org1", "user1", std::nullopt}, false},
      {{"https://s.example", " org1", "user1", std::nullopt}, false},
      {{"https://s.example", "ORG1", "user1", std::nullopt}, false},
      {{"https://s.example", "org1", "user2", std::nullopt}, false},
      {{"https://s.example", "org1", "User1", std::nullopt}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workspace_key_matches(c.key, record), c.matches)
        << c.key.server << " " << c.key.org_id << " " << c.key.account_user_id;
  }
  // Empty fields compare as ordinary equal values, not as missing ones.
  EXPECT_TRUE(workspace_key_matches({"", "", "", std::nullopt}, {"", "", "", "/w", std::nullopt}));
}

}  // namespace
}  // namespace tavlen::workspaces
