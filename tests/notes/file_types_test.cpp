// The file-type registry: reading and checking lists, a path's type, switched-off types, the
// process-wide registry by folder, and the three commands behind the vault guard.
#include "notes/file_types.h"

#include <fstream>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/log_scrub.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/command_call.h"
#include "support/registered_channel.h"
#include "support/scratch_folder.h"
#include "vaults/vault_state.h"

namespace tavlen::notes {
namespace {
namespace fs = std::filesystem;
using testing::ScratchFolder;

std::string entry_json(std::string_view by, std::string_view match, std::string_view kind = "text",
                       std::string_view group = "custom") {
  return "{\"by\":\"" + std::string(by) + "\",\"match\":" + std::string(match) + ",\"kind\":\"" +
         std::string(kind) + "\",\"executable\":false,\"group\":\"" + std::string(group) + "\"}";
}

// A refused list fails the test but does not stop it: the caller goes on with an empty list. The
// message is built only on failure, so error() is not read while a list is held.
FileTypeList parsed(std::string_view text) {
  auto list = parse_file_type_list(text);
  EXPECT_TRUE(list.has_value()) << list.error();
  return list.value_or(FileTypeList{});
}

// The group of the entry that types the path, or "-" for none.
std::string group_of(const FileTypeList& list, std::string_view path) {
  // A null result means that no entry types the path.
  const records::Entry* entry = classify_file_type(list.entries, path);
  return entry ? entry->group : "-";
}

TEST(FileTypes, BuiltInListTypesPaths) {
  const FileTypeList& built_in = default_file_types();
  EXPECT_EQ(built_in.version, 0u);
  EXPECT_TRUE(built_in.off.empty());
  // The count and both ends are pinned, so adding, removing or moving entries at either end of the
  // built-in list has to be matched here.
  ASSERT_EQ(built_in.entries.size(), 19u);
  EXPECT_EQ(built_in.entries.front().match, "md");
  EXPECT_EQ(built_in.entries.back().match, "base");

  // Extensions ignore letter case and start at the last dot, so archive.tar.Md is a note. A name
  // that begins with a dot has no extension, which leaves .hidden.md untyped. A path is also
  // untyped if it starts with a slash, contains a backslash, has an empty, "." or ".." part, or
  // passes through node_modules or .git.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"notes/a.md", "notes"},       {"NOTES/A.MD", "notes"},   {"archive.tar.Md", "notes"},
      {"photo.JPG", "pictures"},     {"doc.pdf", "pictures"},   {"data/x.yml", "obsidian"},
      {"Readme", "-"},               {".hidden.md", "-"},       {"setup.exe", "-"},
      {"a//b.md", "-"},              {"a/../b.md", "-"},        {"./a.md", "-"},
      {"node_modules/x.md", "-"},    {"a/.git/x.md", "-"},      {"/a.md", "-"},
      {"a\\b.md", "-"},              {"", "-"},                 {"a.", "-"},
      {"a/", "-"},                   {"song.mp3", "-"},         {".git", "-"},
  };
  for (const auto& [path, group] : cases)
    EXPECT_EQ(group_of(built_in, path), group) << path;
  EXPECT_EQ(classify_file_type(built_in.entries, "photo.JPG")->kind, records::EntryKind::file);
}

// The "x.md" name entry stands after the "md" extension entry and still wins, so names are tried
// first whatever the list's order. A name entry can type a dot name such as .env, which no
// extension entry does, but it cannot type run.exe or anything under node_modules.
TEST(FileTypes, NameEntriesComeFirstAndCountCase) {
  FileTypeList list = parsed("{\"version\":1,\"entries\":[" + entry_json("extension", "\"md\"", "text", "notes") +
                             "," + entry_json("name", "\"Makefile\"") + "," + entry_json("name", "\"run.exe\"") +
                             "," + entry_json("name", "\".env\"") + "," + entry_json("name", "\"x.md\"", "file") + "]}");
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Makefile", "custom"}, {"sub/Makefile", "custom"}, {"makefile", "-"}, {"run.exe", "-"},
      {".env", "custom"},     {"a/.env", "custom"},       {"x.md", "custom"}, {"y.md", "notes"},
      {"node_modules/Makefile", "-"},
  };
  for (const auto& [path, group] : cases)
    EXPECT_EQ(group_of(list, path), group) << path;
  EXPECT_EQ(classify_file_type(list.entries, "x.md")->kind, records::EntryKind::file);
}

