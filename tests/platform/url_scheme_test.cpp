#include "platform/url_scheme.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/atomic_writer.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::platform {
namespace {

TEST(UrlScheme, ExecLineQuotesThePathOnlyWhenDesktopEntriesAskForIt) {
  EXPECT_EQ(desktop_exec_line("/opt/tavlen/tavlen"), R"(/opt/tavlen/tavlen %u)");
  EXPECT_EQ(desktop_exec_line("/home/a b/t"), R"("/home/a b/t" %u)");
  EXPECT_EQ(desktop_exec_line("/x/100%/t"), R"(/x/100%%/t %u)");
  EXPECT_EQ(desktop_exec_line("/x/$HOME\"`/t"), R"("/x/\\$HOME\\"\\`/t" %u)");
}

TEST(UrlScheme, TheEntryListsEverySchemeRegisteredAndBadNamesAreRefused) {
  tavlen::testing::ScratchFolder scratch;
  setenv("HOME", scratch.path().c_str(), 1);
  setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
  // The desktop names the program only when it exists.
  const UrlSchemeProgram program{"Tavlen", "/bin/sh"};
  auto first = register_url_scheme("orvekvault", program, &base::write_file_atomically);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(register_url_scheme("orvekvault-dev", program, &base::write_file_atomically));
  ASSERT_TRUE(register_url_scheme("orvekvault", program, &base::write_file_atomically));
  std::string entry = tavlen::testing::read_text(scratch / "data" / "applications" / "com.orvek.tavlen.desktop");
  EXPECT_NE(entry.find("\nExec=/bin/sh %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/orvekvault;x-scheme-handler/orvekvault-dev;\n"), std::string::npos)
      << entry;
  std::string defaults = tavlen::testing::read_text(scratch / "config" / "mimeapps.list");
  EXPECT_NE(defaults.find("x-scheme-handler/orvekvault-dev=com.orvek.tavlen.desktop"), std::string::npos) << defaults;

  for (const char* bad : {"", "1abc", "orvek vault", "orvek;vault", "a\nb"}) {
    EXPECT_FALSE(register_url_scheme(bad, program, &base::write_file_atomically)) << bad;
  }
}

}  // namespace
}  // namespace tavlen::platform
