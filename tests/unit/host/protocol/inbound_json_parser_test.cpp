/*
 * Feeds JSON lines to InboundJsonParser and checks whether a message comes back, what it holds,
 * and which Failure is reported otherwise. One table of lines is run twice: with each line on its
 * own, and with the line lying in a larger buffer that has misleading bytes behind it. Further
 * tests cover number kinds, literals, messages that outlive the next parse, and the limits on
 * tokens and kept memory. A test keeps one parser for its lines, so the results also show that a
 * line leaves nothing behind for the next.
 */
#include "host/protocol/inbound_json_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace tovrane {
namespace {

using Failure = InboundJsonParser::Failure;

// Failure::none means the parser must return a message; any other value means no message and
// exactly that reason. The line is a std::string, so it can carry a NUL byte.
struct LineCase {
  std::string label;
  std::string line;
  Failure failure;
};

std::string nested(char open, char close, std::size_t depth) {
  return std::string(depth, open) + std::string(depth, close);
}

// `count` comma-separated empty objects.
std::string values(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "{}" : ",{}";
  return text;
}

// The limits are met from both sides. 31 arrays inside the outer object make 32 levels and pass,
// 32 arrays make 33 and fail. 4093 empty objects plus the outer object, the text "x" and the array
// make 4096 values and pass; one more object fails.
std::vector<LineCase> lineCases() {
  return {
      {"plain", R"({"type":"move","dx":1,"dy":2})", Failure::none},
      {"CR before the newline is whitespace", "{\"type\":\"ping\"}\r", Failure::none},
      {"surrounding whitespace", " \t{\"type\":\"ping\"} \r\n ", Failure::none},
      {"escaped text", R"({"type":"text","text":"\u00e9\ud83d\ude00\n"})", Failure::none},

      {"duplicate key", R"({"type":"move","dx":1,"dx":99999,"dy":0})", Failure::duplicateKey},
      {"duplicate type", R"({"type":"ping","type":"revokeSelf"})", Failure::duplicateKey},
      {"duplicate after unescaping", R"({"type":"move","dx":1,"d\u0078":2})",
       Failure::duplicateKey},
      {"duplicate at depth 2", R"({"type":"x","a":{"b":1,"b":2}})", Failure::duplicateKey},
      {"duplicate inside an array", R"({"type":"x","a":[{"b":1},{"c":1,"c":1}]})",
       Failure::duplicateKey},
      {"same key in sibling objects", R"({"type":"x","a":{"b":1},"c":{"b":1}})", Failure::none},

      {"deepest allowed", R"({"type":"x","a":)" + nested('[', ']', 31) + "}", Failure::none},
      {"one level too deep", R"({"type":"x","a":)" + nested('[', ']', 32) + "}", Failure::tooDeep},
      {"objects too deep",
       R"({"type":"x","a":)" +
           [] {
             std::string text;
             for (int i = 0; i < 40; ++i) text += R"({"a":)";
             return text + "1" + std::string(40, '}');
           }() +
           "}",
       Failure::tooDeep},

      {"most values allowed", R"({"type":"x","a":[)" + values(4093) + "]}", Failure::none},
      {"one value too many", R"({"type":"x","a":[)" + values(4094) + "]}", Failure::tooManyValues},
      {"values counted across members",
       R"({"type":"x","a":[)" + values(2100) + R"(],"b":{"c":[)" + values(2100) + "]}}",
       Failure::tooManyValues},

      {"invalid UTF-8 in a string", "{\"type\":\"text\",\"text\":\"\xff\"}", Failure::invalidJson},
      {"overlong UTF-8", "{\"type\":\"text\",\"text\":\"\xc0\xaf\"}", Failure::invalidJson},
      {"invalid UTF-8 in a key", "{\"type\":\"x\",\"\xc3\":1}", Failure::invalidJson},
      {"lone surrogate escape", R"({"type":"text","text":"\ud800"})", Failure::invalidJson},
      {"raw control character", "{\"type\":\"text\",\"text\":\"a\tb\"}", Failure::invalidJson},
      {"trailing garbage", R"({"type":"ping"} x)", Failure::invalidJson},
      {"trailing brace", R"({"type":"ping"}})", Failure::invalidJson},
      {"second object", R"({"type":"ping"}{"type":"ping"})", Failure::invalidJson},
      {"unterminated", R"({"type":"ping")", Failure::invalidJson},
      {"missing comma", R"({"type":"x","a":[1 2]})", Failure::invalidJson},
      {"string value followed by a colon", R"({"type":"ping":-0"ping":-0}})", Failure::invalidJson},
      {"string in an array followed by a colon", R"({"type":"x","a":["b":1]})",
       Failure::invalidJson},
      {"string value glued to the next key", R"({"type":"x","a":"b""c":1})", Failure::invalidJson},
      {"number glued to the next key", R"({"type":"x","a":1"c":1})", Failure::invalidJson},
      {"colon after the last member", R"({"type":"x","a":"b":})", Failure::invalidJson},
      {"broken literal", R"({"type":"x","a":tru})", Failure::invalidJson},
      {"literal with tail", R"({"type":"x","a":nullx})", Failure::invalidJson},
      {"short null", R"({"type":"x","a":nul})", Failure::invalidJson},
      {"number with leading zero", R"({"type":"x","a":01})", Failure::invalidJson},
      {"number without fraction digits", R"({"type":"x","a":1.})", Failure::invalidJson},
      {"lone minus", R"({"type":"x","a":-})", Failure::invalidJson},
      {"exponent without digits", R"({"type":"x","a":1e})", Failure::invalidJson},
      {"plus sign", R"({"type":"x","a":+1})", Failure::invalidJson},
      {"empty line", "", Failure::invalidJson},
      {"NUL byte", std::string("{\"type\":\"ping\"}\0", 16), Failure::invalidJson},

      {"array", R"([{"type":"ping"}])", Failure::notAnObject},
      {"string", R"("ping")", Failure::notAnObject},
      {"number", "1", Failure::notAnObject},
      {"null", "null", Failure::notAnObject},

      {"no type", R"({"token":"t"})", Failure::noTextType},
      {"numeric type", R"({"type":1})", Failure::noTextType},
      {"null type", R"({"type":null})", Failure::noTextType},
      {"type in an array", R"({"type":["ping"]})", Failure::noTextType},
  };
}

TEST(InboundJsonParser, RefusesWhatTwoReadersCouldDisagreeOn) {
  // One parser reads the whole table, so a buffer or a failure left over from a refused line would
  // show up in the cases after it.
  InboundJsonParser parser;
  for (const auto& [label, line, failure] : lineCases()) {
    SCOPED_TRACE(label);
    const auto message = parser.parse(line);
    EXPECT_EQ(message.has_value(), failure == Failure::none);
    EXPECT_EQ(parser.lastFailure(), failure);
  }
}

// Read where it lies in a receive buffer, a line means what it means alone, whatever follows
// it: bytes that could close a string, escape a quote or end the object must not count.
TEST(InboundJsonParser, ReadInPlaceIgnoresTheBytesAfterTheLine) {
  std::vector<LineCase> cases = lineCases();
  // Lines whose end matters most when other bytes follow. In the last one the text is not closed,
  // and the bytes put after it begin with a quote and a brace that would complete it.
  const LineCase strings[] = {
      {"plain text", R"({"type":"text","text":"plain"})", Failure::none},
      {"empty text", R"({"type":"text","text":""})", Failure::none},
      {"escaped quote and backslash", R"({"type":"text","text":"a\"b\\"})", Failure::none},
      {"text ending in an escape", R"({"type":"text","text":"ab\u00e9"})", Failure::none},
      {"UTF-8 text", "{\"type\":\"text\",\"text\":\"\xc3\xa9 \xc5\xb1\"}", Failure::none},
      {"white space around texts", R"({"type" : "x" , "a" :[ "b" , "c" ] })", Failure::none},
      {"unterminated text", R"({"type":"text","text":"abc)", Failure::invalidJson},
  };
  cases.insert(cases.end(), std::begin(strings), std::end(strings));
  // A closing quote and brace, an escaped quote, a number and a further member, then kReadAhead
  // quotes, so more than kReadAhead bytes are readable behind the line.
  const std::string after =
      std::string(R"("}]\"} 1e5,"x":true})") + std::string(InboundJsonParser::kReadAhead, '"');
  InboundJsonParser parser;
  for (const auto& [label, line, failure] : cases) {
    SCOPED_TRACE(label);
    const std::string buffer = line + after;
    // The view ends where the line ends; the second argument says how many bytes behind it may
    // still be read.
    const auto message =
        parser.parse(std::string_view(buffer).substr(0, line.size()), after.size());
    EXPECT_EQ(message.has_value(), failure == Failure::none);
    EXPECT_EQ(parser.lastFailure(), failure);
    // The library would throw on a refused line. Its comparison treats a signed and an unsigned 1
    // as equal, so number kinds need the separate test below.
    if (message) {
      EXPECT_EQ(message->json(), nlohmann::json::parse(line));
    }
  }
}

