#include "platform/linux/spare_keycodes.h"

#include <gtest/gtest.h>

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using TimePoint = SpareKeycodes::TimePoint;
using Slot = SpareKeycodes::Slot;

constexpr std::chrono::milliseconds kSettle{20};
constexpr std::chrono::milliseconds kUnconfirmed{500};
const TimePoint kStart{};
constexpr Slot k93{93};
constexpr Slot k97{97};
constexpr Slot k120{120};

class SpareKeycodesTest : public testing::Test {
 protected:
  void SetUp() override { spares_.setSlots({{k93, 0}, {k97, 0}}); }
  SpareKeycodes spares_{kSettle, kUnconfirmed};
};

TEST_F(SpareKeycodesTest, AKeycodeCarriesANewKeysymOnlyOnceItsLastKeySettled) {
  EXPECT_EQ(spares_.lend(0x1004E00, kStart), k93);
  EXPECT_EQ(spares_.lend(0x1004E01, kStart), k97);
  // The same keysym again needs no keymap change.
  EXPECT_EQ(spares_.lend(0x1004E00, kStart + 1ms), k93);
  spares_.typed(k93, kStart + 1ms);
  // Both keycodes were typed within the settle: a third keysym waits for the older one.
  EXPECT_EQ(spares_.lend(0x1004E02, kStart + 10ms), std::nullopt);
  EXPECT_EQ(spares_.waitForReuse(kStart + 10ms), 10ms);
  EXPECT_EQ(spares_.lend(0x1004E02, kStart + kSettle), k97);
  EXPECT_EQ(spares_.carrying(0x1004E01), std::nullopt);
  EXPECT_EQ(spares_.carrying(0x1004E02), k97);
}

TEST_F(SpareKeycodesTest, GivingBackFreesTheKeycodesButKeepsTheirSettle) {
  spares_.lend(0x1004E00, kStart);
  spares_.typed(k93, kStart + 5ms);
  EXPECT_EQ(spares_.takeLent(), std::vector<Slot>{k93});
  EXPECT_EQ(spares_.carrying(0x1004E00), std::nullopt);
  EXPECT_TRUE(spares_.takeLent().empty());
  // 97 was never typed on; 93 still settles.
  EXPECT_EQ(spares_.lend(0x1004E01, kStart + 6ms), k97);
  EXPECT_EQ(spares_.lend(0x1004E02, kStart + 6ms), std::nullopt);
  EXPECT_EQ(spares_.lastTyped(), kStart + 6ms);
}

TEST_F(SpareKeycodesTest, ANewKeymapKeepsTheKeycodesThatStayAndWhatTheyCarry) {
  spares_.lend(0x1004E00, kStart);
  spares_.lend(0x1004E01, kStart);
  // A new layout dropped 97 and brought 120; 93 still carries our keysym.
  spares_.setSlots({{k93, 0x1004E00}, {k120, 0}});
  EXPECT_EQ(spares_.keycodes(), (std::vector<SpareKeycodes::Keycode>{93, 120}));
  EXPECT_FALSE(spares_.has(97));
  EXPECT_EQ(spares_.carrying(0x1004E00), k93);
  EXPECT_EQ(spares_.carrying(0x1004E01), std::nullopt);
  EXPECT_EQ(spares_.lend(0x1004E02, kStart), k120);
  // 93 keeps the time of its last key.
  EXPECT_EQ(spares_.lend(0x1004E03, kStart + kSettle - 1ms), std::nullopt);
}

