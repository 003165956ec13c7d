#pragma once

#include "platform/i420_picture.h"

namespace tovrane {

// What capture hands to the video path: the captured picture, converted for the encoder.
using PixelBuffer = I420Picture;

}  // namespace tovrane
