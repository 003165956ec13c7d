#include "platform/linux/spare_keycodes.h"

#include <gtest/gtest.h>

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using TimePoint = SpareKeycodes::TimePoint;

constexpr std::chrono::milliseconds kSettle{20};
constexpr std::chrono::milliseconds kUnconfirmed{500};
const TimePoint kStart{};

class SpareKeycodesTest : public testing::Test {
 protected:
  void SetUp() override { spares_.setKeycodes({{93, 0}, {97, 0}}); }
  SpareKeycodes spares_{kSettle, kUnconfirmed};
};

TEST_F(SpareKeycodesTest, AKeycodeCarriesANewKeysymOnlyOnceItsLastKeySettled) {
  EXPECT_EQ(spares_.lend(0x1004E00, kStart), 93);
  EXPECT_EQ(spares_.lend(0x1004E01, kStart), 97);
  // The same keysym again needs no keymap change.
  EXPECT_EQ(spares_.lend(0x1004E00, kStart + 1ms), 93);
  spares_.typed(93, kStart + 1ms);
  // Both keycodes were typed within the settle: a third keysym waits for the older one.
  EXPECT_EQ(spares_.lend(0x1004E02, kStart + 10ms), std::nullopt);
  EXPECT_EQ(spares_.waitForReuse(kStart + 10ms), 10ms);
  EXPECT_EQ(spares_.lend(0x1004E02, kStart + kSettle), 97);
  EXPECT_EQ(spares_.carrying(0x1004E01), std::nullopt);
  EXPECT_EQ(spares_.carrying(0x1004E02), 97);
}

TEST_F(SpareKeycodesTest, GivingBackFreesTheKeycodesButKeepsTheirSettle) {
  spares_.lend(0x1004E00, kStart);
  spares_.typed(93, kStart + 5ms);
  EXPECT_EQ(spares_.takeLent(), std::vector<SpareKeycodes::Keycode>{93});
  EXPECT_EQ(spares_.carrying(0x1004E00), std::nullopt);
  EXPECT_TRUE(spares_.takeLent().empty());
  // 97 was never typed on; 93 still settles.
  EXPECT_EQ(spares_.lend(0x1004E01, kStart + 6ms), 97);
  EXPECT_EQ(spares_.lend(0x1004E02, kStart + 6ms), std::nullopt);
  EXPECT_EQ(spares_.lastTyped(), kStart + 6ms);
}

TEST_F(SpareKeycodesTest, ANewKeymapKeepsTheKeycodesThatStayAndWhatTheyCarry) {
  spares_.lend(0x1004E00, kStart);
  spares_.lend(0x1004E01, kStart);
  // A new layout dropped 97 and brought 120; 93 still carries our keysym.
  spares_.setKeycodes({{93, 0x1004E00}, {120, 0}});
  EXPECT_EQ(spares_.keycodes(), (std::vector<SpareKeycodes::Keycode>{93, 120}));
  EXPECT_FALSE(spares_.has(97));
  EXPECT_EQ(spares_.carrying(0x1004E00), 93);
  EXPECT_EQ(spares_.carrying(0x1004E01), std::nullopt);
  EXPECT_EQ(spares_.lend(0x1004E02, kStart), 120);
  // 93 keeps the time of its last key.
  EXPECT_EQ(spares_.lend(0x1004E03, kStart + kSettle - 1ms), std::nullopt);
}

TEST_F(SpareKeycodesTest, AConfirmedBatchFreesItsKeycodesBeforeTheSettle) {
  spares_.lend(0x1004E00, kStart);
  spares_.lend(0x1004E01, kStart);
  spares_.typed(93, kStart + 1ms, 1);
  spares_.typed(97, kStart + 1ms, 2);
  EXPECT_EQ(spares_.lend(0x1004E02, kStart + 2ms), std::nullopt);
  spares_.confirm(1);
  // The confirmation holds across a keymap reload.
  spares_.setKeycodes({{93, 0x1004E00}, {97, 0x1004E01}});
  EXPECT_EQ(spares_.waitForReuse(kStart + 2ms), 0ms);
  EXPECT_EQ(spares_.lend(0x1004E02, kStart + 2ms), 93);
  spares_.typed(93, kStart + 2ms, 3);
  // Batches 2 and 3 are not confirmed yet: the settle is not enough, only the wait for a hung
  // application.
  EXPECT_EQ(spares_.lend(0x1004E03, kStart + 1ms + kSettle), std::nullopt);
  EXPECT_EQ(spares_.waitForReuse(kStart + 1ms + kSettle), kUnconfirmed - kSettle);
  EXPECT_EQ(spares_.lend(0x1004E03, kStart + 1ms + kUnconfirmed), 97);
  spares_.typed(97, kStart + 600ms, 4);
  // Confirming batch 4 confirms batch 3 before it.
  spares_.confirm(4);
  EXPECT_EQ(spares_.lend(0x1004E04, kStart + 600ms), 93);
}

TEST(SpareKeycodes, WithoutKeycodesNothingIsLent) {
  SpareKeycodes spares(kSettle, kUnconfirmed);
  EXPECT_TRUE(spares.empty());
  EXPECT_EQ(spares.lend(0x1004E00, kStart), std::nullopt);
}

}  // namespace
}  // namespace tovrane
