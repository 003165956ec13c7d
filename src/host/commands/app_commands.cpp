/*
 * Answers the phone's requests to list and start applications, going through the workspace in the
 * host's environment. launch maps a short word to an installed application and reports success,
 * failure or absence to the peer; launchApp takes an identifier directly and speaks up only for
 * absence. Both share the kMissing text for anything that cannot be found.
 */
#include "host/commands/app_commands.h"

#include <array>
#include <optional>
#include <string>

#include "control/bundle_identifier.h"
#include "host/app_catalog.h"
#include "host/notices/notice_catalogue.h"
#include "host/notices/remote_notice.h"
#include "host/protocol/command_fields.h"
#include "host/remote_host.h"
#include "platform/app_workspace.h"

namespace tovrane {

namespace {

struct LaunchWord {
  std::string_view word;
  // The content type whose default application the word opens; empty for a fixed entry.
  std::string_view contentType;
};

// The words are lower-case ASCII, which replyName relies on. A word with an empty content type is
// resolved through kChromeEntries, so a new word without a type would open those browsers too.
constexpr std::array<LaunchWord, 5> kLaunchWords{{
    {"safari", "x-scheme-handler/https"},
    {"chrome", ""},
    {"finder", "inode/directory"},
    {"music", "audio/mpeg"},
    {"notes", "text/plain"},
}};

// Order is preference: the first installed entry is taken.
constexpr std::array<std::string_view, 2> kChromeEntries{"chromium.desktop",
                                                         "google-chrome.desktop"};

std::optional<std::string> applicationFor(AppWorkspace& workspace, const LaunchWord& word) {
  if (!word.contentType.empty()) return workspace.defaultAppFor(word.contentType);
  for (const auto entry : kChromeEntries) {
    if (workspace.isInstalled(entry)) return std::string(entry);
  }
  return std::nullopt;
}

// "safari" -> "Safari".
std::string replyName(std::string_view word) {
  std::string name(word);
  // Shifts the letter by the ASCII distance between the cases, so it holds only for a to z. launch
  // calls it after a match in kLaunchWords, never with arbitrary text from the phone.
  if (!name.empty()) name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

}  // namespace

void AppCommands::list(RemoteHost& host, const Peer& peer) {
  host.send(AppCatalog::appListMessage(host.env_.appWorkspace.installedApps()), peer);
}

void AppCommands::launch(RemoteHost& host, const InboundMessage& message, const Peer& peer) {
  // A message without the field yields an empty word, which matches no entry and so launches
  // nothing.
  const std::string word = stringField(message, "app", "");
  const LaunchWord* known = nullptr;
  for (const auto& entry : kLaunchWords) {
    if (entry.word == word) known = &entry;
  }
  AppWorkspace& workspace = host.env_.appWorkspace;
  const auto application = known ? applicationFor(workspace, *known) : std::nullopt;
  const AppLaunch launched = application ? workspace.launch(*application) : AppLaunch{};
  switch (launched.outcome) {
    case AppLaunch::Outcome::started: {
      const std::string name = replyName(word);
      // The reply carries both a ready-made sentence and a coded notice with the name as its
      // argument; "music" gives "Music megnyitva".
      host.send(RemoteNotice::attach({{"type", "activity"}, {"message", name + " megnyitva"}},
                                     *RemoteNotice::make(notice_code::kAppOpened, {name})),
                peer);
      return;
    }
    case AppLaunch::Outcome::failed:
      host.send(RemoteNotice::attach(
                    {{"type", "error"}, {"message", launched.error}},
                    *RemoteNotice::make(notice_code::kAppFailed,
                                        {RemoteNotice::argument(launched.error)})),
                peer);
      return;
    // Leaves the switch for the shared reply below, while the other two outcomes return after
    // their own.
    case AppLaunch::Outcome::missing:
      break;
  }
  host.send({{"type", "error"}, {"message", kMissing}}, peer);
}

void AppCommands::launchApp(RemoteHost& host, const InboundMessage& message, const Peer& peer) {
  const std::string id = stringField(message, "bundleID", "");
  // The identifier is checked first, so a malformed one never reaches the workspace and gets the
  // same answer as an application that is not installed.
  if (isValidBundleID(id) &&
      host.env_.appWorkspace.launch(id).outcome != AppLaunch::Outcome::missing) {
    return;
  }
  host.send({{"type", "error"}, {"message", kMissing}}, peer);
}

}  // namespace tovrane
