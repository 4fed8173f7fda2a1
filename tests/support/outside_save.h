// Another program saving a file in place in parts, as some editors and loggers do: the file
// truncated, its text written in pieces with pauses between, the handle open from the first byte
// to the last.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "support/child_process.h"

namespace tavlen::testing {

// A forked child that truncates `file`, writes the first of `parts` equal pieces of `text`, says
// "begun" on its standard output, then writes each further piece `pause` after the one before and
// closes the file. Exits 1 when a write fails.
ChildProcess save_in_parts(const std::filesystem::path& file, const std::string& text, int parts,
                           std::chrono::milliseconds pause);

}  // namespace tavlen::testing