TEST(FileTypes, ReadingAListChecksEveryEntry) {
  const std::string long_name(255, 'n');
  std::string emoji_255;  // 127 characters of two UTF-16 units each, then one of one
  // Name length is counted in UTF-16 units: 127 times 2 plus 1 makes 255, the longest accepted,
  // although the text takes 509 bytes. The "b" added in the table below makes 256 and is refused.
  for (int i = 0; i < 127; ++i) emoji_255 += "\xF0\x9F\x98\x80";
  emoji_255 += "a";
  // The refusal is the match as the error message quotes it, with its quotes and escapes.
  struct Case {
    std::string entry;
    std::optional<std::string> refusal;  // none: accepted
  };
  const Case cases[] = {
      {entry_json("extension", "\"c++\""), std::nullopt},
      {entry_json("extension", "\"9_x-y\""), std::nullopt},
      {entry_json("extension", "\"" + std::string(32, 'a') + "\""), std::nullopt},
      {entry_json("extension", "\"" + std::string(33, 'a') + "\""), "\"" + std::string(33, 'a') + "\""},
      {entry_json("extension", "\".md\""), "\".md\""},
      {entry_json("extension", "\"M D\""), "\"m d\""},
      {entry_json("extension", "\"-x\""), "\"-x\""},
      {entry_json("extension", "\"\""), "\"\""},
      {entry_json("extension", "\"\\u00e9\""), "\"\xC3\xA9\""},
      {entry_json("name", "\"" + long_name + "\""), std::nullopt},
      {entry_json("name", "\"" + long_name + "n\""), "\"" + long_name + "n\""},
      {entry_json("name", "\"" + emoji_255 + "\""), std::nullopt},
      {entry_json("name", "\"" + emoji_255 + "b\""), "\"" + emoji_255 + "b\""},
      {entry_json("name", "\".gitignore\""), std::nullopt},
      {entry_json("name", "\"a:b\""), "\"a:b\""},
      {entry_json("name", "\"notes.\""), "\"notes.\""},
      {entry_json("name", "\"notes \""), "\"notes \""},
      {entry_json("name", "\".\""), "\".\""},
      {entry_json("name", "\"..\""), "\"..\""},
      {entry_json("name", "\"\""), "\"\""},
      {entry_json("name", "\"a/b\""), "\"a/b\""},
      {entry_json("name", "\"a\\\\b\""), "\"a\\\\b\""},
      {entry_json("name", "\"say \\\"hi\\\"\""), "\"say \\\"hi\\\"\""},
      {entry_json("name", "\"a\\u0001b\""), "\"a\\u{1}b\""},
      {entry_json("name", "\"a\\nb\""), "\"a\\nb\""},
      {entry_json("name", "\"a\\u0085b\""), "\"a\\u{85}b\""},
      {entry_json("name", "\"a\\u007fb\""), "\"a\\u{7f}b\""},
  };
  for (const auto& c : cases) {
    auto list = parse_file_type_list("{\"version\":3,\"entries\":[" + c.entry + "]}");
    if (!c.refusal) {
      EXPECT_TRUE(list.has_value()) << c.entry << ": " << list.error();
    } else {
      ASSERT_FALSE(list.has_value()) << c.entry;
      // The whole message is compared, so a change in how a match is quoted shows up here.
      EXPECT_EQ(list.error(), "not a file type: " + *c.refusal);
    }
  }

  // Extension matches are stored lowered, name matches as given; the first bad entry is named.
  FileTypeList list = parsed("{\"version\":3,\"entries\":[" + entry_json("extension", "\"MD\"") + "," +
                             entry_json("name", "\"README\"") + "]}");
  EXPECT_EQ(list.entries[0].match, "md");
  EXPECT_EQ(list.entries[1].match, "README");
  EXPECT_EQ(parse_file_type_list("{\"version\":3,\"entries\":[" + entry_json("name", "\"a?\"") + "," +
                                 entry_json("extension", "\".x\"") + "]}")
                .error(),
            "not a file type: \"a?\"");
}

