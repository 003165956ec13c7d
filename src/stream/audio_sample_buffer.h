#pragma once

#include "platform/audio_samples.h"

namespace tovrane {

// What capture hands to the audio encoder: the desktop's recorded sound.
using AudioSampleBuffer = AudioSamples;

}  // namespace tovrane
