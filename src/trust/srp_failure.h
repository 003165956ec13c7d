#pragma once

#include <exception>

namespace tovrane {

// A refused SRP-6a step. The text is for logs and tests; no peer ever sees it.
class SrpFailure : public std::exception {
 public:
  enum class Kind {
    badClientKey,   // A is not a number of the group's length, or A mod N is 0
    badServerKey,   // B is not a number of the group's length, or B mod N is 0, or u is 0
    proofMismatch,  // the peer's proof differs from the expected one
    arithmetic,     // the big-number library failed (out of memory)
  };

  explicit SrpFailure(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  const char* what() const noexcept override;

 private:
  Kind kind_;
};

}  // namespace tovrane
