/*
 * Builds the full and the wake-only "connectionInfo" message, both by merging the wake fields with
 * a base object.
 */
#include "host/connection_info_message.h"

#include "reach/merge_dictionary.h"

namespace tovrane {

namespace {
constexpr const char* kType = "connectionInfo";
}

nlohmann::json connectionInfoMessage(const ConnectionInfo& info) {
  const nlohmann::json base = {{"type", kType},
                               {"tailnetHost", info.tailnetHost},
                               {"tailnetIP", info.tailnetIP},
                               {"directEndpoints", info.directEndpoints},
                               {"p2p", info.p2p}};
  return mergeDictionaryKeepingNew(info.wake.dictionary(), base);
}

// The address keys are left out rather than sent empty, so the message says nothing about them.
nlohmann::json wakeOnlyConnectionInfoMessage(const WakeOnLAN::Info& wake) {
  return mergeDictionaryKeepingNew(wake.dictionary(), nlohmann::json{{"type", kType}});
}

}  // namespace tovrane
