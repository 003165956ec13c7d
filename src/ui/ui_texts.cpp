#include "ui/ui_texts.h"

#include <array>

namespace tovrane {

const l10n::TextTable& uiTexts() {
  using namespace ui_text;
  static constexpr std::array kKeys{
      kPairingWindowTitle,
      kPairingTitle,
      kConnectThisDevice,
      kCancel,
      kRememberedNote,
      kTypeThisCode,
      kVerifyingPairing,
      kTypePhoneCode,
      kPairingCodePlaceholder,
      kConnect,
      kPairingGrants,
      kAccept,
      kNoConnectedDevice,
      kLegacyCodeNote,
      kQuit,
  };
  static constexpr l10n::TextTable kTable{"ui", l10n::StringsTable::host, kKeys};
  return kTable;
}

}  // namespace tovrane
