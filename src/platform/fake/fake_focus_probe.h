#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/focus_probe.h"

namespace tovrane {

// A focused element with a text and a caret set by the test; records the ranges read.
class FakeFocusedElement final : public FocusedElement {
 public:
  bool editable() override { return editable_; }
  bool secure() override { return secure_; }
  std::optional<long> caret() override { return caret_; }
  std::optional<std::string> text(long start, long end) override;
  std::optional<std::string> fontSize(long offset) override;
  std::optional<DisplayBounds> extents() override { return extents_; }

  bool editable_ = true;
  bool secure_ = false;
  // Code points, one per element, as UTF-8.
  std::vector<std::string> characters;
  std::optional<long> caret_;
  std::optional<std::string> fontSize_;
  // Offsets at which the font size reads; empty means every offset.
  std::set<long> fontSizeOffsets;
  std::optional<DisplayBounds> extents_;
  std::vector<std::pair<long, long>> textReads;
  std::vector<long> fontSizeReads;

  // Sets the characters from UTF-8 text.
  void setText(const std::string& utf8);
};

// Runs each probe at once, on the caller's thread, with the element the test set (or none).
class FakeFocusProbe final : public FocusProbe {
 public:
  void run(std::vector<std::string> appIDCandidates, Work work) override;

  FakeFocusedElement* element = nullptr;
  // Desktop-file IDs the desktop has entries for.
  std::set<std::string> knownAppIDs;
  std::vector<std::vector<std::string>> candidates;
  // When set, probes wait until the test calls runPending.
  bool deferred = false;
  void runPending();

 private:
  std::vector<std::pair<std::vector<std::string>, Work>> pending_;
};

}  // namespace tovrane
