#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovrane::test {

// Windows of the X desktop, found and driven with xdotool as a user would.

// The id of a visible window of the process whose title matches the regular expression,
// waiting up to `within`; nothing when none appeared.
std::optional<std::string> visibleWindow(pid_t pid, const std::string& title,
                                         std::chrono::milliseconds within);

// The ids of the visible windows of the process whose title matches (any title when empty), now.
// An icon embedded in an XEmbed tray has no WM_NAME, which is what xdotool matches titles on.
std::vector<std::string> visibleWindows(pid_t pid, const std::string& title);

// Where a window is on the screen, frame not included.
struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
std::optional<WindowGeometry> windowGeometry(const std::string& window);

// The screen's size, as a geometry at 0,0.
std::optional<WindowGeometry> screenGeometry();

// Moves the pointer to a point of the screen and clicks the left button there.
bool clickAt(int x, int y);
// Whether the X server offers XTEST, which xdotool needs to move the pointer and click.
bool serverHasXTest();

// Whether no visible window of the process matches the title by the end of `within`.
bool windowGone(pid_t pid, const std::string& title, std::chrono::milliseconds within);

// Brings the window to the front with the keyboard focus.
bool activate(const std::string& window);

// Types the text into the focused window, key by key.
bool typeText(const std::string& text);

// Saves the whole screen as a PNG, replacing an older file.
bool saveScreen(const std::filesystem::path& file);

// Presses one key combination (xdotool's names: "Return", "alt+F4") in the focused window.
bool pressKeys(const std::string& keys);

}  // namespace tovrane::test
