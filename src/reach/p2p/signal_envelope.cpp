/*
 * Seals and opens the signalling texts that travel over the relay. seal deflates the SDP, wraps it
 * in a small JSON object, encrypts that with AES-256-GCM and writes it as URL-safe base64; open
 * undoes these steps in reverse and checks each one. Both sides must agree on the keys, the kind
 * and the associated data, or decryption fails. The caller's SeenMap carries the replay record
 * from one call of open to the next.
 */
#include "reach/p2p/signal_envelope.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/base64.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "reach/p2p/raw_deflate.h"

namespace tovrane::P2PSignal {

namespace {

constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
// A box with empty ciphertext: 12 + 16 = 28 bytes.
constexpr std::size_t kShortestBox = kNonceBytes + kTagBytes;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() { return CipherContext(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free); }

// Authenticated but not sent: the box is bound to its topic and kind, so an offer passed off as an
// answer fails the tag check even under the same key.
std::string associatedData(const Keys& keys, Kind kind) {
  return keys.topic + std::string(kindText(kind));
}

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Nonce, ciphertext and tag, in that order.
std::optional<std::vector<std::uint8_t>> sealBox(std::string_view plaintext, const Keys& keys,
                                                 std::string_view aad) {
  // 100 bytes of plaintext give a box of 12 + 100 + 16 = 128 bytes; GCM ciphertext is as long as
  // its plaintext.
  std::vector<std::uint8_t> box(kNonceBytes + plaintext.size() + kTagBytes);
  // Each box needs a fresh nonce, because repeating one under the same key breaks GCM.
  if (RAND_bytes(box.data(), kNonceBytes) != 1) return std::nullopt;
  auto context = newContext();
  int length = 0;
  // The order is fixed: associated data before plaintext, and the tag can be read only after the
  // final step. The nonce has GCM's default length, so no call sets it.
  if (!context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, keys.key.data(), box.data()) !=
          1 ||
      EVP_EncryptUpdate(context.get(), nullptr, &length, bytes(aad),
                        static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(context.get(), box.data() + kNonceBytes, &length, bytes(plaintext),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), box.data() + kNonceBytes + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                          box.data() + kNonceBytes + plaintext.size()) != 1) {
    return std::nullopt;
  }
  return box;
}

// The box must hold at least kShortestBox bytes, which open checks; a shorter one would make the
// subtraction wrap around.
std::optional<std::string> openBox(const std::vector<std::uint8_t>& box, const Keys& keys,
                                   std::string_view aad) {
  const std::size_t cipherBytes = box.size() - kShortestBox;
  std::string plaintext(cipherBytes, '\0');
  std::array<std::uint8_t, kTagBytes> tag{};
  // The tag is copied because the control call takes a non-const pointer and the box is const.
  std::copy(box.end() - kTagBytes, box.end(), tag.begin());
  auto context = newContext();
  int length = 0;
  auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
  // The tag must be set before the final step, which verifies it. Until that succeeds the
  // decrypted bytes are unauthenticated, so a failure returns none of them.
  if (!context ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, keys.key.data(), box.data()) !=
          1 ||
      EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(aad),
                        static_cast<int>(aad.size())) != 1 ||
      EVP_DecryptUpdate(context.get(), out, &length, box.data() + kNonceBytes,
                        static_cast<int>(cipherBytes)) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), out + length, &length) != 1) {
    return std::nullopt;
  }
  return plaintext;
}

// "ab+/cQ==" becomes "ab-_cQ".
std::string urlSafeUnpadded(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '=') continue;
    out += c == '+' ? '-' : c == '/' ? '_' : c;
  }
  return out;
}

// Undoes urlSafeUnpadded: "ab-_cQ" has 6 characters and gets two "=" to reach 8.
std::string standardPadded(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 3);
  for (const char c : text) out += c == '-' ? '+' : c == '_' ? '/' : c;
  while (out.size() % 4 != 0) out += '=';
  return out;
}

// Keeps an entry until it is more than the window old: pruned at exactly the window, a replay
// whose "t" is still fresh would pass at that instant.
void prune(SeenMap& seen, double now) {
  // A text with "t" 1120 accepted at 1000 stays fresh until 1240, 120 past its "t". At 1240 the
  // entry is exactly 240 old and is still kept.
  std::erase_if(seen, [now](const auto& entry) { return now - entry.second > kReplayWindow; });
}

}  // namespace

