#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"

namespace tovrane {

// A new P-256 key and the self-signed X.509 v3 certificate the host presents to phones: serial
// from a UUID's text, issuer and subject CN "Tovrane Local Host" (UTF8String), ECDSA with
// SHA-256, and exactly three extensions: BasicConstraints (critical, not a CA), KeyUsage
// (critical, digitalSignature) and ExtendedKeyUsage (serverAuth).
struct HostCertificate {
  static constexpr std::string_view kCommonName = "Tovrane Local Host";

  std::string certificateDer;
  std::string privateKeyDer;  // unencrypted PKCS#8

  // serialText: the text whose ASCII bytes, read as a big-endian number, are the serial (a
  // UUID's upper-case text). Throws std::runtime_error when the crypto library fails.
  static HostCertificate create(std::string_view serialText, WallTime notBefore, WallTime notAfter);
};

}  // namespace tovrane
