// The picture and embed commands through the shipped table on a registered channel: argument
// order before the guard, the binary frame before the channel, a picture written through the frame,
// read back byte for byte, moved and trashed, many written and read in one call each, and the census
// and embed answers as the page gets them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "base/atomic_writer.h"
#include "base/sha256.h"
#include "core/dispatcher.h"
#include "support/command_call.h"
#include "support/file_text.h"
#include "support/registered_channel.h"
#include "support/scratch_folder.h"
#include "vaults/vault_state.h"

namespace tavlen::pictures {
namespace {

namespace fs = std::filesystem;
using core::Answer;

// The length comes first as four bytes, lowest byte first, and counts the meta alone; whatever
// follows the meta is payload. A meta of 300 bytes starts with 0x2c 0x01 0x00 0x00.
std::string frame(std::string_view meta, std::string_view payload) {
  const auto m = static_cast<std::uint32_t>(meta.size());
  std::string out{static_cast<char>(m & 0xff), static_cast<char>((m >> 8) & 0xff), static_cast<char>((m >> 16) & 0xff),
                  static_cast<char>(m >> 24)};
  return out + std::string(meta) + std::string(payload);
}

// Commands are run by name on a fresh app with one registered channel, so argument parsing, the
// channel guard and the form of the answer are all part of what is tested.
class PictureCommands : public ::testing::Test {
 protected:
  // The commands find the channel through the app's registry. The member kept here only gives the
  // tests its key and epoch.
  void SetUp() override {
    channel = testing::register_channel(vaults::vault_state(app).vault_registry, dir.path());
  }

  Answer call(const std::string& name, const std::string& args) { return testing::call_command(app, name, args); }

  Answer write(const std::string& bytes) { return framed("picture_write", bytes); }
  Answer write_many(const std::string& bytes) { return framed("picture_write_many", bytes); }

  // Sends raw bytes as the body and waits, since the answer may come from another thread.
  Answer framed(const std::string& name, const std::string& bytes) {
    // Shared with the responder, so an answer that arrives after the wait has been given up still
    // finds a live promise.
    auto answered = std::make_shared<std::promise<Answer>>();
    auto answer = answered->get_future();
    core::dispatch_command(app::shipped_commands(), app,
                           core::Call{name, core::Body::from_bytes(bytes),
                                      core::Responder([answered](Answer a) { answered->set_value(std::move(a)); })});
    // A command that does not answer becomes an error the comparison reports, where a plain get
    // would hang the whole run.
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {Answer::Kind::error, "no answer"};
    return answer.get();
  }

  // A bare key and value without braces or comma, so each caller fits it into its own object.
  std::string pin() const { return R"("expectedEpoch":)" + std::to_string(channel.epoch); }