TEST(InboundJsonParser, KeepsNumberKindsAndOutOfRangeValues) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct NumberCase {
    std::string text;
    nlohmann::json::value_t kind;
    double value;
  };
  using Kind = nlohmann::json::value_t;
  // Whole numbers stay integers while they fit 64 bits: 18446744073709551615 is the largest
  // unsigned value, and one more becomes a float. A fraction or an exponent makes a float even of
  // a whole value such as 1E2. In the last case 1e-40 times 1e309 is 1e269, so a large exponent
  // alone does not mean infinity.
  const NumberCase cases[] = {
      {"0", Kind::number_integer, 0},
      {"-0", Kind::number_integer, 0},
      {"-0.0", Kind::number_float, -0.0},
      {"4096", Kind::number_integer, 4096},
      {"1.5", Kind::number_float, 1.5},
      {"1E2", Kind::number_float, 100},
      {"1e+2", Kind::number_float, 100},
      {"-0E0", Kind::number_float, -0.0},
      {"5e-324", Kind::number_float, 4.9406564584124654e-324},
      // Long mantissas: simdjson 3.0 reads these as 0.
      {"18446744073709551.3709551616", Kind::number_float, 18446744073709552.0},
      {"0.18446744073709551616", Kind::number_float, 0.18446744073709551616},
      {"-9223372036854775808", Kind::number_integer, -9223372036854775808.0},
      {"18446744073709551615", Kind::number_unsigned, 18446744073709551615.0},
      // Beyond what simdjson holds: the double the text denotes.
      {"18446744073709551616", Kind::number_float, 18446744073709551616.0},
      {"-9223372036854775809", Kind::number_float, -9223372036854775809.0},
      {"123456789012345678901234567890", Kind::number_float, 1.2345678901234568e29},
      {"1e400", Kind::number_float, kInfinity},
      {"-1e400", Kind::number_float, -kInfinity},
      {"1e99999999999999999999", Kind::number_float, kInfinity},
      {"1e-400", Kind::number_float, 0},
      {"-1e-99999999999999999999", Kind::number_float, -0.0},
      {"0.0000000000000000000000000000000000000001e309", Kind::number_float, 1e269},
  };
  InboundJsonParser parser;
  for (const auto& [text, kind, value] : cases) {
    SCOPED_TRACE(text);
    // Also right before the closing brace and with whitespace after the number.
    for (const std::string& line :
         {R"({"type":"x","n":)" + text + R"(,"m":1})", R"({"type":"x","n":)" + text + " \r}"}) {
      const auto message = parser.parse(line);
      ASSERT_TRUE(message) << static_cast<int>(parser.lastFailure());
      const nlohmann::json& number = *message->find("n");
      EXPECT_EQ(number.type(), kind);
      EXPECT_EQ(number.get<double>(), value);
      // 0.0 and -0.0 compare equal, so the sign bit is needed to tell -0.0, a float that keeps its
      // sign, from -0, an integer that has none.
      EXPECT_EQ(std::signbit(number.get<double>()), std::signbit(value));
    }
  }
}

