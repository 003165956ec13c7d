#pragma once

#include <cstdint>
#include <optional>

namespace tovrane {

// Chooses the quantiser of each picture from the bytes already sent, for an encoder whose own
// rate control cannot move its target while it runs (x265 takes a new rate only at open). A
// bucket fills at the target rate and holds one second of it; every picture takes its bytes out.
// Pictures aim at their share of the second, more while the bucket is fuller than half and less
// while it is emptier, so any second carries at most twice the target (a full bucket plus the
// second's own). The size of the next picture is guessed from the last one of its kind (key or
// not): halving the bytes costs about 6 quantiser steps.
class PictureRateControl {
 public:
  static constexpr int kLowestQp = 12;
  static constexpr int kHighestQp = 51;

  PictureRateControl(int bitsPerSecond, int framesPerSecond);

  // Takes effect from the next picture; the bytes already sent stay counted.
  void setBitrate(int bitsPerSecond);
  int bitrate() const { return bitsPerSecond_; }

  // The quantiser for the picture presented at `presentationMs` (rising).
  int quantiserFor(std::int64_t presentationMs, bool keyFrame);
  // The picture chosen last came out as `bytes`.
  void encoded(std::int64_t bytes, bool keyFrame);

  double bucketBytes() const { return bucket_; }

 private:
  struct Guess {
    double qp;
    double bytes;
  };
  double secondBytes() const { return bitsPerSecond_ / 8.0; }

  int bitsPerSecond_;
  const int framesPerSecond_;
  double bucket_;
  std::optional<std::int64_t> lastPresentationMs_;
  std::optional<Guess> lastKey_;
  std::optional<Guess> lastOther_;
  // The last picture that was not a key frame and used a good part of its aim.
  std::optional<Guess> lastBusy_;
  // The picture between quantiserFor and encoded.
  double chosenQp_ = 0;
  double chosenAim_ = 0;
};

}  // namespace tovrane
