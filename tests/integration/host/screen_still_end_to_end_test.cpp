// The real program sends JPEG stills to phones that watch without video. djpeg reads each one at
// the desktop's 16:9 with a long edge of 1280 and in the colour on screen. A phone that does not
// acknowledge gets a still of each change, numbered for itself; one that holds its
// acknowledgements gets two and then none while another phone goes on, and more once it
// acknowledges.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/base64.h"
#include "screen_video_end_to_end.h"
#include "support/colour_window.h"
#include "support/greeted_phone.h"
#include "support/jpeg_check.h"
#include "support/rgb.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The desktop of scripts/test-services, and its stills.
constexpr int kDesktopWidth = 1920;
constexpr int kDesktopHeight = 1080;
constexpr int kStillWidth = 1280;
constexpr int kStillHeight = 720;

// A phone that watches the screen as stills: it keeps every "screenFrame" and acknowledges only
// when the test says so.
class StillWatcher final : public PolledPhone {
 public:
  // Connects, says hello and sends "screenStart" with these members; nothing when a step fails.
  static std::unique_ptr<StillWatcher> start(const SeededDevice& device,
                                             const nlohmann::json& members) {
    auto phone = greetedPhone(kAppPort, device);
    if (!phone) return nullptr;
    nlohmann::json command = members;
    command["type"] = "screenStart";
    if (!phone->sendCommand(command)) return nullptr;
    return std::unique_ptr<StillWatcher>(new StillWatcher(std::move(phone)));
  }

  bool poll(std::chrono::milliseconds wait) override {
    auto received = phone_->readMessage(wait);
    if (!received) return false;
    EXPECT_FALSE(received->frame) << "a media frame for a phone that takes stills";
    if (!received->json) return true;
    const auto type = received->json->value("type", "");
    EXPECT_NE(type, "screenError") << received->json->dump();
    if (type == "screenFrame") stills_.push_back(std::move(*received->json));
    return true;
  }

  bool acknowledge(std::int64_t sequence) {
    return phone_->sendCommand({{"type", "screenAck"}, {"sequence", sequence}});
  }

  const std::vector<nlohmann::json>& stills() const { return stills_; }

  // The still's picture as djpeg reads it; its base64 must be strict (padded, one line).
  DecodedPicture picture(std::size_t index) {
    if (pictures_.size() <= index) pictures_.resize(index + 1);
    if (!pictures_[index]) {
      const auto jpeg = base64DecodeStrict(stills_.at(index).value("jpeg", ""));
      EXPECT_TRUE(jpeg) << "still " << index << " is not strict base64";
      pictures_[index] = jpeg ? decodeWithDjpeg(*jpeg) : DecodedPicture{};
    }
    return *pictures_[index];
  }

  // The latest still shows `colour` in the middle of the screen.
  bool lastShows(Rgb colour) {
    return !stills_.empty() &&
           hasColour(picture(stills_.size() - 1), kStillWidth / 2, kStillHeight / 2, colour);
  }

 private:
  explicit StillWatcher(std::unique_ptr<TestPhone> phone) : phone_(std::move(phone)) {}

  std::unique_ptr<TestPhone> phone_;
  std::vector<nlohmann::json> stills_;
  std::vector<std::optional<DecodedPicture>> pictures_;
};

using Phones = std::vector<PolledPhone*>;

// Keeps the screen changing, a fill in the colour `next` gives every tenth of a second, while the
// phones read, until `done` holds. A change that the capture grabs before the host has asked for
// the next still gives no still, so one change alone could wait for ever.
bool paintUntil(ColourWindow& window, const std::function<Rgb()>& next, const Phones& phones,
                const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= end) return false;
    window.fill(pixelOf(next()));
    const auto painted = Clock::now();
    watchUntil(phones, [&] { return done() || Clock::now() - painted >= 100ms; });
  }
  return true;
}

// Each phone numbers its stills 1, 2, 3, … whatever the other phones got.
void expectNumberedFromOne(const StillWatcher& phone, const char* which) {
  for (std::size_t i = 0; i < phone.stills().size(); ++i) {
    EXPECT_EQ(phone.stills()[i].value("sequence", -1), static_cast<std::int64_t>(i + 1))
        << which << ", still " << i;
  }
}

class ScreenStillEndToEnd : public ScreenVideoEndToEnd {
 protected:
  void SetUp() override {
    ScreenVideoEndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Over the whole desktop, so that the middle of every still shows its colour.
    window_ = std::make_unique<ColourWindow>(kDesktopWidth, kDesktopHeight);
  }

  std::unique_ptr<StillWatcher> stillWatcher(const nlohmann::json& members) {
    auto phone = StillWatcher::start(device_, members);
    EXPECT_TRUE(phone) << "the phone could not start watching";
    return phone;
  }