// The helpers in inbound_number.h answer differently for true and for a number, as finiteNumber
// refuses true, so the kind must survive parsing.
TEST(InboundJsonParser, KeepsBooleansAndNullApartFromNumbers) {
  InboundJsonParser parser;
  const auto message = parser.parse(R"({"type":"x","t":true,"f":false,"n":null,"a":[1,"b"]})");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->type(), "x");
  EXPECT_TRUE(message->find("t")->is_boolean());
  EXPECT_FALSE(message->find("f")->is_number());
  EXPECT_TRUE(message->find("n")->is_null());
  EXPECT_EQ(message->find("a")->dump(), R"([1,"b"])");
  // A missing member gives a null pointer, while a member holding null, like "n" above, gives a
  // pointer to a null value.
  EXPECT_EQ(message->find("absent"), nullptr);
}

TEST(InboundJsonParser, CopiesShareOneMessage) {
  InboundJsonParser parser;
  const auto first = parser.parse(R"({"type":"text","text":"abc"})");
  ASSERT_TRUE(first);
  const InboundMessage copy = *first;
  // The parser's buffers are reused; earlier messages must not see the next line.
  ASSERT_TRUE(parser.parse(R"({"type":"move","dx":1,"dy":2})"));
  // The same address shows that copying a message does not copy its JSON tree.
  EXPECT_EQ(&copy.json(), &first->json());
  EXPECT_EQ(copy.type(), "text");
  EXPECT_EQ(copy.find("text")->get<std::string>(), "abc");
}

