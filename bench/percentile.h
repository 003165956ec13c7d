#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tovrane::bench {

// The sample below which this fraction of the samples lies (nearest rank); 0 without samples.
inline double percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
  return samples[index];
}

}  // namespace tovrane::bench
