#pragma once

#include "platform/clipboard.h"

namespace tovrane {

// The CLIPBOARD selection: what we write is owned through QClipboard, which keeps serving it
// (INCR transfers included) after the call; reads go to the given reader, because QClipboard
// holds the GUI thread for 5 s per format while an owner does not answer. Needs the
// QGuiApplication; main queue only.
class QtClipboard final : public Clipboard {
 public:
  explicit QtClipboard(ClipboardReader& reader) : reader_(reader) {}

  void readText(TextRead done) override { reader_.readText(std::move(done)); }
  void readImage(ImageRead done) override { reader_.readImage(std::move(done)); }
  void setText(const std::string& text) override;
  bool setPng(std::vector<std::uint8_t> png) override;

 private:
  ClipboardReader& reader_;
};

}  // namespace tovrane
