#pragma once

namespace tovrane {

// Why a phone's photo was not pasted. The host turns each into its notice and text.
enum class RemoteImageError {
  // The photo could not be read, or the clipboard would not take it.
  invalid,
  // The phone's session ended or was replaced while the photo was on its way.
  disconnected,
  // Input cannot be injected into the desktop.
  permission,
  // The application in front is not the one that was when the photo arrived.
  focusChanged,
  // The focused field is a password field.
  secure,
};

}  // namespace tovrane
