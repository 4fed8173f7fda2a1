// The tests that sort a `.context` folder met by bring-in: whether it was made by this app,
// whether it is a synced channel's, whether it holds one of this app's channel records, whether
// its record cannot be read. Each reads at most the small record `config.json` and the first 16
// bytes of `index.sqlite` (never opened as a database), writes nothing and folds every failure
// into its answer: a missing thing is false; other failures fall as each test says. No state;
// thread-safe.
#pragma once

#include <filesystem>

namespace tavlen::bring_in {

// A plain file (not a folder, not a link) that begins with the 16 bytes "SQLite format 3\0".
bool has_sqlite_header(const std::filesystem::path& file);

// `has_sqlite_header` of `folder`/.context/index.sqlite.
bool has_sqlite_index(const std::filesystem::path& folder);

// The `.context` folder (a real folder, not a link) holds a record that is an empty object or an
// object with one of the channel record keys, or an index database.
bool is_app_context(const std::filesystem::path& context);

// The `.context` is a synced channel's, or must be treated as one: a link, something that cannot
// be examined or read, a record that is not a JSON object, or an object whose `serverVaultId` is
// a non-empty string or another non-null value, or whose `detachedFrom` is not null.
bool is_synced_channel_context(const std::filesystem::path& context);

// The `.context` holds a record of one of this app's channels. A record holding only the
// brought-in mark, with nothing at the index's place, does not count.
bool holds_channel_record(const std::filesystem::path& context);

// The record of `folder`/.context cannot be read: the `.context` is a link, the record is not a
// JSON object, or it fails to read inside a real `.context` folder.
bool channel_record_unreadable(const std::filesystem::path& folder);

// The folder (links followed) is a synced channel's folder: `is_synced_channel_context` of its
// `.context`; a failure to examine it other than not found counts as one.
bool holds_synced_channel(const std::filesystem::path& folder);

}  // namespace tavlen::bring_in
