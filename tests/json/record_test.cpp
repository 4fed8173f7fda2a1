/*
 * Checks how C++ structs and enumerations are read from JSON and written back through their
 * Describe specializations. Each specialization lists the fields or variant names of one type, and
 * read_text, read_stream, read_value, write_text and to_value are then tried on that type. Error
 * tables run through text_error, where messages carry a line and column, and value_error, where
 * the text is parsed to a Value first and positions are gone. The remaining tests cover the object
 * and array forms, optional and defaulted fields, omitted fields, streaming and the nesting limit.
 * The order of fields in a description matters throughout, as it is both the order of writing and
 * the position in the array form.
 */
#include "json/record.h"

#include <gtest/gtest.h>

#include "json/piece_reader.h"

// Record types shaped like the program's own, described the way their modules describe them.
namespace records_under_test {

// None of the three fields is optional, so leaving one out is an error: an object without openedAt
// gives "missing field `openedAt`".
struct RecentVault {
  std::string path;
  std::string name;
  std::uint64_t opened_at = 0;
};

// Three required strings and an optional name that is also defaulted, so the array form may have
// three or four elements.
struct WorkspaceKey {
  std::string server;
  std::string org_id;
  std::string account_user_id;
  std::optional<std::string> org_name;
  friend bool operator==(const WorkspaceKey&, const WorkspaceKey&) = default;
};

// The comparison is needed by Everything as well, whose own defaulted operator== compares an
// optional SyncingTo.
struct SyncingTo {
  std::string server;
  std::string org_id;
  friend bool operator==(const SyncingTo&, const SyncingTo&) = default;
};

// title may be left out of an object because it is optional. former_paths may not: a list without
// entries has to be given as [], and a missing key is an error.
struct ListedNote {
  std::string id;
  std::string path;
  std::optional<std::string> title;
  std::vector<std::string> former_paths;
};

// Both last fields are optional, but only vault is marked defaulted in the description. That
// difference shows in the array form, where expected_epoch must have its place.
struct AppendUpdateMeta {
  std::string doc_id;
  std::optional<std::uint64_t> expected_epoch;
  std::optional<std::string> vault;
};

// Each pair in entries is a JSON array of exactly two elements, such as ["a",1]. An object with
// named members is refused there.
struct SaveVectorsMeta {
  std::optional<std::uint64_t> expected_epoch;
  std::optional<std::string> vault;
  std::vector<std::pair<std::string, std::uint64_t>> entries;
};

// With a single field, this type brings out the singular "with 1 element" in the length message.
struct MovedRecord {
  std::vector<std::string> moves;
};

struct ContextWorkspace {
  std::string a, b, c, d, e, f, g;
};

struct LocalChannel {
  std::string name;
  std::string path;
};

// Used for writing: the last three fields are left out when they hold nullopt or 0, while an empty
// channels list is still written.
struct LocalWorkspace {
  std::string name;
  std::string path;
  std::vector<LocalChannel> channels;
  std::optional<SyncingTo> syncing_to;
  std::uint64_t synced_channels = 0;
  std::uint64_t unsettled_channels = 0;
};

// Every field is optional, so `{ }` is already a complete stamp. detached_from takes JSON of any
// shape and keeps it as a Value.
struct VaultStamp {
  std::optional<std::string> organization_id;
  std::optional<std::string> server_vault_id;
  std::optional<std::string> account_user_id;
  std::optional<std::string> server;
  std::optional<tavlen::json::Value> detached_from;
  std::optional<std::string> brought_in;
};

// The three enumerations have three, two and one variants because the error message words its list
// differently for each: "one of" with commas, "or" between two, and the bare name for one.
enum class BroughtInState { own, free, unknown };
enum class Side { left, right };
enum class Only { one };

// Every field type at once, for round trips and value errors.
struct Everything {
  std::string text;
  bool flag = false;
  std::int64_t signed_number = 0;
  std::uint64_t big = 0;
  std::uint32_t small = 0;
  std::uint8_t byte = 0;
  double real = 0;
  std::optional<std::string> maybe;
  // Written as a JSON list of numbers, [0,1,255], not as a string; an element outside 0 to 255 is
  // an error.
  std::vector<std::uint8_t> bytes;
  std::pair<std::string, std::uint64_t> pair;
  BroughtInState state = BroughtInState::own;
  std::optional<SyncingTo> nested;
  tavlen::json::Value any;
  std::vector<Side> sides;
  // Compares every member, so the round trip fails if any single field is lost or changed.
  friend bool operator==(const Everything&, const Everything&) = default;
};

}  // namespace records_under_test

