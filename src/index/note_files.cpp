#include "index/note_files.h"

#include <atomic>

#include "base/md_extension.h"

namespace tavlen::index {

namespace {

// A plain function pointer, so one atomic word: the read a file event makes costs a load.
std::atomic<AddedNoteTypesFor> installed = nullptr;

}  // namespace

void install_added_note_types(AddedNoteTypesFor lookup) {
  installed.store(lookup, std::memory_order_release);
}

bool NoteFileTest::operator()(std::string_view relative) const {
  if (base::has_md_extension(relative)) return true;
  return added_ && added_(relative);
}

NoteFileTest note_file_test(const std::filesystem::path& channel) {
  const AddedNoteTypesFor lookup = installed.load(std::memory_order_acquire);
  return lookup ? NoteFileTest(lookup(channel)) : NoteFileTest();
}

}  // namespace tavlen::index
