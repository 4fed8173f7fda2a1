#include "shell/sse_event.h"

#include <gtest/gtest.h>

namespace tavlen::shell {
namespace {

TEST(SseEventTest, ServerSentEventForm) {
  EXPECT_EQ(format_sse_event("", "index-ready", R"({"ok":true})"), "event: index-ready\ndata: {\"ok\":true}\n\n");
  EXPECT_EQ(format_sse_event("r.7", "system-woke", "null"), "id: r.7\nevent: system-woke\ndata: null\n\n");
  // A payload never breaks the stream's framing, whatever its line breaks.
  EXPECT_EQ(format_sse_event("", "x", "a\nb\r\nc\rd"), "event: x\ndata: a\ndata: b\ndata: c\ndata: d\n\n");
}

}  // namespace
}  // namespace tavlen::shell