// These words are part of the associated data, the "k" field and the replay key, so changing one
// stops both sides from understanding each other.
std::string_view kindText(Kind kind) { return kind == Kind::offer ? "offer" : "answer"; }

std::optional<Kind> kindFromText(std::string_view text) {
  if (text == "offer") return Kind::offer;
  if (text == "answer") return Kind::answer;
  return std::nullopt;
}

std::optional<std::string> seal(Kind kind, std::string_view session, std::string_view sdp,
                                const Keys& keys, double now) {
  // A failed compression fails the seal: an empty "d" would be an envelope no phone can use.
  const auto compressed = rawDeflate(sdp);
  if (!compressed) return std::nullopt;
  std::string plaintext;
  try {
    // The deflated bytes are base64 encoded because JSON strings must be UTF-8; dump() throws on a
    // session text that is not. "t" is cut to whole seconds, 1700000000.9 to 1700000000.
    const nlohmann::json object = {{"k", kindText(kind)},
                                   {"s", session},
                                   {"t", static_cast<std::int64_t>(std::trunc(now))},
                                   {"d", base64Encode(*compressed)}};
    plaintext = object.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  const auto box = sealBox(plaintext, keys, associatedData(keys, kind));
  if (!box) return std::nullopt;
  std::string text = urlSafeUnpadded(base64Encode(*box));
  // Measured after base64, which adds a third: a box of 2625 bytes gives exactly 3500 characters
  // and passes, one of 2626 gives 3502 and fails. The limit lies below the one in open.
  if (text.size() > kLongestSealedText) return std::nullopt;
  return text;
}

std::optional<Opened> open(std::string_view text, Kind expected, const Keys& keys, double now,
                           SeenMap& seen) {
  // Checked first, so an overlong text costs no decoding or decryption.
  if (text.size() > kLongestOpenedText) return std::nullopt;
  const auto box = base64DecodeStrict(standardPadded(text));
  if (!box || box->size() < kShortestBox) return std::nullopt;
  const auto plaintext = openBox(*box, keys, associatedData(keys, expected));
  if (!plaintext) return std::nullopt;
  // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
  // fails the next check.
  const auto object = nlohmann::json::parse(*plaintext, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  const auto k = object.find("k");
  if (k == object.end() || !k->is_string() || k->get<std::string>() != kindText(expected)) {
    return std::nullopt;
  }
  const auto s = object.find("s");
  if (s == object.end() || !s->is_string() || !Uuid::parse(s->get<std::string>())) {
    return std::nullopt;
  }
  const auto t = object.find("t");
  if (t == object.end() || !t->is_number_integer()) return std::nullopt;
  // The parser stores non-negative integers as unsigned; reading each in its own type keeps a huge
  // value from turning negative. A fraction such as 1.5 was already refused above.
  const double sent = t->is_number_unsigned() ? static_cast<double>(t->get<std::uint64_t>())
                                              : static_cast<double>(t->get<std::int64_t>());
  // Applies both ways, as the phone's clock may be ahead or behind.
  if (std::abs(now - sent) > kLargestClockDifference) return std::nullopt;
  const auto d = object.find("d");
  if (d == object.end() || !d->is_string()) return std::nullopt;
  const auto compressed = base64DecodeStrict(d->get<std::string>());
  if (!compressed) return std::nullopt;
  auto sdp = rawInflate(
      std::string_view(reinterpret_cast<const char*>(compressed->data()), compressed->size()),
      kLargestSDP);
  if (!sdp || !utf8::isValid(*sdp)) return std::nullopt;
  prune(seen, now);
  std::string session = s->get<std::string>();
  const std::string replayKey = std::string(kindText(expected)) + session;
  if (seen.contains(replayKey)) return std::nullopt;
  // Stores the time of acceptance, not "t". As "t" may lie 120 s ahead and stays valid for 120 s
  // after, the window has to cover 240 s.
  seen.emplace(replayKey, now);
  return Opened{expected, std::move(session), std::move(*sdp)};
}

}  // namespace tovrane::P2PSignal
