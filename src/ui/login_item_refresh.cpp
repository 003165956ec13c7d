/*
 * Registers an already enabled login item anew, guarded by a stored flag.
 */
#include "ui/login_item_refresh.h"

#include "platform/login_item.h"
#include "platform/settings.h"

namespace tovrane {

void refreshLoginItemOnce(LoginItem& loginItem, Settings& settings) {
  // Tested apart from the flag, so an item enabled later still gets its refresh.
  if (loginItem.status() != LoginItemStatus::enabled) return;
  if (settings.boolValue(kLoginItemNameRefreshedKey, false)) return;
  (void)loginItem.unregisterItem();
  (void)loginItem.registerItem();
  settings.setValue(kLoginItemNameRefreshedKey, true);
}

}  // namespace tovrane
