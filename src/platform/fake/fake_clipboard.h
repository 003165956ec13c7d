#pragma once

#include <variant>

#include "platform/clipboard.h"

namespace tovrane {

// A clipboard in memory holding text, a picture or a PNG file, as the last write left it. Reads
// answer at once.
class FakeClipboard final : public Clipboard {
 public:
  void readText(TextRead done) override {
    const auto* text = std::get_if<std::string>(&content_);
    done(text ? *text : std::string());
  }
  void readImage(ImageRead done) override {
    const auto* image = std::get_if<ClipboardImage>(&content_);
    done(image ? std::optional(*image) : std::nullopt);
  }
  void setText(const std::string& text) override { content_ = text; }
  bool setPng(std::vector<std::uint8_t> png) override {
    if (failPng_) return false;
    content_ = std::move(png);
    return true;
  }

  void setImage(ClipboardImage image) { content_ = std::move(image); }
  void failPngWrites() { failPng_ = true; }
  // The text last set; none when the clipboard holds something else.
  std::optional<std::string> text() const {
    const auto* text = std::get_if<std::string>(&content_);
    return text ? std::optional(*text) : std::nullopt;
  }
  // The PNG file last set; none when the clipboard holds something else.
  std::optional<std::vector<std::uint8_t>> png() const {
    const auto* png = std::get_if<std::vector<std::uint8_t>>(&content_);
    return png ? std::optional(*png) : std::nullopt;
  }

 private:
  std::variant<std::string, ClipboardImage, std::vector<std::uint8_t>> content_;
  bool failPng_ = false;
};

}  // namespace tovrane
