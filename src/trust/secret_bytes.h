#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tovrane {

// Bytes of a secret (a password-derived key, a shared secret): wiped when dropped or replaced,
// so copies do not linger in freed memory.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  explicit SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes() { wipe(); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::uint8_t operator[](std::size_t index) const { return bytes_[index]; }
  std::span<const std::uint8_t> span() const { return bytes_; }
  std::span<std::uint8_t> span() { return bytes_; }
  operator std::span<const std::uint8_t>() const { return bytes_; }

  // Compares in time that depends only on the lengths.
  bool equals(std::span<const std::uint8_t> other) const;

 private:
  void wipe();
  std::vector<std::uint8_t> bytes_;
};

}  // namespace tovrane