// Lines with more tokens than any command can hold are refused before they are indexed, and
// leave the parser's buffers as they were.
TEST(InboundJsonParser, RefusesFloods) {
  // Three million numbers without commas: counting brackets and commas alone would miss them.
  std::string scalars = R"({"type":"x","a":[)";
  for (int i = 0; i < 3'000'000; ++i) scalars += "1 ";
  // Several of these are also malformed, too deep or not an object, yet tooManyValues is expected
  // for each, so the token count has to be settled before those other checks.
  const std::vector<std::string> floods = {
      std::string(13'600'000, '['),
      R"({"type":"x","a":)" + nested('[', ']', 6'799'990) + "}",
      R"({"type":"x","a":)" + std::string(6'799'990, '['),
      R"({"type":"x","a":[)" + values(4'533'000) + "]}",
      scalars + "]}",
      R"({"type":"x")" + std::string(3'000'000, ':') + "}",
  };
  InboundJsonParser parser;
  for (const auto& flood : floods) {
    EXPECT_FALSE(parser.parse(flood));
    EXPECT_EQ(parser.lastFailure(), Failure::tooManyValues);
    // This parser has read nothing but floods so far, so any capacity here would have been left by
    // one of them.
    EXPECT_EQ(parser.keptCapacity(), 0u);
  }
  // The parser stays usable after the flood.
  EXPECT_TRUE(parser.parse(R"({"type":"ping"})"));
}

// Brackets, commas, colons and escaped quotes inside a text are no tokens.
TEST(InboundJsonParser, ReadsABigTextFullOfJsonPunctuation) {
  std::string text;
  // Each piece is twelve bytes in the line and ten after unescaping. The last one ends in an
  // escaped backslash right before the closing quote, which must still close the text.
  for (int i = 0; i < 200'000; ++i) text += R"([{,:}] \" \\)";
  InboundJsonParser parser;
  const auto message = parser.parse(R"({"type":"text","text":")" + text + R"(","a":[1,2]})");
  ASSERT_TRUE(message) << static_cast<int>(parser.lastFailure());
  EXPECT_EQ(message->find("text")->get_ref<const std::string&>().size(), 200'000u * 10);
}

TEST(InboundJsonParser, ABigLineLeavesNoBigBufferBehind) {
  const std::string line = R"({"type":"text","text":")" + std::string(3 << 20, 'a') + "\"}";
  // The padding makes the read-ahead bytes really exist, so the same 3 MiB line can also be read
  // in place. After both ways of calling parse, at most 1 MiB may be kept.
  const std::string padded = line + std::string(InboundJsonParser::kReadAhead, ' ');
  InboundJsonParser parser;
  ASSERT_TRUE(parser.parse(line));
  EXPECT_LE(parser.keptCapacity(), std::size_t{1} << 20);
  ASSERT_TRUE(
      parser.parse(std::string_view(padded).substr(0, line.size()), InboundJsonParser::kReadAhead));
  EXPECT_LE(parser.keptCapacity(), std::size_t{1} << 20);
}

TEST(InboundJsonParser, ReadsALargeFileLine) {
  // About as long as the largest floods above but with a handful of tokens, so length alone must
  // not lead to refusal.
  const std::string data(13'000'000, 'A');
  InboundJsonParser parser;
  const auto message = parser.parse(R"({"type":"file","name":"a.bin","data":")" + data + "\"}");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->find("data")->get_ref<const std::string&>().size(), data.size());
}

}  // namespace
}  // namespace tovrane
