// "clipboardImage" through the host on fakes and virtual time: admission and its spacing, the
// chain's checks in their order, the paste, and one "imageResult" for every command.
#include "host/commands/photo_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "control/image_transcoder.h"
#include "l10n/app_language.h"
#include "unit/host/gate_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;

// Two IDs, so that when photos overlap a test can tell which one a reply belongs to.
constexpr const char* kFirst = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
constexpr const char* kSecond = "0C3A1E52-7D4B-4E8A-9F61-2B5C8D7E6A40";
// Window ids, not process ids. The two windows get different processes in SetUp, which makes a
// change between them a switch of application.
constexpr std::uint32_t kEditor = 7;
constexpr std::uint32_t kBrowser = 9;

// Builds a plain image of four bytes per pixel, 40 x 30 x 4 = 4800 by default, and encodes it for
// real, so the host's decoder has true PNG or JPEG data to work on. The format must be one the
// transcoder can encode, since the result is dereferenced at once.
std::string photo(std::string_view format, int width = 40, int height = 30) {
  RgbaImage image{width, height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 180)};
  return base64Encode(*image_transcoder::encode(image, format));
}

WindowFacts application(std::uint32_t id, std::int32_t pid) {
  WindowFacts window;
  window.id = id;
  window.pid = pid;
  return window;
}

json clipboardImage(const char* requestID, std::string_view format, std::string data) {
  return {{"type", "clipboardImage"}, {"requestID", requestID}, {"format", format}, {"data", data}};
}

// Tests compare whole objects, so messageArguments has to be there even when empty, and an extra
// field in the reply would fail the test.
json failure(const char* requestID, std::string_view text, std::string_view code) {
  return {{"type", "imageResult"},
          {"requestID", requestID},
          {"success", false},
          {"message", text},
          {"messageCode", code},
          {"messageArguments", json::array()}};
}

// A success has no messageCode or messageArguments, unlike a failure.
json success(const char* requestID) {
  return {{"type", "imageResult"}, {"requestID", requestID}, {"success", true}, {"message", ""}};
}

// Starts each test with the editor active, an ordinary field focused and "earlier" on the
// clipboard. The field is public because the failure table's functions are not members of the
// fixture and have to reach it.
class PhotoCommandsTest : public GateFixture {
 public:
  // The focused element, which the cases of a table change.
  FakeFocusedElement field;

 protected:
  void SetUp() override {
    GateFixture::SetUp();
    windowServer.setWindows({application(kEditor, 4242), application(kBrowser, 5151)});
    windowServer.setActiveWindow(kEditor);
    // The probe gets the address, so a later change to field shows the next time the host asks.
    focusProbe.element = &field;
    clipboard.setText("earlier");
    phone = authenticatedPhone();
  }

  // Every reply since the mark.
  std::vector<json> replies() const { return repliesSince(*phone.connection, mark); }
  // Call this before sending: replies() returns everything after the last mark.
  void markReplies() { mark = phone.connection->sentMessages().size(); }
  // The photo's one reply.
  json replyTo(const json& message) {
    markReplies();
    send(phone, message);
    const auto all = replies();
    // The text is cut to 200 characters because the message holds a whole photo in Base64.
    EXPECT_EQ(all.size(), 1u) << message.dump().substr(0, 200);
    return all.empty() ? json() : all.front();
  }
  bool nothingPasted() {
    // Both halves are needed: a photo could reach the clipboard without the key press, or the keys
    // could paste the old text.
    return clipboard.text() == "earlier" && injector.events().empty();
  }

  Phone phone;
  std::size_t mark = 0;
};

TEST_F(PhotoCommandsTest, APhotoIsPutOnTheClipboardAsPngAndPastedWithControlV) {
  for (const std::string_view format : {"png", "jpeg"}) {
    SCOPED_TRACE(format);
    clipboard.setText("earlier");
    injector.clearEvents();
    EXPECT_EQ(replyTo(clipboardImage(kFirst, format, photo(format, 40, 30))), success(kFirst));
    // The clipboard holds a PNG in the JPEG round too, so the host converts what it received.
    const auto png = clipboard.png();
    ASSERT_TRUE(png.has_value());
    const auto pasted = image_transcoder::decode(*png, "png");
    ASSERT_TRUE(pasted.has_value());
    EXPECT_EQ(pasted->width, 40);
    EXPECT_EQ(pasted->height, 30);
    // Control held for V going down, nothing for it coming up.
    const auto& events = injector.events();
    // Exactly two events: Control travels as a modifier of the V press and has no key events of
    // its own.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, RecordedInput::Kind::keyDown);
    EXPECT_EQ(events[0].key.evdevCode, 47);  // KEY_V
    EXPECT_EQ(events[0].modifiers, (KeyModifiers{.control = true}));
    EXPECT_EQ(events[1].kind, RecordedInput::Kind::keyUp);
    EXPECT_EQ(events[1].key.evdevCode, 47);
    EXPECT_EQ(events[1].modifiers, KeyModifiers{});
    advanceSeconds(2);
  }
}

