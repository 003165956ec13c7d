#pragma once

#include <string_view>

namespace tovrane {

class LoginItem;
class Settings;

inline constexpr std::string_view kLoginItemNameRefreshedKey = "loginItemNameRefreshed.v1";

// Rewrites an enabled login item once per user, so an entry written by an older version picks
// up the current name and path. Errors of both calls are ignored and the flag is stored anyway,
// so the refresh is never tried twice; an item that is not enabled leaves the flag absent.
void refreshLoginItemOnce(LoginItem& loginItem, Settings& settings);

}  // namespace tovrane
