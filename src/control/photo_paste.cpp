/*
 * Carries a decoded photo to the focused application in three hops: checks on the calling thread,
 * a question to the focus probe, then the same checks and the paste on the main queue. The
 * clipboard is written only in the last hop, so an earlier failure leaves it untouched.
 */
#include "control/photo_paste.h"

#include <memory>
#include <utility>

#include "base/task_queue.h"
#include "control/keyboard_input.h"
#include "platform/clipboard.h"
#include "platform/desktop_access.h"
#include "platform/focus_probe.h"

namespace tovrane {

namespace {

// The checks that come before the focused field, in their order.
std::optional<RemoteImageError> standingFailure(const PhotoPaste& paste,
                                                DesktopAccess& access, bool decoded,
                                                const std::optional<AppIdentity>& noted,
                                                const PhotoPaste::StillCurrent& stillCurrent) {
  if (!stillCurrent()) return RemoteImageError::disconnected;
  if (!decoded) return RemoteImageError::invalid;
  if (!access.accessibilityTrusted()) return RemoteImageError::permission;
  // An empty `noted` is tested by itself because two empty optionals compare equal, and no window
  // then and none now would otherwise pass as unchanged.
  if (!noted || paste.frontmostApp() != noted) return RemoteImageError::focusChanged;
  return std::nullopt;
}

}  // namespace

std::optional<AppIdentity> PhotoPaste::frontmostApp() const {
  return tovrane::frontmostApp(desktop_.windows);
}

void PhotoPaste::paste(std::optional<std::vector<std::uint8_t>> png,
                       std::optional<AppIdentity> noted, StillCurrent stillCurrent,
                       Done done) const {
  if (auto failure = standingFailure(*this, desktop_.access, png.has_value(), noted, stillCurrent)) {
    return done(failure);
  }
  // Shared, so the tasks that carry it stay cheap to copy.
  auto file = std::make_shared<std::vector<std::uint8_t>>(std::move(*png));
  // The task copies the Desktop struct, whose members are references, and not `this`, so the
  // PhotoPaste object may be gone when the answer arrives.
  desktop_.focus.run({}, [desktop = desktop_, file, noted, stillCurrent = std::move(stillCurrent),
                          done = std::move(done)](FocusedElement* element,
                                                  std::optional<std::string>) mutable {
    // Only this bool travels on to the main queue, not the element pointer. No focused element
    // counts as not secure.
    const bool secure = element != nullptr && element->secure();
    desktop.mainQueue.post([desktop, file, noted, secure, stillCurrent = std::move(stillCurrent),
                            done = std::move(done)] {
      const PhotoPaste paste(desktop);
      // The PNG was already found present in the first round, hence the fixed true; the session
      // and the front window may have changed since.
      if (auto failure = standingFailure(paste, desktop.access, true, noted, stillCurrent)) {
        return done(failure);
      }
      if (secure) return done(RemoteImageError::secure);
      // The clipboard must hold the PNG before the shortcut goes out, or the application would
      // paste its earlier content.
      if (!desktop.clipboard.setPng(std::move(*file))) return done(RemoteImageError::invalid);
      KeyboardInput(desktop.input).pressNamedKey("paste");
      done(std::nullopt);
    });
  });
}

}  // namespace tovrane
