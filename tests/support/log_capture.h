// Points the process-wide logger at a fresh folder for one test (standard output off) and reads
// back the lines of "context.log". Restores the default destinations and level when it ends.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "support/scratch_folder.h"

namespace tavlen::testing {

class LogCapture {
 public:
  explicit LogCapture(core::LogSettings settings = {}) {
    settings.folder = folder_.path() / "logs";
    settings.to_stdout = false;
    core::init_logging(settings);
  }
  ~LogCapture() {
    core::init_logging(core::LogSettings{});
    core::set_log_level(core::LogLevelFilter::info);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::filesystem::path folder() const { return folder_.path() / "logs"; }

  // The lines of one log file, without line ends ("context.log" unless named).
  std::vector<std::string> lines(const std::string& file_name = "context.log") const {
    std::vector<std::string> out;
    std::ifstream in(folder() / file_name, std::ios::binary);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  ScratchFolder folder_;
};

}  // namespace tavlen::testing
