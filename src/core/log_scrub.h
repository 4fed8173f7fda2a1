// The log scrubber: rewrites a log message so that no name or path of the user's reaches a log.
//
// Five passes, each over the whole output of the one before: isolated names (U+2068 ... U+2069),
// quoted text that looks like a file name or path, URLs (scheme and host stay; user info, path,
// query and fragment become pseudonyms), paths in running text, and file-like words. Every
// replacement is the pseudonym of `log_name_pseudonym`; existing pseudonyms pass through whole.
// Everything else (words, numbers, dates, times, punctuation, line breaks) stays.
//
// Thread-safe. The URL pattern is compiled once per process on first use and then used without a
// lock. The list of known file names sits behind a readers-writer lock: a lookup takes it for
// reading, `remember_file_names` for writing.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/log_pseudonym.h"

namespace tavlen::core {

// The scrubbed text. Never fails; bytes that are not valid UTF-8 come out as U+FFFD.
std::string scrub_log_text(const LogKey& key, std::string_view text);

// True when the text has the shape of a file name or path: it holds a slash and a letter, has a
// plausible extension ("notes.md", ".gitignore"), or is a known extensionless file name
// ("README", or one given to `remember_file_names`).
bool looks_like_file_name(std::string_view text);

// Adds whole file names (no extension needed) that words are then taken as; empty texts and
// texts already known are skipped. Names are never forgotten.
void remember_file_names(std::span<const std::string> names);

}  // namespace tavlen::core
