#pragma once

#include <initializer_list>
#include <memory>

namespace tovrane::test {

// A window over the top-left of the screen, painted on its own connection (to `server`, or to
// $DISPLAY); override-redirect, so no window manager moves or decorates it. Xlib stays inside
// the source file: its macros (None, Bool, Status) break the headers included after it.
class ColourWindow {
 public:
  // A rectangle of one colour, 0xRRGGBB.
  struct Area {
    unsigned long rgb = 0;
    int x = 0, y = 0, width = 0, height = 0;
  };

  ColourWindow(int width, int height, const char* server = nullptr);
  ~ColourWindow();
  ColourWindow(const ColourWindow&) = delete;
  ColourWindow& operator=(const ColourWindow&) = delete;

  void fill(unsigned long rgb);
  // The areas in order, shown in one request: a grab sees all of them or none.
  void paint(std::initializer_list<Area> areas);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrane::test
