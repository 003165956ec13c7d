#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"

namespace tovrane {

// A date in the local time zone, with the fields an ICU skeleton names ("yMMMd",
// "yMMMdjmm") in the order and style of the language's locale (a BCP 47 tag such as "hu" or
// "zh-Hant"). Empty when ICU cannot build the pattern.
std::string formatDateSkeleton(WallTime date, std::string_view skeleton,
                               std::string_view languageTag);

}  // namespace tovrane
