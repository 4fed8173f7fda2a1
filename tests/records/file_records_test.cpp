/*
 * Pins the exact JSON of the file records: tree nodes and link answers are built in C++ and only
 * written, while file type rules and template files are read from JSON and written back. The
 * reading tables go through via_text, whose messages end in a line and column, or via_value, whose
 * messages carry no position. One expected string per row stands for either the record or the
 * refusal, so a change in key order, wording or column shows up as a failed comparison.
 */
#include "records/file_records.h"

#include <gtest/gtest.h>

#include "records/round_trip.h"

namespace tavlen::records {
namespace {

using testing::via_text;
using testing::via_value;

// A valid input comes back in the record's own key order and without its unknown keys, so out
// often differs from in.
struct FileCase {
  const char* in;
  const char* out;  // the record written back, or the reader's message
};

// Leaves is_dir, children and children_loaded at their defaults, which the writer shows as false,
// null and true.
FileTreeNode file(std::string path, std::string name, std::uint64_t modified = 0) {
  FileTreeNode n;
  // Copied before path is moved from below; after that move its content could no longer be relied
  // on.
  n.id = path;
  n.path = std::move(path);
  n.name = std::move(name);
  n.modified = modified;
  return n;
}

// Starts from file(), so modified stays 0, and then sets children even when the list is empty.
// That assignment is what makes an empty folder write [] where a file writes null.
FileTreeNode folder(std::string path, std::string name, std::vector<FileTreeNode> children) {
  FileTreeNode n = file(std::move(path), std::move(name));
  n.is_dir = true;
  n.children = std::move(children);
  return n;
}

TEST(FileRecords, TreeNodeForms) {
  FileTreeNode too_large = file("big.md", "big.md", 1500);
  too_large.text_state = "tooLarge";
  FileTreeNode unloaded = folder("x", "x", {});
  // An unloaded folder still writes an empty list, so childrenLoaded is the one thing that tells
  // it from a folder known to be empty.
  unloaded.children_loaded = false;
  FileTreeNode root = folder("", "notes", {folder("x", "x", {file("x/b.md", "b.md")}), file("a.md", "a.md", 1500)});
  // The other nodes leave held alone and their expected texts have no such key.
  root.held = {"p.md", "q/r.md"};

  const std::pair<FileTreeNode, const char*> cases[] = {
      // a file: children null, no optional key, exactly seven keys
      {file("a.md", "a.md", 1500),
       R"({"id":"a.md","name":"a.md","path":"a.md","isDir":false,"children":null,"childrenLoaded":true,"modified":1500})"},
      {too_large,
       R"({"id":"big.md","name":"big.md","path":"big.md","isDir":false,"children":null,"childrenLoaded":true,"modified":1500,"textState":"tooLarge"})"},
      // an empty folder keeps its empty children list
      {folder("x", "x", {}),
       R"({"id":"x","name":"x","path":"x","isDir":true,"children":[],"childrenLoaded":true,"modified":0})"},
      {unloaded,
       R"({"id":"x","name":"x","path":"x","isDir":true,"children":[],"childrenLoaded":false,"modified":0})"},
      {root,
       R"({"id":"","name":"notes","path":"","isDir":true,"children":[)"
       R"({"id":"x","name":"x","path":"x","isDir":true,"children":[)"
       R"({"id":"x/b.md","name":"b.md","path":"x/b.md","isDir":false,"children":null,"childrenLoaded":true,"modified":0}],"childrenLoaded":true,"modified":0},)"
       R"({"id":"a.md","name":"a.md","path":"a.md","isDir":false,"children":null,"childrenLoaded":true,"modified":1500}],)"
       R"("childrenLoaded":true,"modified":0,"held":["p.md","q/r.md"]})"},
  };
  for (const auto& [node, out] : cases) EXPECT_EQ(json::write_text(node), out);
  // a one-level listing is a list of nodes
  EXPECT_EQ(json::write_text(std::vector<FileTreeNode>{}), "[]");
}

// The alternative held decides the kind: a single hit gives note with an object, a list gives
// ambiguous with an array in list order, and a broken link has no value key at all.
TEST(FileRecords, WikilinkAnswers) {
  const std::pair<WikilinkResolution, const char*> cases[] = {
      {WikilinkHit{"n1", "a.md"}, R"({"kind":"note","value":{"id":"n1","path":"a.md"}})"},
      {std::vector<WikilinkHit>{{"n1", "a.md"}, {"n2", "x/a.md"}},
       R"({"kind":"ambiguous","value":[{"id":"n1","path":"a.md"},{"id":"n2","path":"x/a.md"}]})"},
      {WikilinkBroken{}, R"({"kind":"broken"})"},
  };
  for (const auto& [answer, out] : cases) EXPECT_EQ(json::write_text(answer), out);
}

// An Entry is read from an object in free key order or from a list of exactly five, ordered match,
// by, kind, group, executable. The by and kind members take a plain name or an object whose single
// key is the name and whose value is null. Columns count from 1 and give the last character
// consumed: without executable the closing brace is character 61, and a repeated match key ends at
// character 21.
TEST(FileRecords, FileTypeRulesFromText) {
  const FileCase cases[] = {
      {R"({"executable":true,"group":"notes","kind":"text","by":"extension","match":"md"})",
       R"({"match":"md","by":"extension","kind":"text","group":"notes","executable":true})"},
      {R"(["md","extension","text","notes",false])",
       R"({"match":"md","by":"extension","kind":"text","group":"notes","executable":false})"},
      {R"({"match":"Makefile","by":{"name":null},"kind":{"file":null},"group":"g","executable":false,"x":[{}]})",
       R"({"match":"Makefile","by":"name","kind":"file","group":"g","executable":false})"},
      {R"({"match":"md","by":"extension","kind":"text","group":"notes"})",
       "missing field `executable` at line 1 column 61"},
      {R"({"kind":"text","group":"notes","executable":false})", "missing field `match` at line 1 column 50"},
      {R"({"match":"md","by":"Extension","kind":"text","group":"g","executable":false})",
       "unknown variant `Extension`, expected `extension` or `name` at line 1 column 30"},
      {R"({"match":"md","by":"extension","kind":"Text","group":"g","executable":false})",
       "unknown variant `Text`, expected `text` or `file` at line 1 column 44"},
      {R"({"match":"md","by":{"name":true},"kind":"text","group":"g","executable":false})",
       "invalid type: boolean `true`, expected unit variant at line 1 column 31"},
      {R"({"match":"md","by":{"name":null,"extension":null},"kind":"text","group":"g","executable":false})",
       "invalid value: map, expected map with a single key at line 1 column 43"},
      {R"({"match":"md","by":1,"kind":"text","group":"g","executable":false})",
       "expected value at line 1 column 20"},
      {R"({"match":"md","match":"txt","by":"name","kind":"text","group":"g","executable":false})",
       "duplicate field `match` at line 1 column 21"},
      {R"(["md","extension","text","notes"])", "invalid length 4, expected struct Entry with 5 elements at line 1 column 33"},
      {R"(["md","extension","text","notes",false,1])", "trailing characters at line 1 column 40"},
      {R"("md")", "invalid type: string \"md\", expected struct Entry at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(via_text<Entry>(c.in), c.out) << c.in;

  // These entries hold just match and by. The short inner list is reported at its closing bracket,
  // character 7, while an object in place of the outer list is refused at column 0, before any
  // character is counted.
  const FileCase off[] = {
      {R"([{"by":"name","match":".DS_Store"},["png","extension"]])",
       R"([{"match":".DS_Store","by":"name"},{"match":"png","by":"extension"}])"},
      {R"([["md"]])", "invalid length 1, expected struct OffEntry with 2 elements at line 1 column 7"},
      {R"({"match":"md","by":"name"})", "invalid type: map, expected a sequence at line 1 column 0"},
  };
  for (const auto& c : off) EXPECT_EQ(via_text<std::vector<OffEntry>>(c.in), c.out) << c.in;
}

// Here a list that is too long is reported by its full length, three elements giving invalid
// length 3, where the text reader above stops at the extra element with trailing characters. Both
// members must be present, but content may be an empty string.
TEST(FileRecords, TemplateFilesFromArguments) {
  const FileCase cases[] = {
      {R"({"content":"# Hi\n","path":"Daily/{{date}}.md","extra":5})",
       R"({"path":"Daily/{{date}}.md","content":"# Hi\n"})"},
      {R"(["a.md",""])", R"({"path":"a.md","content":""})"},
      {R"({"content":"x"})", "missing field `path`"},
      {R"({"path":"a.md","content":7})", "invalid type: integer `7`, expected a string"},
      {R"(["a.md"])", "invalid length 1, expected struct TemplateFile with 2 elements"},
      {R"(["a.md","x","y"])", "invalid length 3, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct TemplateFile"},
  };
  for (const auto& c : cases) EXPECT_EQ(via_value<TemplateFile>(c.in), c.out) << c.in;
  // The first element is good, yet the second one's error becomes the whole answer, with no hint
  // of which element failed.
  EXPECT_EQ(via_value<std::vector<TemplateFile>>(R"([["a.md","1"],{"path":"b.md"}])"), "missing field `content`");
}

}  // namespace
}  // namespace tavlen::records
