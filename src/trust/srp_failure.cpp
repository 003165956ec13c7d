/*
 * Maps each failure kind to a fixed message; the arithmetic text sits after the switch, so a value
 * outside the enumeration gets a string too.
 */
#include "trust/srp_failure.h"

namespace tovrane {

const char* SrpFailure::what() const noexcept {
  switch (kind_) {
    case Kind::badClientKey:
      return "SRP: the client's public value is not acceptable";
    case Kind::badServerKey:
      return "SRP: the server's public value is not acceptable";
    case Kind::proofMismatch:
      return "SRP: the proof does not match";
    case Kind::arithmetic:
      break;
  }
  return "SRP: big-number arithmetic failed";
}

}  // namespace tovrane