// Covers the shape of the list rather than the matches in it. A version may be any unsigned 64-bit
// number, up to 18446744073709551615, but not negative or fractional. Repeated fields, text after
// the list and a list wrapped in a JSON string are all refused, and "Extension" is not taken for
// "extension".
TEST(FileTypes, ReadingAListRefusesBadShapes) {
  const std::string md = entry_json("extension", "\"md\"");
  // The second text is a part of the message to look for, not the whole of it.
  const std::pair<std::string, std::string> refused[] = {
      {"{\"entries\":[]}", "missing field `version`"},
      {"{\"version\":1}", "missing field `entries`"},
      {"{\"version\":1,\"version\":2,\"entries\":[]}", "duplicate field `version`"},
      {"{\"version\":-1,\"entries\":[]}", ""},
      {"{\"version\":1.5,\"entries\":[]}", ""},
      {"{\"version\":1,\"entries\":{}}", "expected a sequence"},
      {"{\"version\":1,\"entries\":[]} x", ""},
      {"\"{\\\"version\\\":1,\\\"entries\\\":[]}\"", "expected struct FileTypeList"},
      {"{\"version\":1,\"entries\":[{\"by\":\"Extension\",\"match\":\"md\",\"kind\":\"text\","
       "\"executable\":false,\"group\":\"g\"}]}",
       "unknown variant `Extension`, expected `extension` or `name`"},
      {"{\"version\":1,\"entries\":[{\"by\":\"name\",\"match\":\"a\",\"kind\":\"text\",\"group\":\"g\"}]}",
       "missing field `executable`"},
      {"{\"version\":1,\"entries\":[],\"off\":[[\"md\"]]}",
       "invalid length 1, expected struct OffEntry with 2 elements"},
  };
  for (const auto& [text, inner] : refused) {
    auto list = parse_file_type_list(text);
    ASSERT_FALSE(list.has_value()) << text;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(list.error().rfind("not a list of file types: ", 0), 0u) << list.error();
    EXPECT_NE(list.error().find(inner), std::string::npos) << list.error();
    EXPECT_NE(list.error().find(" at line 1 column "), std::string::npos) << list.error();
  }

  // `off` may be missing; off entries are kept as given, unchecked and unlowered; the array form.
  EXPECT_TRUE(parsed(" {\"version\":18446744073709551615,\"entries\":[" + md + "]} \n").off.empty());
  FileTypeList off = parsed("{\"version\":2,\"entries\":[],\"off\":[{\"by\":\"extension\",\"match\":\".Bad Ext\"}]}");
  ASSERT_EQ(off.off.size(), 1u);
  EXPECT_EQ(off.off[0].match, ".Bad Ext");
  // In the array form position decides the field: version, then entries. An entry is match, by,
  // kind, group, executable, which is not the order entry_json writes them in.
  FileTypeList positional = parsed(R"([7, [["md", "extension", "text", "notes", false]]])");
  EXPECT_EQ(positional.version, 7u);
  EXPECT_EQ(group_of(positional, "a.md"), "notes");
}

// An extension switched off as "PSD" covers a.psd and a.PSD, while the name "Thumbs.db" does not
// cover thumbs.db. An entry outranks the off list, so a.md stays on although "md" is in both.
// Listing "exe" as off does not make a.exe count as switched off. A file called .psd has no
// extension and is off only through its name entry, which .x.psd does not match.
TEST(FileTypes, SwitchedOffTypes) {
  FileTypeList list = parsed("{\"version\":1,\"entries\":[" + entry_json("extension", "\"md\"") +
                             "],\"off\":[{\"by\":\"extension\",\"match\":\"PSD\"},"
                             "{\"by\":\"name\",\"match\":\"Thumbs.db\"},{\"by\":\"extension\",\"match\":\"md\"},"
                             "{\"by\":\"extension\",\"match\":\"exe\"},{\"by\":\"name\",\"match\":\".psd\"}]}");
  const std::pair<std::string_view, bool> cases[] = {
      {"a.psd", true},   {"x/a.PSD", true},     {"Thumbs.db", true}, {"x/Thumbs.db", true},
      {"thumbs.db", false}, {"a.md", false},    {".x.psd", false},   {".psd", true},
      {"a.exe", false},  {"b.txt", false},      {"Readme", false},
  };
  for (const auto& [path, off] : cases)
    EXPECT_EQ(is_file_type_off(list, path), off) << path;
}

