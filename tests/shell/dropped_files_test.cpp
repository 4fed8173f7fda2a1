#include "shell/dropped_files.h"

#include <gtest/gtest.h>

namespace tavlen::shell {
namespace {

TEST(DroppedFiles, OnlyLocalFileUrisBecomePathsInTheirOrder) {
  const std::vector<std::string> uris = {
      "file:///home/ada/notes/a%20b.md",    // escaped space
      "https://example.com/x.md",          // another scheme
      "file://otherhost/srv/share/c.md",    // another computer's file
      "file://localhost/tmp/%C3%A9t%C3%A9.png",
      "not a uri",
      "file:relative/path",
      "FILE:///tmp/upper.md",
  };
  EXPECT_EQ(dropped_paths(uris),
            (std::vector<std::string>{"/home/ada/notes/a b.md", "/tmp/\xC3\xA9t\xC3\xA9.png", "/tmp/upper.md"}));
}

TEST(DroppedFiles, PayloadIsWhatThePageReads) {
  EXPECT_EQ(drag_drop_payload(DragPhase::drop, {"/a \"q\".md", "/b"}, 10.4, 20.6),
            R"({"type":"drop","paths":["/a \"q\".md","/b"],"position":{"x":10,"y":21}})");
  EXPECT_EQ(drag_drop_payload(DragPhase::over, {}, 0, 0), R"({"type":"over","paths":[],"position":{"x":0,"y":0}})");
  EXPECT_EQ(drag_drop_payload(DragPhase::leave, {}, 3, 4), R"({"type":"leave","paths":[],"position":{"x":3,"y":4}})");
}

}  // namespace
}  // namespace tavlen::shell
