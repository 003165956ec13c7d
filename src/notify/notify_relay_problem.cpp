/*
 * Builds the one-line message for a relay that could not start, with a shared lead and an ending
 * that depends on the kind; a 110-byte path, for example, reads "is 110 bytes long, and a Unix
 * socket allows 103".
 */
#include "notify/notify_relay_problem.h"

#include "notify/socket_notify_relay.h"

namespace tovrane {

std::string NotifyRelayProblem::describe() const {
  const std::string lead = "Notifications from coding agents cannot arrive: ";
  switch (kind) {
    case Kind::pathTooLong:
      return lead + "the socket path " + path.string() + " is " +
             std::to_string(path.string().size()) + " bytes long, and a Unix socket allows " +
             std::to_string(SocketNotifyRelay::kMaxPathBytes);
    case Kind::folderUnusable:
      return lead + "the folder " + path.parent_path().string() +
             " or its helper script could not be made this user's own";
    case Kind::socketFailed:
      return lead + "the socket " + path.string() + " could not listen (" + detail + ")";
  }
  // Reached when kind holds a value outside the named ones.
  return lead + path.string();
}

}  // namespace tovrane
