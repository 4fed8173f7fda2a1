// Making a test meet file rights when it runs as root: root passes by a folder's missing write
// right, so a test of what a refused write does runs in a child that first gives that up.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace tavlen::testing {

// Drops from this process's capabilities, effective and permitted, those that pass by file rights
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER). Meant for a forked child; there is no way
// back. True when the process now meets file rights (also when it never had them); false when
// they could not be dropped.
bool give_up_rights_override();

// Runs `body` in a forked child that has given up those rights first, and answers the one line
// `body` returned. An error (which the test reports as a failure, never as a skip) when the
// rights could not be given up or the child ended without an answer. Whatever the child logs
// to its standard output before the answer is passed over.
std::expected<std::string, std::string> answer_without_rights_override(const std::function<std::string()>& body);

}  // namespace tavlen::testing
