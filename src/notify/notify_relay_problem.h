#pragma once

#include <filesystem>
#include <string>

namespace tovrane {

// Why the notification relay does not listen. While it has one, no agent's notification can
// arrive, so agents are not offered a connection to it.
struct NotifyRelayProblem {
  enum class Kind {
    pathTooLong,     // the socket's path does not fit into a Unix socket address
    folderUnusable,  // the folder or the helper script in it could not be made ours
    socketFailed,    // the system refused the socket, its binding or its listening
  };
  Kind kind = Kind::socketFailed;
  std::filesystem::path path;  // the socket
  std::string detail;          // the system's error text, for socketFailed

  // One line in English for stderr and the event log.
  std::string describe() const;
  bool operator==(const NotifyRelayProblem&) const = default;
};

}  // namespace tovrane
