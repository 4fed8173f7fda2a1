// Running a program to its end and reading what it prints: how the updater checks that a program
// it unpacked starts; and putting another program in this process's place, how a served run
// restarts into an update. Blocking; thread-safe; no lock.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace tavlen::platform {

struct ProgramOutput {
  int exit_status = 0;   // the status it exited with; -1 when a signal ended it
  std::string standard;  // its standard output, at most 64 KiB
};

// Starts `argv[0]` (a path, not looked up) with `argv` and this process's environment, its input
// from /dev/null and its errors dropped, and waits for it. One that runs past `limit` (also after
// closing its output) is killed, reaped and fails with "it did not finish within {n} s"; one whose
// output cannot be read is killed too. Failure to start: the system's text.
std::expected<ProgramOutput, std::string> run_program(const std::vector<std::string>& argv,
                                                      std::chrono::milliseconds limit);

// Replaces this process by `argv[0]` (a path, not looked up) with `argv` and this process's
// environment, in which each of `set` (name, value) replaces a variable of that name. Every
// descriptor past standard error is closed on the way, so the new program holds no file, socket
// or lock of this one. Returns only on failure, with the system's text.
std::string replace_this_process(const std::vector<std::string>& argv,
                                 const std::vector<std::pair<std::string, std::string>>& set);

}  // namespace tavlen::platform
