#pragma once

namespace tovrane::test {

// Two layouts on the desktop, US and Russian, with the Russian one locked as the active group,
// the way a user who writes in both has it. The plain US layout comes back when the object goes.
class SecondLayoutLocked {
 public:
  SecondLayoutLocked();
  ~SecondLayoutLocked();
  SecondLayoutLocked(const SecondLayoutLocked&) = delete;
  SecondLayoutLocked& operator=(const SecondLayoutLocked&) = delete;

  // Whether the server now has both layouts with the second one active.
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

}  // namespace tovrane::test
