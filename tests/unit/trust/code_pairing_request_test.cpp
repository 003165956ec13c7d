/*
 * Checks how CodePairingRequest reads the JSON message with which a phone asks to pair. Each test
 * starts from validRequest(), a message that parses, and changes one field, so that a refusal can
 * be traced to that field. parse() answers with an optional and is expected to give an empty one
 * for bad input, not to throw. The device kind is the exception to this strictness: unknown or
 * missing values do not make the request fail.
 */
#include "trust/code_pairing_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/base64.h"

namespace tovrane {
namespace {

// One identifier is in lower case and the other in upper case, so the test of the valid request
// also shows that both forms are accepted and that neither is converted.
const std::string kRequestID = "6f1c2b9e-3a4d-4e5f-8a9b-0c1d2e3f4a5b";
const std::string kClientID = "0E9D8C7B-6A59-4847-B635-24130F1E2D3C";

// Builds a new object on each call, so changes made by one case cannot reach the next. The public
// key must decode to 384 bytes; their value does not matter here.
nlohmann::json validRequest() {
  return {
      {"type", "pairingRequest"}, {"requestID", kRequestID},
      {"clientID", kClientID},    {"clientName", "Anna iPhone-ja"},
      {"codeOnPhone", false},     {"publicKey", base64Encode(std::vector<std::uint8_t>(384, 0x42))},
      {"deviceKind", "iphone"}};
}

TEST(CodePairingRequestTest, ValidRequestKeepsItsFieldsAsSent) {
  const auto request = CodePairingRequest::parse(validRequest());
  ASSERT_TRUE(request);
  EXPECT_EQ(request->requestID, kRequestID);
  EXPECT_EQ(request->clientID, kClientID);
  EXPECT_EQ(request->clientName, "Anna iPhone-ja");
  EXPECT_FALSE(request->codeOnPhone);
  EXPECT_EQ(request->deviceKind, "iphone");
}

TEST(CodePairingRequestTest, EachFieldIsChecked) {
  // The limit counts bytes, not characters: these 239 characters take 240 bytes and pass, while
  // one more letter makes 240 characters in 241 bytes and is refused.
  const std::string name240 = std::string(238, 'x') + "é";  // 240 bytes, ends in 2-byte char
  // Each change edits a valid message in place. The key cases need real decoding: 383 and 384
  // bytes both encode to 512 base64 characters, so the text length cannot tell them apart. The
  // text of 769 characters is one over twice 384.
  const struct {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    bool accepted;
  } cases[] = {
      {"requestID missing", [](auto& m) { m.erase("requestID"); }, false},
      {"requestID not a UUID", [](auto& m) { m["requestID"] = "6f1c2b9e3a4d4e5f8a9b0c1d2e3f4a5b"; },
       false},
      {"requestID a number", [](auto& m) { m["requestID"] = 7; }, false},
      {"clientID missing", [](auto& m) { m.erase("clientID"); }, false},
      {"clientID with braces",
       [](auto& m) { m["clientID"] = "{0E9D8C7B-6A59-4847-B635-24130F1E2D3C}"; }, false},
      {"clientName 240 bytes", [&](auto& m) { m["clientName"] = name240; }, true},
      {"clientName 241 bytes", [&](auto& m) { m["clientName"] = name240 + "y"; }, false},
      {"clientName empty", [](auto& m) { m["clientName"] = ""; }, false},
      {"clientName missing", [](auto& m) { m.erase("clientName"); }, false},
      {"clientName with tab", [](auto& m) { m["clientName"] = "Anna\tiPhone"; }, false},
      {"clientName with newline", [](auto& m) { m["clientName"] = "Anna\niPhone"; }, false},
      {"clientName with zero-width joiner", [](auto& m) { m["clientName"] = "Anna\u200DiPhone"; },
       false},
      {"clientName with right-to-left override",
       [](auto& m) { m["clientName"] = "Anna\u202EenohPi"; }, false},
      {"clientName with emoji", [](auto& m) { m["clientName"] = "Anna 📱"; }, true},
      {"clientName not UTF-8", [](auto& m) { m["clientName"] = "Anna\xC3"; }, false},
      {"codeOnPhone missing", [](auto& m) { m.erase("codeOnPhone"); }, false},
      {"codeOnPhone as text", [](auto& m) { m["codeOnPhone"] = "true"; }, false},
      {"codeOnPhone as 1", [](auto& m) { m["codeOnPhone"] = 1; }, false},
      {"codeOnPhone true", [](auto& m) { m["codeOnPhone"] = true; }, true},
      {"publicKey missing", [](auto& m) { m.erase("publicKey"); }, false},
      {"publicKey of 383 bytes",
       [](auto& m) { m["publicKey"] = base64Encode(std::vector<std::uint8_t>(383, 1)); }, false},
      {"publicKey of 385 bytes",
       [](auto& m) { m["publicKey"] = base64Encode(std::vector<std::uint8_t>(385, 1)); }, false},
      {"publicKey longer than 768 bytes", [](auto& m) { m["publicKey"] = std::string(769, 'A'); },
       false},
      {"publicKey with a trailing newline",
       [](auto& m) { m["publicKey"] = m["publicKey"].template get<std::string>() + "\n"; }, false},
      {"deviceKind missing", [](auto& m) { m.erase("deviceKind"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json message = validRequest();
    c.change(message);
    EXPECT_EQ(CodePairingRequest::parse(message).has_value(), c.accepted);
  }
  // JSON that is not an object must also end in an empty optional, although it has no members to
  // look up.
  EXPECT_FALSE(CodePairingRequest::parse(nlohmann::json::array()).has_value());
}

// The comparison is exact, including case, so "iPhone" becomes "device". A null or a number gives
// "device" too instead of an exception, and this is why a request without a deviceKind can still
// be accepted above.
TEST(CodePairingRequestTest, DeviceKindIsExactOrDevice) {
  const struct {
    nlohmann::json kind;
    const char* expected;
  } cases[] = {
      {"iphone", "iphone"}, {"ipad", "ipad"},    {"iPhone", "device"},
      {"ipod", "device"},   {nullptr, "device"}, {5, "device"},
  };
  for (const auto& c : cases) {
    nlohmann::json message = validRequest();
    // A nullptr here stores a JSON null, so the key is present with a null value, unlike in the
    // case above that erases it.
    message["deviceKind"] = c.kind;
    EXPECT_EQ(CodePairingRequest::deviceKindOf(message), c.expected) << c.kind;
  }
}

}  // namespace
}  // namespace tovrane
