#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovrane {

// A picture read from the clipboard as 8-bit RGBA rows without padding (alpha not
// premultiplied), and whether the format its owner offered has an alpha channel (an opaque
// picture in such a format still counts as having one).
struct ClipboardImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  bool hasAlpha = false;
};

// Reads the desktop's clipboard. Reading asks the clipboard's owner, which may be slow or never
// answer, so reads report later, on the main queue, in the order they were asked.
class ClipboardReader {
 public:
  using TextRead = std::function<void(std::string)>;
  using ImageRead = std::function<void(std::optional<ClipboardImage>)>;

  virtual ~ClipboardReader() = default;

  // The clipboard's text as UTF-8; empty when it holds none.
  virtual void readText(TextRead done) = 0;
  // The clipboard's picture in whatever format its owner offers; none without one.
  virtual void readImage(ImageRead done) = 0;
};

// The desktop's clipboard (on X11 the CLIPBOARD selection, never PRIMARY). Main queue only.
class Clipboard : public ClipboardReader {
 public:
  // Replaces the clipboard's content with the text.
  virtual void setText(const std::string& text) = 0;
  // Replaces the clipboard's content with a PNG file, offered as "image/png" only, and keeps
  // serving it; false when it could not be set.
  virtual bool setPng(std::vector<std::uint8_t> png) = 0;
};

}  // namespace tovrane
