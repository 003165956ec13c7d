// A STUN answer never reads past the datagram, and an address it yields is a literal.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "reach/ip_address.h"
#include "reach/stun_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // The transaction id the answer is checked against is the one it carries, so the walk over
  // the attributes is reached.
  tovrane::StunTransactionID transaction{};
  if (size >= 20) std::copy(data + 8, data + 20, transaction.begin());
  const auto mapped = tovrane::parseStunBindingResponse(bytes, transaction);
  if (mapped && !tovrane::normalizeAddress(mapped->address)) std::abort();
  return 0;
}
