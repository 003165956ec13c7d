#include "host/protocol/inbound_json_parser.h"

#include <locale.h>
#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/protocol/json_token_count.h"

namespace tovrane {
namespace {

namespace ondemand = simdjson::ondemand;
using Failure = InboundJsonParser::Failure;

constexpr std::string_view kJsonWhitespace = " \t\n\r";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

// The nearest double of a number beyond double's range: ±infinity, ±0 or a subnormal. strtod_l
// with the C locale, because the desktop's locale may use a decimal comma.
std::optional<double> nearestDouble(std::string_view number) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  if (cLocale == locale_t{}) return std::nullopt;
  const std::string terminated(number);
  return strtod_l(terminated.c_str(), nullptr, cLocale);
}

// A number token's value: integers that fit 64 bits stay integers, everything else becomes the
// nearest double. Converted here rather than by simdjson, whose 3.0 release reads some long
// mantissas (18446744073709551.3709551616) as 0 and refuses valid numbers beyond its range.
std::optional<nlohmann::json> numberValue(std::string_view token) {
  const auto end = token.find_last_not_of(kJsonWhitespace);
  token = token.substr(0, end == std::string_view::npos ? 0 : end + 1);
  if (!isJsonNumber(token)) return std::nullopt;
  const char* first = token.data();
  const char* last = token.data() + token.size();
  if (token.find_first_of(".eE") == std::string_view::npos) {
    std::int64_t signedValue = 0;
    if (std::from_chars(first, last, signedValue).ec == std::errc()) return signedValue;
    std::uint64_t unsignedValue = 0;
    if (std::from_chars(first, last, unsignedValue).ec == std::errc()) return unsignedValue;
  }
  double value = 0;
  const auto [rest, error] = std::from_chars(first, last, value);
  if (error == std::errc() && rest == last) return value;
  if (error != std::errc::result_out_of_range) return std::nullopt;
  return nearestDouble(token);
}

class TreeBuilder {
 public:
  explicit TreeBuilder(SpareBlocks* spares) : spares_(spares) {}

  Failure object(ondemand::object object, std::size_t depth, nlohmann::json& out) {
    out = nlohmann::json::object();
    auto& members = out.get_ref<nlohmann::json::object_t&>();
    for (auto field : object) {
      std::string_view key;
      if (field.unescaped_key().get(key)) return Failure::invalidJson;
      const auto [slot, inserted] = members.try_emplace(std::string(key));
      if (!inserted) return Failure::duplicateKey;
      ondemand::value member;
      if (field.value().get(member)) return Failure::invalidJson;
      if (const Failure failure = value(member, depth + 1, slot->second);
          failure != Failure::none) {
        return failure;
      }
    }
    return Failure::none;
  }

 private:
  Failure array(ondemand::array array, std::size_t depth, nlohmann::json& out) {
    out = nlohmann::json::array();
    auto& elements = out.get_ref<nlohmann::json::array_t&>();
    for (auto element : array) {
      ondemand::value item;
      if (element.get(item)) return Failure::invalidJson;
      if (const Failure failure = value(item, depth + 1, elements.emplace_back());
          failure != Failure::none) {
        return failure;
      }
    }
    return Failure::none;
  }

  // `depth` counts the arrays and objects around `item`; the root object's members are at 1.
  Failure value(ondemand::value item, std::size_t depth, nlohmann::json& out) {
    if (++values_ > InboundJsonParser::kMaxValues) return Failure::tooManyValues;
    ondemand::json_type type;
    if (item.type().get(type)) return Failure::invalidJson;
    switch (type) {
      case ondemand::json_type::object: {
        if (depth >= InboundJsonParser::kMaxDepth) return Failure::tooDeep;
        ondemand::object members;
        if (item.get_object().get(members)) return Failure::invalidJson;
        return object(members, depth, out);
      }
      case ondemand::json_type::array: {
        if (depth >= InboundJsonParser::kMaxDepth) return Failure::tooDeep;
        ondemand::array elements;
        if (item.get_array().get(elements)) return Failure::invalidJson;
        return array(elements, depth, out);
      }
      case ondemand::json_type::string:
        return string(item, out);
      case ondemand::json_type::number:
        return number(item, out);
      case ondemand::json_type::boolean: {
        bool flag = false;
        if (item.get_bool().get(flag)) return Failure::invalidJson;
        out = flag;
        return Failure::none;
      }
      case ondemand::json_type::null: {
        // type() looks at the first letter only; "nul" or "nullx" must still fail.
        bool isNull = false;
        if (item.is_null().get(isNull) || !isNull) return Failure::invalidJson;
        out = nullptr;
        return Failure::none;
      }
    }
    return Failure::invalidJson;
  }

