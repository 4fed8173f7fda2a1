// Programs the start-up benchmarks start and follow: a child with its standard output on a pipe
// (standard error to /dev/null), read line by line, killed at the end. Thread-compatible.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlen::bench {

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
};

// Starts `args` (a path first) with exactly the environment `env`; pid -1 when it could not start.
Child start_child(const std::vector<std::string>& args, const std::vector<std::string>& env);

// Reads lines until one begins with `prefix` and answers it (without its newline); nothing when
// the child's output ends first.
std::optional<std::string> wait_for_line(Child& child, std::string_view prefix);

// Kills the child, reaps it and closes the pipe.
void stop_child(Child& child);

// The median of the values; 0 for none.
double median(std::vector<double> values);

}  // namespace tavlen::bench
