#include "notify/notify_relay_policy.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace tovrane {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
constexpr std::string_view kAttention = "Needs your attention";
constexpr std::string_view kFinished = "Finished";

// The payload read as an agent event: a JSON object, or nothing (plain text, a top-level array
// or anything that does not parse).
struct Payload {
  std::string_view raw;
  std::optional<nlohmann::json> object;

  explicit Payload(std::string_view text) : raw(text) {
    auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) object = std::move(parsed);
  }

  // A member that is present and holds a JSON string.
  std::optional<std::string> string(const char* key) const {
    if (!object) return std::nullopt;
    const auto found = object->find(key);
    if (found == object->end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  }

  // The event name an agent's member carries, read only from a non-empty object.
  std::string event(const char* key) const {
    if (!object || object->empty()) return {};
    return string(key).value_or("");
  }

  // The body of an event the relay has no words of its own for.
  std::string messageOrAttention() const {
    if (!object) return std::string(raw);
    if (object->empty()) return std::string(kAttention);
    return string("message").value_or(std::string(kAttention));
  }
};

bool isClaudeFinish(const std::string& event) { return event == "Stop" || event == "SubagentStop"; }
bool isCodexFinish(const std::string& type) { return type == "agent-turn-complete"; }

NotifyRelayPolicy::Content rawContent(std::string_view source, const Payload& payload) {
  if (source == "claude") {
    const auto event = payload.event("hook_event_name");
    if (isClaudeFinish(event)) return {"Claude Code", std::string(kFinished)};
    if (event == "PermissionRequest") {
      std::string body = "Needs your permission";
      if (const auto tool = payload.string("tool_name")) body += ": " + *tool;
      return {"Claude Code", body};
    }
    return {"Claude Code", payload.messageOrAttention()};
  }
  if (source == "codex") {
    if (isCodexFinish(payload.event("type"))) {
      const auto last = payload.string("last-assistant-message");
      return {"Codex", last && !last->empty() ? *last : std::string(kFinished)};
    }
    return {"Codex", payload.messageOrAttention()};
  }
  if (!payload.object) return {"Mac", std::string(payload.raw)};
  auto body = payload.string("message");
  if (!body) body = payload.string("body");
  return {payload.string("title").value_or("Mac"), body.value_or("")};
}

bool becomesBlank(UChar32 c) {
  const auto category = u_charType(c);
  return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR || c == 0x2028;
}

// Step 1 and 2 of cleaning in one pass: blanks from control characters, then single blanks
// between the non-empty pieces. Ill-formed bytes are kept as they are.
std::string collapseBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pendingBlank = false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c == ' ' || (c >= 0 && becomesBlank(c))) {
      pendingBlank = true;
      continue;
    }
    if (pendingBlank && !out.empty()) out += ' ';
    pendingBlank = false;
    out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

}  // namespace

std::string NotifyRelayPolicy::clean(std::string_view text, std::size_t limit) {
  std::string collapsed = collapseBlanks(text);
  // Fewer bytes than the limit cannot hold more clusters than it.
  if (collapsed.size() <= limit || utf8::graphemeCount(collapsed) <= limit) return collapsed;
  if (limit == 0) return {};
  std::string cut(utf8::graphemePrefix(collapsed, limit - 1));
  cut += kEllipsis;
  return cut;
}

std::optional<NotifyRelayPolicy::Content> NotifyRelayPolicy::content(std::string_view sourceName,
                                                                     std::string_view payload) {
  const auto raw = rawContent(deliveredSource(sourceName), Payload(payload));
  Content cleaned{clean(raw.title, kTitleLimit), clean(raw.body, kBodyLimit)};
  if (cleaned.body.empty()) return std::nullopt;
  if (cleaned.title.empty()) cleaned.title = "Mac";
  return cleaned;
}

bool NotifyRelayPolicy::isImportant(std::string_view deliveredSource, std::string_view payload) {
  if (deliveredSource == "claude")
    return !isClaudeFinish(Payload(payload).event("hook_event_name"));
  if (deliveredSource == "codex") return !isCodexFinish(Payload(payload).event("type"));
  return true;
}

bool NotifyRelayPolicy::Limiter::allow(const std::string& key, std::chrono::nanoseconds now) {
  if (last_ && last_->key == key && now - last_->at < kRepeatInterval) return false;
  while (!times_.empty() && now - times_.front() >= kWindow) times_.pop_front();
  if (times_.size() >= kPerWindow) return false;
  times_.push_back(now);
  last_ = Accepted{key, now};
  return true;
}

}  // namespace tovrane
