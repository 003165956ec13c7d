/*
 * Checks which command lines the host accepts, by writing each one as JSON text, parsing it with
 * the inbound parser and handing the result to the validator. One test walks the validator's own
 * list of types and needs a smallest valid form for each, so the list and the forms here must
 * change together. The other runs a long table of lines, each with its expected verdict, that sits
 * on both sides of the field limits. Both go through the same parse step, which also fails the
 * test when a line is not readable JSON.
 */
#include "host/protocol/command_validator.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/protocol/inbound_json_parser.h"

namespace tovrane {
namespace {

// The default for uuidField. The table varies it to pin the format: upper-case digits pass, while
// a final "g", a missing last digit, or 32 digits padded to the right length of 36 without dashes
// are refused.
constexpr std::string_view kUuid = "123e4567-e89b-12d3-a456-426614174000";

// {"type":<type>,<fields>}
std::string command(std::string_view type, std::string_view fields = "") {
  // Type and fields are pasted in unescaped, so fields must already be JSON members without outer
  // braces or a leading comma: "volume" with "value":50 gives {"type":"volume","value":50}.
  // Working on text lets the table write numbers such as 1e400, which a double cannot hold.
  std::string line = R"({"type":")" + std::string(type) + '"';
  if (!fields.empty()) line += "," + std::string(fields);
  return line + "}";
}

// `fields` plus "<key>":<text as a JSON string>.
std::string withString(std::string_view type, std::string_view key, const std::string& text,
                       std::string_view fields = "") {
  // dump() adds the quotes and escapes but leaves non-ASCII characters as UTF-8 by default, so the
  // byte counts the limit cases rely on survive. The text must be valid UTF-8, or dump() throws.
  std::string member = '"' + std::string(key) + "\":" + nlohmann::json(text).dump();
  if (!fields.empty()) member += "," + std::string(fields);
  return command(type, member);
}

// Builds strings that land exactly on a limit. For "launchApp", "a." plus 126 times "b" is 128
// bytes and passes, while 127 times makes 129 and is refused. The space is reserved first because
// some file cases run past 13 million bytes.
std::string repeat(std::string_view piece, std::size_t count) {
  std::string text;
  text.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// The value is not checked or escaped, so that cases can also pass malformed identifiers such as
// "image-1" or "x".
std::string uuidField(std::string_view key, std::string_view value = kUuid) {
  return '"' + std::string(key) + "\":\"" + std::string(value) + '"';
}

// Parses like the gate does, then validates.
bool validates(const std::string& line) {
  // One parser serves all calls, so lines are parsed one after another on the same object, and
  // lastFailure() is read straight after the parse it belongs to.
  static InboundJsonParser parser;
  const auto message = parser.parse(line);
  // Without this check a typing mistake in a test line would return false and satisfy a case that
  // expects a refusal. It also means that even the lines with 1e400 must get through the parser
  // and be turned down by the validator.
  EXPECT_TRUE(message) << "unparsable test line, failure "
                       << static_cast<int>(parser.lastFailure());
  return message && isValidCommand(message->json());
}

// The member order matters, since the table fills it by position and expectAll unpacks it as line,
// then verdict. The line is an owned string because it is built from temporaries.
struct Case {
  std::string line;
  bool valid;
};

// Uses EXPECT, so one wrong verdict does not hide the cases after it.
void expectAll(const std::vector<Case>& cases) {
  for (const auto& [line, valid] : cases) {
    // Some lines are millions of bytes long, so a failure shows at most the first 160 bytes, with
    // dots added when something was cut. The full line is still what gets validated.
    std::string shown = line.substr(0, 160);
    if (shown.size() < line.size()) shown += "...";
    SCOPED_TRACE(shown);
    EXPECT_EQ(validates(line), valid);
  }
}

// The smallest valid form of every command type.
const std::map<std::string, std::string>& minimalCommands() {
  // Built once, on the first call, and returned by reference. The type test depends on that: it
  // compares an iterator from one call with end() from another, which is valid only within the
  // same map.
  static const std::map<std::string, std::string> commands = [] {
    std::map<std::string, std::string> bare;
    // These 23 types are valid with no fields at all. "click" and "screenStart" do take fields,
    // but optional ones, whose limits are covered in the table further down.
    for (const char* type : {"screenKeyframe", "screenStop",    "clipboardGet", "clipboardImageGet",
                             "connectionInfo", "openTailscale", "systemInfo",   "volumeGet",
                             "volumeMute",     "wakeDisplay",   "focusState",   "dragEnd",
                             "dragHere",       "sleep",         "rest",         "revokeSelf",
                             "ping",           "showDock",      "diagnostics",  "windowList",
                             "appList",        "click",         "screenStart"}) {
      bare[type] = command(type);
    }
    // Each entry holds just what its type requires. Empty text is enough for "clipboardSet" and
    // empty data for "file", but "clipboardImage" and "fileChunk" need at least one byte. The
    // chunk uses index 1 because index 0 would also require a name and a size.
    const std::pair<const char*, std::string> withFields[] = {
        {"screenAck", R"("sequence":1)"},
        {"screenDetail", R"("enabled":true)"},
        {"screenAudio", R"("enabled":false)"},
        {"setRemoteAccess", R"("enabled":true)"},
        {"clipboardSet", R"("text":"")"},
        {"text", R"("text":"hello")"},
        {"clipboardImage", uuidField("requestID") + R"(,"format":"png","data":"AA==")"},
        {"volumeStep", R"("delta":-5)"},
        {"brightnessStep", R"("delta":1)"},
        {"volume", R"("value":50)"},
        {"file", R"("name":"a.txt","data":"")"},
        {"fileChunk", uuidField("id") + R"(,"index":1,"data":"AA==")"},
        {"launch", R"("app":"finder")"},
        {"media", R"("action":"mediaNext")"},
        {"move", R"("dx":1,"dy":-1)"},
        {"scroll", R"("dx":0,"dy":30)"},
        {"moveAt", R"("x":0.5,"y":0.5)"},
        {"dragBegin", R"("x":0,"y":1)"},
        {"clickAt", R"("x":0.5,"y":0.5,"button":"left")"},
        {"key", R"("key":"return")"},
        {"combo", R"("key":"c")"},
        {"shortcut", R"("name":"lock")"},
        {"windowLayout", R"("layout":"windowFill")"},
        {"windowFocus", R"("id":7)"},
        {"screenDisplay", R"("id":1)"},
        {"launchApp", R"("bundleID":"org.gnome.Nautilus.desktop")"},
        {"wakeMac", R"("macs":["aa:bb:cc:dd:ee:0f"])"},
        {"notifyPrefs", R"("sources":[])"},
    };
    // A type listed twice would overwrite its first form and leave the map short of 51 entries,
    // which the size check in the type test reports.
    for (const auto& [type, fields] : withFields) bare[type] = command(type, fields);
    return bare;
  }();
  return commands;
}

// As long as the validator's list repeats no type, equal sizes and a successful lookup for each
// type mean that both sides hold the same set. Adding a command therefore needs a minimal form
// above and a new count in both assertions.
TEST(CommandValidator, AcceptsExactlyTheFiftyOneTypes) {
  const auto types = allowedCommandTypes();
  ASSERT_EQ(types.size(), 51u);
  ASSERT_EQ(minimalCommands().size(), 51u);
  for (const std::string_view type : types) {
    SCOPED_TRACE(type);
    const auto minimal = minimalCommands().find(std::string(type));
    // Must be an ASSERT, because the iterator is dereferenced next and a missing type would give
    // end().
    ASSERT_NE(minimal, minimalCommands().end());
    EXPECT_TRUE(validates(minimal->second));

    // Case-sensitive: "Ping" is not "ping".
    std::string capitalised(type);
    // Works for names that begin with a lower-case ASCII letter: 'p' is 112, less 97 plus 65 gives
    // 80, which is 'P'.
    capitalised[0] = static_cast<char>(capitalised[0] - 'a' + 'A');
    EXPECT_FALSE(validates(command(capitalised)));

    // Only the focus-probing commands may carry a probe identifier.
    const bool probing = type == "focusState" || type == "click" || type == "clickAt";
    // Drops the closing brace and appends one more member, so {"type":"ping"} becomes
    // {"type":"ping","focusRequestID":"123e..."}. The identifier itself is well formed, so a
    // refusal comes from the command not taking this field.
    const std::string& line = minimal->second;
    EXPECT_EQ(validates(line.substr(0, line.size() - 1) + "," + uuidField("focusRequestID") + "}"),
              probing);
  }
  // The two pairing messages are real traffic from a phone, yet they are not commands and must be
  // refused here. An empty type must be refused as well.
  for (const char* outsider : {"hello", "pairingRequest", "pairingProof", "pair", "", "pong"}) {
    SCOPED_TRACE(outsider);
    EXPECT_FALSE(validates(command(outsider)));
  }
  // These skip the parser and the type lookup by name: a value that is not an object, a type that
  // is not a string and an object without a type must each give false, not an exception.
  EXPECT_FALSE(isValidCommand(nlohmann::json::array()));
  EXPECT_FALSE(isValidCommand(nlohmann::json{{"type", 5}}));
  EXPECT_FALSE(isValidCommand(nlohmann::json::object()));
}

// Similar fields do not share one rule, so take care before merging checks. "clickCount" goes up
// to 3 for "click" but only to 2 for "clickAt" and "moveAt". The "enabled" switches refuse 1,
// while "cloud" and "important" accept 0, 1 and 1.0. Codec names in "screenStart" are limited in
// number and length but not matched against a list: sixteen times "v" passes.
TEST(CommandValidator, FieldRules) {
  // Carries its own quotes so that it can be pasted as an array element, or alone to test a bare
  // string where an array is required. Repeats are allowed: four addresses pass even when they are
  // equal, and a fifth is refused. The refused 01:00:5e address is multicast, marked by the lowest
  // bit of its first byte.
  const std::string mac = R"("aa:bb:cc:dd:ee:0f")";
  // 20,000 of these are exactly 80,000 bytes, so one string sits on the byte limit and the
  // character limit at once and must still pass.
  const std::string emoji = "\xF0\x9F\x98\x80";        // 4 bytes, one character
  // A letter plus a combining mark, two code points. 20,000 of them hold 40,000 code points and
  // still pass, so characters are counted as a reader sees them. One more makes just 60,003 bytes,
  // which leaves the character limit as the reason for refusal.
  const std::string accented = "e\xCC\x81";            // 3 bytes, one character
  // Isolates the byte limit: 19,999 emoji are 79,996 bytes, and these 5 bring the text to 80,001
  // while it still counts 20,000 characters.
  const std::string twoAccents = "e\xCC\x81\xCC\x81";  // 5 bytes, one character
  // Leaves out the index so that each case sets its own. The index is cut to its integer part
  // before the first-chunk rule applies: 3.9 counts as 3 and true as 1, so no name is needed,
  // while 0.9, false and -0.5 all count as 0. That is why -0.5 passes with a name and a size, and
  // 0.9 without a name fails.
  const std::string chunk = uuidField("id") + R"(,"data":"AA==")";
  // Limits are mostly tested in pairs, the last accepted value beside the first refused one, such
  // as 4294967295 and 4294967296 for a window id. Explicit null is refused even for optional
  // fields, so it is not the same as leaving the field out. Values such as 1e300 are finite but
  // fit no integer type, so the range has to be checked before any conversion, which would
  // otherwise be undefined behaviour.
  std::vector<Case> cases = {
      // Probe identifiers.
      {command("focusState", uuidField("focusRequestID")), true},
      {command("focusState", uuidField("focusRequestID", "123E4567-E89B-12D3-A456-426614174000")),
       true},
      {command("click", uuidField("focusRequestID", "123e4567-e89b-12d3-a456-42661417400g")),
       false},
      {command("click", uuidField("focusRequestID", "123e4567e89b12d3a456426614174000xxxx")),
       false},
      {command("focusState", uuidField("focusRequestID", "123e4567-e89b-12d3-a456-42661417400")),
       false},
      {command("click", R"("focusRequestID":null)"), false},
      {command("move", R"("dx":1,"dy":1,)" + uuidField("focusRequestID")), false},

      // "move", "scroll": dx, dy numbers in [-4096, 4096].
      {command("move", R"("dx":4096,"dy":-4096)"), true},
      {command("move", R"("dx":1.5,"dy":-0.25)"), true},
      {command("move", R"("dx":4096.001,"dy":0)"), false},
      {command("move", R"("dx":0,"dy":-4097)"), false},
      {command("move", R"("dx":true,"dy":0)"), false},
      {command("move", R"("dx":null,"dy":0)"), false},
      {command("move", R"("dx":"1","dy":0)"), false},
      {command("move", R"("dx":1e400,"dy":0)"), false},
      {command("move", R"("dx":-1e400,"dy":0)"), false},
      {command("move", R"("dx":18446744073709551616,"dy":0)"), false},
      {command("move", R"("dy":0)"), false},
      {command("move", R"("dx":0)"), false},
      {command("scroll", R"("dx":0,"dy":4097)"), false},
      {command("scroll", R"("dx":[1],"dy":0)"), false},

      // "moveAt", "dragBegin": x, y in [0, 1], clickCount whole in [1, 2].
      {command("moveAt", R"("x":0,"y":1,"clickCount":2)"), true},
      {command("moveAt", R"("x":1.0001,"y":0)"), false},
      {command("moveAt", R"("x":0,"y":-0.1)"), false},
      {command("moveAt", R"("x":0)"), false},
      {command("moveAt", R"("x":0,"y":0,"clickCount":3)"), false},
      {command("moveAt", R"("x":0,"y":0,"clickCount":1.5)"), false},
      {command("moveAt", R"("x":0,"y":0,"clickCount":true)"), false},
      {command("moveAt", R"("x":0,"y":0,"clickCount":null)"), false},
      {command("dragBegin", R"("x":0.5,"y":0.5,"clickCount":1.0)"), true},
      {command("dragBegin", R"("y":0.5)"), false},

      // "clickAt": x, y, button required, clickCount whole in [1, 2].
      {command("clickAt", R"("x":1,"y":0,"button":"right","clickCount":2)"), true},
      {command("clickAt", R"("x":1,"y":0)"), false},
      {command("clickAt", R"("x":1,"y":0,"button":"middle")"), false},
      {command("clickAt", R"("x":1,"y":0,"button":"Left")"), false},
      {command("clickAt", R"("x":1,"y":0,"button":"left","clickCount":3)"), false},
      {command("clickAt", R"("x":2,"y":0,"button":"left")"), false},

      // "click": button optional, clickCount whole in [1, 3].
      {command("click", R"("button":"right","clickCount":3)"), true},
      {command("click", R"("clickCount":4)"), false},
      {command("click", R"("clickCount":0)"), false},
      {command("click", R"("button":1)"), false},
      {command("click", R"("button":null)"), false},

      // "text", "clipboardSet": at most 80,000 bytes and 20,000 characters.
      {withString("text", "text", repeat(emoji, 20'000)), true},
      {withString("text", "text", repeat(accented, 20'000)), true},
      {withString("text", "text", repeat(accented, 20'001)), false},
      {withString("text", "text", repeat("a", 20'001)), false},
      {withString("text", "text", repeat(emoji, 19'999) + twoAccents), false},
      {withString("clipboardSet", "text", repeat("a", 20'000)), true},
      {withString("clipboardSet", "text", repeat("a", 20'001)), false},
      {command("text", R"("text":5)"), false},
      {command("text"), false},

      // "volume", "volumeStep", "brightnessStep".
      {command("volume", R"("value":0)"), true},
      {command("volume", R"("value":100)"), true},
      {command("volume", R"("value":100.5)"), false},
      {command("volume", R"("value":true)"), false},
      {command("volumeStep", R"("delta":-100)"), true},
      {command("volumeStep", R"("delta":101)"), false},
      {command("brightnessStep", R"("delta":16)"), true},
      {command("brightnessStep", R"("delta":-16.5)"), false},
      {command("brightnessStep", R"("delta":false)"), false},

      // "setRemoteAccess", "screenAudio", "screenDetail": strict Booleans.
      {command("setRemoteAccess", R"("enabled":false)"), true},
      {command("setRemoteAccess", R"("enabled":1)"), false},
      {command("screenAudio", R"("enabled":"true")"), false},
      {command("screenDetail", R"("enabled":null)"), false},
      {command("screenDetail"), false},

      // "key".
      {command("key", R"("key":"f5")"), false},
      {command("key", R"("key":"Return")"), false},
      {command("key"), false},

      // "combo": key of the key table, up to four distinct modifiers.
      {command("combo", R"("key":"t","mods":["cmd","shift"])"), true},
      {command("combo", R"("key":"f12","mods":[])"), true},
      {command("combo", R"("key":"=","mods":["cmd","shift","option","control"])"), true},
      {command("combo", R"("key":"a","mods":["cmd","cmd"])"), false},
      {command("combo", R"("key":"a","mods":["cmd","shift","option","control","cmd"])"), false},
      {command("combo", R"("key":"a","mods":["Cmd"])"), false},
      {command("combo", R"("key":"a","mods":"cmd")"), false},
      {command("combo", R"("key":"a","mods":null)"), false},
      {command("combo", R"("key":"a","mods":[1])"), false},
      {command("combo", R"("key":"A")"), false},
      {command("combo", R"("key":"copy")"), false},
      {command("combo", R"("mods":["cmd"])"), false},

      // "notifyPrefs": up to 8 source names; cloud and important Boolean or 0/1.
      {command("notifyPrefs", R"("sources":["claude","codex","system","other"])"), true},
      {command("notifyPrefs", R"("sources":["claude","claude","claude","claude",)"
                              R"("claude","claude","claude","claude"])"),
       true},
      {command("notifyPrefs", R"("sources":["claude","claude","claude","claude",)"
                              R"("claude","claude","claude","claude","claude"])"),
       false},
      {command("notifyPrefs", R"("sources":["Claude"])"), false},
      {command("notifyPrefs", R"("sources":[1])"), false},
      {command("notifyPrefs", R"("sources":null)"), false},
      {command("notifyPrefs"), false},
      {command("notifyPrefs", R"("sources":[],"cloud":1,"important":0)"), true},
      {command("notifyPrefs", R"("sources":[],"cloud":true,"important":false)"), true},
      {command("notifyPrefs", R"("sources":[],"cloud":1.0)"), true},
      {command("notifyPrefs", R"("sources":[],"cloud":2)"), false},
      {command("notifyPrefs", R"("sources":[],"important":0.5)"), false},
      {command("notifyPrefs", R"("sources":[],"cloud":"1")"), false},
      {command("notifyPrefs", R"("sources":[],"important":null)"), false},

      // "wakeMac": 1 to 4 MAC addresses, optional IPv4 literal.
      {command("wakeMac", R"("macs":["AA-BB-CC-DD-EE-0F",)" + mac + "," + mac + "," + mac +
                              R"(],"ip":"192.168.1.30")"),
       true},
      {command("wakeMac", R"("macs":[])"), false},
      {command("wakeMac",
               R"("macs":[)" + mac + "," + mac + "," + mac + "," + mac + "," + mac + "]"),
       false},
      {command("wakeMac", R"("macs":["01:00:5e:00:00:01"])"), false},
      {command("wakeMac", R"("macs":[1])"), false},
      {command("wakeMac", R"("macs":)" + mac), false},
      {command("wakeMac", R"("macs":[)" + mac + R"(],"ip":"fe80::1")"), false},
      {command("wakeMac", R"("macs":[)" + mac + R"(],"ip":"10.0.0.300")"), false},
      {command("wakeMac", R"("macs":[)" + mac + R"(],"ip":null)"), false},

      // "launchApp": bundle identifier check.
      {command("launchApp", R"("bundleID":"a.b")"), true},
      {withString("launchApp", "bundleID", "a." + repeat("b", 126)), true},
      {withString("launchApp", "bundleID", "a." + repeat("b", 127)), false},
      {command("launchApp", R"("bundleID":"ab")"), false},
      {command("launchApp", R"("bundleID":"abc")"), false},
      {command("launchApp", R"("bundleID":"org.exa mple")"), false},
      {command("launchApp", "\"bundleID\":\"org.\xC3\xA9t\xC3\xA9\""), false},
      {command("launchApp", R"("bundleID":5)"), false},
      {command("launchApp"), false},

      // "launch", "media", "shortcut", "windowLayout": fixed words.
      {command("launch", R"("app":"Safari")"), false},
      {command("launch", R"("app":"firefox")"), false},
      {command("media", R"("action":"mediaPlayPause","systemKeys":true)"), true},
      {command("media", R"("action":"mediaStop")"), false},
      {command("media", R"("action":"mediaNext","systemKeys":1)"), false},
      {command("shortcut", R"("name":"Lock")"), false},
      {command("windowLayout", R"("layout":"windowMax")"), false},

      // "windowFocus", "screenDisplay": whole numbers in [0, 4294967295].
      {command("windowFocus", R"("id":0)"), true},
      {command("windowFocus", R"("id":4294967295)"), true},
      {command("screenDisplay", R"("id":4294967295.0)"), true},
      {command("windowFocus", R"("id":4294967296)"), false},
      {command("screenDisplay", R"("id":1.5)"), false},
      {command("screenDisplay", R"("id":-1)"), false},
      {command("windowFocus", R"("id":true)"), false},

      // "screenAck": a number in [1, 2147483647]; fractions pass.
      {command("screenAck", R"("sequence":1.5)"), true},
      {command("screenAck", R"("sequence":2147483647)"), true},
      {command("screenAck", R"("sequence":2147483648)"), false},
      {command("screenAck", R"("sequence":0.5)"), false},
      {command("screenAck", R"("sequence":true)"), false},

      // "screenStart": fps in [10, 240]; up to 4 codec names of at most 16 bytes.
      {command("screenStart", R"("fps":10,"video":[])"), true},
      {command("screenStart", R"("fps":240,"video":["h264","hevc"])"), true},
      {command("screenStart", R"("fps":9.99)"), false},
      {command("screenStart", R"("fps":241)"), false},
      {command("screenStart", R"("video":[")" + repeat("v", 16) + "\"]"), true},
      {command("screenStart", R"("video":[")" + repeat("v", 17) + "\"]"), false},
      {command("screenStart", R"("video":["a","b","c","d","e"])"), false},
      {command("screenStart", R"("video":null)"), false},
      {command("screenStart", R"("video":[1])"), false},
      {command("screenStart", R"("video":"h264")"), false},

      // "clipboardImage": UUID, png or jpeg, 1 to 10,666,668 bytes of data.
      {withString("clipboardImage", "data", repeat("A", 10'666'668),
                  uuidField("requestID") + R"(,"format":"jpeg")"),
       true},
      {withString("clipboardImage", "data", repeat("A", 10'666'669),
                  uuidField("requestID") + R"(,"format":"jpeg")"),
       false},
      {command("clipboardImage", uuidField("requestID") + R"(,"format":"png","data":"")"), false},
      {command("clipboardImage", uuidField("requestID") + R"(,"format":"gif","data":"AA")"), false},
      {command("clipboardImage",
               uuidField("requestID", "image-1") + R"(,"format":"png","data":"A")"),
       false},
      {command("clipboardImage", R"("format":"png","data":"A")"), false},

      // "file": name of 1 to 255 bytes, data of at most 13,333,336 bytes.
      {withString("file", "name", repeat("n", 255), R"("data":"")"), true},
      {withString("file", "name", repeat("n", 256), R"("data":"")"), false},
      {command("file", R"("name":"","data":"")"), false},
      {withString("file", "data", repeat("A", 13'333'336), R"("name":"a")"), true},
      {withString("file", "data", repeat("A", 13'333'337), R"("name":"a")"), false},
      {command("file", R"("name":"a")"), false},
      {command("file", R"("name":"a","data":null)"), false},

      // "fileChunk": index integer part in [0, 51216]; the first chunk names the file.
      {command("fileChunk", chunk + R"(,"index":3)"), true},
      {command("fileChunk", chunk + R"(,"index":51216)"), true},
      {command("fileChunk", chunk + R"(,"index":51217)"), false},
      {command("fileChunk", chunk + R"(,"index":-1)"), false},
      {command("fileChunk", chunk + R"(,"index":1e300)"), false},
      {command("fileChunk", chunk + R"(,"index":-1e300)"), false},
      {command("fileChunk", chunk + R"(,"index":1e400)"), false},
      {command("fileChunk", chunk + R"(,"index":"3")"), false},
      {command("fileChunk", chunk + R"(,"index":3.9)"), true},
      {command("fileChunk", chunk + R"(,"index":true)"), true},
      {command("fileChunk", chunk + R"(,"index":0)"), false},
      {command("fileChunk", chunk + R"(,"index":0,"name":"a.bin")"), false},
      {command("fileChunk", chunk + R"(,"index":0,"name":"a.bin","size":0)"), false},
      {command("fileChunk", chunk + R"(,"index":0,"name":"a.bin","size":1)"), true},
      {command("fileChunk", chunk + R"(,"index":0,"name":"a.bin","size":53687091200)"), true},
      {command("fileChunk", chunk + R"(,"index":0,"name":"a.bin","size":53687091201)"), false},
      {command("fileChunk", chunk + R"(,"index":0,"name":"a.bin","size":1e300)"), false},
      {command("fileChunk", chunk + R"(,"index":0,"name":"a.bin","size":1.5)"), true},
      {command("fileChunk", chunk + R"(,"index":0,"name":"a.bin","size":true)"), true},
      {command("fileChunk", chunk + R"(,"index":0,"name":"","size":1)"), false},
      {command("fileChunk", chunk + R"(,"index":false,"size":1)"), false},
      {command("fileChunk", chunk + R"(,"index":0.9,"size":1)"), false},
      {command("fileChunk", chunk + R"(,"index":-0.5,"name":"a","size":1)"), true},
      {withString("fileChunk", "data", repeat("A", 1'400'000), uuidField("id") + R"(,"index":1)"),
       true},
      {withString("fileChunk", "data", repeat("A", 1'400'001), uuidField("id") + R"(,"index":1)"),
       false},
      {command("fileChunk", uuidField("id") + R"(,"index":1,"data":"")"), false},
      {command("fileChunk", uuidField("id", "x") + R"(,"index":1,"data":"A")"), false},
  };
  // The accepted words for "key" differ from the key table of "combo": "copy" is valid here but
  // refused there, and "f12" works in a combo while "f5" is refused as a plain key. The
  // std::string conversion is needed because two character pointers cannot be added.
  for (const char* word :
       {"return", "delete", "escape", "tab", "space", "up", "down", "left", "right", "copy",
        "paste", "selectAll", "shiftReturn", "playerFullscreen"}) {
    cases.push_back({command("key", R"("key":")" + std::string(word) + '"'), true});
  }
  // Matching is exact and limited to known names: the table above has "Safari" refused for its
  // capital and "firefox" as an unknown app.
  for (const char* word : {"safari", "chrome", "finder", "music", "notes"}) {
    cases.push_back({command("launch", R"("app":")" + std::string(word) + '"'), true});
  }
  // The counterpart in the table is "Lock", refused because case matters here too.
  for (const char* word :
       {"lock", "spotlight", "missionControl", "appSwitcher", "showDesktop", "closeWindow",
        "minimizeWindow", "appExpose", "spaceLeft", "spaceRight"}) {
    cases.push_back({command("shortcut", R"("name":")" + std::string(word) + '"'), true});
  }
  // Together with the refused "windowMax" above, this shows that the "window" prefix alone is not
  // enough.
  for (const char* word : {"windowLeft", "windowRight", "windowFill", "windowCenter"}) {
    cases.push_back({command("windowLayout", R"("layout":")" + std::string(word) + '"'), true});
  }
  // Runs last, after the loops have added their accepted words, so a case pushed after this call
  // would never be checked.
  expectAll(cases);
}

}  // namespace
}  // namespace tovrane
