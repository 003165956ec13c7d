#include "base/base64.h"

#include <array>

namespace tovrane {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
// Set in kInvalid, clear in every value of the alphabet.
constexpr std::uint8_t kInvalidBit = 0x80;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = makeDecodeTable();

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t group = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
    out.push_back(kAlphabet[group >> 18 & 0x3F]);
    out.push_back(kAlphabet[group >> 12 & 0x3F]);
    out.push_back(kAlphabet[group >> 6 & 0x3F]);
    out.push_back(kAlphabet[group & 0x3F]);
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    const std::uint32_t group = data[i] << 16 | (rest == 2 ? data[i + 1] << 8 : 0);
    out.push_back(kAlphabet[group >> 18 & 0x3F]);
    out.push_back(kAlphabet[group >> 12 & 0x3F]);
    out.push_back(rest == 2 ? kAlphabet[group >> 6 & 0x3F] : '=');
    out.push_back('=');
  }
  return out;
}

std::string base64Encode(std::string_view data) {
  return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

bool base64DecodeStrict(std::string_view text, std::vector<std::uint8_t>& out) {
  if (text.size() % 4 != 0) return false;
  // Padding may only be the last one or two characters of the text.
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t groups = text.size() / 4;
  out.resize(groups * 3 - padding);
  const auto value = [&](std::size_t i) { return kDecode[static_cast<unsigned char>(text[i])]; };

  // Whole groups four characters at a time; an invalid character (whitespace, '=' inside, any
  // other byte) fails its group.
  const std::size_t wholeGroups = padding == 0 ? groups : groups - 1;
  std::uint8_t* byte = out.data();
  for (std::size_t group = 0; group < wholeGroups; ++group, byte += 3) {
    const std::size_t i = group * 4;
    const std::uint8_t a = value(i), b = value(i + 1), c = value(i + 2), d = value(i + 3);
    if ((a | b | c | d) & kInvalidBit) return false;
    const std::uint32_t bits = std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | c << 6 | d;
    byte[0] = static_cast<std::uint8_t>(bits >> 16);
    byte[1] = static_cast<std::uint8_t>(bits >> 8);
    byte[2] = static_cast<std::uint8_t>(bits);
  }
  if (padding == 0) return true;
  // The padded last group holds 2 or 4 spare bits; they must be zero so that each byte sequence
  // has exactly one accepted text.
  const std::size_t i = wholeGroups * 4;
  const std::uint8_t a = value(i), b = value(i + 1);
  if ((a | b) & kInvalidBit) return false;
  if (padding == 2) {
    if (b & 0x0F) return false;
    byte[0] = static_cast<std::uint8_t>(a << 2 | b >> 4);
    return true;
  }
  const std::uint8_t c = value(i + 2);
  if ((c & kInvalidBit) || (c & 0x03)) return false;
  byte[0] = static_cast<std::uint8_t>(a << 2 | b >> 4);
  byte[1] = static_cast<std::uint8_t>(b << 4 | c >> 2);
  return true;
}

std::optional<std::vector<std::uint8_t>> base64DecodeStrict(std::string_view text) {
  std::vector<std::uint8_t> out;
  if (!base64DecodeStrict(text, out)) return std::nullopt;
  return out;
}

}  // namespace tovrane
