#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovrane {

// RFC 1951 DEFLATE without zlib header or checksum.
std::optional<std::string> rawDeflate(std::string_view data);
// Nullopt for a stream that is broken, does not end, or inflates to more than maxBytes; the
// inflation stops one byte past the limit, so a deflate bomb costs nothing.
std::optional<std::string> rawInflate(std::string_view data, std::size_t maxBytes);

}  // namespace tovrane