TEST_F(PhotoCommandsTest, AdmissionsOfOnePhoneAreTwoSecondsApartEvenWhenTheFirstHasFinished) {
  EXPECT_EQ(replyTo(clipboardImage(kFirst, "png", photo("png"))), success(kFirst));
  advanceSeconds(1.5);
  EXPECT_EQ(replyTo(clipboardImage(kSecond, "png", photo("png"))),
            failure(kSecond, PhotoCommands::kBusy, "photo.busy"));
  // Now 2.0 s after the first admission, which is enough. The busy answer at 1.5 s did not restart
  // the wait, or this photo would be only 0.5 s late and refused.
  advanceSeconds(0.5);
  EXPECT_EQ(replyTo(clipboardImage(kSecond, "png", photo("png"))), success(kSecond));
}

TEST_F(PhotoCommandsTest, ASecondPhotoWhileTheFirstIsDecodingIsBusyWithItsOwnRequestID) {
  // Decoding jobs wait in the queue until release(), which keeps the first photo unfinished while
  // the second arrives.
  photoQueue.hold();
  markReplies();
  send(phone, clipboardImage(kFirst, "png", photo("png")));
  send(phone, clipboardImage(kSecond, "png", photo("png")));
  // The busy answer does not wait for the decoder, so it goes out ahead of the first photo's
  // result.
  EXPECT_EQ(replies(), std::vector<json>{failure(kSecond, PhotoCommands::kBusy, "photo.busy")});
  photoQueue.release();
  runUntilIdle();
  EXPECT_EQ(replies(),
            (std::vector<json>{failure(kSecond, PhotoCommands::kBusy, "photo.busy"),
                               success(kFirst)}));
  // Another phone is not held back by the first one's photo.
  Phone other = authenticatedPhone("192.168.1.21");
  const std::size_t otherMark = other.connection->sentMessages().size();
  // Clears the first phone's spacing, so that both photos below can be admitted.
  advanceSeconds(2);
  photoQueue.hold();
  send(phone, clipboardImage(kFirst, "png", photo("png")));
  send(other, clipboardImage(kSecond, "png", photo("png")));
  EXPECT_EQ(photoQueue.waiting(), 2u);
  photoQueue.release();
  runUntilIdle();
  EXPECT_EQ(repliesSince(*other.connection, otherMark), std::vector<json>{success(kSecond)});
}

TEST_F(PhotoCommandsTest, ANewSessionWhileThePhotoIsDecodingGetsTheDisconnectedReply) {
  photoQueue.hold();
  markReplies();
  send(phone, clipboardImage(kFirst, "png", photo("png")));
  ASSERT_EQ(photoQueue.waiting(), 1u);
  // A second hello on the same connection changes the session while the photo still belongs to the
  // old one.
  phone.session = hello(*phone.connection);
  photoQueue.release();
  runUntilIdle();
  std::vector<json> results;
  for (const json& reply : replies()) {
    // The answer to hello also comes after the mark and has to be filtered out.
    if (reply["type"] == "imageResult") results.push_back(reply);
  }
  EXPECT_EQ(results, std::vector<json>{failure(kFirst, PhotoCommands::kDisconnected,
                                                "photo.disconnected")});
  EXPECT_TRUE(nothingPasted());
}

TEST_F(PhotoCommandsTest, TheRequestStandsForItsSessionAndTheTokenOfThePhonesDevice) {
  const auto peer = peerOf(*phone.connection);
  ASSERT_NE(peer, nullptr);
  struct Case {
    const char* name;
    std::string session;
    std::string token;
    bool current;
  };
  // The first row is the valid pair and each other row changes one value. The other device's token
  // is known to the host, but this connection does not belong to that device.
  const std::vector<Case> cases = {
      {"as admitted", phone.session, device.token, true},
      {"another session", "A0A0A0A0-0000-4000-8000-000000000000", device.token, false},
      {"another device's token", phone.session, otherDevice.token, false},
      {"an unknown token", phone.session, "bm90IGEgdG9rZW4=", false},
  };
  for (const auto& c : cases) {
    bool current = false;
    // The check reads the host's state, so it runs on the host's queue.
    hostQueue.runSync([&] {
      current = PhotoCommands::isRequestSessionCurrent(*host, *peer, c.session, c.token);
    });
    EXPECT_EQ(current, c.current) << c.name;
  }
  // A revoked device's token no longer stands, and its photo is not pasted.
  photoQueue.hold();
  send(phone, clipboardImage(kFirst, "png", photo("png")));
  host->revokeDevice(device.id);
  photoQueue.release();
  runUntilIdle();
  // Starts as true, so the expectation below can't pass unless the call really set it.
  bool current = true;
  hostQueue.runSync([&] {
    current = PhotoCommands::isRequestSessionCurrent(*host, *peer, phone.session, device.token);
  });
  EXPECT_FALSE(current);
  EXPECT_TRUE(nothingPasted());
}

