/*
 * Gives an OpenSSL big number a single owner and turns the library's error returns into
 * exceptions. Both constructors take their number from one helper, so each starts with the
 * constant-time flag set. Other code writes results into existing numbers through get() and wraps
 * those calls in requireSrpArithmetic.
 */
#include "trust/srp_number.h"

#include <openssl/bn.h>

#include <utility>

#include "trust/srp_failure.h"

namespace tovrane {

namespace {

bignum_st* newSecretNumber() {
  // Comes from OpenSSL's secure heap if the process has set one up, otherwise from ordinary
  // memory.
  BIGNUM* number = BN_secure_new();
  if (number == nullptr) throw SrpFailure(SrpFailure::Kind::arithmetic);
  // Makes every exponentiation with this number as base or exponent take the constant-time path.
  BN_set_flags(number, BN_FLG_CONSTTIME);
  return number;
}

}  // namespace

void requireSrpArithmetic(int result) {
  if (result != 1) throw SrpFailure(SrpFailure::Kind::arithmetic);
}

SrpNumber::SrpNumber() : number_(newSecretNumber()) {}

SrpNumber::SrpNumber(std::span<const std::uint8_t> bigEndian) : number_(newSecretNumber()) {
  if (BN_bin2bn(bigEndian.data(), static_cast<int>(bigEndian.size()), number_) == nullptr) {
    // The destructor does not run when a constructor throws, so the number has to be freed here.
    BN_clear_free(number_);
    throw SrpFailure(SrpFailure::Kind::arithmetic);
  }
}

// After a move number_ is null, which BN_clear_free accepts.
SrpNumber::~SrpNumber() { BN_clear_free(number_); }

SrpNumber::SrpNumber(SrpNumber&& other) noexcept : number_(std::exchange(other.number_, nullptr)) {}

SrpNumber& SrpNumber::operator=(SrpNumber&& other) noexcept {
  if (this != &other) {
    BN_clear_free(number_);
    number_ = std::exchange(other.number_, nullptr);
  }
  return *this;
}

bool SrpNumber::isZero() const { return BN_is_zero(number_) == 1; }

void SrpNumber::writePadded(std::span<std::uint8_t> out) const {
  // BN_bn2binpad returns -1 when the number does not fit: 5 in two bytes gives 00 05, while 256 in
  // one byte throws.
  if (BN_bn2binpad(number_, out.data(), static_cast<int>(out.size())) < 0)
    throw SrpFailure(SrpFailure::Kind::arithmetic);
}

std::vector<std::uint8_t> SrpNumber::padded(std::size_t length) const {
  std::vector<std::uint8_t> out(length);
  writePadded(out);
  return out;
}

SrpNumberContext::SrpNumberContext() : context_(BN_CTX_secure_new()) {
  if (context_ == nullptr) throw SrpFailure(SrpFailure::Kind::arithmetic);
}

SrpNumberContext::~SrpNumberContext() { BN_CTX_free(context_); }

}  // namespace tovrane
