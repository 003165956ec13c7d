/*
 * Builds the "systemInfo" reply from a battery reading, pairing a readable text with a notice code
 * and its parameter.
 */
#include "host/commands/system_info_command.h"

#include <algorithm>
#include <string>

#include "host/notices/notice_catalogue.h"
#include "host/notices/remote_notice.h"

namespace tovrane {

nlohmann::json SystemInfoCommand::message(const std::optional<BatteryState>& battery) {
  if (!battery) {
    // Also a computer whose power information cannot be read at all.
    return RemoteNotice::attach({{"type", "systemInfo"}, {"message", "Mac is available"}},
                                *RemoteNotice::make(notice_code::kMacAvailable));
  }
  // The notice's parameter is held within 0 to 100, while the text below shows the reading as it
  // is: 104 gives "100" here. The LL bounds match capacity's type, which std::clamp requires.
  const std::string percent = std::to_string(std::clamp(battery->capacity, 0LL, 100LL));
  const std::string text = "Akkumulátor: " + std::to_string(battery->capacity) + "% " +
                           (battery->externalPower ? "· Töltőn" : "· Akkumulátoron");
  const auto code = battery->externalPower ? notice_code::kMacBatteryAC : notice_code::kMacBatteryDC;
  return RemoteNotice::attach({{"type", "systemInfo"}, {"message", text}},
                              *RemoteNotice::make(code, {percent}));
}

}  // namespace tovrane
