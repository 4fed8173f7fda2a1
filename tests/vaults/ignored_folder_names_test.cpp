/*
 * Checks is_ignored_dir_name against dot names and tool folder names, then against near misses of
 * them.
 */
#include "vaults/ignored_folder_names.h"

#include <gtest/gtest.h>

namespace tavlen::vaults {
namespace {

TEST(IgnoredFolderNames, DotNamesAndToolFoldersExactly) {
  for (const char* name : {".git", ".context", ".obsidian", ".", "..", "node_modules", "dist",
                           "build", "target", "vendor", "__pycache__", "venv"}) {
    EXPECT_TRUE(vaults::is_ignored_dir_name(name)) << name;
  }
  // Case and the whole name count, so "Build" and "venv " with its trailing space are not ignored.
  for (const char* name : {"", "Build", "BUILD", "vendors", "xvenv", "venv ", "notes", "a.git",
                           "node_modules2"}) {
    EXPECT_FALSE(vaults::is_ignored_dir_name(name)) << name;
  }
}

}  // namespace
}  // namespace tavlen::vaults
