/*
 * Checks that report_io_error builds one message for two readers: the reply carries the real path,
 * and the log line carries a pseudonym in its place. The tests pass the reason as an error code,
 * an errno number or a plain text, and read the log through LogCapture. They also pin how odd
 * names are treated and that the reply doesn't depend on logging.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/log_pseudonym.h"
#include "support/file_text.h"
#include "support/log_capture.h"

namespace tavlen::core {
namespace {

using testing::LogCapture;
using testing::ScratchFolder;

// A real failure of the system: a folder can't be made below a file.
std::error_code make_folder_below_a_file(const std::filesystem::path& folder) {
  // Passing the code makes the call report failure through it instead of throwing.
  std::error_code code;
  std::filesystem::create_directory(folder, code);
  return code;
}

TEST(ReportIoError, RepliesWithThePathAndLogsItsPseudonym) {
  LogCapture capture;
  ScratchFolder scratch;
  testing::write_text(scratch / "plain", "x");
  std::filesystem::path path = scratch / "plain" / "Ideas";
  std::error_code code = make_folder_below_a_file(path);
  ASSERT_EQ(code.value(), ENOTDIR);

  std::string reply = report_io_error(io_error_context("create the folder", path), code);
  EXPECT_EQ(reply, "Couldn't create the folder " + path.string() +
                       ": Not a directory (os error 20)");
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  std::string expected = "[ERROR] [app] [io] Couldn't create the folder " +
                         log_name_pseudonym(current_log_key(), path.string()) +
                         ": Not a directory (os error 20)";
  // Only the end is compared, so whatever the logger puts before the level is left open.
  EXPECT_TRUE(lines[0].ends_with(expected)) << lines[0];
  EXPECT_EQ(lines[0].find(scratch.path().string()), std::string::npos);
}

TEST(ReportIoError, NamesWithMarksOrBadBytes) {
  LogCapture capture;
  // The bytes are U+2068 and U+2069, invisible marks that isolate text direction. The reply keeps
  // them, but the pseudonym is made from "/n/a b.md".
  std::string marked = "/n/a\xE2\x81\xA8 b\xE2\x81\xA9.md";
  std::string reply = report_io_error(io_error_context("save the note", marked), EACCES);
  EXPECT_EQ(reply, "Couldn't save the note " + marked + ": Permission denied (os error 13)");

  // A lone 0xE9 is not valid UTF-8, so both the reply and the name behind the pseudonym have
  // U+FFFD (EF BF BD) there.
  std::string bad = std::string("/n/caf") + "\xE9" + ".md";
  reply = report_io_error(io_error_context("read the note", bad), "the file is too large");
  EXPECT_EQ(reply, "Couldn't read the note /n/caf\xEF\xBF\xBD.md: the file is too large");

  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  LogKey key = current_log_key();
  // The marks inside the name are dropped before it is isolated, so it is one pseudonym.
  EXPECT_TRUE(lines[0].ends_with("[io] Couldn't save the note " +
                                 log_name_pseudonym(key, "/n/a b.md") +
                                 ": Permission denied (os error 13)"))
      << lines[0];
  EXPECT_TRUE(lines[1].ends_with("[io] Couldn't read the note " +
                                 log_name_pseudonym(key, "/n/caf\xEF\xBF\xBD.md") +
                                 ": the file is too large"))
      << lines[1];
}

TEST(ReportIoError, SameReplyAndNoRecordWithLoggingOff) {
  LogCapture capture;
  // The level is set after the capture starts, so the empty list below comes from the level and
  // not from a missing listener.
  set_log_level(LogLevelFilter::off);
  EXPECT_EQ(report_io_error(io_error_context("create the settings folder", "/c/t"), ENOENT),
            "Couldn't create the settings folder /c/t: No such file or directory (os error 2)");
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace tavlen::core
