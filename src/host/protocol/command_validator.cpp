/*
 * Decides whether a JSON message is a well-formed command, using a table that maps a type name to
 * a list of predicates. Small factories make checks of a single value, and required or optional
 * binds such a check to a key. The table is built once into a shared, read-only schema.
 * isValidCommand finds the type's list, checks the probe identifier and then runs the list until a
 * rule fails. Apart from that identifier, a field that no rule names is ignored, so extra fields
 * do not fail a command.
 */
#include "host/protocol/command_validator.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "base/uuid.h"
#include "control/bundle_identifier.h"
#include "control/key_combination.h"
#include "control/keyboard_input.h"
#include "control/system_shortcuts.h"
#include "control/wake_on_lan_info.h"
#include "host/protocol/inbound_message.h"
#include "host/protocol/inbound_number.h"
#include "notify/notify_relay_policy.h"
#include "reach/ip_address.h"

namespace tovrane {
namespace {

using Json = nlohmann::json;
// A check of one present value.
using ValueRule = std::function<bool(const Json& value)>;
// A check of the whole message.
using MessageRule = std::function<bool(const Json& message)>;
using Rules = std::vector<MessageRule>;

constexpr std::string_view kFocusRequestIDKey = "focusRequestID";
constexpr std::string_view kChunkIndexKey = "index";
// Shared by the chunk index's own rule and whenFirstChunk, so both read the index within the same
// range.
constexpr std::int64_t kLastChunkIndex = 51'216;

// The pointer refers into the message and lasts only while the message is alive and unchanged.
const Json* member(const Json& message, std::string_view key) {
  const auto found = message.find(key);
  return found == message.end() ? nullptr : &*found;
}

// get_ref throws on a value that is not a string, so callers test is_string first. The view
// borrows the message's bytes.
std::string_view textOf(const Json& value) { return value.get_ref<const std::string&>(); }

// Presence. A JSON null is present and fails every value rule.
MessageRule required(std::string_view key, ValueRule rule) {
  // The key is captured as a view, not copied, so it must outlive the rule. String literals and
  // the constants above do.
  return [key, rule = std::move(rule)](const Json& message) {
    const Json* value = member(message, key);
    return value != nullptr && rule(*value);
  };
}

// An absent key passes, but a present one gets no leniency: "click" without "clickCount" is valid,
// with a "clickCount" of 4 it is not.
MessageRule optional(std::string_view key, ValueRule rule) {
  return [key, rule = std::move(rule)](const Json& message) {
    const Json* value = member(message, key);
    return value == nullptr || rule(*value);
  };
}

// Value kinds. Bounds are inclusive and compared as doubles, never after a conversion.
ValueRule number(double lo, double hi) {
  return [lo, hi](const Json& value) {
    const auto n = finiteNumber(value);
    return n && *n >= lo && *n <= hi;
  };
}

ValueRule wholeNumber(double lo, double hi) {
  return [lo, hi](const Json& value) {
    const auto n = finiteNumber(value);
    // A fraction differs from its rounded value: 1.5 rounds to 2 and fails, while 2.0 passes as 2.
    return n && *n >= lo && *n <= hi && *n == std::round(*n);
  };
}

// A Boolean counts as 0 or 1 here.
ValueRule integerPartWithin(std::int64_t lo, std::int64_t hi) {
  return [lo, hi](const Json& value) { return integerPart(value, lo, hi).has_value(); };
}

// The numbers 0 and 1 fail here, unlike in booleanOrZeroOne.
ValueRule strictBoolean() {
  return [](const Json& value) { return value.is_boolean(); };
}

ValueRule booleanOrZeroOne() {
  return [](const Json& value) {
    if (value.is_boolean()) return true;
    const auto n = finiteNumber(value);
    return n && (*n == 0 || *n == 1);
  };
}

ValueRule string(std::function<bool(std::string_view)> accepts) {
  return [accepts = std::move(accepts)](const Json& value) {
    // The kind is tested before textOf, which would throw on another kind. The predicate gets a
    // view into the message and must not keep it.
    return value.is_string() && accepts(textOf(value));
  };
}

// Both limits count bytes, not characters: a maximum of 255 admits 127 two-byte characters, not
// 128.
ValueRule bytesWithin(std::size_t minBytes, std::size_t maxBytes) {
  return string(
      [=](std::string_view text) { return text.size() >= minBytes && text.size() <= maxBytes; });
}

// Characters are grapheme clusters; they are only counted when the bytes could exceed them.
ValueRule textWithin(std::size_t maxBytes, std::size_t maxCharacters) {
  return string([=](std::string_view text) {
    // A grapheme cluster takes at least one byte, so the byte size bounds the count. With limits
    // of 80,000 and 20,000, a text of 20,000 bytes passes uncounted, one of 50,000 is counted, and
    // one of 80,001 fails uncounted.
    return text.size() <= maxBytes &&
           (text.size() <= maxCharacters || utf8::graphemeCount(text) <= maxCharacters);
  });
}

ValueRule oneOf(std::initializer_list<std::string_view> words) {
  // The list's backing array is gone once the call that built the rule ends, so the views are
  // copied into a vector. The words they point at must be literals or live as long.
  return string([words = std::vector<std::string_view>(words)](std::string_view text) {
    return std::find(words.begin(), words.end(), text) != words.end();
  });
}

bool isUuidText(std::string_view text) { return Uuid::parse(text).has_value(); }

// An array of strings (any other element fails) with minEntries to maxEntries entries.
ValueRule stringArray(std::size_t minEntries, std::size_t maxEntries,
                      std::function<bool(std::string_view)> entryAccepts) {
  return [=, entryAccepts = std::move(entryAccepts)](const Json& value) {
    // Size comes first, so an array that is too long is refused without looking at its entries.
    // With minEntries 0 an empty array passes, as all_of holds for no entries.
    if (!value.is_array() || value.size() < minEntries || value.size() > maxEntries) return false;
    return std::all_of(value.begin(), value.end(), [&](const Json& entry) {
      return entry.is_string() && entryAccepts(textOf(entry));
    });
  };
}

// Limits the length in bytes only; an empty string passes too.
bool isShortString(std::string_view text) { return text.size() <= 16; }
bool isMAC(std::string_view text) { return WakeOnLAN::parseMAC(text).has_value(); }
bool isIPv4(std::string_view text) { return parseIPv4Address(text).has_value(); }

// An absent field arrives as a null pointer, so isValidKeyCombination judges presence as well as
// content.
bool isValidCombo(const Json& message) {
  return isValidKeyCombination(member(message, "key"), member(message, "mods"));
}

// The first chunk of an upload also names the file and its size.
MessageRule whenFirstChunk(Rules rules) {
  return [rules = std::move(rules)](const Json& message) {
    const Json* index = member(message, kChunkIndexKey);
    // An empty result also compares unequal to 0, so a missing or out-of-range index passes here
    // and is left to the index's own required rule. Index 3 needs no name or size; index 0 must
    // satisfy all the given rules.
    if (index == nullptr || integerPart(*index, 0, kLastChunkIndex) != 0) return true;
    return std::all_of(rules.begin(), rules.end(),
                       [&](const MessageRule& rule) { return rule(message); });
  };
}

// The views point at the table's string literals, which outlive the schema. The vector keeps the
// table's order, which the map does not.
struct Schema {
  std::vector<std::string_view> types;
  std::unordered_map<std::string_view, Rules> rules;
};

Schema buildSchema() {
  // The lists named here serve several types, so changing a bound changes it for all of them:
  // pointerDelta, for example, covers both "move" and "scroll".
  const Rules none;
  const Rules pointerDelta{required("dx", number(-4096, 4096)),
                           required("dy", number(-4096, 4096))};
  const Rules pointerPosition{required("x", number(0, 1)), required("y", number(0, 1)),
                              optional("clickCount", wholeNumber(1, 2))};
  const Rules enabledFlag{required("enabled", strictBoolean())};
  const Rules text{required("text", textWithin(80'000, 20'000))};
  // The upper bound is the largest unsigned 32-bit value, which a double holds exactly.
  const Rules windowID{required("id", wholeNumber(0, 4'294'967'295.0))};
  const auto fileName = [] { return bytesWithin(1, 255); };

  // In the order the phone protocol lists them.
  const std::pair<std::string_view, Rules> table[] = {
      {"screenAck", {required("sequence", number(1, 2'147'483'647))}},
      {"screenKeyframe", none},
      {"screenDetail", enabledFlag},
      {"screenAudio", enabledFlag},
      {"screenStop", none},
      {"screenStart",
       {optional("fps", number(10, 240)), optional("video", stringArray(0, 4, isShortString))}},
      {"clipboardGet", none},
      {"clipboardSet", text},
      {"clipboardImage",
       {required("requestID", string(isUuidText)), required("format", oneOf({"png", "jpeg"})),
        required("data", bytesWithin(1, 10'666'668))}},
      {"connectionInfo", none},
      {"openTailscale", none},
      {"systemInfo", none},
      {"volumeGet", none},
      {"volumeMute", none},
      {"volumeStep", {required("delta", number(-100, 100))}},
      {"brightnessStep", {required("delta", number(-16, 16))}},
      {"file", {required("name", fileName()), required("data", bytesWithin(0, 13'333'336))}},
      {"fileChunk",
       {required("id", string(isUuidText)),
        required(kChunkIndexKey, integerPartWithin(0, kLastChunkIndex)),
        required("data", bytesWithin(1, 1'400'000)),
        whenFirstChunk({required("name", fileName()),
                        required("size", integerPartWithin(1, 53'687'091'200))})}},
      {"launch", {required("app", oneOf({"safari", "chrome", "finder", "music", "notes"}))}},
      {"setRemoteAccess", enabledFlag},
      {"wakeDisplay", none},
      {"media",
       {required("action", oneOf({"mediaPlayPause", "mediaPrevious", "mediaNext"})),
        optional("systemKeys", strictBoolean())}},
      {"focusState", none},
      {"move", pointerDelta},
      {"moveAt", pointerPosition},
      {"click",
       {optional("button", oneOf({"left", "right"})), optional("clickCount", wholeNumber(1, 3))}},
      {"clickAt",
       {required("x", number(0, 1)), required("y", number(0, 1)),
        required("button", oneOf({"left", "right"})), optional("clickCount", wholeNumber(1, 2))}},
      {"dragBegin", pointerPosition},
      {"dragEnd", none},
      {"scroll", pointerDelta},
      {"text", text},
      {"key", {required("key", string(KeyboardInput::isNamedKey))}},
      {"volume", {required("value", number(0, 100))}},
      {"sleep", none},
      {"rest", none},
      {"shortcut", {required("name", string(SystemShortcuts::isKnown))}},
      {"windowLayout",
       {required("layout", oneOf({"windowLeft", "windowRight", "windowFill", "windowCenter"}))}},
      {"revokeSelf", none},
      {"ping", none},
      {"screenDisplay", windowID},
      {"showDock", none},
      {"diagnostics", none},
      {"windowList", none},
      {"windowFocus", windowID},
      {"dragHere", none},
      {"clipboardImageGet", none},
      {"combo", {isValidCombo}},
      {"appList", none},
      {"launchApp", {required("bundleID", string(isValidBundleID))}},
      {"wakeMac", {required("macs", stringArray(1, 4, isMAC)), optional("ip", string(isIPv4))}},
      {"notifyPrefs",
       {required("sources", stringArray(0, 8, NotifyRelayPolicy::isKnownSource)),
        optional("cloud", booleanOrZeroOne()), optional("important", booleanOrZeroOne())}},
  };

  Schema schema;
  for (const auto& [type, rules] : table) {
    schema.types.push_back(type);
    // emplace keeps the first entry for a repeated type while the vector would list it twice, so a
    // type must appear once in the table.
    schema.rules.emplace(type, rules);
  }
  return schema;
}

// Built once, on first use from any thread, and read-only afterwards.
const Schema& schema() {
  static const Schema instance = buildSchema();
  return instance;
}

// Only the focus-probing commands may carry a probe identifier, and only a UUID.
bool focusRequestAllowed(std::string_view type, const Json& message) {
  const Json* focusRequestID = member(message, kFocusRequestIDKey);
  if (focusRequestID == nullptr) return true;
  const bool probing = type == "focusState" || type == "clickAt" || type == "click";
  // is_string guards textOf, which would throw on a number or null.
  return probing && focusRequestID->is_string() && isUuidText(textOf(*focusRequestID));
}

}  // namespace

// The span refers to the static schema, so callers may keep it without copying.
std::span<const std::string_view> allowedCommandTypes() { return schema().types; }

bool isValidCommand(const nlohmann::json& message) {
  if (!message.is_object()) return false;
  const Json* type = member(message, InboundMessage::kTypeKey);
  if (type == nullptr || !type->is_string()) return false;
  const auto rules = schema().rules.find(textOf(*type));
  if (rules == schema().rules.end()) return false;
  // Runs apart from the type's own list, so that types without rules are covered too: "ping"
  // passes alone but fails with a "focusRequestID".
  if (!focusRequestAllowed(rules->first, message)) return false;
  // Stops at the first rule that fails. An empty list passes, so for "ping" the type is enough.
  return std::all_of(rules->second.begin(), rules->second.end(),
                     [&](const MessageRule& rule) { return rule(message); });
}

}  // namespace tovrane
