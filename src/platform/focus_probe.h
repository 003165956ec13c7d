#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/display_source.h"

namespace tovrane {

// The element that holds the keyboard focus, as the accessibility tree describes it. Used only
// inside FocusProbe::run, on the probe's thread. Text offsets count characters (code points).
class FocusedElement {
 public:
  virtual ~FocusedElement() = default;

  // The element takes typed text.
  virtual bool editable() = 0;
  // It is a password field.
  virtual bool secure() = 0;
  // The caret's offset; none when the element has no readable text.
  virtual std::optional<long> caret() = 0;
  // The characters [start, end) as UTF-8; none when unreadable.
  virtual std::optional<std::string> text(long start, long end) = 0;
  // The font size attribute at the offset, as the toolkit writes it (points).
  virtual std::optional<std::string> fontSize(long offset) = 0;
  // The element's extents on the screen, in the global display space.
  virtual std::optional<DisplayBounds> extents() = 0;
};

// Looks up the focused element of the desktop. Probes run one at a time on the probe's own
// thread; an accessibility tree that does not answer in time gives no element.
class FocusProbe {
 public:
  using Work = std::function<void(FocusedElement* element, std::optional<std::string> appID)>;

  virtual ~FocusProbe() = default;

  // Any thread: queues a probe. work runs on the probe's thread with the focused element (null
  // when there is none) and the first of the candidate desktop-file IDs that the desktop has an
  // entry for.
  virtual void run(std::vector<std::string> appIDCandidates, Work work) = 0;
};

}  // namespace tovrane