TEST(FileTypes, RegistryByFolderAndCanonicalPath) {
  ScratchFolder scratch;
  const fs::path real = scratch / "channel";
  fs::create_directories(real);
  fs::create_directory_symlink(real, scratch / "mapped");
  // Addresses are compared: an unregistered folder gets the built-in list itself, not an equal
  // copy.
  EXPECT_EQ(file_types_for_folder(real).get(), &default_file_types());

  FileTypeList first = parsed("{\"version\":1,\"entries\":[" + entry_json("extension", "\"md\"") + "]}");
  // Registered through the link and looked up through the real folder, which works only if the
  // canonical path is registered too.
  register_file_types(scratch / "mapped", first);
  auto held = file_types_for_folder(real);
  // The test stops here if the built-in list came back, since the checks below compare other
  // lookups against this handle.
  ASSERT_NE(held.get(), &default_file_types());
  EXPECT_EQ(held->version, 1u);
  // The link, one or two trailing slashes and a "." part must all lead to the same handle, not
  // just to an equal list.
  for (const fs::path& form : {scratch / "mapped", fs::path(real.native() + "/"),
                               fs::path(real.native() + "//"), fs::path(scratch.path().native() + "/./channel")})
    EXPECT_EQ(file_types_for_folder(form), held) << form;
  // Letter case counts; another folder keeps the built-in list.
  fs::create_directories(scratch / "CHANNEL");
  EXPECT_EQ(file_types_for_folder(scratch / "CHANNEL").get(), &default_file_types());

  // Registering again replaces the list; a handle taken before stays whole.
  register_file_types(scratch / "mapped", parsed("{\"version\":2,\"entries\":[]}"));
  // Both spellings are asked, because a replacement that reached only one of them would leave
  // version 1 behind under the other.
  EXPECT_EQ(file_types_for_folder(real)->version, 2u);
  EXPECT_EQ(file_types_for_folder(scratch / "mapped")->version, 2u);
  // The handle shares ownership of the old list, so a caller in the middle of its work goes on
  // with version 1 and its "md" entry after the replacement.
  EXPECT_EQ(held->version, 1u);
  EXPECT_EQ(group_of(*held, "a.md"), "custom");

  // A folder that gets a new name loses its list.
  fs::rename(real, scratch / "renamed");
  // The list belongs to the path, not to the folder on disk, so the same folder under a new path
  // starts again from the built-in list.
  EXPECT_EQ(file_types_for_folder(scratch / "renamed").get(), &default_file_types());
  // A folder that cannot be made canonical is registered and found under its path alone.
  const fs::path gone = scratch / "gone";
  // This folder is never created, so it has no canonical path to be stored under.
  register_file_types(gone, parsed("{\"version\":5,\"entries\":[]}"));
  EXPECT_EQ(file_types_for_folder(gone)->version, 5u);
}

// looks_like_file_name is asked without a registry or folder, so what it learns is shared by the
// whole process. The two checks before registering hold only while no earlier test registers these
// names, so they must stay unique to this test.
TEST(FileTypes, RegisteringTellsTheScrubberTheNames) {
  ScratchFolder scratch;
  EXPECT_FALSE(core::looks_like_file_name("Registrynamed"));
  EXPECT_FALSE(core::looks_like_file_name("Offnamed"));
  register_file_types(scratch.path(),
                      parsed("{\"version\":1,\"entries\":[" + entry_json("name", "\"Registrynamed\"") +
                             "," + entry_json("extension", "\"Extnamed\"") +
                             "],\"off\":[{\"by\":\"name\",\"match\":\"Offnamed\"}]}"));
  // Names from the entries and from the off list are both passed on.
  EXPECT_TRUE(core::looks_like_file_name("Registrynamed"));
  EXPECT_TRUE(core::looks_like_file_name("Offnamed"));
  // Asked in lower case because that is how an extension match is stored. Extensions are not
  // passed on as file names.
  EXPECT_FALSE(core::looks_like_file_name("extnamed"));
}

// ---- the commands

class FileTypeCommands : public ::testing::Test {
 protected:
  // The folder has to exist before the channel is registered on it. Each test gets its own folder,
  // app and channel, so no list or epoch carries over from another test.
  void SetUp() override {
    folder_ = scratch_ / "channel";
    fs::create_directories(folder_ / ".context");
    opened_ = testing::register_channel(vaults::vault_state(app_).vault_registry, folder_);
  }

