// Which files of a channel the index takes as notes: every ".md" file, and the files of a text
// type that the channel's own file-type list adds (a workspace's scripts, say). The file-type
// registry sits above the index, so the test of the added types is installed into this layer once
// at start; until then, and for a channel whose list adds none, only ".md" files are notes.
//
// `note_file_test` looks the channel's list up once; the answered test holds that list and is then
// a pure function, safe to use from any thread. The installed lookup is held atomically: it may be
// replaced from any thread while watcher and rebuild threads call `note_file_test`, each call
// using whichever lookup was installed last when it began; the lookup itself must be safe to call
// from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace tavlen::index {

// Answers, for a channel-relative "/"-separated path, whether the list held makes it a note.
using AddedNoteTypes = std::function<bool(std::string_view relative)>;
// The channel's test, empty when its list adds no type; none while the page has not sent the
// channel's list yet (the built-in list stands in).
using AddedNoteTypesFor = std::optional<AddedNoteTypes> (*)(const std::filesystem::path& channel);

void install_added_note_types(AddedNoteTypesFor lookup);

class NoteFileTest {
 public:
  NoteFileTest() = default;
  explicit NoteFileTest(std::optional<AddedNoteTypes> added)
      : listed_(added.has_value()), added_(added ? std::move(*added) : AddedNoteTypes()) {}
  bool operator()(std::string_view relative) const;
  // True when only ".md" files are notes here.
  bool md_only() const { return !added_; }
  // False while the channel's own list is not known yet: a rebuild then keeps the rows of the
  // files it cannot tell, so that a launch does not drop and re-add them once the list comes.
  bool listed() const { return listed_; }

 private:
  bool listed_ = true;
  AddedNoteTypes added_;
};

NoteFileTest note_file_test(const std::filesystem::path& channel);

}  // namespace tavlen::index
