#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "base/task_queue.h"
#include "platform/clipboard.h"
#include "platform/picture_decoder.h"

namespace tovrane {

// Reads the CLIPBOARD selection on an X connection and a thread of its own, so that an owner
// which is slow or never answers holds neither the main queue nor the GUI's connection (Qt waits
// 5 s for each of the several formats it asks for). One read at a time, its result posted to the
// main queue, in the order the reads were asked. A read is given up, empty, when the owner stays
// silent for longer than the limit (for the answer, or between the parts of an incremental
// transfer), or sends more than kMaxPixelBytes.
//
// Text is asked for as UTF8_STRING, else as STRING (Latin-1). A picture is asked for in the best
// format its owner lists among those read here: "image/png", "image/jpeg", then "image/tiff",
// "image/bmp", "image/webp" and "image/gif" where the picture decoder reads them; an owner that
// lists nothing is asked for each in turn. PNG and JPEG are decoded here, the others by the
// picture decoder, all on the reader's thread. Owners' incremental transfers (INCR) are followed.
// Built on XCB rather than Xlib: Xlib's error handler is process-wide and belongs to the main
// thread.
class X11SelectionReader final : public ClipboardReader {
 public:
  static constexpr std::chrono::milliseconds kDefaultLimit{2000};
  // A picture whose RGBA pixels would take more is refused, as Qt's image reader refuses it:
  // a small PNG file can claim a size that would exhaust memory.
  static constexpr std::size_t kMaxPixelBytes = std::size_t{256} << 20;

  // otherFormats (none: PNG and JPEG only) must outlive the reader. displayName nullptr means
  // $DISPLAY. The connection opens at the first read, and again after a read that failed or ran
  // out of time (its owner may still answer it later).
  explicit X11SelectionReader(MainQueue& mainQueue, const PictureDecoder* otherFormats = nullptr,
                              const char* displayName = nullptr,
                              std::chrono::milliseconds limit = kDefaultLimit);
  ~X11SelectionReader() override;
  X11SelectionReader(const X11SelectionReader&) = delete;
  X11SelectionReader& operator=(const X11SelectionReader&) = delete;

  void readText(TextRead done) override;
  void readImage(ImageRead done) override;

  // Ends the thread, cutting short the read under way; reads not answered yet are dropped.
  // Idempotent.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrane
