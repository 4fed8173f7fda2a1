// The dispatcher through a command table made for these tests (quick, spawned, blocking, binary
// body), and the shipped table's exact-name lookup.
#include "core/args.h"
#include "core/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>

#include "core/binary_frame.h"
#include "core/state.h"
#include "json/reader.h"

namespace tavlen::core {
namespace {

using namespace std::chrono_literals;

// Collects answers by tag, from any thread.
class Inbox {
 public:
  // The callback keeps a pointer to this Inbox, so the Inbox must outlive the calls it was handed
  // to. It wakes the waiters on each answer, and they look for their own tag.
  Responder responder(std::string tag) {
    return Responder([this, tag](Answer answer) {
      std::lock_guard lock(mutex_);
      answers_.emplace_back(tag, std::move(answer));
      order_.push_back(tag);
      changed_.notify_all();
    });
  }
  // Gives a copy of the first answer with the tag and leaves it stored, so waiting again gives the
  // same one and count still sees it. After ten seconds without an answer the test is marked
  // failed, and a made-up error answer is returned so that the caller has something to read.
  Answer wait(const std::string& tag) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, 10s, [&] { return find(tag) != nullptr; })) << "no answer for " << tag;
    const Answer* found = find(tag);
    return found ? *found : Answer{Answer::Kind::error, "<none>"};
  }
  std::size_t count(const std::string& tag) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [t, a] : answers_) n += t == tag;
    return n;
  }
  std::vector<std::string> order() {
    std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  // The caller must hold mutex_, which can't be locked twice by one thread. The pointer is good
  // only under that lock, because a new answer may move the vector's contents; wait copies the
  // answer before it lets go.
  const Answer* find(const std::string& tag) const {
    for (const auto& [t, a] : answers_) {
      if (t == tag) return &a;
    }
    return nullptr;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Answer>> answers_;
  std::vector<std::string> order_;
};

// A gate the slow command waits on until the test opens it.
std::promise<void>* slow_gate = nullptr;

void quick_echo(Call call, Managed&) {
  auto text = arg<std::string>(call, "text");
  if (!text) return call.responder.error(std::move(text.error()));
  call.responder.json("\"" + *text + "\"");
}

void slow(Call call, Managed&) {
  // A promise gives out its future only once and throws on a second request, so each gate serves a
  // single call of this command.
  slow_gate->get_future().wait();
  call.responder.json("\"slow\"");
}

void fast(Call call, Managed&) { call.responder.json("\"fast\""); }

// Reads `first` (string), `second` (optional u64), `third` (list of strings) in that order.
void three_args(Call call, Managed&) {
  // Returning at the first failed read is what makes the error name the earliest bad argument,
  // whatever the order of keys in the body.
  auto first = arg<std::string>(call, "first");
  if (!first) return call.responder.error(std::move(first.error()));
  auto second = arg<std::optional<std::uint64_t>>(call, "second");
  if (!second) return call.responder.error(std::move(second.error()));
  auto third = arg<std::vector<std::string>>(call, "third");
  if (!third) return call.responder.error(std::move(third.error()));
  call.responder.json(*first + "/" + (*second ? std::to_string(**second) : "none") + "/" +
                      std::to_string(third->size()));
}

void optional_first(Call call, Managed&) {
  // Two levels are in play: an empty outer value means the argument couldn't be read, and an empty
  // inner one means it was null or absent, which is allowed.
  auto vault = arg<std::optional<std::string>>(call, "vault");
  if (!vault) return call.responder.error(std::move(vault.error()));
  call.responder.json(*vault ? "\"" + **vault + "\"" : "null");
}

// A binary-body command: answers the payload back as bytes, prefixed with the document id.
void payload_back(Call call, Managed&) {
  auto frame = parse_append_update_frame(call.body);
  if (!frame) return call.responder.error(std::move(frame.error()));
  // The payload can be a view into call.body, so it is copied into the answer while the call is
  // still alive.
  call.responder.bytes(frame->meta.doc_id + ":" + std::string(frame->payload));
}

void forgets_to_answer(Call, Managed&) {}
void throws(Call, Managed&) { throw std::runtime_error("boom"); }

// The Run value decides where a command runs: a quick one finishes inside dispatch_command, while
// the others answer later and need Inbox::wait.
constexpr CommandRow kTestRows[] = {
    {"quick_echo", Run::quick, &quick_echo},
    {"slow", Run::spawned, &slow},
    {"fast", Run::spawned, &fast},
    {"three_args", Run::spawned, &three_args},
    {"optional_first", Run::quick, &optional_first},
    {"payload_back", Run::blocking, &payload_back},
    {"forgets_to_answer", Run::spawned, &forgets_to_answer},
    {"throws", Run::quick, &throws},
};

class DispatcherTest : public ::testing::Test {
 protected:
  // Built once and shared by the tests in this fixture. The result is used unchecked, so the rows
  // must not repeat a name.
  const CommandTable& table() {
    static const CommandTable made = *CommandTable::make(kTestRows);
    return made;
  }
  // Gives back whether the name was found; an unknown name gives false and still gets an answer
  // through the responder.
  bool send(std::string name, Body body, std::string tag) {
    return dispatch_command(table(), app_, Call{std::move(name), std::move(body), inbox_.responder(std::move(tag))});
  }
  // The text must be valid JSON, since the parse result is used without a check.
  static Body json_body(std::string_view text) { return Body::from_json(*json::parse(text)); }

  Managed app_;
  Inbox inbox_;
};

TEST_F(DispatcherTest, QuickCommandHasAnsweredBeforeDispatchReturns) {
  ASSERT_TRUE(send("quick_echo", json_body(R"({"text":"hi"})"), "q"));
  EXPECT_EQ(inbox_.count("q"), 1u);  // no waiting: the answer is already there
  EXPECT_EQ(inbox_.wait("q").data, "\"hi\"");
}

TEST_F(DispatcherTest, SpawnedCallsFinishInAnyOrder) {
  // The gate must outlive the slow command's wait. Waiting for the "slow" answer at the end makes
  // sure of that, as the command answers only after the gate has opened.
  std::promise<void> gate;
  slow_gate = &gate;
  ASSERT_TRUE(send("slow", Body(), "slow"));  // returns at once although the body waits
  ASSERT_TRUE(send("fast", Body(), "fast"));
  // This answer arrives while the slow command is still blocked, so one waiting spawned command
  // must not hold up another.
  EXPECT_EQ(inbox_.wait("fast").data, "\"fast\"");
  EXPECT_EQ(inbox_.count("slow"), 0u);
  gate.set_value();
  EXPECT_EQ(inbox_.wait("slow").data, "\"slow\"");
  EXPECT_EQ(inbox_.order(), (std::vector<std::string>{"fast", "slow"}));
}

TEST_F(DispatcherTest, ArgumentsAreReadByKeyInParameterOrder) {
  struct Case {
    const char* body;
    Answer::Kind kind;
    const char* answer;
  };
  // An absent or null second reads as none. An array body has no keys, so first is missing even
  // though the values stand in the right order. With both first and third wrong, only first is
  // reported.
  const Case cases[] = {
      {R"({"first":"a","second":7,"third":["x","y"]})", Answer::Kind::json, "a/7/2"},
      {R"({"third":[],"first":"a","extra":{"x":1}})", Answer::Kind::json, "a/none/0"},
      {R"({"first":"a","second":null,"third":[]})", Answer::Kind::json, "a/none/0"},
      {R"({})", Answer::Kind::error,
       "invalid args `first` for command `three_args`: command three_args missing required key first"},
      {R"(["a",7,[]])", Answer::Kind::error,
       "invalid args `first` for command `three_args`: command three_args missing required key first"},
      {R"({"first":"a"})", Answer::Kind::error,
       "invalid args `third` for command `three_args`: command three_args missing required key third"},
      {R"({"first":5,"third":7})", Answer::Kind::error,
       "invalid args `first` for command `three_args`: invalid type: integer `5`, expected a string"},
      {R"({"first":null,"third":[]})", Answer::Kind::error,
       "invalid args `first` for command `three_args`: invalid type: null, expected a string"},
      {R"({"first":"a","second":-1,"third":[]})", Answer::Kind::error,
       "invalid args `second` for command `three_args`: invalid value: integer `-1`, expected u64"},
      {R"({"first":"a","second":1.5,"third":[]})", Answer::Kind::error,
       "invalid args `second` for command `three_args`: invalid type: floating point `1.5`, expected u64"},
      {R"({"first":"a","third":["x",3]})", Answer::Kind::error,
       "invalid args `third` for command `three_args`: invalid type: integer `3`, expected a string"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case needs a tag of its own, because wait returns the first answer stored under a tag.
    const std::string tag = std::to_string(n++);
    ASSERT_TRUE(send("three_args", json_body(c.body), tag));
    const Answer answer = inbox_.wait(tag);
    EXPECT_EQ(answer.kind, c.kind) << c.body;
    EXPECT_EQ(answer.data, c.answer) << c.body;
  }
}

TEST_F(DispatcherTest, BytesBodyForJsonArgumentsNamesTheFirstArgumentEvenWhenOptional) {
  // A bytes body is refused even though vault may be absent, while the empty body below counts as
  // having no arguments and gives null.
  ASSERT_TRUE(send("optional_first", Body::from_bytes("abc"), "b"));
  EXPECT_EQ(inbox_.wait("b").data,
            "invalid args `vault` for command `optional_first`: command optional_first expected a value for key "
            "vault but the IPC call used a bytes payload");
  ASSERT_TRUE(send("optional_first", Body(), "empty"));
  EXPECT_EQ(inbox_.wait("empty").data, "null");
}

TEST_F(DispatcherTest, BinaryBodyCommandReadsTheFrameOnTheBlockingPool) {
  const std::string meta = R"({"docId":"d1"})";
  std::string frame(4, '\0');
  // The length takes four bytes, lowest first. The meta is 14 bytes long, so the first byte alone
  // holds it and the other three stay zero.
  frame[0] = static_cast<char>(meta.size());
  frame += meta;
  // The size is given because the payload starts with a zero byte, which would otherwise end the
  // text. "d1:" and these 6 bytes make the 9 expected below.
  frame += std::string("\0\xff pay", 6);
  ASSERT_TRUE(send("payload_back", Body::from_bytes(frame), "raw"));
  const Answer raw = inbox_.wait("raw");
  EXPECT_EQ(raw.kind, Answer::Kind::bytes);
  EXPECT_EQ(raw.data, std::string("d1:\0\xff pay", 9));

  std::string array = "[";
  // The unsigned type matters: the byte 0xff must be written as 255, not -1. The last comma then
  // becomes the closing bracket.
  for (unsigned char byte : frame) array += std::to_string(byte) + ",";
  array.back() = ']';
  ASSERT_TRUE(send("payload_back", json_body(array), "array"));
  EXPECT_EQ(inbox_.wait("array").data, raw.data);

  // Three bytes can't even hold the four-byte length.
  ASSERT_TRUE(send("payload_back", Body::from_bytes(std::string("\x02\0\0", 3)), "short"));
  EXPECT_EQ(inbox_.wait("short").data, "binary ipc: truncated frame");
  ASSERT_TRUE(send("payload_back", json_body("{}"), "object"));
  EXPECT_EQ(inbox_.wait("object").data, "binary ipc: bad json payload: invalid type: map, expected a sequence");
}

TEST_F(DispatcherTest, EveryCallIsAnsweredExactlyOnce) {
  ASSERT_TRUE(send("forgets_to_answer", Body(), "forgot"));
  EXPECT_EQ(inbox_.wait("forgot").data, "the command ended without an answer");
  // The quick command throws inside dispatch_command, which must turn that into an error answer
  // and still return true.
  ASSERT_TRUE(send("throws", Body(), "threw"));
  EXPECT_EQ(inbox_.wait("threw").kind, Answer::Kind::error);
  EXPECT_FALSE(send("no_such_command", Body(), "unknown"));
  EXPECT_EQ(inbox_.wait("unknown").data, "Command no_such_command not found");
  // wait is content with the first answer, so this pause gives a wrong second one time to arrive
  // before the counts are taken.
  std::this_thread::sleep_for(50ms);
  for (const char* tag : {"forgot", "threw", "unknown"}) EXPECT_EQ(inbox_.count(tag), 1u) << tag;
}

TEST(CommandTableTest, RefusesANameGivenTwice) {
  // The two fast rows differ in Run and have another row between them, so the name alone decides
  // and the repeat needn't be adjacent.
  const CommandRow rows[] = {{"fast", Run::spawned, &fast}, {"slow", Run::spawned, &slow}, {"fast", Run::quick, &fast}};
  auto made = CommandTable::make(rows);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "the command fast is in the table twice");
}

}  // namespace
}  // namespace tavlen::core