  testing::ScratchFolder dir;
  core::Managed app;
  testing::RegisteredChannel channel;
};

// A wrong kind prints the data, so an unexpected error shows its words.
void expect_json(const Answer& answer, const std::string& text) {
  EXPECT_EQ(answer.kind, Answer::Kind::json) << answer.data;
  EXPECT_EQ(answer.data, text);
}

void expect_error(const Answer& answer, const std::string& text) {
  EXPECT_EQ(answer.kind, Answer::Kind::error) << answer.data;
  EXPECT_EQ(answer.data, text);
}

TEST_F(PictureCommands, APictureWrittenThroughTheFrameIsReadBackMovedAndTrashed) {
  // The length is given because the content has a zero byte, at which a plain literal would end.
  // Signature, zero and 0xff make 10.
  std::string bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
  expect_json(write(frame(R"({"relPath":"in/p.png","expectedSha":null,)" + pin() + "}", bytes)), R"("written")");
  // The meta may also be an array, read by position. A null digest asks to create, so the picture
  // already there is kept, as the read below confirms.
  expect_json(write(frame(R"(["in/p.png",null,null])", "other")), R"("exists")");
  Answer read = call("picture_read", R"({"relPath":"in/p.png"})");
  EXPECT_EQ(read.kind, Answer::Kind::bytes);
  EXPECT_EQ(read.data, bytes);
  const std::string sha = base::sha256_hex(bytes);
  // An empty digest is not the same as null. It asks to replace content that hashes to "", which
  // no content does, so the answer is "changed".
  expect_json(write(frame(R"({"relPath":"in/p.png","expectedSha":""})", "x")), R"("changed")");
  // Moving leaves the content as it is, so the same digest serves for the trash call later.
  expect_json(call("picture_move", R"({"from":"in/p.png","to":"out/q.png","expectedSha":")" + sha + R"("})"), "true");
  expect_json(call("picture_dir_exists", R"({"dir":"out"})"), "true");
  // A file at that path is not a folder. The empty path below means the channel's own folder.
  expect_json(call("picture_dir_exists", R"({"dir":"out/q.png"})"), "false");
  expect_json(call("picture_dir_exists", R"({"dir":""})"), "true");
  expect_error(call("picture_dir_exists", R"({"dir":"a/../b"})"), "path traversal ('..') is not allowed");
  expect_json(call("picture_trash", R"({"relPath":"out/q.png","expectedSha":")" + sha + R"(","stamp":"s"})"), "true");
  // The trash keeps the relative path under the stamp's folder.
  EXPECT_EQ(testing::read_text(dir / ".context/trash/s/out/q.png"), bytes);
  // The record round trip keeps the text as sent.
  expect_json(call("picture_record_read", "{}"), "null");
  expect_json(call("picture_record_write", R"({"json":" {\"b\":1, \"a\":2} "})"), "null");
  expect_json(call("picture_record_read", "{" + pin() + "}"), R"(" {\"b\":1, \"a\":2} ")");
}

// The count, then per picture a kind byte and a length-prefixed part, as the page reads it.
std::vector<std::pair<bool, std::string>> read_many_parts(const std::string& answer) {
  // Builds the number from its highest byte down. The cast matters: a char of 0xff may be negative
  // and would fill the upper bits with ones. `at` throws on an answer that is too short.
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(answer.at(at + i));
    return v;
  };
  std::vector<std::pair<bool, std::string>> parts;
  // The first four bytes hold the count, so the first picture starts at 4.
  std::size_t at = 4;
  for (std::uint32_t n = u32(0); n > 0; --n) {
    // A 1 marks picture bytes; anything else is read as the words of an error.
    const bool bytes = answer.at(at) == 1;
    const std::uint32_t length = u32(at + 1);
    parts.emplace_back(bytes, answer.substr(at + 5, length));
    // One kind byte and four length bytes precede the part, so a picture of 3 bytes takes 8 in
    // all.
    at += 5 + length;
  }
  // Bytes left over would mean that a length and its content disagree.
  EXPECT_EQ(at, answer.size());
  return parts;
}

TEST_F(PictureCommands, ManyPicturesAreWrittenAndReadInOneCallEachWithItsOwnAnswer) {
  testing::write_text(dir / "old.png", "old");
  const std::string old_sha = base::sha256_hex("old");
  const std::string binary("\0\x01\xff", 3);
  // The sizes cut the payload in order: 3, 3, 1, 2 and 0 bytes start at 0, 3, 6, 7 and 9. Refused
  // items use up their share too, or the items after them would get the wrong bytes. The second
  // item replaces old.png, the third may not create over it, and the fifth brings a digest that
  // does not match.
  Answer wrote = write_many(frame(R"({"items":[{"relPath":"in/a.png","size":3},)"
                                  R"({"relPath":"old.png","expectedSha":")" + old_sha + R"(","size":3},)"
                                  R"({"relPath":"old.png","size":1},)"
                                  R"({"relPath":"a.md","size":2},)"
                                  R"({"relPath":"old.png","expectedSha":"x","size":0}],)" + pin() + "}",
                                  binary + "new" + "x" + "md"));
  // One bad path does not stop the others. Its answer is an object, while the outcomes are plain
  // strings, and the order is that of the items.
  expect_json(wrote, R"(["written","written","exists",{"error":"not a picture path"},"changed"])");
  EXPECT_EQ(testing::read_text(dir / "in/a.png"), binary);
  EXPECT_EQ(testing::read_text(dir / "old.png"), "new");
  expect_json(write_many(frame(R"({"items":[]})", "")), "[]");

  Answer read = call("picture_read_many", R"({"relPaths":["in/a.png","none.png","a.md","../x.png","old.png"],)" +
                                              pin() + "}");
  ASSERT_EQ(read.kind, Answer::Kind::bytes) << read.data;
  const auto parts = read_many_parts(read.data);
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[0], std::pair(true, binary));
  // For a missing file the test asks for an error with some text and leaves the wording open.
  EXPECT_FALSE(parts[1].first);
  EXPECT_FALSE(parts[1].second.empty());
  EXPECT_EQ(parts[2], std::pair(false, std::string("not a picture path")));
  EXPECT_FALSE(parts[3].first);
  EXPECT_EQ(parts[4], std::pair(true, std::string("new")));
  // An answer for no pictures is the four count bytes and nothing more.
  EXPECT_TRUE(read_many_parts(call("picture_read_many", R"({"relPaths":[]})").data).empty());
}

// The flush hook below captures nothing, so it gets the folder and leaves its counts through these
// two.
fs::path g_root;
std::vector<int> g_present_at_flush;

TEST_F(PictureCommands, EachFolderOfManyPicturesIsFlushedOnceAfterAllAreWrittenAndBeforeTheAnswer) {
  g_root = dir.path();
  g_present_at_flush.clear();
  // Stands in for the real flush and notes how many of the three pictures are in place at that
  // moment. It reports success, so the writes carry on.
  base::install_folder_flush_seam([](int) -> std::expected<void, std::string> {
    int present = 0;
    for (const char* rel : {"a.png", "b.png", "in/c.png"}) present += fs::exists(g_root / rel) ? 1 : 0;
    g_present_at_flush.push_back(present);
    return {};
  });
  // The two pictures in the top folder are kept apart by one in `in`. Flushing at every change of
  // folder would therefore give three flushes where two are wanted.
  Answer wrote = write_many(frame(R"({"items":[{"relPath":"a.png","size":1},{"relPath":"in/c.png","size":1},)"
                                  R"({"relPath":"b.png","size":1}],)" + pin() + "}",
                                  "acb"));
  // Taken out before the checks, so a later test does not run with this hook.
  base::install_folder_flush_seam(nullptr);
  expect_json(wrote, R"(["written","written","written"])");
  // Two entries mean one flush for each of the two folders. A 3 in the first one means that no
  // flush came before the last picture was written.
  EXPECT_EQ(g_present_at_flush, (std::vector<int>{3, 3}));
}

TEST_F(PictureCommands, ACallOfManyPicturesIsRefusedWholeWhenItsShapeIsWrong) {
  std::string paths = R"({"relPaths":[)";
  std::string items = R"({"items":[)";
  // Counting from 0 up to and including 64 makes 65 entries, one more than a call may have.
  for (int i = 0; i <= 64; ++i) {
    paths += std::string(i > 0 ? "," : "") + R"("a.png")";
    items += std::string(i > 0 ? "," : "") + R"({"relPath":"a.png","size":0})";
  }
  expect_error(call("picture_read_many", paths + "]}"), "at most 64 pictures in one call");
  expect_error(write_many(frame(items + "]}", "")), "at most 64 pictures in one call");
  // Sizes that leave bytes over or ask for more than are there write nothing.
  for (const char* payload : {"ab", "abcd"})
    expect_error(write_many(frame(R"({"items":[{"relPath":"a.png","size":1},{"relPath":"b.png","size":2}]})", payload)),
                 "binary ipc: the pictures' sizes do not add up to the payload");
  // Nor do sizes whose sum wraps around to the payload's length (2^64 - 1 and 4 make 3).
  expect_error(write_many(frame(R"({"items":[{"relPath":"a.png","size":18446744073709551615},)"
                                R"({"relPath":"b.png","size":4}],)" + pin() + "}",
                                "abc")),
               "binary ipc: the pictures' sizes do not add up to the payload");
  // Here the size fits the payload, so the refusal comes from the channel guard and not from the
  // frame.
  Answer stale = write_many(frame(R"({"items":[{"relPath":"a.png","size":1}],"expectedEpoch":999})", "a"));
  EXPECT_TRUE(stale.data.starts_with("vault-mismatch")) << stale.data;
  // Looks back over all the refused calls above: none of them wrote the part that would have
  // fitted.
  EXPECT_FALSE(fs::exists(dir / "a.png"));
  EXPECT_FALSE(fs::exists(dir / "b.png"));
}

TEST_F(PictureCommands, ArgumentsFrameAndMetaAreRefusedBeforeTheChannelIsLookedAt) {
  // An epoch the channel does not have. If the guard ran first, the calls carrying it would answer
  // vault-mismatch in place of the argument or frame error expected here.
  const std::string stale = R"("expectedEpoch":999)";
  // Both the missing key and the negative epoch are wrong, and the missing key is the one
  // reported.
  expect_error(call("picture_move", R"({"to":"a.png","expectedEpoch":-1})"),
               "invalid args `from` for command `picture_move`: command picture_move missing required key from");
  Answer bad_epoch = call("picture_read", R"({"relPath":"a.png","expectedEpoch":1.5})");
  EXPECT_TRUE(bad_epoch.data.starts_with("invalid args `expectedEpoch` for command `picture_read`")) << bad_epoch.data;
  // The key is the right one, yet a call that names its channel must also say which epoch it
  // means.
  expect_error(call("picture_read", R"({"relPath":"a.png","vault":")" + channel.key + R"("})"),
               "vault-mismatch: a call naming the channel " + channel.key + " must pin its epoch");
  // The rows must be objects, and here they are arrays. The channel is not open either, but the
  // argument error comes first.
  Answer census = call("picture_census", R"({"known":[["a.png",1,2]],"vault":"not open"})");
  EXPECT_TRUE(census.data.starts_with("invalid args `known` for command `picture_census`")) << census.data;
  Answer targets = call("resolve_embeds", R"({"targets":["a",1],)" + stale + "}");
  EXPECT_TRUE(targets.data.starts_with("invalid args `targets` for command `resolve_embeds`")) << targets.data;
  // Two bytes cannot hold the four-byte length. The count is passed because the second byte is
  // zero.
  expect_error(write(std::string("\x01\x00", 2)), "binary ipc: truncated frame");
  // The literal is split in two because a, b, c, d, e and f are hex digits and would otherwise be
  // read as part of the last \xff. The frame claims about 4 GB of meta and has 6 bytes.
  expect_error(write(std::string("\xff\xff\xff\xff" "abcdef", 10)), "binary ipc: meta length past end of frame");
  // The three-part array in the first test was accepted. Two parts are refused, with a message
  // that has to contain a 4.
  Answer two = write(frame(R"(["a.png",null])", ""));
  EXPECT_EQ(two.kind, Answer::Kind::error);
  EXPECT_NE(two.data.find("4"), std::string::npos) << two.data;
  // A repeated key is refused by name and does not quietly take one of the two values.
  Answer twice = write(frame(R"({"relPath":"a.png","relPath":"b.png",)" + stale + "}", "x"));
  EXPECT_NE(twice.data.find("relPath"), std::string::npos) << twice.data;
  // An unknown key, even a nested one, is skipped, so the call gets as far as the guard.
  Answer guarded = write(frame(R"({"relPath":"a.png","extra":[[1]],)" + stale + "}", "x"));
  EXPECT_TRUE(guarded.data.starts_with("vault-mismatch")) << guarded.data;
  EXPECT_FALSE(fs::exists(dir / "a.png"));
  // The JSON-array body of a frame.
  expect_error(testing::call_command(app, "picture_write", "[1,2,3]"), "binary ipc: truncated frame");
  // 256 does not fit in a byte, so the array is refused while it is read, before there is a frame
  // to look at.
  Answer out_of_range = testing::call_command(app, "picture_write", "[256,0,0,0]");
  EXPECT_TRUE(out_of_range.data.starts_with("binary ipc: bad json payload: ")) << out_of_range.data;
}

TEST_F(PictureCommands, CensusAndEmbedAnswersAreWrittenAsThePageReadsThem) {
  testing::write_text(dir / "b.png", "b");
  testing::write_text(dir / "sub/a.png", "a");
  const std::string a = base::sha256_hex("a");
  // The row carries an unknown key, which is allowed, and a time that differs from the file's own.
  Answer census = call("picture_census", R"({"known":[{"path":"b.png","size":1,"mtimeMs":0,"sha256":"x","more":1}]})");
  ASSERT_EQ(census.kind, Answer::Kind::json) << census.data;
  // The file's real time is not known to the test, so the answer is checked up to that number and
  // again from the last digest on.
  EXPECT_TRUE(census.data.starts_with(R"({"pictures":[{"path":"b.png","size":1,"mtimeMs":)")) << census.data;
  EXPECT_TRUE(census.data.ends_with(R"("sha256":")" + a + R"("}],"tooBig":[],"unreadable":[]})")) << census.data;
  // The target is found by its bare name in a subfolder and without regard to case.
  expect_json(call("resolve_embed", R"({"target":"A.PNG"})"), R"({"kind":"file","path":"sub/a.png"})");
  // Answers keep the order of the targets. A repeated target is answered twice, and a missing one
  // does not fail the call.
  expect_json(call("resolve_embeds", R"({"targets":["b.png","none.png","b.png"]})"),
              R"([{"kind":"file","path":"b.png"},{"kind":"missing"},{"kind":"file","path":"b.png"}])");
  expect_json(call("resolve_embeds", R"({"targets":[]})"), "[]");
  expect_error(call("resolve_embed", R"({"target":"b.png","expectedEpoch":999})"),
               "vault-mismatch: caller pinned channel epoch 999, but epoch " + std::to_string(channel.epoch) +
                   " is open");
}

}  // namespace
}  // namespace tavlen::pictures
