// Timing a shell pipeline that prints one count (a `find ... | wc -l` baseline beside a walk of
// our own). Throws when the pipeline cannot run or prints another count.
#pragma once

#include <string>

namespace tavlen::bench {

// Seconds `command` took; its first line must be the number `expected`.
double timed_count(const std::string& command, unsigned long expected);

}  // namespace tavlen::bench
