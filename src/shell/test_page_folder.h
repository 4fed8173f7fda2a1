// Test-only pages: a door built for the browser tests can install a folder whose files the serve
// door answers under `/test/…`, with the same headers and content security policy as the page's
// own files, so a test page runs under the policy the application ships with. The shipped program
// installs none, and then `/test/…` is an ordinary unknown path. Install once, before serving.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "shell/application_configuration.h"

namespace tavlen::shell {

inline constexpr std::string_view kTestPagePrefix = "/test/";

void install_test_page_folder(std::filesystem::path folder);

// The answer for `path` when a folder is installed and `path` lies under the prefix; nullopt
// otherwise. A name with an empty, hidden or parent component is a 404; so is a missing file.
std::optional<AssetAnswer> answer_test_page(const AppContext& context, Door door, std::string_view path);

}  // namespace tavlen::shell