// An empty arrange leaves the set-up as it is.
struct FailureCase {
  const char* name;
  std::function<void(PhotoCommandsTest&)> arrange;
  std::string format = "png";
  std::string data;  // a 40 x 30 PNG when empty
  std::string code;
};

// Two rows fail two checks at once and so fix the order: an invalid photo is reported before a
// missing permission, and a changed focus before a password field.
TEST_F(PhotoCommandsTest, TheFirstFailingCheckDecidesAndTheClipboardKeepsItsText) {
  const std::vector<FailureCase> cases = {
      {"whitespace in the Base64", {}, "png", "iVBO Rw0KGgo=", "photo.invalid"},
      {"a JPEG sent as png", {}, "png", photo("jpeg"), "photo.invalid"},
      {"a PNG sent as jpeg", {}, "jpeg", photo("png"), "photo.invalid"},
      {"too wide", {}, "png", photo("png", 2049, 10), "photo.invalid"},
      {"no XTEST",
       [](PhotoCommandsTest& t) { t.desktop.setAccessibilityTrusted(false); },
       "png",
       "",
       "photo.permission"},
      {"an invalid photo without XTEST",
       [](PhotoCommandsTest& t) { t.desktop.setAccessibilityTrusted(false); },
       "png",
       photo("jpeg"),
       "photo.invalid"},
      {"no active window",
       [](PhotoCommandsTest& t) { t.windowServer.setActiveWindow(std::nullopt); },
       "png",
       "",
       "photo.focusChanged"},
      {"a password field",
       [](PhotoCommandsTest& t) { t.field.secure_ = true; },
       "png",
       "",
       "photo.secure"},
      {"another app and a password field",
       [](PhotoCommandsTest& t) {
         t.field.secure_ = true;
         // Only this row holds the queue, so only here does the loop find a waiting photo and
         // switch to the browser.
         t.photoQueue.hold();
       },
       "png",
       "",
       "photo.focusChanged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.arrange) c.arrange(*this);
    markReplies();
    send(phone, clipboardImage(kFirst, c.format, c.data.empty() ? photo("png") : c.data));
    if (photoQueue.waiting() > 0) {
      // The user switched apps while the photo was decoding.
      windowServer.setActiveWindow(kBrowser);
      photoQueue.release();
      runUntilIdle();
    }
    const auto all = replies();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]["messageCode"], c.code);
    EXPECT_EQ(all[0]["success"], false);
    EXPECT_TRUE(nothingPasted());
    // The rows share one fixture, so what a row changed is put back. The two seconds are needed
    // because a failed photo counts for the spacing too.
    desktop.setAccessibilityTrusted(true);
    windowServer.setActiveWindow(kEditor);
    field.secure_ = false;
    advanceSeconds(2);
  }
}

TEST_F(PhotoCommandsTest, AnAppSwitchWhileTheFieldIsAskedAboutStopsThePaste) {
  // The probe keeps its answer back until runPending(), which opens a gap between asking about the
  // field and pasting.
  focusProbe.deferred = true;
  markReplies();
  send(phone, clipboardImage(kFirst, "png", photo("png")));
  EXPECT_TRUE(replies().empty());
  windowServer.setActiveWindow(kBrowser);
  focusProbe.runPending();
  runUntilIdle();
  ASSERT_EQ(replies().size(), 1u);
  // The field is not a password field, so only the switch can stop the paste: the active window
  // has to be compared again after the probe has answered.
  EXPECT_EQ(replies()[0]["messageCode"], "photo.focusChanged");
  EXPECT_TRUE(nothingPasted());
}

TEST_F(PhotoCommandsTest, AClipboardThatRefusesThePhotoIsAnInvalidPhoto) {
  clipboard.failPngWrites();
  EXPECT_EQ(replyTo(clipboardImage(kFirst, "png", photo("png")))["messageCode"], "photo.invalid");
  // With the photo not on the clipboard, Control+V would paste the old text into the user's
  // document.
  EXPECT_TRUE(injector.events().empty());
}

TEST_F(PhotoCommandsTest, FailuresSpeakTheInterfaceLanguageButBusyAndDisconnectedDoNot) {
  settings.setValue(kAppLanguageSettingKey, "de");
  field.secure_ = true;
  EXPECT_EQ(replyTo(clipboardImage(kFirst, "png", photo("png"))),
            failure(kFirst, "Fotos können nicht in ein Passwortfeld eingefügt werden.",
                    "photo.secure"));
  // Sent at once after the failure, so it is busy. The text is the fixed constant even though the
  // interface is set to German.
  EXPECT_EQ(replyTo(clipboardImage(kSecond, "png", photo("png"))),
            failure(kSecond, PhotoCommands::kBusy, "photo.busy"));
}

}  // namespace
}  // namespace tovrane::test