  // Delivers the call through the shipped table and waits for its answer.
  std::string call(std::string name, const std::string& body) {
    // The prefix tells the two kinds of answer apart, so a test comparing the text also checks the
    // kind.
    core::Answer a = testing::call_command(app_, std::move(name), body);
    return (a.kind == core::Answer::Kind::error ? "error: " : "json: ") + a.data;
  }
  // Begins with a comma, so it can only follow another member of the object. An epoch other than
  // the channel's own makes the commands answer vault-mismatch.
  std::string pinned(std::uint64_t epoch) { return ",\"expectedEpoch\":" + std::to_string(epoch); }

  // Declared first and so destroyed last: the folder is still there while the app goes.
  ScratchFolder scratch_;
  fs::path folder_;
  core::Managed app_;
  // The key and epoch given at registration, which calls send back to name the channel they mean.
  testing::RegisteredChannel opened_{};
};

TEST_F(FileTypeCommands, SetFileTypesRegistersForTheChannel) {
  const std::string list = "{\"version\":7,\"entries\":[" + entry_json("name", "\"Makefile\"") + "]}";
  // With the right epoch and key the command goes through and answers the version of the list it
  // registered, here 7.
  EXPECT_EQ(call("set_file_types", "{\"list\":" + list + pinned(opened_.epoch) + ",\"vault\":\"" +
                                       opened_.key + "\"}"),
            "json: 7");
  // Kept so that the check after the refusals can tell whether any of them replaced the list.
  auto registered = file_types_for_folder(folder_);
  EXPECT_EQ(group_of(*registered, "Makefile"), "custom");

  // Refusals leave the folder's list as it was.
  const std::pair<std::string, std::string> refused[] = {
      {"{}", "error: invalid args `list` for command `set_file_types`: command set_file_types missing "
             "required key list"},
      {"{\"list\":{\"version\":1,\"entries\":[" + entry_json("extension", "\"a b\"") + "]}}",
       "error: not a file type: \"a b\""},
      {"{\"list\":{\"entries\":[]}}", "error: not a list of file types: missing field `version`"},
      {"{\"list\":{\"version\":1}}", "error: not a list of file types: missing field `entries`"},
      {"{\"list\":" + json::write_compact(json::Value(list)) + "}",
       "error: not a list of file types: invalid type: string"},
      {"{\"list\":null}", "error: not a list of file types: invalid type: null"},
      {"{\"list\":{\"version\":1,\"entries\":[]}" + pinned(opened_.epoch + 1) + "}",
       "error: vault-mismatch: "},
      {"{\"list\":{\"version\":1,\"entries\":[]},\"vault\":\"elsewhere\"}", "error: vault-mismatch: "},
      {"{\"list\":{\"version\":1,\"entries\":[]},\"expectedEpoch\":\"x\"}",
       "error: invalid args `expectedEpoch` for command `set_file_types`"},
  };
  // Only the start of each answer is fixed; the rest is shown when a case fails.
  for (const auto& [body, prefix] : refused) {
    std::string answer = call("set_file_types", body);
    EXPECT_EQ(answer.rfind(prefix, 0), 0u) << body << " -> " << answer;
  }
  // The same handle, so the refused calls did not even register an equal list again.
  EXPECT_EQ(file_types_for_folder(folder_), registered);

  // Epoch and vault may both be left out, and the call then goes to the open channel. A list
  // without entries is accepted and replaces the old one.
  EXPECT_EQ(call("set_file_types", "{\"list\":{\"version\":8,\"entries\":[]}}"), "json: 8");
  EXPECT_EQ(file_types_for_folder(folder_)->version, 8u);
}

