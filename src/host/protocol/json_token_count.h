#pragma once

#include <cstddef>
#include <string_view>

namespace tovrane {

// Whether `json` holds more than `limit` tokens as a structural indexer counts them: every
// bracket, brace, comma and colon outside strings, every string and every other run of
// non-blank bytes. Strings are skipped with memchr, so a 13 MB text costs about a millisecond,
// and a line of brackets stops at the limit: the parser's index of a line takes four bytes a
// token, and is worth building only for a line that can be a command at all.
bool hasMoreTokensThan(std::string_view json, std::size_t limit);

}  // namespace tovrane