namespace tavlen::json {

namespace rt = records_under_test;

template <>
struct Describe<rt::RecentVault> {
  using T = rt::RecentVault;
  // The name given here appears in messages, as in "expected struct RecentVault". The keys are the
  // JSON names and may differ from the members: opened_at is read and written as openedAt, and no
  // other spelling is matched.
  static constexpr auto record = json::record<T>("RecentVault",
      field("path", &T::path),
      field("name", &T::name),
      field("openedAt", &T::opened_at));
};

template <>
struct Describe<rt::WorkspaceKey> {
  using T = rt::WorkspaceKey;
  // defaulted() lets the array form end before orgName. It does not change writing: an absent name
  // is still written as null.
  static constexpr auto record = json::record<T>("WorkspaceKey",
      field("server", &T::server),
      field("orgId", &T::org_id),
      field("accountUserId", &T::account_user_id),
      field("orgName", &T::org_name).defaulted());
};

template <>
struct Describe<rt::SyncingTo> {
  using T = rt::SyncingTo;
  static constexpr auto record = json::record<T>("SyncingTo",
      field("server", &T::server),
      field("orgId", &T::org_id));
};

template <>
struct Describe<rt::ListedNote> {
  using T = rt::ListedNote;
  // title is optional without being defaulted, so it keeps its place in the array form. In
  // ["i","p",[]] the empty list therefore lands on title and is refused as a sequence where a
  // string is expected.
  static constexpr auto record = json::record<T>("ListedNote",
      field("id", &T::id),
      field("path", &T::path),
      field("title", &T::title),
      field("former_paths", &T::former_paths));
};

template <>
struct Describe<rt::AppendUpdateMeta> {
  using T = rt::AppendUpdateMeta;
  // A defaulted field at the end can be dropped from an array, so ["d",7] is accepted; ["d"] is
  // not, because expectedEpoch has no such mark.
  static constexpr auto record = json::record<T>("AppendUpdateMeta",
      field("docId", &T::doc_id),
      field("expectedEpoch", &T::expected_epoch),
      field("vault", &T::vault).defaulted());
};

template <>
struct Describe<rt::SaveVectorsMeta> {
  using T = rt::SaveVectorsMeta;
  // Here vault is not defaulted and entries follows it, so arrays need all three places, with null
  // standing for an absent value.
  static constexpr auto record = json::record<T>("SaveVectorsMeta",
      field("expectedEpoch", &T::expected_epoch),
      field("vault", &T::vault),
      field("entries", &T::entries));
};

template <>
struct Describe<rt::MovedRecord> {
  using T = rt::MovedRecord;
  static constexpr auto record = json::record<T>("MovedRecord", field("moves", &T::moves));
};

template <>
struct Describe<rt::ContextWorkspace> {
  using T = rt::ContextWorkspace;
  static constexpr auto record = json::record<T>("ContextWorkspace",
      field("a", &T::a), field("b", &T::b), field("c", &T::c), field("d", &T::d),
      field("e", &T::e), field("f", &T::f), field("g", &T::g));
};

template <>
struct Describe<rt::LocalChannel> {
  using T = rt::LocalChannel;
  static constexpr auto record = json::record<T>("LocalChannel",
      field("name", &T::name),
      field("path", &T::path));
};

template <>
struct Describe<rt::LocalWorkspace> {
  using T = rt::LocalWorkspace;
  // omit_when_empty is set for each field separately. channels does not have it, which is why an
  // idle workspace still shows "channels":[].
  static constexpr auto record = json::record<T>("LocalWorkspace",
      field("name", &T::name),
      field("path", &T::path),
      field("channels", &T::channels),
      field("syncingTo", &T::syncing_to).omit_when_empty(),
      field("syncedChannels", &T::synced_channels).omit_when_empty(),
      field("unsettledChannels", &T::unsettled_channels).omit_when_empty());
};

template <>
struct Describe<rt::VaultStamp> {
  using T = rt::VaultStamp;
  // No field has an omit rule, so an empty stamp is written with all six keys set to null.
  static constexpr auto record = json::record<T>("VaultStamp",
      field("organizationId", &T::organization_id),
      field("serverVaultId", &T::server_vault_id),
      field("accountUserId", &T::account_user_id),
      field("server", &T::server),
      field("detachedFrom", &T::detached_from),
      field("broughtIn", &T::brought_in));
};

template <>
struct Describe<rt::BroughtInState> {
  // The names are matched as written here, and their order is the order in which the
  // unknown-variant message lists them.
  static constexpr auto variants = std::to_array<Variant<rt::BroughtInState>>(
      {{"own", rt::BroughtInState::own},
       {"free", rt::BroughtInState::free},
       {"unknown", rt::BroughtInState::unknown}});
};

template <>
struct Describe<rt::Side> {
  static constexpr auto variants = std::to_array<Variant<rt::Side>>(
      {{"left", rt::Side::left}, {"right", rt::Side::right}});
};

template <>
struct Describe<rt::Only> {
  static constexpr auto variants = std::to_array<Variant<rt::Only>>({{"one", rt::Only::one}});
};

template <>
struct Describe<rt::Everything> {
  using T = rt::Everything;
  // sides comes last and is the only defaulted field, so an array of 13 elements is enough for
  // these 14 fields. The key `signed` is a C++ keyword and could not be the member's name.
  static constexpr auto record = json::record<T>("Everything",
      field("text", &T::text),
      field("flag", &T::flag),
      field("signed", &T::signed_number),
      field("big", &T::big),
      field("small", &T::small),
      field("byte", &T::byte),
      field("real", &T::real),
      field("maybe", &T::maybe),
      field("bytes", &T::bytes),
      field("pair", &T::pair),
      field("state", &T::state),
      field("nested", &T::nested),
      field("any", &T::any),
      field("sides", &T::sides).defaulted());
};

namespace {

template <class T>
std::string text_error(std::string_view text) {
  // Reads straight from text into T without building a Value, so faults can be reported with their
  // position.
  auto r = read_text<T>(text);
  // A read that succeeds gives a fixed text that matches no expected message, so the comparison
  // fails and shows what happened.
  return r ? std::string("(read without error)") : r.error();
}

template <class T>
std::string value_error(std::string_view text) {
  auto v = parse(text);
  // A syntax error in a case's own text is wrapped in words of its own, so it cannot pass for the
  // error that read_value was meant to give.
  if (!v) return "(bad test input: " + v.error() + ")";
  auto r = read_value<T>(*v);
  return r ? std::string("(read without error)") : r.error();
}

// The reader is a function pointer, which lets one table mix target types: each instance of
// text_error or value_error has this same signature.
struct ErrorCase {
  std::string (*read)(std::string_view);
  const char* text;
  const char* message;
};

// Columns hand-counted: after a wrong scalar, before a wrong bracket, after `}` / `]` for missing
// fields and short arrays, after the key for a repeated one, at the first extra byte for trailing
// characters.
TEST(RecordText, MessagesNameTheFaultAndItsPosition) {
  // In {"path": 5} the number is byte 10 and is counted, giving 10; in {"path": [1]} the bracket
  // is byte 10 but not counted, giving 9. By the same rule a wrong bracket that opens the text
  // gives column 0. Unknown keys are skipped but their values must still be valid JSON, so
  // "x":[1,} fails at the brace, byte 21.
  const ErrorCase cases[] = {
      {text_error<rt::RecentVault>, R"({"path": 5})", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {text_error<rt::RecentVault>, R"({"path": [1]})", "invalid type: sequence, expected a string at line 1 column 9"},
      {text_error<rt::RecentVault>, R"({"path": {"a":1}})", "invalid type: map, expected a string at line 1 column 9"},
      {text_error<rt::RecentVault>, R"({"path":"p","name":"n"})", "missing field `openedAt` at line 1 column 23"},
      {text_error<rt::RecentVault>, R"({"path":"p","path":"q"})", "duplicate field `path` at line 1 column 18"},
      {text_error<rt::RecentVault>, R"(["p","n"])", "invalid length 2, expected struct RecentVault with 3 elements at line 1 column 9"},
      {text_error<rt::RecentVault>, R"(["p","n",1,2])", "trailing characters at line 1 column 12"},
      {text_error<rt::RecentVault>, "5", "invalid type: integer `5`, expected struct RecentVault at line 1 column 1"},
      {text_error<rt::RecentVault>, "null", "invalid type: null, expected struct RecentVault at line 1 column 4"},
      {text_error<rt::RecentVault>, R"({"path":"p","name":"n","openedAt":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 36"},
      {text_error<rt::RecentVault>, R"({"path":"p","name":"n","openedAt":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 37"},
      {text_error<rt::RecentVault>, R"({"path":"p","name":"n","openedAt":1e3})", "invalid type: floating point `1000.0`, expected u64 at line 1 column 37"},
      {text_error<rt::RecentVault>, R"({"path":"p","name":"n","openedAt":"5"})", "invalid type: string \"5\", expected u64 at line 1 column 37"},
      {text_error<rt::RecentVault>, R"({"path":"p","name":"n","openedAt":1} x)", "trailing characters at line 1 column 38"},
      {text_error<rt::RecentVault>, "{\n  \"path\": \"p\",\n  \"name\": true\n}", "invalid type: boolean `true`, expected a string at line 3 column 14"},
      // The first fault in the text wins over the end of input that follows it.
      {text_error<rt::AppendUpdateMeta>, R"({"docId": 5)", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {text_error<rt::AppendUpdateMeta>, "", "EOF while parsing a value at line 1 column 0"},
      {text_error<rt::AppendUpdateMeta>, " \n\t", "EOF while parsing a value at line 2 column 1"},
      {text_error<rt::AppendUpdateMeta>, R"(["d"])", "invalid length 1, expected struct AppendUpdateMeta with 3 elements at line 1 column 5"},
      {text_error<rt::AppendUpdateMeta>, R"(["d",1,"v",4])", "trailing characters at line 1 column 12"},
      {text_error<rt::AppendUpdateMeta>, R"({"docId":"d","expectedEpoch":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 31"},
      {text_error<rt::AppendUpdateMeta>, R"({"docId":"d","expectedEpoch":0.5})", "invalid type: floating point `0.5`, expected u64 at line 1 column 32"},
      {text_error<rt::AppendUpdateMeta>, R"({"docId":"d","docId":"e"})", "duplicate field `docId` at line 1 column 20"},
      {text_error<rt::AppendUpdateMeta>, R"({"docId":"d"} {})", "trailing characters at line 1 column 15"},
      {text_error<rt::AppendUpdateMeta>, R"({"docId":"d","x":[1,}})", "expected value at line 1 column 21"},
      {text_error<rt::AppendUpdateMeta>, R"({"docId" "d"})", "expected `:` at line 1 column 10"},
      {text_error<rt::MovedRecord>, "[]", "invalid length 0, expected struct MovedRecord with 1 element at line 1 column 2"},
      {text_error<rt::ContextWorkspace>, "5", "invalid type: integer `5`, expected struct ContextWorkspace at line 1 column 1"},
      {text_error<rt::ContextWorkspace>, R"(["a"])", "invalid length 1, expected struct ContextWorkspace with 7 elements at line 1 column 5"},
      {text_error<rt::WorkspaceKey>, R"(["s","o"])", "invalid length 2, expected struct WorkspaceKey with 4 elements at line 1 column 9"},
      {text_error<rt::WorkspaceKey>, R"(["s","o","a","n","x"])", "trailing characters at line 1 column 18"},
      {text_error<rt::SaveVectorsMeta>, R"([null,null,[["a",1],["b"]]])", "invalid length 1, expected a tuple of size 2 at line 1 column 25"},
      {text_error<rt::SaveVectorsMeta>, R"([null,null,[["a",1,2]]])", "trailing characters at line 1 column 20"},
      {text_error<rt::SaveVectorsMeta>, R"([null,null,[5]])", "invalid type: integer `5`, expected a tuple of size 2 at line 1 column 13"},
      {text_error<rt::SaveVectorsMeta>, R"([null,null,[{"docId":"a","length":1}]])", "invalid type: map, expected a tuple of size 2 at line 1 column 12"},
      {text_error<rt::SaveVectorsMeta>, R"([null,null,[["a",-1]]])", "invalid value: integer `-1`, expected u64 at line 1 column 19"},
      {text_error<rt::SaveVectorsMeta>, R"([null,null])", "invalid length 2, expected struct SaveVectorsMeta with 3 elements at line 1 column 11"},
      {text_error<rt::BroughtInState>, R"("bogus")", "unknown variant `bogus`, expected one of `own`, `free`, `unknown` at line 1 column 7"},
      {text_error<rt::Side>, R"("up")", "unknown variant `up`, expected `left` or `right` at line 1 column 4"},
      {text_error<rt::Only>, R"("two")", "unknown variant `two`, expected `one` at line 1 column 5"},
      {text_error<rt::BroughtInState>, R"({"nope":null})", "unknown variant `nope`, expected one of `own`, `free`, `unknown` at line 1 column 7"},
      {text_error<rt::BroughtInState>, R"({"own":1})", "invalid type: integer `1`, expected unit variant at line 1 column 8"},
      {text_error<rt::BroughtInState>, "5", "expected value at line 1 column 1"},
      {text_error<rt::BroughtInState>, " []", "expected value at line 1 column 2"},
      {text_error<std::vector<rt::Side>>, R"(["left",true])", "expected value at line 1 column 9"},
      {text_error<rt::BroughtInState>, "{}", "invalid value: map, expected map with a single key at line 1 column 2"},
      {text_error<rt::BroughtInState>, R"({"own":null,"free":null})", "invalid value: map, expected map with a single key at line 1 column 18"},
      {text_error<std::vector<rt::ListedNote>>, "{}", "invalid type: map, expected a sequence at line 1 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.message) << "input: " << c.text;
}

TEST(RecordValue, MessagesAreTheSameWithoutPositions) {
  // An array that is too long reads differently here: its full length is known, so five elements
  // for WorkspaceKey give "invalid length 5", where the text reader stops at the first extra
  // element with "trailing characters". When several fields are missing, the first in described
  // order is named. 18446744073709551616 is called a floating point because parse already turned
  // it into one, while 9223372036854775808 is still an integer that i64 cannot hold.
  const ErrorCase cases[] = {
      {value_error<rt::WorkspaceKey>, "{}", "missing field `server`"},
      {value_error<rt::WorkspaceKey>, R"({"server":"s","orgId":"o"})", "missing field `accountUserId`"},
      {value_error<rt::WorkspaceKey>, R"({"server":"s","org_id":"o","account_user_id":"a"})", "missing field `orgId`"},
      {value_error<rt::WorkspaceKey>, R"(["s","o"])", "invalid length 2, expected struct WorkspaceKey with 4 elements"},
      {value_error<rt::WorkspaceKey>, R"(["s","o","a","n","x"])", "invalid length 5, expected fewer elements in array"},
      {value_error<rt::WorkspaceKey>, R"("s")", "invalid type: string \"s\", expected struct WorkspaceKey"},
      {value_error<rt::SyncingTo>, R"(["s","o","x"])", "invalid length 3, expected fewer elements in array"},
      {value_error<std::vector<rt::ListedNote>>, "{}", "invalid type: map, expected a sequence"},
      {value_error<std::vector<rt::ListedNote>>, R"([{"id":"i","path":"p","former_paths":[]},{"id":"i","path":"p"}])", "missing field `former_paths`"},
      {value_error<rt::ListedNote>, R"({"id":"i","path":"p","former_paths":["a",3]})", "invalid type: integer `3`, expected a string"},
      {value_error<rt::ListedNote>, R"(["i","p",[]])", "invalid type: sequence, expected a string"},
      {value_error<rt::ListedNote>, R"(["i","p",null])", "invalid length 3, expected struct ListedNote with 4 elements"},
      {value_error<rt::MovedRecord>, "[]", "invalid length 0, expected struct MovedRecord with 1 element"},
      {value_error<rt::SaveVectorsMeta>, R"([null,null,[["a",1,2]]])", "invalid length 3, expected fewer elements in array"},
      {value_error<rt::SaveVectorsMeta>, R"([null,null,[["a"]]])", "invalid length 1, expected a tuple of size 2"},
      {value_error<std::vector<std::uint8_t>>, "[1,256]", "invalid value: integer `256`, expected u8"},
      {value_error<std::vector<std::uint8_t>>, "[-1]", "invalid value: integer `-1`, expected u8"},
      {value_error<std::vector<std::uint8_t>>, "[1.5]", "invalid type: floating point `1.5`, expected u8"},
      {value_error<std::vector<std::uint8_t>>, "{}", "invalid type: map, expected a sequence"},
      {value_error<std::vector<std::uint8_t>>, "\"ab\"", "invalid type: string \"ab\", expected a sequence"},
      {value_error<std::uint32_t>, "5000000000", "invalid value: integer `5000000000`, expected u32"},
      {value_error<std::uint16_t>, "70000", "invalid value: integer `70000`, expected u16"},
      {value_error<std::int64_t>, "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {value_error<std::int64_t>, "-5.0", "invalid type: floating point `-5.0`, expected i64"},
      {value_error<std::uint64_t>, "18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {value_error<double>, "\"1\"", "invalid type: string \"1\", expected f64"},
      {value_error<bool>, "null", "invalid type: null, expected a boolean"},
      {value_error<bool>, "0", "invalid type: integer `0`, expected a boolean"},
      {value_error<std::string>, "false", "invalid type: boolean `false`, expected a string"},
      {value_error<std::string>, "[]", "invalid type: sequence, expected a string"},
      {value_error<std::uint64_t>, R"("a\"b\\c\n\r\t\u0000\u001b")", "invalid type: string \"a\\\"b\\\\c\\n\\r\\t\\0\\u{1b}\", expected u64"},
      {value_error<rt::Side>, R"("up")", "unknown variant `up`, expected `left` or `right`"},
      {value_error<std::map<std::string, std::optional<std::string>>>, "[]", "invalid type: sequence, expected a map"},
      {value_error<std::map<std::string, std::optional<std::string>>>, R"({"a":null,"b":5})", "invalid type: integer `5`, expected a string"},
      {value_error<rt::Side>, "null", "invalid type: null, expected variant identifier"},
      {value_error<rt::Side>, "[1]", "invalid type: sequence, expected variant identifier"},
      {value_error<rt::Side>, R"({"left":null,"right":null})", "invalid value: map, expected map with a single key"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.message) << "input: " << c.text;
}

TEST(Record, ObjectAndArrayFormsReadAlike) {
  // The same key in four spellings: members in reverse order with an unknown x and no orgName, all
  // members with a null name, the short array, and the full array. All must read as one and the
  // same record.
  for (const char* text : {R"({"x":[1,{"y":2}],"accountUserId":"a","orgId":"o","server":"s"})",
                           R"({"server":"s","orgId":"o","accountUserId":"a","orgName":null})",
                           R"(["s","o","a"])", R"(["s","o","a",null])"}) {
    auto from_text = read_text<rt::WorkspaceKey>(text);
    ASSERT_TRUE(from_text) << text << ": " << from_text.error();
    auto from_value = read_value<rt::WorkspaceKey>(*parse(text));
    ASSERT_TRUE(from_value) << text;
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    EXPECT_EQ(*from_text, (rt::WorkspaceKey{"s", "o", "a", std::nullopt})) << text;
    EXPECT_EQ(*from_value, *from_text) << text;
    // Read without a display name, written back with the key as null.
    EXPECT_EQ(write_text(*from_text), R"({"server":"s","orgId":"o","accountUserId":"a","orgName":null})");
  }
  auto named = read_text<rt::WorkspaceKey>(R"(["s","o","a","Team"])");
  ASSERT_TRUE(named);
  // Comparing the optional itself with the text also fails if the name is absent, so no separate
  // check is needed.
  EXPECT_EQ(named->org_name, "Team");
}

TEST(Record, OptionalPositionsMustBeThereUnlessDefaulted) {
  // expectedEpoch is optional but not defaulted: a two-element array is the shortest form.
  auto two = read_text<rt::AppendUpdateMeta>(R"(["d",7])");
  ASSERT_TRUE(two) << two.error();
  // The 7 must land on the second field, and vault, whose place is missing, must stay empty.
  EXPECT_EQ(two->expected_epoch, 7u);
  EXPECT_FALSE(two->vault);
  auto nulls = read_text<rt::AppendUpdateMeta>(R"( ["d", null, null] )");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->expected_epoch);
  // In the object form both may be left out.
  auto object = read_text<rt::AppendUpdateMeta>(R"({"vault":"v","docId":"d","extra":{"deep":[1,2]}})");
  // Object members are matched by key, not by place: vault comes first here, and the nested value
  // of the unknown key extra is skipped.
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->doc_id, "d");
  EXPECT_EQ(object->vault, "v");
  EXPECT_FALSE(object->expected_epoch);
}

TEST(Record, MapsKeepNullAsAnEntryAndTheLastRepeat) {
  using Folders = std::map<std::string, std::optional<std::string>>;
  // A repeated key is accepted in a map and the later value stays, unlike in a record, where it is
  // a duplicate field error.
  auto folders = read_text<Folders>(R"({"/b":"x","/a":null,"/b":"y"})");
  ASSERT_TRUE(folders) << folders.error();
  // "/a" must be there with no value; dropping null entries would lose the key. std::map sorts its
  // keys, so "/a" is also written before "/b" although it was read after it.
  EXPECT_EQ(*folders, (Folders{{"/a", std::nullopt}, {"/b", "y"}}));
  EXPECT_EQ(write_text(*folders), R"({"/a":null,"/b":"y"})");
  EXPECT_TRUE(read_value<Folders>(*parse("{}"))->empty());
}

TEST(Record, EnumerationsReadFromANameOrASingleKeyObject) {
  EXPECT_EQ(*read_text<rt::BroughtInState>(R"("free")"), rt::BroughtInState::free);
  // The object form takes the variant's name as its only key with null as the value; spaces around
  // either do not matter. Any other value, such as 1, is an error.
  EXPECT_EQ(*read_text<rt::BroughtInState>(R"( { "unknown" : null } )"), rt::BroughtInState::unknown);
  EXPECT_EQ(*read_value<rt::BroughtInState>(*parse(R"({"own":null})")), rt::BroughtInState::own);
  // Although two forms are read, only the plain string is written.
  EXPECT_EQ(write_text(rt::BroughtInState::unknown), R"("unknown")");
}

TEST(Record, WritersFollowDeclaredOrderAndOmitRules) {
  // The initializers go by member order: name, path, channels, syncing_to, then the two counts.
  // The last three are empty here and must leave no key behind.
  rt::LocalWorkspace idle{"W", "/w", {}, std::nullopt, 0, 0};
  EXPECT_EQ(write_text(idle), R"({"name":"W","path":"/w","channels":[]})");
  // The counts 2 and 0 separate the cases: syncedChannels is written and unsettledChannels is not,
  // within the same object.
  rt::LocalWorkspace syncing{"W", "/w", {{"c", "/w/c"}}, rt::SyncingTo{"s", "o"}, 2, 0};
  EXPECT_EQ(write_text(syncing),
            R"({"name":"W","path":"/w","channels":[{"name":"c","path":"/w/c"}],"syncingTo":{"server":"s","orgId":"o"},"syncedChannels":2})");
  // The largest u64 must come out digit for digit, which a detour through double would round, and
  // the quote in the second name must be escaped.
  EXPECT_EQ(write_text(std::vector<rt::RecentVault>{{"/a", "A", 5}, {"/b", "B\"", 18446744073709551615u}},
                       Layout::indented),
            "[\n"
            "  {\n"
            "    \"path\": \"/a\",\n"
            "    \"name\": \"A\",\n"
            "    \"openedAt\": 5\n"
            "  },\n"
            "  {\n"
            "    \"path\": \"/b\",\n"
            "    \"name\": \"B\\\"\",\n"
            "    \"openedAt\": 18446744073709551615\n"
            "  }\n"
            "]");
}

TEST(Record, RoundTripThroughTextAndValue) {
  rt::Everything e;
  e.text = "t\xC3\xA9\n";
  e.flag = true;
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal, so
  // the minimum cannot be written with a plain minus sign.
  e.signed_number = -9223372036854775807 - 1;
  e.big = 18446744073709551615u;
  e.small = 4294967295u;
  e.byte = 255;
  // 0.1 has no exact binary form; it has to be written with just the digits that read back to the
  // same double.
  e.real = 0.1;
  e.maybe = std::nullopt;
  e.bytes = {0, 1, 255};
  e.pair = {"doc", 12};
  e.state = rt::BroughtInState::unknown;
  e.nested = rt::SyncingTo{"s", "o"};
  // Mixes kinds inside the generic field, so that integers, a fraction, null and an empty object
  // must all survive inside a record.
  e.any = *parse(R"({"k":[1,-2,2.5,"x",null,{}]})");
  e.sides = {rt::Side::right, rt::Side::left};
  std::string text = write_text(e);
  EXPECT_EQ(text,
            "{\"text\":\"t\xC3\xA9\\n\",\"flag\":true,\"signed\":-9223372036854775808,\"big\":18446744073709551615,"
            "\"small\":4294967295,\"byte\":255,\"real\":0.1,\"maybe\":null,\"bytes\":[0,1,255],\"pair\":[\"doc\",12],"
            "\"state\":\"unknown\",\"nested\":{\"server\":\"s\",\"orgId\":\"o\"},\"any\":{\"k\":[1,-2,2.5,\"x\",null,{}]},"
            "\"sides\":[\"right\",\"left\"]}");
  auto back = read_text<rt::Everything>(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, e);
  // The second round trip goes through a Value and never becomes text, so it covers to_value and
  // read_value separately from the text reader.
  auto from_value = read_value<rt::Everything>(to_value(e));
  ASSERT_TRUE(from_value) << from_value.error();
  EXPECT_EQ(*from_value, e);
  // The array form, with the trailing defaulted field left off.
  auto as_array = read_text<rt::Everything>(
      R"(["t",false,1,2,3,4,5,"m",[],["d",1],"own",null,[true]])");
  ASSERT_TRUE(as_array) << as_array.error();
  // The seventh element, 5, is an integer for a double field and is accepted.
  EXPECT_EQ(as_array->maybe, "m");
  EXPECT_TRUE(as_array->sides.empty());
  // [true] is the 13th element and so belongs to any. Had it been taken for sides, it would have
  // been refused, as true names no variant.
  EXPECT_EQ(as_array->any, Value::Array{Value(true)});
}

TEST(Record, StreamedStampSkipsUnknownValuesAndRefusesRepeats) {
  std::string big_unknown = R"({"keep":[)";
  // The skipped list grows to tens of thousands of bytes, far more than the 64-byte buffer used
  // below, so skipping has to go on across many refills.
  for (int i = 0; i < 2000; ++i) big_unknown += R"({"n":"xxxxxxxxxxxxxxxx","v":[1,2,3]},)";
  // The null takes the place after the loop's last comma, which would otherwise be a trailing
  // comma. The known keys follow the big value, so they are read only if skipping ended at the
  // right byte.
  big_unknown += R"(null],"server":"https://s","detachedFrom":{"a":1},"serverVaultId":null})";
  PieceReader reader(big_unknown, 100);
  auto stamp = read_stream<rt::VaultStamp>(reader, 64);
  ASSERT_TRUE(stamp) << stamp.error();
  EXPECT_EQ(stamp->server, "https://s");
  // A null and a missing key both leave the field empty; serverVaultId was given as null.
  EXPECT_FALSE(stamp->server_vault_id);
  EXPECT_EQ(write_text(*stamp->detached_from), R"({"a":1})");

  struct StampCase {
    const char* text;
    const char* message;
  };
  const StampCase cases[] = {
      {R"({"server":"a","server":"b"})", "duplicate field `server` at line 1 column 22"},
      {R"({"serverVaultId":5})", "invalid type: integer `5`, expected a string at line 1 column 18"},
      {R"({} {})", "trailing characters at line 1 column 4"},
      {R"("s")", "invalid type: string \"s\", expected struct VaultStamp at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    // The buffer of 2 is smaller than the piece of 3, so each read brings at most two bytes. Keys
    // and strings are cut apart, yet columns must count from the start of the line, not of the
    // buffer.
    PieceReader piece(c.text, 3);
    auto r = read_stream<rt::VaultStamp>(piece, 2);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
  // One byte per read, with the reader's default buffer size.
  PieceReader empty_object("{ }", 1);
  auto all_absent = read_stream<rt::VaultStamp>(empty_object);
  ASSERT_TRUE(all_absent);
  EXPECT_EQ(write_text(*all_absent),
            R"({"organizationId":null,"serverVaultId":null,"accountUserId":null,"server":null,"detachedFrom":null,"broughtIn":null})");
  PieceReader failing(R"({"server":"s","other":[1,2,3,4,5,6,7,8,9]})", 4, 20);
  // Five reads of 4 bytes succeed and the sixth fails, inside the key "other". The server already
  // read is not returned; the caller gets only the reader's message.
  EXPECT_EQ(read_stream<rt::VaultStamp>(failing, 4).error(), "Input/output error (os error 5)");
}

TEST(Record, NestingInsideSkippedAndGenericValuesIsBounded) {
  std::string deep = R"({"docId":"d","x":)" + std::string(600, '[') + std::string(600, ']') + "}";
  // The record's own object is level 1, so 511 brackets are allowed and the 512th is refused. 17
  // bytes come before the first bracket, and 17 + 512 gives column 529.
  EXPECT_EQ(read_text<rt::AppendUpdateMeta>(deep).error(),
            "nesting deeper than 512 levels at line 1 column 529");
  // Here the deep value belongs to a described field and would be kept as a Value, not skipped,
  // and the same limit holds: 16 bytes before the brackets plus 512 gives 528. The brackets are
  // never closed, so the depth must be reported before the end of input is reached.
  std::string deep_any = R"({"detachedFrom":)" + std::string(600, '[');
  EXPECT_EQ(read_text<rt::VaultStamp>(deep_any).error(),
            "nesting deeper than 512 levels at line 1 column 528");
}

}  // namespace
}  // namespace tavlen::json
