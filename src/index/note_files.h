// Which files of a channel the index takes as notes: every ".md" file, and the files of a text
// type that the channel's own file-type list adds (a workspace's scripts, say). The file-type
// registry sits above the index, so the test of the added types is installed into this layer once
// at start; until then, and for a channel whose list adds none, only ".md" files are notes.
//
// `note_file_test` looks the channel's list up once; the answered test holds that list and is then
// a pure function, safe to use from any thread. Installing is not synchronised: it happens before
// any channel opens.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace tavlen::index {

// Answers, for a channel-relative "/"-separated path, whether the list held makes it a note.
using AddedNoteTypes = std::function<bool(std::string_view relative)>;
using AddedNoteTypesFor = AddedNoteTypes (*)(const std::filesystem::path& channel);

void install_added_note_types(AddedNoteTypesFor lookup);

class NoteFileTest {
 public:
  explicit NoteFileTest(AddedNoteTypes added = {}) : added_(std::move(added)) {}
  bool operator()(std::string_view relative) const;
  // True when only ".md" files are notes here.
  bool md_only() const { return !added_; }

 private:
  AddedNoteTypes added_;
};

NoteFileTest note_file_test(const std::filesystem::path& channel);

}  // namespace tavlen::index
