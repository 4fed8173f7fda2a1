/*
 * Tests the clipboard write that goes ahead only if the clipboard still holds the text the caller
 * expects. normalize_clipboard_newlines and compare_and_write are called directly, the latter on a
 * FakeClipboard. write_clipboard is tested through a shell link set by MainThread, which queues
 * the job until the test runs it, so the caller's wait and its time limit can be provoked. The
 * link is global to the process, so only one MainThread may exist at a time.
 */
#include "desktop/clipboard.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace tavlen::desktop {
namespace {

TEST(ClipboardNewlines, EveryLineBreakBecomesOneLineFeed) {
  // A carriage return pairs only with a line feed right after it: in `a\r\r\nb` the first one is a
  // break of its own and the other two characters form the second, giving two line feeds.
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb", "a\nb"}, {"a\rb", "a\nb"}, {"a\nb", "a\nb"}, {"a\r\r\nb", "a\n\nb"}, {"\r", "\n"}, {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_clipboard_newlines(in), out);
}

// A write replaces both parts, so writing without HTML clears the old HTML. That lets the test
// below tell a full write from one that changed the text alone.
struct FakeClipboard : ClipboardFacility {
  std::optional<std::string> text;  // none: empty or holds no text
  std::optional<std::string> html;
  std::expected<std::string, std::string> read_text() override {
    if (!text) return std::unexpected(std::string("empty"));
    return *text;
  }
  std::expected<void, std::string> write(const std::string& t, const std::optional<std::string>& h) override {
    text = t;
    html = h;
    return {};
  }
};

TEST(ClipboardWrite, WritesOnlyWhileTheClipboardHoldsTheExpectedText) {
  struct Case {
    std::optional<std::string> held;
    std::string expected;
    bool written;
  };
  // Line breaks are evened out before comparing, but letter case and a final line break count. The
  // held text of three bytes with a zero byte in the middle matches `x`, so the comparison ends at
  // the zero byte. A clipboard without text gives false and no error.
  const Case cases[] = {
      {"a\r\nb", "a\nb", true}, {"a\rb", "a\nb", true}, {"a\n", "a", false}, {"A", "a", false},
      {std::nullopt, "", false}, {"", "", true}, {std::string("x\0y", 3), "x", true},
  };
  for (const auto& c : cases) {
    FakeClipboard clipboard;
    clipboard.text = c.held;
    clipboard.html = "<b>old</b>";
    auto answer = compare_and_write(clipboard, "new\ntext", std::nullopt, c.expected);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, c.written) << c.expected;
    EXPECT_EQ(clipboard.text, c.written ? std::optional<std::string>("new\ntext") : c.held);
    EXPECT_EQ(clipboard.html, c.written ? std::nullopt : std::optional<std::string>("<b>old</b>"));
  }
}

// A main thread of the test's own: jobs queue up and run when the test says.
struct MainThread {
  std::mutex mutex;
  std::deque<std::function<void()>> jobs;
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  // With `accepts` false the link gets no way to post work, which stands for an event loop that
  // takes none.
  explicit MainThread(bool accepts = true) {
    ShellLink link;
    if (accepts) {
      link.run_on_main = [this](std::function<void()> job) -> std::expected<void, std::string> {
        std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
        return {};
      };
    }
    link.clipboard = [this] { return clipboard; };
    set_shell_link(std::move(link));
  }
  // The link's functions hold a pointer to this object, so they must be taken out before it goes.
  ~MainThread() { set_shell_link({}); }
  bool run_one() {
    std::function<void()> job;
    {
      // The lock covers only taking the job out. The job runs without it, so it could post more
      // work without blocking itself.
      std::lock_guard lock(mutex);
      if (jobs.empty()) return false;
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    job();
    return true;
  }
};

TEST(ClipboardWrite, HandsTheJobToTheMainThreadAndWaitsForItsAnswer) {
  core::ClipboardState state;
  MainThread main;
  main.clipboard->text = "old";
  // write_clipboard blocks until its job has run, so a second thread must play the main thread. It
  // ends after one job.
  std::thread runner([&] {
    while (!main.run_one()) std::this_thread::yield();
  });
  auto answer = write_clipboard(state, "new", "<i>new</i>", "old");
  runner.join();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(*answer);
  EXPECT_EQ(main.clipboard->html, "<i>new</i>");
  EXPECT_TRUE(state.handle.lock()->has_value());

  // A main thread that does not run the job in time: the caller gives up; the job still writes later.
  auto late = write_clipboard(state, "later", std::nullopt, "new", std::chrono::milliseconds(20));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "the clipboard write did not finish");
  // The late job still compares first. It writes because the clipboard holds `new` from the first
  // write, which is the text this call expected.
  EXPECT_TRUE(main.run_one());
  EXPECT_EQ(main.clipboard->text, "later");
}

TEST(ClipboardWrite, RefusesTooMuchTextAndAnEventLoopThatTakesNoWork) {
  core::ClipboardState state;
  MainThread refusing(false);
  // Text and HTML count together: two halves are exactly at the limit, and the added `y` is one
  // byte over. The call at the limit passes the size check and fails only on posting, as its
  // different error shows.
  const std::string half(kClipboardMaxBytes / 2, 'x');
  auto over = write_clipboard(state, half, half + "y", "");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "too large for the clipboard");
  auto at_limit = write_clipboard(state, half, half, "");
  ASSERT_FALSE(at_limit);
  EXPECT_EQ(at_limit.error(), "runtime error: failed to send message to the webview");
}

}  // namespace
}  // namespace tavlen::desktop