  std::unique_ptr<ColourWindow> window_;
};

TEST_F(ScreenStillEndToEnd, APhoneWithoutAcksGetsAStillOfEachChangeNumberedForItself) {
  const std::vector<Rgb> colours{{200, 60, 30}, {30, 160, 90}, {40, 70, 210}, {230, 200, 40}};
  window_->fill(pixelOf(colours[0]));
  // It names a codec, but a phone that does not acknowledge can only take stills.
  auto first = stillWatcher({{"frameAck", false}, {"video", {"h264"}}});
  ASSERT_TRUE(first);
  ASSERT_TRUE(watchUntil({first.get()}, [&] { return !first->stills().empty(); }))
      << "no still on start";
  const DecodedPicture still = first->picture(0);
  EXPECT_EQ(still.width, kStillWidth);
  EXPECT_EQ(still.height, kStillHeight);
  expectColour(still, kStillWidth / 2, kStillHeight / 2, colours[0], "the screen at the start");
  const auto& message = first->stills()[0];
  EXPECT_EQ(message.value("cursorSequence", -1), 0);
  EXPECT_EQ(message.value("displayWidth", 0.0), kDesktopWidth);
  EXPECT_EQ(message.value("displayHeight", 0.0), kDesktopHeight);
  for (const char* member : {"cursorX", "cursorY"}) {
    const double at = message.value(member, -1.0);
    EXPECT_TRUE(at >= 0 && at <= 1) << member << " " << at;
  }

  for (std::size_t i = 1; i < colours.size(); ++i) {
    ASSERT_TRUE(paintUntil(
        *window_, [&] { return colours[i]; }, {first.get()},
        [&] { return first->lastShows(colours[i]); }))
        << "no still of change " << i;
  }

  // A phone that joins a still screen gets the picture as it stands, numbered 1.
  auto second = stillWatcher({{"frameAck", false}});
  ASSERT_TRUE(second);
  ASSERT_TRUE(watchUntil({first.get(), second.get()}, [&] { return !second->stills().empty(); }))
      << "no still for the phone that joined";
  expectColour(second->picture(0), kStillWidth / 2, kStillHeight / 2, colours.back(),
               "the joined phone's screen");
  // Changes reach both phones from now on.
  const std::size_t firstBefore = first->stills().size();
  const std::size_t secondBefore = second->stills().size();
  ASSERT_TRUE(paintUntil(
      *window_, [&] { return colours[0]; }, {first.get(), second.get()},
      [&] {
        return first->stills().size() > firstBefore && first->lastShows(colours[0]) &&
               second->stills().size() > secondBefore && second->lastShows(colours[0]);
      }))
      << "a change does not reach both phones";
  expectNumberedFromOne(*first, "the first phone");
  expectNumberedFromOne(*second, "the phone that joined");
}

TEST_F(ScreenStillEndToEnd, APhoneThatHoldsItsAcksGetsTwoStillsUntilItAcknowledges) {
  // Each fill a new shade, so that every one is a change the stills show.
  int shade = 0;
  const auto nextColour = [&] {
    shade = (shade + 37) % 256;
    return Rgb{shade, 255 - shade, 128};
  };
  window_->fill(pixelOf(nextColour()));
  auto holding = stillWatcher({{"frameAck", true}});
  // A phone that does not acknowledge: it shows the changes go on.
  auto witness = stillWatcher({{"frameAck", false}});
  ASSERT_TRUE(holding && witness);
  const Phones both{holding.get(), witness.get()};

  for (std::size_t round = 1; round <= 2; ++round) {
    const std::size_t allowed = 2 * round;
    ASSERT_TRUE(
        paintUntil(*window_, nextColour, both, [&] { return holding->stills().size() >= allowed; }))
        << "round " << round << ": the phone that acknowledges gets no stills";
    // The host sends both phones the same stills: five more to the witness would have brought
    // the holding phone more too if it were still counted as ready.
    const std::size_t witnessed = witness->stills().size();
    ASSERT_TRUE(paintUntil(*window_, nextColour, both,
                           [&] { return witness->stills().size() >= witnessed + 5; }))
        << "round " << round << ": the other phone's stills stopped";
    EXPECT_EQ(holding->stills().size(), allowed)
        << "round " << round << ": stills beyond two unacknowledged";
    ASSERT_TRUE(holding->acknowledge(static_cast<std::int64_t>(holding->stills().size())));
  }
  expectNumberedFromOne(*holding, "the phone that acknowledges");
  expectNumberedFromOne(*witness, "the phone that does not");
  const DecodedPicture still = holding->picture(holding->stills().size() - 1);
  EXPECT_EQ(still.width, kStillWidth);
  EXPECT_EQ(still.height, kStillHeight);
}

}  // namespace
}  // namespace tovrane::test