TEST_F(FileTypeCommands, ExecutableMarksAreTheFilesExecuteBits) {
  const fs::path script = folder_ / "run.sh";
  { std::ofstream(script) << "echo hi\n"; }
  // With 0640 the group may read and others may not, so the marks set below show which readers
  // gain the execute bit.
  fs::permissions(script, fs::perms(0640));
  fs::create_directories(folder_ / "dir");
  fs::create_directories(folder_ / ".git");
  { std::ofstream(folder_ / ".git" / "hook") << "x\n"; }
  fs::permissions(folder_ / ".git" / "hook", fs::perms(0640));
  // Keeps the twelve mode bits, so a set-user-id, set-group-id or sticky bit appearing by mistake
  // would fail the comparison too.
  const auto mode = [&] { return static_cast<unsigned>(fs::status(script).permissions()) & 07777u; };

  // The missing file and the folder are left out of the answer rather than reported as false, so a
  // caller can tell "not executable" from "no such file".
  EXPECT_EQ(call("note_executable_states", "{\"rels\":[\"run.sh\",\"gone.sh\",\"dir\"]" + pinned(opened_.epoch) + "}"),
            "json: {\"run.sh\":false}");
  // Execute bits for whoever may read it, as chmod +x under a usual umask; taken away, all go.
  EXPECT_EQ(call("set_note_executable", "{\"relPath\":\"run.sh\",\"executable\":true" + pinned(opened_.epoch) + "}"),
            "json: true");
  // 0640 becomes 0750: owner 6 to 7, group 4 to 5, and others stay at 0 because they may not read.
  EXPECT_EQ(mode(), 0750u);
  EXPECT_EQ(call("note_executable_states", "{\"rels\":[\"run.sh\"]}"), "json: {\"run.sh\":true}");
  // The answer is true although the mark is taken away: it says that the change was made, not what
  // the new state is.
  EXPECT_EQ(call("set_note_executable", "{\"relPath\":\"run.sh\",\"executable\":false}"), "json: true");
  // Exactly the starting mode, so switching the mark on and off leaves the read and write bits
  // alone.
  EXPECT_EQ(mode(), 0640u);

  // A missing file and a folder answer false, while a path that leaves the channel, a missing or
  // mistyped argument and a wrong epoch are errors.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"relPath\":\"gone.sh\",\"executable\":true}", "json: false"},
      {"{\"relPath\":\"dir\",\"executable\":true}", "json: false"},
      {"{\"relPath\":\"../x\",\"executable\":false,\"vault\":null}", "error: "},
      {"{\"relPath\":\"a.md\"}", "error: invalid args `executable` for command `set_note_executable`: "
                                 "command set_note_executable missing required key executable"},
      {"{\"relPath\":1,\"executable\":true}", "error: invalid args `relPath` for command `set_note_executable`"},
      {"{\"relPath\":\"a.md\",\"executable\":true" + pinned(opened_.epoch + 1) + "}", "error: vault-mismatch: "},
  };
  for (const auto& [body, prefix] : cases) {
    std::string answer = call("set_note_executable", body);
    EXPECT_EQ(answer.rfind(prefix, 0), 0u) << body << " -> " << answer;
  }
  // A file inside a folder the app leaves alone keeps its mode.
  EXPECT_EQ(call("set_note_executable", "{\"relPath\":\".git/hook\",\"executable\":true}"),
            "error: \xE2\x81\xA8.git/hook\xE2\x81\xA9 is inside a folder the app leaves alone, so it was not changed.");
  // The mode is read back, since a refusal in the answer alone would not show that the file was
  // left untouched.
  EXPECT_EQ(static_cast<unsigned>(fs::status(folder_ / ".git" / "hook").permissions()) & 07777u, 0640u);
  // Asking about no files is allowed and answers an empty object, but the epoch is still compared,
  // so a stale caller is told even then.
  const std::pair<std::string, std::string> states[] = {
      {"{\"rels\":[]}", "json: {}"},
      {"{\"rels\":\"a.md\"}", "error: invalid args `rels` for command `note_executable_states`"},
      {"{}", "error: invalid args `rels` for command `note_executable_states`: command "
             "note_executable_states missing required key rels"},
      {"{\"rels\":[]" + pinned(opened_.epoch + 1) + "}", "error: vault-mismatch: "},
  };
  for (const auto& [body, prefix] : states) {
    std::string answer = call("note_executable_states", body);
    EXPECT_EQ(answer.rfind(prefix, 0), 0u) << body << " -> " << answer;
  }
}

// One body carries the required keys of all three commands, so none of them can stop at a missing
// argument and the answer has to come from the check for an open channel. The message is the same
// for all three.
TEST(FileTypeCommandsClosed, NoChannelOpen) {
  core::Managed app;
  for (std::string name : {"set_file_types", "set_note_executable", "note_executable_states"}) {
    core::Answer answer = testing::call_command(
        app, name, R"({"list":{"version":1,"entries":[]},"relPath":"a.md","executable":true,"rels":[]})");
    EXPECT_EQ(answer.data, "no channel is open") << name;
  }
}

}  // namespace
}  // namespace tavlen::notes
