/*
 * Builds the message telling phones which desktop permissions are granted, with natural scrolling
 * always reported as on.
 */
#include "host/host_permissions_message.h"

namespace tovrane {

bool naturalScrollingEnabled() { return true; }

nlohmann::json hostPermissionsMessage(bool accessibility, bool screenRecording) {
  return {{"type", "hostPermissions"},
          {"accessibility", accessibility},
          {"screenRecording", screenRecording},
          {"naturalScroll", naturalScrollingEnabled()}};
}

}  // namespace tovrane
