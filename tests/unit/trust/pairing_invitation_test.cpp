/*
 * Checks the JSON form of a pairing invitation in both directions. Encoding must give one exact
 * text, with fixed key order and no spaces, or nothing when a string is not valid UTF-8. Decoding
 * must restore an equal invitation and return nothing for text that is cut short, is no object, or
 * lacks a key or holds the wrong kind of value.
 */
#include "trust/pairing_invitation.h"

#include <gtest/gtest.h>

namespace tovrane {
namespace {

TEST(PairingInvitationTest, EncodesCompactJsonInFieldOrder) {
  const PairingInvitation invitation{.serviceName = "MacBook Pro", .name = "Anna \"gépe\""};
  EXPECT_EQ(invitation.encode(),
            R"({"type":"pairingOffer","version":1,"serviceName":"MacBook Pro",)"
            R"("name":"Anna \"gépe\""})");
}

TEST(PairingInvitationTest, TextThatIsNotUtf8CannotBeEncoded) {
  // 0xC3 opens a two-byte UTF-8 sequence, but "(" is no continuation byte.
  EXPECT_EQ((PairingInvitation{.serviceName = "MacBook Pro", .name = "\xC3("}.encode()),
            std::nullopt);
}

TEST(PairingInvitationTest, DecodesWhatItEncodes) {
  const PairingInvitation invitation{.serviceName = "MacBook Pro #2", .name = "Mac"};
  EXPECT_EQ(PairingInvitation::decode(*invitation.encode()), invitation);
}

// Unknown keys are ignored, but the version must be an integer in range: "1", 1.5 and 2^64 − 1 are
// refused, not converted.
TEST(PairingInvitationTest, DecodingNeedsAllFourKeysWithTheirKinds) {
  const struct {
    const char* json;
    bool decodes;
  } cases[] = {
      {R"({"type":"pairingOffer","version":1,"serviceName":"S","name":"N","extra":0})", true},
      {R"({"version":1,"serviceName":"S","name":"N"})", false},
      {R"({"type":"pairingOffer","serviceName":"S","name":"N"})", false},
      {R"({"type":"pairingOffer","version":1,"name":"N"})", false},
      {R"({"type":"pairingOffer","version":1,"serviceName":"S"})", false},
      {R"({"type":"pairingOffer","version":"1","serviceName":"S","name":"N"})", false},
      {R"({"type":"pairingOffer","version":1.5,"serviceName":"S","name":"N"})", false},
      {R"({"type":"pairingOffer","version":18446744073709551615,"serviceName":"S","name":"N"})",
       false},
      {R"({"type":"pairingOffer","version":1,"serviceName":null,"name":"N"})", false},
      {R"(["pairingOffer",1,"S","N"])", false},
      {R"({"type":"pairingOffer")", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PairingInvitation::decode(c.json).has_value(), c.decodes) << c.json;
  }
}

}  // namespace
}  // namespace tovrane
