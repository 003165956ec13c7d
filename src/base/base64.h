#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovrane {

// Standard alphabet with '=' padding.
std::string base64Encode(std::span<const std::uint8_t> data);
std::string base64Encode(std::string_view data);

// Strict decoding: standard alphabet, length a multiple of 4, padding only at the end and only
// as many '=' as the data needs, unused bits zero. Whitespace and any other byte are refused.
std::optional<std::vector<std::uint8_t>> base64DecodeStrict(std::string_view text);
// The same into `out`, whose memory is reused; false (with `out` unspecified) where refused.
bool base64DecodeStrict(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace tovrane
