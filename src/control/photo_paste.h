#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "control/remote_image_error.h"
#include "control/window_catalog.h"

namespace tovrane {

class Clipboard;
class DesktopAccess;
class FocusProbe;
class InputInjector;
class TaskQueue;
class WindowServer;

// The desktop's half of a phone's photo: puts the PNG on the clipboard and presses Ctrl+V, the
// paste shortcut of Linux applications, into the field with the keyboard focus, but only while
// the application that was in front when the photo arrived still is, and never into a password
// field. Main queue only.
class PhotoPaste {
 public:
  // What it works with; each must outlive every paste begun.
  struct Desktop {
    DesktopAccess& access;
    WindowServer& windows;
    FocusProbe& focus;
    Clipboard& clipboard;
    InputInjector& input;
    // The main queue, where the focus probe's answer comes back.
    TaskQueue& mainQueue;
  };
  // Whether the phone's request still stands.
  using StillCurrent = std::function<bool()>;
  // The outcome: nothing once Ctrl+V was pressed, else why not.
  using Done = std::function<void(std::optional<RemoteImageError>)>;

  explicit PhotoPaste(const Desktop& desktop) : desktop_(desktop) {}

  // The application in front now: the process of the active window, or the window itself when
  // it names no process; none without an active window.
  std::optional<AppIdentity> frontmostApp() const;

  // The first failing check decides: the request still stands (else `disconnected`), there is a
  // PNG (`invalid`), input may be injected (`permission`), `noted` is still in front
  // (`focusChanged`), the focused field is no password field (`secure`, the clipboard left as
  // it was). Then the clipboard gets the PNG (`invalid` when it refuses) and Ctrl+V goes.
  // The field is asked about on the focus probe's thread; when its answer is back the first
  // checks are made again, so the paste never goes to another session or application than the
  // ones checked. `done` runs exactly once, on the main queue.
  void paste(std::optional<std::vector<std::uint8_t>> png, std::optional<AppIdentity> noted,
             StillCurrent stillCurrent, Done done) const;

 private:
  Desktop desktop_;
};

}  // namespace tovrane
