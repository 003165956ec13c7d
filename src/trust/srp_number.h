#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct bignum_st;
struct bignum_ctx;

namespace tovrane {

// An OpenSSL big number for SRP-6a arithmetic, always treated as secret: exponentiations that
// involve it run in constant time, and its limbs are wiped when it is freed. Failures of the
// library (out of memory) throw SrpFailure arithmetic.
class SrpNumber {
 public:
  SrpNumber();  // zero
  // An unsigned big-endian number; leading zero bytes are allowed.
  explicit SrpNumber(std::span<const std::uint8_t> bigEndian);
  ~SrpNumber();
  SrpNumber(SrpNumber&& other) noexcept;
  SrpNumber& operator=(SrpNumber&& other) noexcept;
  SrpNumber(const SrpNumber&) = delete;
  SrpNumber& operator=(const SrpNumber&) = delete;

  bignum_st* get() { return number_; }
  const bignum_st* get() const { return number_; }

  bool isZero() const;
  // Big-endian, left-padded with zero bytes to exactly `length` bytes (the PAD of SRP).
  // Throws SrpFailure arithmetic when the number needs more bytes.
  void writePadded(std::span<std::uint8_t> out) const;
  std::vector<std::uint8_t> padded(std::size_t length) const;

 private:
  bignum_st* number_;
};

// Scratch space for one sequence of big-number operations; wiped when freed.
class SrpNumberContext {
 public:
  SrpNumberContext();
  ~SrpNumberContext();
  SrpNumberContext(const SrpNumberContext&) = delete;
  SrpNumberContext& operator=(const SrpNumberContext&) = delete;

  bignum_ctx* get() { return context_; }

 private:
  bignum_ctx* context_;
};

// Throws SrpFailure arithmetic when an OpenSSL big-number call reported failure.
void requireSrpArithmetic(int result);

}  // namespace tovrane
