#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "index/index_db.h"
#include "index/index_log.h"
#include "index/rebuild.h"
#include "support/index_fixture.h"
#include "support/peak_memory.h"

namespace tavlen::index {
namespace {

// The first open of a channel of many notes holds a bounded amount beyond the notes' text in
// flight: not a result slot or a path with its parts for every queued note, nor full-text data
// gathered in tens of MiB before it is written. 20,000 notes of ~1.3 KB (26 MB of text, most of
// its words found in few other notes) take some 55 MiB; they took some 200 MiB before.
TEST(RebuildMemory, FirstOpenOfManyNotesHoldsABoundedAmount) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "resident memory is not the program's own under the address sanitizer";
#endif
  index::testing::TempChannel channel;
  for (int i = 0; i < 20'000; ++i) {
    std::string text = "# Note " + std::to_string(i) + "\n";
    for (int w = 0; w < 160; ++w) text += "w" + std::to_string((i * 161 + w * 7919) % 1'000'003) + " ";
    text += "[[f" + std::to_string((i + 1) % 20) + "/note " + std::to_string(i + 1) + "]]\n";
    channel.write("f" + std::to_string(i % 20) + "/note " + std::to_string(i) + ".md", text);
  }
  auto peak = tavlen::testing::peak_memory_of([&] {
    // The child's output is its figure alone.
    set_index_log_sink([](LogLevel, std::string_view) {});
    auto opened = open_index(channel.root());
    if (!opened) std::abort();
    if (!rebuild(*opened, channel.root())) std::abort();
    if (std::stoi(index::testing::value(opened->connection, "SELECT count(*) FROM notes")) != 20'000) std::abort();
  });
  ASSERT_TRUE(peak) << "not measured";
  EXPECT_LT(*peak, std::uint64_t{100} << 20) << (*peak >> 20) << " MiB";
}

}  // namespace
}  // namespace tavlen::index
