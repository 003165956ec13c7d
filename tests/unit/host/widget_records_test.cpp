/*
 * Checks how the widget's two records turn into JSON and back, and when two records are equal.
 * Encoding is compared as text, decoding as either a record or an error with its kind and key.
 * Both directions are joined by round trips.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/widget_credential.h"
#include "host/widget_mac.h"

namespace tovrane {
namespace {

using nlohmann::json;
using Kind = DecodingError::Kind;

const WidgetMac kFullMac{"mac-1", "Desk", "Desk 2", "desk.tail1234.ts.net"};
const WidgetCredential kCredential{"token-1", std::string(64, 'a'), "phone-1"};

TEST(WidgetRecordsTest, MacEncodesPresentValuesInKeyOrder) {
  // Comparing the dumped text also fixes the order of the keys, which a comparison of JSON objects
  // might not notice.
  EXPECT_EQ(kFullMac.encoded().dump(), R"({"id":"mac-1","name":"Desk","serviceName":"Desk 2",)"
                                       R"("tailnetHost":"desk.tail1234.ts.net"})");
  EXPECT_EQ((WidgetMac{"mac-1", "Desk", {}, {}}.encoded().dump()),
            R"({"id":"mac-1","name":"Desk"})");
  // An empty string is a present value and is written; just an absent one leaves its key out.
  EXPECT_EQ((WidgetMac{"mac-1", "Desk", {}, ""}.encoded().dump()),
            R"({"id":"mac-1","name":"Desk","tailnetHost":""})");
}

TEST(WidgetRecordsTest, MacEqualityTellsAbsentFromEmpty) {
  EXPECT_EQ(kFullMac, (WidgetMac{"mac-1", "Desk", "Desk 2", "desk.tail1234.ts.net"}));
  EXPECT_NE((WidgetMac{"mac-1", "Desk", {}, {}}), (WidgetMac{"mac-1", "Desk", "", {}}));
  EXPECT_NE(kFullMac, (WidgetMac{"mac-2", "Desk", "Desk 2", "desk.tail1234.ts.net"}));
}

TEST(WidgetRecordsTest, MacDecoding) {
  struct Case {
    std::string encoded;
    // No value here means that decoding must fail, and then the kind and key below are compared.
    std::optional<WidgetMac> expected;
    Kind kind = Kind::dataCorrupted;  // when decoding fails
    std::string key = {};
  };
  // Key order and unknown keys do not matter. For an optional key null means absent, while a
  // required key tells null (valueNotFound) from missing (keyNotFound). Input that is no object at
  // all gives a typeMismatch with an empty key.
  const std::vector<Case> cases = {
      {R"({"id":"mac-1","name":"Desk","serviceName":"Desk 2","tailnetHost":"desk.tail1234.ts.net"})",
       kFullMac},
      {R"({"name":"Desk","id":"mac-1","extra":[1]})", WidgetMac{"mac-1", "Desk", {}, {}}},
      {R"({"id":"mac-1","name":"Desk","serviceName":null})", WidgetMac{"mac-1", "Desk", {}, {}}},
      {R"({"id":"mac-1"})", {}, Kind::keyNotFound, "name"},
      {R"({"id":"mac-1","name":null})", {}, Kind::valueNotFound, "name"},
      {R"({"id":1,"name":"Desk"})", {}, Kind::typeMismatch, "id"},
      {R"({"id":"mac-1","name":"Desk","tailnetHost":7})", {}, Kind::typeMismatch, "tailnetHost"},
      {R"("mac-1")", {}, Kind::typeMismatch, ""},
  };
  for (const Case& c : cases) {
    const Decoded<WidgetMac> decoded = WidgetMac::decode(json::parse(c.encoded));
    // Stops the test on a mismatch, because the branches below read the value or the error that
    // this promises.
    ASSERT_EQ(decoded.ok(), c.expected.has_value()) << c.encoded;
    if (decoded) {
      EXPECT_EQ(decoded.value(), *c.expected) << c.encoded;
    } else {
      EXPECT_EQ(decoded.error().kind, c.kind) << c.encoded;
      EXPECT_EQ(decoded.error().key, c.key) << c.encoded;
    }
  }
  EXPECT_EQ(WidgetMac::decode(json(kFullMac.encoded())).value(), kFullMac);
}

TEST(WidgetRecordsTest, CredentialEncodesAllThreeKeysAndDecodesBack) {
  EXPECT_EQ(kCredential.encoded().dump(), R"({"token":"token-1","fingerprint":")" +
                                              std::string(64, 'a') + R"(","clientID":"phone-1"})");
  EXPECT_EQ(WidgetCredential::decode(json(kCredential.encoded())).value(), kCredential);
  EXPECT_NE(kCredential, (WidgetCredential{"token-1", std::string(64, 'a'), "phone-2"}));
}

TEST(WidgetRecordsTest, CredentialDecoding) {
  json extra = json(kCredential.encoded());
  extra["comment"] = "kept elsewhere";
  // The unknown key is ignored, so the result equals the record without it.
  EXPECT_EQ(WidgetCredential::decode(extra).value(), kCredential);

  // Each key is removed from a fresh copy, so exactly one is missing at a time and the error must
  // name it.
  for (const std::string key : {"token", "fingerprint", "clientID"}) {
    json missing = json(kCredential.encoded());
    missing.erase(key);
    const Decoded<WidgetCredential> decoded = WidgetCredential::decode(missing);
    ASSERT_FALSE(decoded.ok()) << key;
    // The whole error is compared, with the wording of its message.
    EXPECT_EQ(decoded.error(), (DecodingError{Kind::keyNotFound, key,
                                              "No value associated with key \"" + key + "\""}));
  }
}

}  // namespace
}  // namespace tovrane
