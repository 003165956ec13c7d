/*
 * Tests how P2PSignal derives keys from a secret and how it seals and opens signaling texts. The
 * texts come from two sources: P2PSignal::seal for well-formed ones, and sealRaw, which encrypts
 * any plaintext by hand so that a test can reach the checks that lie behind a valid tag. Opening
 * needs the matching keys and kind, a send time near the receiver's, and a session not yet in the
 * SeenMap passed in. Accepted sessions are remembered in that map, so openOffer starts with an
 * empty one each time while the replay test keeps one throughout.
 */
#include "reach/p2p/signal_envelope.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "reach/p2p/raw_deflate.h"

namespace tovrane {
namespace {

using P2PSignal::Kind;
using P2PSignal::SeenMap;

constexpr double kNow = 1'800'000'000.25;
const std::string kSession = "6F1C9D2E-0B3A-4E5F-8A7B-1C2D3E4F5A6B";
const std::string kSDP = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";

// Dereferences the result unchecked, so the secret must be one that yields keys.
P2PSignal::Keys keysOf(const std::string& secret) { return *P2PSignal::keys(secret); }

const P2PSignal::Keys& deviceKeys() {
  static const auto keys = keysOf(std::string(64, 'a'));
  return keys;
}

// A box sealed by hand, so tests can put anything in the plaintext.
std::string sealRaw(const std::string& plaintext, const P2PSignal::Keys& keys, Kind kind) {
  // Topic and kind are authenticated but not carried in the box, so the text opens only for a
  // reader who supplies the same two.
  const std::string aad = keys.topic + std::string(P2PSignal::kindText(kind));
  // Laid out as 12 bytes of nonce, the ciphertext and 16 bytes of tag: 100 bytes of plaintext make
  // a box of 128. The fill value leaves the nonce as twelve 7s on each call.
  std::vector<std::uint8_t> box(12 + plaintext.size() + 16, 7);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int length = 0;
  EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, keys.key.data(), box.data());
  // With a null output OpenSSL takes the input as additional authenticated data, which has to come
  // before the plaintext.
  EVP_EncryptUpdate(context, nullptr, &length, reinterpret_cast<const unsigned char*>(aad.data()),
                    static_cast<int>(aad.size()));
  EVP_EncryptUpdate(context, box.data() + 12, &length,
                    reinterpret_cast<const unsigned char*>(plaintext.data()),
                    static_cast<int>(plaintext.size()));
  // GCM adds no bytes here, but the tag can be read only after this call.
  EVP_EncryptFinal_ex(context, box.data() + 12 + length, &length);
  EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, box.data() + 12 + plaintext.size());
  EVP_CIPHER_CTX_free(context);
  return base64Encode(box);
}

// The SDP is deflated first and then encoded. The time loses its fraction: 1800000000.25 becomes
// 1800000000.
nlohmann::json plaintextFor(const std::string& sdp, double sentAt) {
  return {{"k", "offer"},
          {"s", kSession},
          {"t", static_cast<std::int64_t>(sentAt)},
          {"d", base64Encode(*rawDeflate(sdp))}};
}

// An empty SeenMap per call means that a refusal here is never due to a replay.
std::optional<P2PSignal::Opened> openOffer(const std::string& text, double now = kNow) {
  SeenMap seen;
  return P2PSignal::open(text, Kind::offer, deviceKeys(), now, seen);
}

TEST(SignalKeys, KnownAnswerForTheAllZeroTokenHash) {
  // Pins the topic and the start of the key for one input, so that a changed derivation or salt
  // fails here.
  const auto keys = keysOf(std::string(64, '0'));
  EXPECT_EQ(keys.topic, "tq-4070e4379f89822d07eda2f96f3a9986");
  const std::vector<std::uint8_t> start{0xc8, 0x7c, 0xb5, 0x23, 0x31, 0xa7, 0xef, 0x16};
  EXPECT_TRUE(std::equal(start.begin(), start.end(), keys.key.begin()));
  EXPECT_EQ(P2PSignal::salt(), "tovrane-p2p-v1");
}

TEST(SignalKeys, SameSecretSameKeysOtherSecretOtherTopic) {
  EXPECT_EQ(keysOf("secret one"), keysOf("secret one"));
  EXPECT_NE(keysOf("secret one").topic, keysOf("secret two").topic);
  // Three characters of "tq-" and 32 hex digits.
  EXPECT_EQ(keysOf("x").topic.size(), 35u);
}

