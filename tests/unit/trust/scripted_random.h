#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <span>
#include <string_view>
#include <vector>

#include "base/random.h"

namespace tovrane::test {

// Hands out chosen bytes, one scripted chunk per draw, so tests can force the values a real
// source yields only rarely (a leading zero byte, a degenerate key). Draws beyond the script
// come from the system's source.
class ScriptedRandom final : public RandomSource {
 public:
  void push(std::vector<std::uint8_t> chunk) { script_.push_back(std::move(chunk)); }
  bool exhausted() const { return script_.empty(); }

  [[nodiscard]] bool fill(std::span<std::uint8_t> out) override {
    if (script_.empty()) return SystemRandom::shared().fill(out);
    const std::vector<std::uint8_t> chunk = std::move(script_.front());
    script_.pop_front();
    if (chunk.size() != out.size()) {
      ADD_FAILURE() << "scripted draw of " << chunk.size() << " bytes, asked for " << out.size();
      return false;
    }
    std::copy(chunk.begin(), chunk.end(), out.begin());
    return true;
  }

 private:
  std::deque<std::vector<std::uint8_t>> script_;
};

// Hexadecimal digits to bytes; spaces are skipped so long values can be grouped.
inline std::vector<std::uint8_t> hexBytes(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (char c : hex) {
    int value;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      value = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else {
      continue;
    }
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  return bytes;
}

inline std::vector<std::uint8_t> toVector(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

}  // namespace tovrane::test