TEST_F(SpareKeycodesTest, AConfirmedBatchFreesItsKeycodesBeforeTheSettle) {
  spares_.lend(0x1004E00, kStart);
  spares_.lend(0x1004E01, kStart);
  spares_.typed(k93, kStart + 1ms, 1);
  spares_.typed(k97, kStart + 1ms, 2);
  EXPECT_EQ(spares_.lend(0x1004E02, kStart + 2ms), std::nullopt);
  spares_.confirm(1);
  // The confirmation holds across a keymap reload.
  spares_.setSlots({{k93, 0x1004E00}, {k97, 0x1004E01}});
  EXPECT_EQ(spares_.waitForReuse(kStart + 2ms), 0ms);
  EXPECT_EQ(spares_.lend(0x1004E02, kStart + 2ms), k93);
  spares_.typed(k93, kStart + 2ms, 3);
  // Batches 2 and 3 are not confirmed yet: the settle is not enough, only the wait for a hung
  // application.
  EXPECT_EQ(spares_.lend(0x1004E03, kStart + 1ms + kSettle), std::nullopt);
  EXPECT_EQ(spares_.waitForReuse(kStart + 1ms + kSettle), kUnconfirmed - kSettle);
  EXPECT_EQ(spares_.lend(0x1004E03, kStart + 1ms + kUnconfirmed), k97);
  spares_.typed(k97, kStart + 600ms, 4);
  // Confirming batch 4 confirms batch 3 before it.
  spares_.confirm(4);
  EXPECT_EQ(spares_.lend(0x1004E04, kStart + 600ms), k93);
}

TEST(SpareKeycodes, ThePlainAndTheShiftedLevelOfAKeycodeAreLentApart) {
  SpareKeycodes spares(kSettle, kUnconfirmed);
  const Slot plain{93}, shifted{93, true};
  spares.setSlots({{plain, 0}, {shifted, 0}, {k97, 0}});
  EXPECT_EQ(spares.keycodes(), (std::vector<SpareKeycodes::Keycode>{93, 97}));
  EXPECT_EQ(spares.lend(0x1004E00, kStart), plain);
  EXPECT_EQ(spares.lend(0x1004E01, kStart), shifted);
  EXPECT_EQ(spares.lend(0x1004E02, kStart), k97);
  spares.typed(plain, kStart, 1);
  spares.typed(shifted, kStart, 2);
  spares.typed(k97, kStart, 2);
  EXPECT_EQ(spares.reusable(kStart), 0u);
  // The plain level's batch was read: it takes a new keysym while the shifted one keeps its own.
  spares.confirm(1);
  EXPECT_EQ(spares.reusable(kStart), 1u);
  EXPECT_EQ(spares.lend(0x1004E03, kStart), plain);
  EXPECT_EQ(spares.carrying(0x1004E01), shifted);
  EXPECT_EQ(spares.takeLent(), (std::vector<Slot>{plain, shifted, k97}));
}

TEST(SpareKeycodes, KeptKeysymsStayWhereTheyAre) {
  SpareKeycodes spares(kSettle, kUnconfirmed);
  spares.setSlots({{k93, 0x1004E00}, {k97, 0x1004E01}, {k120, 0}});
  // 97 would go first (never typed on), but its keysym is still wanted.
  spares.typed(k93, kStart);
  spares.typed(k120, kStart + 1ms);
  const TimePoint later = kStart + kSettle * 2;
  EXPECT_EQ(spares.reusable(later), 3u);
  EXPECT_EQ(spares.reusable(later, {0x1004E01}), 2u);
  EXPECT_EQ(spares.lend(0x1004E02, later, {0x1004E01}), k93);
  EXPECT_EQ(spares.lend(0x1004E03, later, {0x1004E01}), k120);
  EXPECT_EQ(spares.lend(0x1004E04, later, {0x1004E01}), std::nullopt);
  EXPECT_EQ(spares.carrying(0x1004E01), k97);
}

TEST(SpareKeycodes, WithoutKeycodesNothingIsLent) {
  SpareKeycodes spares(kSettle, kUnconfirmed);
  EXPECT_TRUE(spares.empty());
  EXPECT_EQ(spares.lend(0x1004E00, kStart), std::nullopt);
}

}  // namespace
}  // namespace tovrane
