/*
 * Replaces the clipboard's content only if it still matches what the caller expects. The calling
 * thread checks the size, posts a job to the main thread and waits on a future; the job takes the
 * clipboard lock, compares and writes, and answers through a shared promise. False means nothing
 * was written because the content differed or couldn't be had; errors are kept for real failures.
 */
#include "desktop/clipboard.h"

#include <future>
#include <memory>

namespace tavlen::desktop {

std::string normalize_clipboard_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    // Skips the LF of a CR LF pair so it yields one line end: "a\r\nb\rc" becomes "a\nb\nc".
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

std::expected<bool, std::string> compare_and_write(ClipboardFacility& clipboard, const std::string& text,
                                                   const std::optional<std::string>& html,
                                                   const std::string& expected) {
  auto current = clipboard.read_text();
  if (!current) return false;
  std::string held = std::move(*current);
  // What follows a NUL isn't compared; a clipboard text may carry its terminator or leftover bytes
  // behind it.
  if (auto nul = held.find('\0'); nul != std::string::npos) held.resize(nul);
  if (normalize_clipboard_newlines(held) != normalize_clipboard_newlines(expected)) return false;
  if (auto written = clipboard.write(text, html); !written) return std::unexpected(written.error());
  return true;
}

std::expected<bool, std::string> write_clipboard(core::ClipboardState& state, std::string text,
                                                 std::optional<std::string> html, std::string expected,
                                                 std::chrono::milliseconds wait) {
  if (text.size() + (html ? html->size() : 0) > kClipboardMaxBytes) {
    return std::unexpected(std::string("too large for the clipboard"));
  }
  using Reply = std::promise<std::expected<bool, std::string>>;
  // Shared with the job, which can run after the caller has stopped waiting and must still find a
  // promise to answer. `state` is captured by reference and so has to outlive the job.
  auto reply = std::make_shared<Reply>();
  auto answer = reply->get_future();
  const ShellLink& link = shell_link();
  auto job = [&state, reply, text = std::move(text), html = std::move(html), expected = std::move(expected)] {
    auto handle = state.handle.lock();
    if (!*handle) handle->emplace();
    auto clipboard = shell_link().clipboard ? shell_link().clipboard() : nullptr;
    if (!clipboard) return reply->set_value(false);
    reply->set_value(compare_and_write(*clipboard, text, html, expected));
  };
  std::expected<void, std::string> handed =
      link.run_on_main ? link.run_on_main(std::move(job)) : std::unexpected(std::string("no event loop"));
  // A job that wasn't accepted will not answer, so the wait is skipped.
  if (!handed) return std::unexpected(std::string("runtime error: failed to send message to the webview"));
  if (answer.wait_for(wait) != std::future_status::ready) {
    return std::unexpected(std::string("the clipboard write did not finish"));
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    // The job was let go unrun.
    return std::unexpected(std::string("the clipboard write did not finish"));
  }
}

}  // namespace tavlen::desktop