TEST(SignalEnvelope, SealedOfferOpensOnlyAsOfferUnderItsOwnKeys) {
  const auto text = P2PSignal::seal(Kind::offer, kSession, kSDP, deviceKeys(), kNow);
  ASSERT_TRUE(text);
  // seal writes the URL-safe alphabet without padding.
  EXPECT_EQ(text->find_first_of("+/="), std::string::npos);
  const auto opened = openOffer(*text);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->session, kSession);
  EXPECT_EQ(opened->sdp, kSDP);

  SeenMap seen;
  EXPECT_FALSE(P2PSignal::open(*text, Kind::answer, deviceKeys(), kNow, seen));
  EXPECT_FALSE(P2PSignal::open(*text, Kind::offer, keysOf("another device"), kNow, seen));
  // Failed attempts must leave no entry; one made here would get the genuine offer of this session
  // refused as a replay.
  EXPECT_TRUE(seen.empty());
}

TEST(SignalEnvelope, EverySealDiffers) {
  // Equal input must give different texts, because AES-GCM loses its protection when a nonce
  // repeats under one key. The check also fails if both calls refuse, as two empty results are
  // equal.
  EXPECT_NE(P2PSignal::seal(Kind::answer, kSession, kSDP, deviceKeys(), kNow),
            P2PSignal::seal(Kind::answer, kSession, kSDP, deviceKeys(), kNow));
}

TEST(SignalEnvelope, SealRefusesTextsBeyondTheLimit) {
  // Random bytes do not compress: about 2.6 KB of them make a text just under or over 3,500.
  std::string noise;
  std::uint32_t state = 1;
  for (int i = 0; i < 4000; ++i) {
    state = state * 1664525u + 1013904223u;
    noise += static_cast<char>('!' + (state >> 24) % 90);
  }
  std::optional<std::size_t> longestSealed;
  for (std::size_t size = 2000; size < 4000; size += 10) {
    const auto text =
        P2PSignal::seal(Kind::answer, kSession, noise.substr(0, size), deviceKeys(), kNow);
    // The first refusal ends the search, so longestSealed holds the last size that fitted.
    if (!text) break;
    EXPECT_LE(text->size(), P2PSignal::kLongestSealedText);
    longestSealed = size;
  }
  ASSERT_TRUE(longestSealed);
  // The last size the loop tries is 3990. Reaching it would mean that nothing was refused.
  EXPECT_LT(*longestSealed, 3990u);
}

TEST(SignalEnvelope, ReplayWithinTheWindowIsRefusedAndTheEntryLivesExactly240Seconds) {
  const auto first = P2PSignal::seal(Kind::offer, kSession, kSDP, deviceKeys(), kNow);
  SeenMap seen;
  ASSERT_TRUE(P2PSignal::open(*first, Kind::offer, deviceKeys(), kNow, seen));
  EXPECT_FALSE(P2PSignal::open(*first, Kind::offer, deviceKeys(), kNow + 1, seen));
  const auto other = P2PSignal::seal(Kind::offer, "00000000-0000-4000-8000-000000000001", kSDP,
                                     deviceKeys(), kNow);
  EXPECT_TRUE(P2PSignal::open(*other, Kind::offer, deviceKeys(), kNow + 1, seen));

  // The same session sealed again later is still fresh; at exactly 240 s after the first
  // acceptance the entry must still be there.
  const auto resent = P2PSignal::seal(Kind::offer, kSession, kSDP, deviceKeys(), kNow + 125);
  // Sealed 125 s in, the text is about 115 s old here, within the 120 s allowed, so only the
  // remembered session can cause the refusal.
  EXPECT_FALSE(P2PSignal::open(*resent, Kind::offer, deviceKeys(), kNow + 240, seen));
  EXPECT_TRUE(P2PSignal::open(*resent, Kind::offer, deviceKeys(), kNow + 240.5, seen));
}

TEST(SignalEnvelope, ClockDifferenceOf120SecondsEitherWayIsAccepted) {
  // Both limits are inclusive: 120 s passes and 121 s fails, for senders behind and ahead alike.
  const struct {
    double sentOffset;
    bool opens;
  } cases[] = {{-120, true}, {120, true}, {-121, false}, {121, false}};
  for (const auto& c : cases) {
    // Whole seconds, so the receiver's fraction does not decide the case.
    const double now = 1'800'000'000;
    const auto text =
        sealRaw(plaintextFor(kSDP, now + c.sentOffset).dump(), deviceKeys(), Kind::offer);
    EXPECT_EQ(openOffer(text, now).has_value(), c.opens) << c.sentOffset;
  }
}