  Failure string(ondemand::value item, nlohmann::json& out) {
    // Without a backslash a string's text is its bytes in the line, which the whole-line scan
    // has already checked (UTF-8, no raw control characters): taken from there, a 13 MB text is
    // not unescaped into the parser's buffer first.
    const std::string_view token = item.raw_json_token();  // quoted, maybe white space after
    const std::size_t close = token.find_last_not_of(kJsonWhitespace);
    if (close != std::string_view::npos && close > 0 && token[close] == '"' &&
        std::memchr(token.data() + 1, '\\', close - 1) == nullptr) {
      // The value must still be consumed: simdjson skips a value left unread by counting
      // brackets alone, and takes a string followed by ':' for a key, so {"a":"b":1} would pass
      // as {"a":"b"}. Reading it raw moves past it without unescaping.
      ondemand::raw_json_string consumed;
      if (item.get_raw_json_string().get(consumed)) return Failure::invalidJson;
      return text(token.substr(1, close - 1), out);
    }
    std::string_view unescaped;
    if (item.get_string().get(unescaped)) return Failure::invalidJson;
    return text(unescaped, out);
  }

  Failure text(std::string_view value, nlohmann::json& out) {
    if (spares_ == nullptr || value.size() < SpareBlocks::kMinBytes) {
      out = std::string(value);
      return Failure::none;
    }
    std::string block = spares_->take(value.size());
    block.append(value);
    out = std::move(block);
    return Failure::none;
  }

  Failure number(ondemand::value item, nlohmann::json& out) {
    auto value = numberValue(item.raw_json_token());
    if (!value) return Failure::invalidJson;
    out = std::move(*value);
    return Failure::none;
  }

  SpareBlocks* spares_;
  // The root object counts as one.
  std::size_t values_ = 1;
};

}  // namespace

struct InboundJsonParser::Impl {
  std::weak_ptr<SpareBlocks> spares;
  ondemand::parser parser;
  // The line copied with the zeroed tail simdjson reads past the end; kept between lines.
  std::unique_ptr<char[]> padded;
  std::size_t paddedCapacity = 0;

  std::string_view copyPadded(std::string_view line) {
    const std::size_t needed = line.size() + simdjson::SIMDJSON_PADDING;
    if (needed > paddedCapacity) {
      padded = std::make_unique_for_overwrite<char[]>(needed);
      paddedCapacity = needed;
    }
    std::memcpy(padded.get(), line.data(), line.size());
    std::memset(padded.get() + line.size(), 0, simdjson::SIMDJSON_PADDING);
    return {padded.get(), line.size()};
  }

  // After a big line: its buffers go, so the largest line seen is not kept for good.
  void releaseLargeBuffers() {
    if (paddedCapacity > kKeptCapacity) {
      padded.reset();
      paddedCapacity = 0;
    }
    if (parser.capacity() > kKeptCapacity) parser = ondemand::parser{};
  }

  static constexpr std::size_t kKeptCapacity = 1 << 20;
};

InboundJsonParser::InboundJsonParser(std::weak_ptr<SpareBlocks> spares)
    : impl_(std::make_unique<Impl>()) {
  impl_->spares = std::move(spares);
}

InboundJsonParser::~InboundJsonParser() = default;

std::size_t InboundJsonParser::keptCapacity() const {
  return std::max(impl_->paddedCapacity, impl_->parser.capacity());
}

static_assert(InboundJsonParser::kReadAhead >= simdjson::SIMDJSON_PADDING);

std::optional<InboundMessage> InboundJsonParser::parse(std::string_view line,
                                                       std::size_t readableAfter) {
  struct Release {
    Impl& impl;
    ~Release() { impl.releaseLargeBuffers(); }
  } release{*impl_};
  const auto fail = [this](Failure failure) -> std::optional<InboundMessage> {
    lastFailure_ = failure;
    return std::nullopt;
  };
  // No line with more tokens than its values allow is a command; refusing it before indexing
  // spares a 13 MB line of brackets its 54 MB index.
  if (hasMoreTokensThan(line, kMaxTokens)) return fail(Failure::tooManyValues);
  const bool inPlace = readableAfter >= kReadAhead;
  const std::string_view text = inPlace ? line : impl_->copyPadded(line);
  const std::size_t allocated = inPlace ? line.size() + readableAfter : impl_->paddedCapacity;

  ondemand::document document;
  if (impl_->parser.iterate(text.data(), text.size(), allocated).get(document)) {
    return fail(Failure::invalidJson);
  }
  ondemand::json_type rootType;
  if (document.type().get(rootType)) return fail(Failure::invalidJson);
  if (rootType != ondemand::json_type::object) return fail(Failure::notAnObject);
  ondemand::object root;
  if (document.get_object().get(root)) return fail(Failure::invalidJson);

  const auto spares = impl_->spares.lock();
  nlohmann::json tree;
  if (const Failure failure = TreeBuilder(spares.get()).object(root, 0, tree);
      failure != Failure::none) {
    return fail(failure);
  }
  // Only whitespace may follow the object; a location inside the text means more tokens.
  if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
    return fail(Failure::invalidJson);
  }

  auto message = InboundMessage::fromObject(std::move(tree), impl_->spares);
  if (!message) return fail(Failure::noTextType);
  lastFailure_ = Failure::none;
  return message;
}

}  // namespace tovrane
