// Which connection without the token gives its room to a new one: the one idle the longest, then
// the one reading its header the longest, never one whose request is being answered; with none of
// those, the new one is not admitted.
#include "shell/connection_slots.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tavlen::shell::ConnectionSlots;
// Slots of three unproven connections, recording which were pushed out, by their order of adding.
struct Slots {
  ConnectionSlots slots{3, 2};
  std::vector<int> pushed;
  std::vector<std::uint64_t> ids;

  // Adds connection number ids.size(); answers its id (0: not admitted).
  std::uint64_t add(bool reading = false) {
    const int number = static_cast<int>(ids.size());
    ids.push_back(slots.add([this, number] { pushed.push_back(number); }, reading));
    return ids.back();
  }
};

TEST(ConnectionSlots, MakesRoomFromTheIdleFirstThenHeadersBeingReadAndNeverFromBusyOnes) {
  {
    // The idle one the longest goes, though another was added before it.
    Slots s;
    s.add(true);
    s.add();
    s.add();
    ASSERT_TRUE(s.slots.mark_idle(s.ids[2]));
    ASSERT_TRUE(s.slots.mark_idle(s.ids[1]));
    EXPECT_NE(s.add(), 0u);
    EXPECT_EQ(s.pushed, std::vector<int>{2});
  }
  {
    // No idle one: the header being read the longest goes.
    Slots s;
    s.add(false);
    s.add(true);
    s.add(true);
    ASSERT_TRUE(s.slots.mark_reading(s.ids[0]));
    EXPECT_NE(s.add(true), 0u);
    EXPECT_EQ(s.pushed, std::vector<int>{1});
  }
  {
    // Busy ones are never pushed out, not even by the closing for file handles; the new one waits.
    Slots s;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.slots.mark_busy(s.add(false)));
    EXPECT_EQ(s.add(false), 0u);
    EXPECT_FALSE(s.slots.close_oldest());
    EXPECT_TRUE(s.pushed.empty());
    // One proven leaves the unproven ones, so a new one is admitted.
    EXPECT_TRUE(s.slots.prove(s.ids[0]));
    EXPECT_NE(s.add(), 0u);
  }
}

TEST(ConnectionSlots, APushedOutConnectionCanNeitherMoveOnNorBeProven) {
  Slots s;
  s.add();
  s.add(true);
  s.add(true);
  s.add(true);
  ASSERT_EQ(s.pushed, std::vector<int>{0});
  EXPECT_FALSE(s.slots.mark_reading(s.ids[0]));
  EXPECT_FALSE(s.slots.mark_busy(s.ids[0]));
  EXPECT_FALSE(s.slots.prove(s.ids[0]));
  // The proven ones have their own cap.
  EXPECT_TRUE(s.slots.prove(s.ids[1]));
  EXPECT_TRUE(s.slots.prove(s.ids[2]));
  EXPECT_FALSE(s.slots.prove(s.ids[3]));
  // Closing for file handles takes the idle before the reading.
  s.slots.remove(s.ids[1]);
  s.add(true);
  s.add(false);
  EXPECT_TRUE(s.slots.close_oldest());
  EXPECT_TRUE(s.slots.close_oldest());
  EXPECT_EQ(s.pushed, (std::vector<int>{0, 5, 3}));
}

}  // namespace
