#pragma once

#include <string>

#include "support/spawned_process.h"

namespace tovrane::test {

// A focused GTK window with one text view, started from the Python fixture
// tests/integration/input/text_view_window.py (found through $TOVRANE_SOURCE_DIR), that reports
// what it received.
class TextViewWindow {
 public:
  TextViewWindow();

  // It has the keyboard focus (false when it never got it).
  bool focused();
  // The view's text once it equals `expected`; else the last text it reported before it stayed
  // unchanged for the time-out.
  std::string textOnceEquals(const std::string& expected);

 private:
  SpawnedProcess process_;
};

}  // namespace tovrane::test
