// A search hit's snippet, as FTS5's own `snippet()` makes it, in time linear in the row's hits.
//
// `snippet()` scores a window of the column at every hit by walking every hit of the row again,
// and looks for the sentence before each hit by walking the sentence starts from the first: a
// long note in which a common word stands thousands of times takes it most of a second. The
// function registered here, `tavlen_search_snippet`, takes the same arguments and answers the
// same text: it reads the row's hits once, in FTS5's order (by column, then token), and slides
// both windows over them. The fragment chosen, its marks and its ellipses are those of
// `snippet()`; the tests check it against `snippet()` on generated text.
//
// Takes no lock: the caller holds the channel's index lock.
#pragma once

#include <expected>

#include "base/sqlite.h"

namespace tavlen::index {

// Registers `tavlen_search_snippet` on `db` (once per connection).
std::expected<void, base::Failure> register_search_snippet(base::Connection& db);

}  // namespace tavlen::index
