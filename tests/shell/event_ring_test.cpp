#include "shell/event_ring.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tavlen::shell {
namespace {

// The events' names a sink opened from `since` gets, replayed and then live.
struct Opened {
  std::vector<std::string> names;
  std::uint64_t id = 0;
};

std::string name_of(const std::string& text) {
  const std::size_t start = text.find("event: ") + 7;
  return text.substr(start, text.find('\n', start) - start);
}

void open_on(EventRing& ring, std::optional<std::string_view> since, Opened& opened) {
  opened.id = ring.open(since, [&opened](const std::string& text) { opened.names.push_back(name_of(text)); });
}

TEST(EventRingTest, NumbersEventsInTheRunAndNamesThePosition) {
  EventRing ring("run", 8, 1 << 20);
  EXPECT_EQ(ring.position(), "run.0");
  std::vector<std::string> texts;
  const auto id = ring.open(std::nullopt, [&](const std::string& text) { texts.push_back(text); });
  ring.append("a", "1");
  ring.append("b", "{\"x\":2}");
  EXPECT_EQ(ring.position(), "run.2");
  EXPECT_EQ(texts, (std::vector<std::string>{"id: run.1\nevent: a\ndata: 1\n\n",
                                             "id: run.2\nevent: b\ndata: {\"x\":2}\n\n"}));
  ring.close(id);
  ring.append("c", "3");
  EXPECT_EQ(texts.size(), 2u);
  Opened other;
  open_on(ring, std::nullopt, other);
  ring.close_all();
  ring.append("d", "4");
  EXPECT_TRUE(other.names.empty());
}

TEST(EventRingTest, ReplaysWhatASinkMissedOrSaysItMissedTooMuch) {
  EventRing ring("run", 3, 1 << 20);
  for (const char* name : {"a", "b", "c", "d", "e"}) ring.append(name, "null");  // keeps c, d, e
  struct Case {
    std::optional<std::string_view> since;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {"f"}},                   // a fresh stream: live events only
      {"run.5", {"f"}},                        // up to date
      {"run.3", {"d", "e", "f"}},              // resumes after what it saw
      {"run.2", {"c", "d", "e", "f"}},         // the oldest kept is the next it needs
      {"run.1", {"events-missed", "f"}},       // b is gone
      {"run.0", {"events-missed", "f"}},
      {"run.6", {"events-missed", "f"}},       // a number not given yet
      {"other.3", {"events-missed", "f"}},     // another run's id
      {"runx.3", {"events-missed", "f"}},
      {"run.", {"events-missed", "f"}},
      {"run.3x", {"events-missed", "f"}},
      {"run.-1", {"events-missed", "f"}},
      {"run.99999999999999999999999", {"events-missed", "f"}},
      {"", {"events-missed", "f"}},
  };
  std::vector<Opened> opened(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) open_on(ring, cases[i].since, opened[i]);
  ring.append("f", "null");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(opened[i].names, cases[i].names) << "since " << cases[i].since.value_or("(none)");
  }
}

TEST(EventRingTest, KeepsWithinItsSizeAndTellsTheMissAtThePosition) {
  EventRing ring("run", 100, 100);
  ring.append("small", "null");
  ring.append("large", std::string(200, 'x'));  // larger than the ring: neither it nor what came before is kept
  std::vector<std::string> texts;
  ring.open("run.1", [&](const std::string& text) { texts.push_back(text); });
  // The miss carries the position, so a stream that reconnects after it resumes from there.
  EXPECT_EQ(texts, (std::vector<std::string>{"id: run.2\nevent: events-missed\ndata: null\n\n"}));
  Opened current;
  open_on(ring, "run.2", current);
  EXPECT_TRUE(current.names.empty());
}

TEST(EventRingTest, AStreamOpenedWhileEventsComeGetsEachOnceInOrder) {
  EventRing ring("run", 1 << 20, 1 << 30);
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  // Each sink opens from the position it read a moment before, as a page does.
  struct Seen {
    std::uint64_t from = 0;
    std::vector<std::uint64_t> numbers;
  };
  std::vector<Seen> seen(40);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) ring.append("tick", "null");
    });
  }
  for (Seen& one : seen) {
    const std::string position = ring.position();
    one.from = std::stoull(position.substr(4));
    ring.open(position, [&one](const std::string& text) {
      one.numbers.push_back(std::stoull(text.substr(8, text.find('\n') - 8)));
    });
  }
  for (auto& thread : threads) thread.join();
  for (const Seen& one : seen) {
    ASSERT_EQ(one.numbers.size(), kThreads * kEach - one.from);
    for (std::size_t i = 0; i < one.numbers.size(); ++i) ASSERT_EQ(one.numbers[i], one.from + 1 + i);
  }
}

}  // namespace
}  // namespace tavlen::shell
