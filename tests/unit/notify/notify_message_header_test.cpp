/*
 * Pins down how parseNotifyMessage splits the bytes of one message into a source name and a
 * payload. A table pairs raw bytes with the expected result, and one loop compares them. The cases
 * fix that the name is lower-cased and limited to 16 characters, and that a valid payload comes
 * through unchanged.
 */
#include "notify/notify_message_header.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovrane::test {
namespace {

TEST(NotifyMessageHeaderTest, SourceNameAndPayload) {
  const struct {
    const char* name;
    std::string bytes;
    // nullopt means the whole message is rejected. That differs from an empty name or an empty
    // payload, which are both valid and come back as empty strings.
    std::optional<NotifyMessage> expected;
  } cases[] = {
      {"claude", "source:claude\n{\"a\":1}", NotifyMessage{"claude", "{\"a\":1}"}},
      {"capital C is lower-cased", "source:Claude\nhi", NotifyMessage{"claude", "hi"}},
      {"full Unicode lower-casing", "source:\xC3\x89V\xC3\x89NEMENT\nx",
       NotifyMessage{"\xC3\xA9v\xC3\xA9nement", "x"}},
      {"empty name", "source:\nbody", NotifyMessage{"", "body"}},
      {"empty payload", "source:codex\n", NotifyMessage{"codex", ""}},
      {"payload keeps later line feeds", "source:other\na\nb\r\n",
       NotifyMessage{"other", "a\nb\r\n"}},
      {"16 letters or digits", "source:abcdefghij123456\nx",
       NotifyMessage{"abcdefghij123456", "x"}},
      {"17 letters", "source:abcdefghijklmnopq\nx", std::nullopt},
      {"16 characters with combining marks",
       "source:" +
           [] {
             // Sixteen pairs of "e" and a combining acute make 48 bytes and 32 code points but 16
             // characters, so a limit counted in bytes or code points would wrongly reject this
             // name.
             std::string s;
             for (int i = 0; i < 16; ++i) s += "e\xCC\x81";
             return s;
           }() +
           "\nx",
       NotifyMessage{[] {
                       std::string s;
                       for (int i = 0; i < 16; ++i) s += "e\xCC\x81";
                       return s;
                     }(),
                     "x"}},
      {"digits of other scripts are numbers", "source:\xD9\xA3\xE2\x85\xAB\nx",
       NotifyMessage{"\xD9\xA3\xE2\x85\xBB", "x"}},
      {"hyphen", "source:claude-code\nx", std::nullopt},
      {"blank", "source:claude code\nx", std::nullopt},
      {"CR LF header", "source:claude\r\nx", std::nullopt},
      {"no line feed", "source:claude", std::nullopt},
      {"no header", "claude\nx", std::nullopt},
      {"header case matters", "Source:claude\nx", std::nullopt},
      {"invalid UTF-8 in the payload", "source:claude\n\xC3", std::nullopt},
      {"a combining mark cannot start the name",
       "source:\xCC\x81"
       "a\nx",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseNotifyMessage(c.bytes), c.expected);
  }
}

}  // namespace
}  // namespace tovrane::test
