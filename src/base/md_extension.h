// The name test that makes a file a note: its name (or path) ends in ".md" in any letter case.
// ".md" itself counts; "a.mdx" and "a.markdown" do not. A pure function; thread-safe.
#pragma once

#include <string_view>

#include "base/ascii.h"

namespace tavlen::base {

inline bool has_md_extension(std::string_view name) {
  return ends_with_ignoring_ascii_case(name, ".md");
}

}  // namespace tavlen::base
