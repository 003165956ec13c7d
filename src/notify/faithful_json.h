#pragma once

#include <string_view>

namespace tovrane {

// Whether parsing the JSON text and writing it back keeps the data: it parses, no object holds a
// key twice (the parser would keep only the last), and no integer lies beyond 64 bits (the
// parser would round it to a floating-point number).
bool isFaithfulJson(std::string_view text);

}  // namespace tovrane
