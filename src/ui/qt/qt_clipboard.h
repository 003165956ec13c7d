#pragma once

#include "platform/clipboard.h"

namespace tovrane {

// The CLIPBOARD selection through QClipboard, which keeps serving what we set (INCR transfers
// included) after the call. Needs the QGuiApplication; main queue only.
class QtClipboard final : public Clipboard {
 public:
  void readText(TextRead done) override;
  void readImage(ImageRead done) override;
  void setText(const std::string& text) override;
  bool setPng(std::vector<std::uint8_t> png) override;
};

}  // namespace tovrane