TEST(SignalEnvelope, TextLengthAndEncoding) {
  const auto sealed = *P2PSignal::seal(Kind::offer, kSession, kSDP, deviceKeys(), kNow);
  // Turns the text back into the standard alphabet with padding; open takes both forms.
  std::string standard = sealed;
  for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (standard.size() % 4) standard += '=';
  EXPECT_TRUE(openOffer(standard));

  // A box of 3,072 bytes is exactly 4,096 characters and opens; one byte more is refused.
  for (const std::size_t boxBytes : {std::size_t{3072}, std::size_t{3073}}) {
    auto plaintext = plaintextFor(kSDP, kNow);
    // Length of the JSON with an empty pad, which adds 9 characters. What remains of the box after
    // 28 bytes of nonce and tag is filled with p's, one byte each since none needs escaping.
    const std::size_t bare = plaintext.dump().size() + std::string(R"(,"pad":"")").size();
    plaintext["pad"] = std::string(boxBytes - 28 - bare, 'p');
    ASSERT_EQ(plaintext.dump().size() + 28, boxBytes);
    std::string text = sealRaw(plaintext.dump(), deviceKeys(), Kind::offer);
    while (!text.empty() && text.back() == '=') text.pop_back();
    // 3072 / 3 * 4 is 4096. The extra byte of 3073 takes two more characters, 4098 without
    // padding.
    EXPECT_EQ(text.size() <= 4096, boxBytes == 3072);
    EXPECT_EQ(openOffer(text).has_value(), boxBytes == 3072) << boxBytes;
  }

  // One byte short of nonce plus tag, 12 + 16 = 28.
  const std::vector<std::uint8_t> box27(27, 1);
  EXPECT_FALSE(openOffer(base64Encode(box27)));
  EXPECT_FALSE(openOffer(sealed + "\n"));
  EXPECT_FALSE(openOffer("not base64!"));
}

TEST(SignalEnvelope, PlaintextChecks) {
  auto valid = plaintextFor(kSDP, kNow);
  const struct {
    const char* name;
    std::function<void(nlohmann::json&)> change;
  } cases[] = {
      {"session not a UUID", [](nlohmann::json& j) { j["s"] = "session"; }},
      {"missing session", [](nlohmann::json& j) { j.erase("s"); }},
      {"missing data", [](nlohmann::json& j) { j.erase("d"); }},
      {"time as a string", [](nlohmann::json& j) { j["t"] = std::to_string(1'800'000'000); }},
      {"time as a fraction", [](nlohmann::json& j) { j["t"] = 1'800'000'000.5; }},
      {"other kind", [](nlohmann::json& j) { j["k"] = "answer"; }},
      {"data not base64", [](nlohmann::json& j) { j["d"] = "***"; }},
      {"data not deflate", [](nlohmann::json& j) { j["d"] = base64Encode("\xff\xff\xff"); }},
      {"data not UTF-8", [](nlohmann::json& j) { j["d"] = base64Encode(*rawDeflate("\xc3(")); }},
      {"not an object", [](nlohmann::json& j) { j = nlohmann::json::array({1}); }},
  };
  // The unchanged plaintext opens, so each refusal below comes from its one change. The variants
  // are sealed with the right key, which lets them past the tag check to the checks on the
  // content.
  ASSERT_TRUE(openOffer(sealRaw(valid.dump(), deviceKeys(), Kind::offer)));
  for (const auto& c : cases) {
    auto changed = valid;
    c.change(changed);
    EXPECT_FALSE(openOffer(sealRaw(changed.dump(), deviceKeys(), Kind::offer))) << c.name;
  }
  std::string altered = sealRaw(valid.dump(), deviceKeys(), Kind::offer);
  // Character 20 begins the group that encodes bytes 15 to 17 of the box. That is ciphertext,
  // after the 12-byte nonce, so the tag no longer matches.
  altered[20] = altered[20] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(openOffer(altered));
}

TEST(SignalEnvelope, SDPOf16384BytesInflatesOneMoreDoesNot) {
  // A run of one letter deflates to very little, so the text stays far below its own limit and
  // only the inflated size decides.
  for (const std::size_t size : {std::size_t{16384}, std::size_t{16385}}) {
    const auto text =
        sealRaw(plaintextFor(std::string(size, 'a'), kNow).dump(), deviceKeys(), Kind::offer);
    EXPECT_EQ(openOffer(text).has_value(), size == 16384) << size;
  }
}

}  // namespace
}  // namespace tovrane
