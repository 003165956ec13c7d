#pragma once

#include <mutex>

namespace tovrane {

// The encoder admission gate: a captured frame is encoded only while the largest number of
// unacknowledged frames of any video watcher stays below the limit.
struct VideoBackpressure {
  std::mutex lock;
  int backlog = 0;
  int limit = 4;
  int dropped = 0;
};

}  // namespace tovrane
