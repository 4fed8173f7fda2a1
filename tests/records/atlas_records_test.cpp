/*
 * Pins how the atlas records are read from JSON, how parts of them are written, and which
 * workspace kinds a scope covers. Each reading test walks a table of inputs through one
 * string-returning helper, so an accepted record and a refusal are compared in the same way. Most
 * cases go through the round-trip helper, while confirm answers have their own, which prints the
 * read pairs in a compact form. The expected messages are compared whole, so a change in wording,
 * in field order or in a type name breaks a case.
 */
#include "records/atlas_records.h"

#include <gtest/gtest.h>

#include "records/round_trip.h"

namespace tavlen::records {
namespace {

using testing::via_value;

// One row of a table. Both fields are string literals, so a row holds plain pointers and needs no
// cleanup.
struct Case {
  const char* in;
  const char* out;  // what was read, written through the record's description, or the message
};

// A context around one workspace element, so each case names only what it is about.
std::string workspace(std::string_view element) {
  // The element is pasted in as raw text between the opening and closing of the list, so it must
  // be one complete JSON value. A refused element comes back as the bare message, without this
  // frame around it.
  std::string context = R"({"workspaces":[)";
  context += element;
  context += "]}";
  return via_value<AtlasContext>(context);
}

// A record can come as an object or as an array in field order. A left-out not_here reads as an
// empty list in both forms, so [[]] is accepted, but workspaces is required and [] is refused.
// Unknown keys such as "other" are dropped. An explicit null is not the same as leaving the list
// out and is refused.
TEST(AtlasRecords, ContextReading) {
  const Case cases[] = {
      {R"({"workspaces":[]})", R"({"workspaces":[],"not_here":[]})"},
      {R"({"not_here":[],"other":1,"workspaces":[]})", R"({"workspaces":[],"not_here":[]})"},
      {R"({"not_here":[]})", "missing field `workspaces`"},
      {R"([[]])", R"({"workspaces":[],"not_here":[]})"},
      {R"([[],[["w1","c1","Plans"]]])", R"({"workspaces":[],"not_here":[{"workspace_id":"w1","id":"c1","name":"Plans"}]})"},
      {R"({"workspaces":[],"not_here":[{"name":"Plans","id":"c1","workspace_id":"w1"}]})",
       R"({"workspaces":[],"not_here":[{"workspace_id":"w1","id":"c1","name":"Plans"}]})"},
      {R"([])", "invalid length 0, expected struct AtlasContext with 2 elements"},
      {R"([[],[],[]])", "invalid length 3, expected fewer elements in array"},
      {R"({"workspaces":[],"not_here":[["w1","c1"]]})", "invalid length 2, expected struct NotHereChannel with 3 elements"},
      {R"({"workspaces":[],"not_here":null})", "invalid type: null, expected a sequence"},
      {R"("all")", "invalid type: string \"all\", expected struct AtlasContext"},
  };
  // EXPECT lets the loop go on after a mismatch, and the input is printed because the line number
  // alone doesn't tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(via_value<AtlasContext>(c.in), c.out) << c.in;
}

// The label may be absent in the object form, yet the array form must spell it out as null: six
// elements pass with by_request defaulting to empty, while five are refused. An empty label stays
// "" and does not turn into null. A name without data may also be written as a one-key map holding
// null, so {"guest":null} reads as guest, but {"guest":1} does not.
TEST(AtlasRecords, WorkspaceReading) {
  // The expected text shared by the first three rows: label absent, label null, and the
  // six-element array must give the same record.
  constexpr const char* plain =
      R"({"workspaces":[{"id":"w","name":"W","part":"member","home":false,"kind":"work","label":null,"by_request":[]}],"not_here":[]})";
  const Case cases[] = {
      {R"({"id":"w","name":"W","part":"member","home":false,"kind":"work"})", plain},
      {R"({"id":"w","name":"W","part":"member","home":false,"kind":"work","label":null})", plain},
      {R"(["w","W","member",false,"work",null])", plain},
      {R"({"kind":"personal","home":true,"part":{"guest":null},"name":"W","id":"w","label":"","by_request":[["c","C"],{"name":"D","id":"d"}]})",
       R"({"workspaces":[{"id":"w","name":"W","part":"guest","home":true,"kind":"personal","label":"","by_request":[{"id":"c","name":"C"},{"id":"d","name":"D"}]}],"not_here":[]})"},
      {R"(["w","W","guest",true,"personal","L",[["c","C"]]])",
       R"({"workspaces":[{"id":"w","name":"W","part":"guest","home":true,"kind":"personal","label":"L","by_request":[{"id":"c","name":"C"}]}],"not_here":[]})"},
      {R"({"id":"w","name":"W","part":"member","home":false,"kind":"work","by_request":null})",
       "invalid type: null, expected a sequence"},
      {R"({"id":"w","name":"W","part":"member","home":1,"kind":"work"})", "invalid type: integer `1`, expected a boolean"},
      {R"({"id":"w","name":"W","part":"member","home":"true","kind":"work"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"id":"w","name":"W","part":"work","home":false,"kind":"work"})",
       "unknown variant `work`, expected `member` or `guest`"},
      {R"({"id":"w","name":"W","part":"Guest","home":false,"kind":"work"})",
       "unknown variant `Guest`, expected `member` or `guest`"},
      {R"({"id":"w","name":"W","part":{"guest":1},"home":false,"kind":"work"})",
       "invalid type: integer `1`, expected unit variant"},
      {R"({"id":"w","name":"W","part":"member","home":false,"kind":"team"})",
       "unknown variant `team`, expected `work` or `personal`"},
      {R"({"id":"w","name":"W","part":"member","home":false})", "missing field `kind`"},
      {R"(["w","W","member",false,"work"])", "invalid length 5, expected struct ContextWorkspace with 7 elements"},
      {R"(["w","W","member",false,"work",null,[],0])", "invalid length 8, expected fewer elements in array"},
      {R"(["w","W","member",false,"work",null,[["c"]]])",
       "invalid length 1, expected struct ByRequestChannel with 2 elements"},
      {"5", "invalid type: integer `5`, expected struct ContextWorkspace"},
  };
  for (const auto& c : cases) EXPECT_EQ(workspace(c.in), c.out) << c.in;
}

TEST(AtlasRecords, ScopeNamesAndWhatTheyCover) {
  // Scope names are matched by exact case, and the map form {"personal":null} is accepted but
  // written back as the plain string.
  const Case names[] = {
      {R"("all")", R"("all")"},
      {R"("work")", R"("work")"},
      {R"({"personal":null})", R"("personal")"},
      {R"("All")", "unknown variant `All`, expected one of `all`, `work`, `personal`"},
      {"1", "invalid type: integer `1`, expected variant identifier"},
  };
  for (const auto& c : names) EXPECT_EQ(via_value<AtlasScope>(c.in), c.out) << c.in;

  // The whole table of three scopes by two kinds is checked, so a swapped or missing branch shows
  // up in one of these six lines.
  EXPECT_TRUE(scope_covers(AtlasScope::all, WorkspaceKind::work));
  EXPECT_TRUE(scope_covers(AtlasScope::all, WorkspaceKind::personal));
  EXPECT_TRUE(scope_covers(AtlasScope::work, WorkspaceKind::work));
  EXPECT_FALSE(scope_covers(AtlasScope::work, WorkspaceKind::personal));
  EXPECT_TRUE(scope_covers(AtlasScope::personal, WorkspaceKind::personal));
  EXPECT_FALSE(scope_covers(AtlasScope::personal, WorkspaceKind::work));
}

// Reads an `answers` argument and shows each pair as "from>target=kind:vault_id:path".
std::string answers(std::string_view text) {
  auto v = json::parse(text);
  // The prefix keeps a typing mistake in a test row apart from a refusal by the record reader,
  // whose message is returned bare.
  if (!v) return "bad test input: " + v.error();
  auto r = json::read_value<ConfirmAnswers>(*v);
  if (!r) return r.error();
  // Indexed by the numeric value of the verdict's kind, so the names must stay in the order of
  // that enum's values. A kind added there needs a name here too, or the lookup runs past the end.
  static constexpr const char* kinds[] = {"note", "ambiguous", "closed", "missing", "unavailable"};
  std::string out;
  for (const auto& [pair, verdict] : *r) {
    // The vault id and path are printed for every kind, not just for a note. That is how a stray
    // path on a missing verdict is shown to be dropped: the row gives "n>t=missing::;" with both
    // places empty.
    out += pair.from + ">" + pair.target + "=" + kinds[static_cast<int>(verdict.kind)] + ":" + verdict.vault_id +
           ":" + verdict.path + ";";
  }
  return out;
}

// The argument is a list of two-element arrays, each a link pair and its verdict. In a verdict's
// array form the first element is the tag, and a shortfall is counted after it: ["note","v"]
// reports length 1 of 2. A surplus is counted with the tag, so ["missing","x"] reports length 2.
// Unlike the names in a workspace, the tag must be a plain string, so {"note":null} is refused.
TEST(AtlasRecords, VerdictsReading) {
  const Case cases[] = {
      {"[]", ""},
      {R"([[{"from":"n1","target":"Plan"},{"kind":"note","vault_id":"v","path":"a.md"}]])", "n1>Plan=note:v:a.md;"},
      // the tag may come after the variant's fields
      {R"([[["n1","Plan"],{"path":"a.md","vault_id":"v","kind":"note","x":null}]])", "n1>Plan=note:v:a.md;"},
      {R"([[["n1","P"],["note","v","a.md"]],[["n2","Q"],["closed"]],[["n3","R"],{"kind":"unavailable"}]])",
       "n1>P=note:v:a.md;n2>Q=closed::;n3>R=unavailable::;"},
      {R"([[["n","t"],{"kind":"missing","path":"a.md"}]])", "n>t=missing::;"},
      {R"([[["n","t"],{"kind":"ambiguous"}]])", "n>t=ambiguous::;"},
      {R"([[["n","t"],{"kind":"note","path":"a.md"}]])", "missing field `vault_id`"},
      {R"([[["n","t"],{"kind":"note","vault_id":"v","path":5}]])", "invalid type: integer `5`, expected a string"},
      {R"([[["n","t"],["note","v"]]])", "invalid length 1, expected struct variant Confirmed::Note with 2 elements"},
      {R"([[["n","t"],["note","v","a.md","x"]]])", "invalid length 4, expected fewer elements in array"},
      {R"([[["n","t"],["missing","x"]]])", "invalid length 2, expected fewer elements in array"},
      {R"([[["n","t"],[]]])", "invalid length 0, expected internally tagged enum Confirmed"},
      {R"([[["n","t"],{"path":"a.md"}]])", "missing field `kind`"},
      {R"([[["n","t"],{"kind":5}]])", "invalid type: integer `5`, expected variant identifier"},
      {R"([[["n","t"],{"kind":{"note":null},"vault_id":"v","path":"p"}]])", "invalid type: map, expected variant identifier"},
      {R"([[["n","t"],{"kind":"Note"}]])",
       "unknown variant `Note`, expected one of `note`, `ambiguous`, `closed`, `missing`, `unavailable`"},
      {R"([[["n","t"],"missing"]])", "invalid type: string \"missing\", expected internally tagged enum Confirmed"},
      {R"([[{"from":"n","target":"t"}]])", "invalid length 1, expected a tuple of size 2"},
      {R"([[["n","t"],["closed"],["closed"]]])", "invalid length 3, expected fewer elements in array"},
      {R"([{"from":"n","target":"t"}])", "invalid type: map, expected a tuple of size 2"},
      {R"([[{"from":"n"},["closed"]]])", "missing field `target`"},
      {R"([[["n"],["closed"]]])", "invalid length 1, expected struct LinkPair with 2 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(answers(c.in), c.out) << c.in;
}

TEST(AtlasRecords, WrittenParts) {
  // The bar in "x|y" must come out untouched, as part of an ordinary string.
  EXPECT_EQ(json::write_text(std::vector<LinkPair>{{"n1", "Plan"}, {"n2", "x|y"}}),
            R"([{"from":"n1","target":"Plan"},{"from":"n2","target":"x|y"}])");

  // a view note: its kind and both link lists as members, empty lists kept
  json::Writer w;
  // The field writers below add a single member each, so they need an object that is already open.
  // Members appear in the order of the calls, which the expected text depends on.
  w.begin_object();
  write_node_kind_field(w, AtlasNodeKind::note);
  w.key("id");
  w.string("n1");
  write_link_list_field(w, "links_out", {});
  // The three strings of a list entry are its id, title and place, in that order.
  write_link_list_field(w, "links_in", {{"n2", "Other", "Team/Plans"}});
  w.end_object();
  EXPECT_EQ(w.text(), R"({"kind":"note","id":"n1","links_out":[],"links_in":[{"id":"n2","title":"Other","place":"Team/Plans"}]})");

  // Here a kind is written as a value by itself, without the "kind" key that the field writer
  // above puts before it.
  const std::pair<AtlasNodeKind, const char*> kinds[] = {{AtlasNodeKind::workspace, R"("workspace")"},
                                                         {AtlasNodeKind::channel, R"("channel")"},
                                                         {AtlasNodeKind::folder, R"("folder")"},
                                                         {AtlasNodeKind::note, R"("note")"}};
  for (const auto& [kind, out] : kinds) EXPECT_EQ(json::write_text(kind), out);
}

}  // namespace
}  // namespace tavlen::records
