/*
 * Times a shell command from launch to exit and accepts the time only when the printed count
 * matches.
 */
#include "support/shell_count.h"

#include <cstdio>
#include <stdexcept>

#include "support/bench_channel.h"

namespace tavlen::bench {

double timed_count(const std::string& command, unsigned long expected) {
  auto start = Clock::now();
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed");
  char line[64] = {};
  // With no output the line is empty and std::stoul below throws std::invalid_argument.
  if (!std::fgets(line, sizeof line, pipe)) line[0] = '\0';
  ::pclose(pipe);
  double seconds = seconds_since(start);
  if (std::stoul(line) != expected) throw std::runtime_error(command + " counted " + std::string(line));
  return seconds;
}

}  // namespace tavlen::bench
