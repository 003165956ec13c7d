#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tovrane {

// Why a stored or exchanged record could not be read back. The kinds mirror the keyed decoders
// the records were designed around, so every component that stores them reports the same way.
struct DecodingError {
  enum class Kind {
    typeMismatch,   // a value of the wrong JSON kind
    valueNotFound,  // null where a value is required
    keyNotFound,    // a required key is missing
    dataCorrupted,  // well-formed, but the values are refused
  };

  Kind kind;
  std::string key;  // the coding key involved; empty for the container itself
  std::string debugDescription;

  bool operator==(const DecodingError&) const = default;
};

// The result of decoding a record: the value or why there is none.
template <typename T>
class Decoded {
 public:
  Decoded(T value) : result_(std::move(value)) {}
  Decoded(DecodingError error) : result_(std::move(error)) {}

  bool ok() const { return std::holds_alternative<T>(result_); }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  const T& value() const { return std::get<T>(result_); }
  const T* operator->() const { return &value(); }
  // Only when !ok().
  const DecodingError& error() const { return std::get<DecodingError>(result_); }

 private:
  std::variant<T, DecodingError> result_;
};

}  // namespace tovrane
