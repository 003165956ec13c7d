/*
 * Checks the rules that turn a source name and a payload into a notification, without any socket.
 * The static functions are tested through tables: content picks title and body, isImportant grades
 * the event, and clean normalizes and shortens text. The Limiter keeps state between calls, so its
 * tests feed it keys with explicit times in ascending order. No test sleeps; each time is computed
 * or read from a ManualClock.
 */
#include "notify/notify_relay_policy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "base/manual_clock.h"

namespace tovrane::test {
namespace {

using Content = NotifyRelayPolicy::Content;
using namespace std::chrono_literals;

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The payload is read as JSON only when it is an object; anything else, even a valid array or
// scalar, becomes the body as raw text. Only the events that report finished work are unimportant
// here: Stop and SubagentStop from claude, and agent-turn-complete from codex. The same Stop from
// an unknown source is important, because agent events mean nothing there.
TEST(NotifyRelayPolicyTest, ContentAndImportanceOfAgentEvents) {
  const struct {
    const char* name;
    const char* source;
    std::string payload;
    // nullopt means there is nothing to show, as when the body is missing or empty after cleaning.
    // A missing title does not lead to this, since a default such as "Mac" takes its place.
    std::optional<Content> expected;
    // Checked even where no content is expected: an empty object from system yields nullopt and
    // still counts as important.
    bool important;
  } cases[] = {
      {"claude stop", "claude", R"({"hook_event_name":"Stop"})", Content{"Claude Code", "Finished"},
       false},
      {"claude subagent stop", "claude", R"({"hook_event_name":"SubagentStop"})",
       Content{"Claude Code", "Finished"}, false},
      {"permission with tool", "claude",
       R"({"hook_event_name":"PermissionRequest","tool_name":"Bash"})",
       Content{"Claude Code", "Needs your permission: Bash"}, true},
      {"permission without tool", "claude", R"({"hook_event_name":"PermissionRequest"})",
       Content{"Claude Code", "Needs your permission"}, true},
      {"permission, empty tool: the blank is cleaned away", "claude",
       R"({"hook_event_name":"PermissionRequest","tool_name":""})",
       Content{"Claude Code", "Needs your permission:"}, true},
      {"permission, tool not a string", "claude",
       R"({"hook_event_name":"PermissionRequest","tool_name":7})",
       Content{"Claude Code", "Needs your permission"}, true},
      {"notification with message", "claude",
       R"({"hook_event_name":"Notification","message":"Waiting for input"})",
       Content{"Claude Code", "Waiting for input"}, true},
      {"notification without message", "claude", R"({"hook_event_name":"Notification"})",
       Content{"Claude Code", "Needs your attention"}, true},
      {"empty object", "claude", "{}", Content{"Claude Code", "Needs your attention"}, true},
      {"event name not a string", "claude", R"({"hook_event_name":1,"message":"m"})",
       Content{"Claude Code", "m"}, true},
      {"not JSON", "claude", "build done", Content{"Claude Code", "build done"}, true},
      {"a top-level array is raw text", "claude", R"(["Stop"])",
       Content{"Claude Code", R"(["Stop"])"}, true},
      {"a JSON scalar is raw text", "system", "\"quoted\"", Content{"Mac", "\"quoted\""}, true},
      {"codex turn complete", "codex",
       R"({"type":"agent-turn-complete","last-assistant-message":"All tests pass"})",
       Content{"Codex", "All tests pass"}, false},
      {"codex turn complete, empty message", "codex",
       R"({"type":"agent-turn-complete","last-assistant-message":""})",
       Content{"Codex", "Finished"}, false},
      {"codex other type", "codex", R"({"type":"approval-requested"})",
       Content{"Codex", "Needs your attention"}, true},
      {"codex other type with message", "codex", R"({"type":"x","message":"Approve?"})",
       Content{"Codex", "Approve?"}, true},
      {"system title and message", "system", R"({"title":"Backup","message":"Done"})",
       Content{"Backup", "Done"}, true},
      {"system body only", "system", R"({"body":"Disk full"})", Content{"Mac", "Disk full"}, true},
      {"system message before body", "system", R"({"message":"a","body":"b"})", Content{"Mac", "a"},
       true},
      {"system empty object", "system", "{}", std::nullopt, true},
      {"system raw text", "system", "hello", Content{"Mac", "hello"}, true},
      {"unknown name reads as other", "deploybot", R"({"title":"T","message":"M"})",
       Content{"T", "M"}, true},
      {"unknown name ignores agent vocabulary", "deploybot", R"({"hook_event_name":"Stop"})",
       std::nullopt, true},
      {"body only controls and blanks", "other", "\t \n\r\u200b ", std::nullopt, true},
      {"title only controls becomes Mac", "system", "{\"title\":\"\\t\\u200d\",\"message\":\"x\"}",
       Content{"Mac", "x"}, true},
      {"line feeds and tabs become single blanks", "other", "one\n\ttwo\r\n  three",
       Content{"Mac", "one two three"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NotifyRelayPolicy::content(c.source, c.payload), c.expected);
    // content takes the source as it was sent, while isImportant takes the delivered one. An
    // unknown name such as deploybot therefore has to be mapped before its importance is asked
    // for.
    const auto delivered = NotifyRelayPolicy::deliveredSource(c.source);
    EXPECT_EQ(NotifyRelayPolicy::isImportant(delivered, c.payload), c.important);
  }
}

// The ellipsis counts towards the limit: 241 letters cut at 240 leave 239 letters and the
// ellipsis. Blanks are trimmed and collapsed before counting. In the last case the text first
// becomes "a bbbbbbbbbb", 12 characters, and a limit of 5 then keeps "a bb" plus the ellipsis.
TEST(NotifyRelayPolicyTest, CleaningCutsAtTheLimitInCharacters) {
  const std::string e = "\xC3\xA9";               // é, two bytes
  const std::string family = "\xF0\x9F\x91\xAA";  // one emoji
  const std::string combined = "e\xCC\x81";       // e + combining acute: one character
  const struct {
    const char* name;
    std::string text;
    // Counted in characters as a reader sees them: 80 copies of the combined e take 240 bytes and
    // 160 code points, yet fit a limit of 80.
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"exactly the limit stays", repeated("a", 240), 240, repeated("a", 240)},
      {"one over is cut with an ellipsis", repeated("a", 241), 240,
       repeated("a", 239) + "\xE2\x80\xA6"},
      {"characters, not bytes", repeated(e, 80), 80, repeated(e, 80)},
      {"a combined character counts once", repeated(combined, 80), 80, repeated(combined, 80)},
      {"cut between whole characters", repeated(combined, 81), 80,
       repeated(combined, 79) + "\xE2\x80\xA6"},
      {"emoji", repeated(family, 81), 80, repeated(family, 79) + "\xE2\x80\xA6"},
      {"no-break space and paragraph separator stay", "a\u00a0b\u2029c", 80, "a\u00a0b\u2029c"},
      {"line separator becomes a blank", "a\u2028b", 80, "a b"},
      {"a joiner is a format character", "a\u200db", 80, "a b"},
      {"the cut counts the collapsed text", "  a  " + repeated("b", 10), 5, "a bb\xE2\x80\xA6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NotifyRelayPolicy::clean(c.text, c.limit), c.expected);
  }
}

// The limiter's rules on a manual clock: steps in seconds, each a key and the expected answer.
TEST(NotifyRelayPolicyTest, LimiterAllowsThirtyAMinuteAndNoQuickRepeat) {
  // Steps of a case run in order against one limiter, so each answer depends on those before it.
  // In the third case A is refused at 1.5 s; if that refusal restarted the two seconds, A at 2.0 s
  // would come only 0.5 s later and fail.
  struct Step {
    double at;
    std::string key;
    bool allowed;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"repeat within 1.9 s refused, after 2.0 s passes",
       {{0, "A", true}, {1.9, "A", false}, {2.0, "A", true}}},
      {"A, B, A within a second all pass", {{0, "A", true}, {0.3, "B", true}, {0.6, "A", true}}},
      {"a refused repeat does not move the repeat window",
       {{0, "A", true}, {1.5, "A", false}, {2.0, "A", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh limiter because allowed keys are remembered. The first case ends
    // with A allowed at 2.0 s, and the next one begins with A at 0 and must pass.
    NotifyRelayPolicy::Limiter limiter;
    const auto start = 1000s;
    for (const auto& step : c.steps) {
      // The cast to whole nanoseconds truncates. This does not disturb the boundary: 2.0 is exact
      // as a double, and 1.9 stays below two seconds whichever way it rounds.
      const auto now = start + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::duration<double>(step.at));
      EXPECT_EQ(limiter.allow(step.key, now), step.allowed) << "at " << step.at;
    }
  }
}

TEST(NotifyRelayPolicyTest, LimiterWindowOfSixtySeconds) {
  NotifyRelayPolicy::Limiter limiter;
  const auto start = 1000s;
  for (int i = 0; i < 30; ++i) {
    // The keys all differ, so the rule against quick repeats stays out of play and only the count
    // per minute can refuse.
    EXPECT_TRUE(limiter.allow("m" + std::to_string(i), start + i * 1s)) << i;
  }
  EXPECT_FALSE(limiter.allow("m30", start + 59s)) << "the thirty-first within a minute";
  EXPECT_FALSE(limiter.allow("m31", start + 59s + 999ms));
  // The messages at 1 s to 29 s still count, which makes 29, so this one is the thirtieth. It also
  // shows that refusals use up no place: with m30 and m31 counted there would be 31 already.
  EXPECT_TRUE(limiter.allow("m32", start + 60s)) << "the oldest is now 60 s old";
  // The next oldest, from 1 s, is only 59.5 s old and still holds its place. It gives it up at 61
  // s, which lets m34 through.
  EXPECT_FALSE(limiter.allow("m33", start + 60s + 500ms));
  EXPECT_TRUE(limiter.allow("m34", start + 61s));
}

// The relay reads the monotonic clock: setting the wall clock back an hour must not hold back
// anything, as it would if the stored times lay in the "future".
TEST(NotifyRelayPolicyTest, WallClockSetBackDoesNotBlockTheLimiter) {
  ManualClock clock;
  NotifyRelayPolicy::Limiter limiter;
  // Fills the limit with messages at 0 to 2.9 s of uptime, after which the clock stands 3 s past
  // its start.
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(limiter.allow("m" + std::to_string(i), clock.uptime()));
    clock.advance(100ms);
  }
  clock.setWall(clock.wallNow() - std::chrono::hours(1));
  // Uptime is now 64 s past the start and even the last stored message is 61.1 s old, so the
  // window is empty if the times came from uptime.
  clock.advance(61s);
  EXPECT_TRUE(limiter.allow("after the step", clock.uptime()));
}

}  // namespace
}  // namespace tovrane::test
