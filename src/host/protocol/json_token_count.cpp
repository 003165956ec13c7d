/*
 * Counts the tokens of a JSON text in one pass, stopping once the count exceeds the limit, without
 * checking that the text is valid JSON.
 */
#include "host/protocol/json_token_count.h"

#include <cstring>

namespace tovrane {
namespace {

const char* find(const char* from, const char* end, char byte) {
  return static_cast<const char*>(std::memchr(from, byte, static_cast<std::size_t>(end - from)));
}

// Past the quote that closes the string whose text starts at `text`, or `end` when none does.
const char* pastString(const char* text, const char* end) {
  const char* quote = find(text, end, '"');
  for (;;) {
    if (quote == nullptr) return end;
    const char* escape = find(text, quote, '\\');
    if (escape == nullptr) return quote + 1;
    text = escape + 2;  // the escaped byte may be the quote found
    if (text >= end) return end;
    // In a\"b" the first quote found is the escaped one, so the search resumes behind it. When the
    // escape ended before the quote, that quote is still ahead and is kept.
    if (text > quote) quote = find(text, end, '"');
  }
}

bool isStructural(char c) {
  return c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool hasMoreTokensThan(std::string_view json, std::size_t limit) {
  // A token takes at least one byte, so a text this short cannot exceed the limit.
  if (json.size() <= limit) return false;
  const char* at = json.data();
  const char* const end = at + json.size();
  std::size_t tokens = 0;
  bool inRun = false;
  while (at < end) {
    const char c = *at;
    if (c == '"') {
      inRun = false;
      if (++tokens > limit) return true;
      at = pastString(at + 1, end);
      continue;
    }
    if (isStructural(c)) {
      inRun = false;
      if (++tokens > limit) return true;
    } else if (isBlank(c)) {
      inRun = false;
    } else if (!inRun) {
      // Only the first byte of a run counts: true,12 holds three tokens.
      inRun = true;
      if (++tokens > limit) return true;
    }
    ++at;
  }
  return false;
}

}  // namespace tovrane
