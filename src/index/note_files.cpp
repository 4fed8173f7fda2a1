#include "index/note_files.h"

#include "base/md_extension.h"

namespace tavlen::index {

namespace {

AddedNoteTypesFor installed = nullptr;

}  // namespace

void install_added_note_types(AddedNoteTypesFor lookup) { installed = lookup; }

bool NoteFileTest::operator()(std::string_view relative) const {
  if (base::has_md_extension(relative)) return true;
  return added_ && added_(relative);
}

NoteFileTest note_file_test(const std::filesystem::path& channel) {
  return installed ? NoteFileTest(installed(channel)) : NoteFileTest();
}

}  // namespace tavlen::index
