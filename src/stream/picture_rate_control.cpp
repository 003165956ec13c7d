#include "stream/picture_rate_control.h"

#include <algorithm>
#include <cmath>

namespace tovrane {

namespace {

// A first key frame with nothing to go by; the pictures after it correct the guess.
constexpr double kFirstQp = 32;
// An intra picture costs this many predicted ones of the same screen.
constexpr double kKeyToOtherBytes = 8;
// A picture moves the quantiser of the one before it by half the guessed difference (sizes do
// not halve exactly every 6 steps, and a full move swings), and by at most this much: down
// slowly, up fast, as an overshoot must stop.
constexpr double kDamping = 0.5;
constexpr double kMostLowering = 3;
constexpr double kMostRaising = 6;
// A picture that used less than this part of its aim may only show that little of the screen
// changed; the quantiser then stays where the last busier picture would come out at no more than
// twice the aim (6 steps under its guess), so the next busy picture cannot flood the second.
constexpr double kTellingPart = 0.25;

}  // namespace

PictureRateControl::PictureRateControl(int bitsPerSecond, int framesPerSecond)
    : bitsPerSecond_(bitsPerSecond),
      framesPerSecond_(std::max(framesPerSecond, 1)),
      bucket_(secondBytes()) {}

void PictureRateControl::setBitrate(int bitsPerSecond) {
  bitsPerSecond_ = bitsPerSecond;
  bucket_ = std::min(bucket_, secondBytes());
}

int PictureRateControl::quantiserFor(std::int64_t presentationMs, bool keyFrame) {
  if (lastPresentationMs_) {
    const auto elapsedMs = std::max<std::int64_t>(presentationMs - *lastPresentationMs_, 0);
    bucket_ =
        std::min(secondBytes(), bucket_ + secondBytes() * static_cast<double>(elapsedMs) / 1000);
  }
  lastPresentationMs_ = presentationMs;
  const double share = secondBytes() / framesPerSecond_;
  double qp = kFirstQp;
  if (keyFrame) {
    const double aim = std::max(share, bucket_ / 2);
    if (lastKey_) {
      qp = lastKey_->qp + 6 * std::log2(lastKey_->bytes / aim);
    } else if (lastOther_) {
      qp = lastOther_->qp + 6 * std::log2(lastOther_->bytes * kKeyToOtherBytes / aim);
    }
  } else {
    const double aim = share * std::clamp(bucket_ / (secondBytes() / 2), 0.2, 2.0);
    const std::optional<Guess> guess =
        lastOther_ ? lastOther_
        : lastKey_ ? std::optional(Guess{lastKey_->qp, lastKey_->bytes / kKeyToOtherBytes})
                   : std::nullopt;
    if (guess) {
      qp = guess->qp + kDamping * 6 * std::log2(guess->bytes / aim);
      qp = std::clamp(qp, guess->qp - kMostLowering, guess->qp + kMostRaising);
    }
    if (lastBusy_) qp = std::max(qp, lastBusy_->qp + 6 * std::log2(lastBusy_->bytes / aim) - 6);
    chosenAim_ = aim;
  }
  chosenQp_ = std::clamp(std::round(qp), double{kLowestQp}, double{kHighestQp});
  return static_cast<int>(chosenQp_);
}

void PictureRateControl::encoded(std::int64_t bytes, bool keyFrame) {
  bucket_ -= static_cast<double>(bytes);
  const Guess guess{chosenQp_, std::max(static_cast<double>(bytes), 1.0)};
  (keyFrame ? lastKey_ : lastOther_) = guess;
  if (!keyFrame && static_cast<double>(bytes) >= chosenAim_ * kTellingPart) lastBusy_ = guess;
}

}  // namespace tovrane
