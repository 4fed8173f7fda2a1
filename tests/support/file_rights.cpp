#include "support/file_rights.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "support/child_process.h"

namespace tavlen::testing {

namespace {

constexpr std::string_view kAnswer = "answer: ";

}  // namespace

bool give_up_rights_override() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    // From the permitted set too: access(2) of a process whose real user is root checks with the
    // permitted set, and would still answer that a locked folder may be written.
    data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
    data[CAP_TO_INDEX(cap)].permitted &= ~CAP_TO_MASK(cap);
    data[CAP_TO_INDEX(cap)].inheritable &= ~CAP_TO_MASK(cap);
  }
  return syscall(SYS_capset, &header, data) == 0;
}

std::expected<std::string, std::string> answer_without_rights_override(const std::function<std::string()>& body) {
  ChildProcess child(
      [&] {
        if (!give_up_rights_override()) {
          std::puts("the child could not give up the rights that pass by file rights");
          return;
        }
        std::printf("%.*s%s\n", static_cast<int>(kAnswer.size()), kAnswer.data(), body().c_str());
      },
      {.output = true});
  std::optional<std::string> last;
  while (auto line = child.read_line()) last = std::move(line);
  const ChildEnd end = child.wait();
  if (!last) return std::unexpected("the child ended without an answer (exit " + std::to_string(end.exit_code) +
                                    ", signal " + std::to_string(end.signal) + ")");
  if (!last->starts_with(kAnswer)) return std::unexpected(*last);
  return last->substr(kAnswer.size());
}

}  // namespace tavlen::testing
