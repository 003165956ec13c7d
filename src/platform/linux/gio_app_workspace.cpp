/*
 * Answers questions about installed desktop applications through GIO and launches them by desktop
 * ID. Each call asks GIO afresh and releases the objects it was given before returning;
 * isInstalled() and launch() share desktopApp() for the lookup, whose result frees itself.
 */
#include "platform/linux/gio_app_workspace.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>
#include <string>

namespace tovrane {

namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using DesktopAppInfo = std::unique_ptr<GDesktopAppInfo, ObjectUnref>;

DesktopAppInfo desktopApp(std::string_view id) {
  return DesktopAppInfo(g_desktop_app_info_new(std::string(id).c_str()));
}

}  // namespace

std::vector<InstalledApp> GioAppWorkspace::installedApps() {
  std::vector<InstalledApp> apps;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item != nullptr; item = item->next) {
    auto* info = static_cast<GAppInfo*>(item->data);
    const char* id = g_app_info_get_id(info);
    const char* name = g_app_info_get_name(info);
    // GIO may have no ID for an entry, and building a string from a null pointer is undefined, so
    // such entries are dropped before the push.
    if (id == nullptr || name == nullptr || !g_app_info_should_show(info)) continue;
    apps.push_back({name, id});
  }
  // The caller owns the nodes and one reference per element, so both are released, for skipped
  // entries too.
  g_list_free_full(all, g_object_unref);
  return apps;
}

std::optional<std::string> GioAppWorkspace::defaultAppFor(std::string_view contentType) {
  GAppInfo* info = g_app_info_get_default_for_type(std::string(contentType).c_str(), FALSE);
  if (info == nullptr) return std::nullopt;
  const char* id = g_app_info_get_id(info);
  std::optional<std::string> result;
  // The text belongs to info, so it is copied before the unref below.
  if (id != nullptr) result = id;
  g_object_unref(info);
  return result;
}

bool GioAppWorkspace::isInstalled(std::string_view id) { return desktopApp(id) != nullptr; }

AppLaunch GioAppWorkspace::launch(std::string_view id) {
  const DesktopAppInfo app = desktopApp(id);
  if (!app) return {};
  GError* error = nullptr;
  if (g_app_info_launch(G_APP_INFO(app.get()), nullptr, nullptr, &error)) {
    return {AppLaunch::Outcome::started, {}};
  }
  AppLaunch failed{AppLaunch::Outcome::failed, error != nullptr ? error->message : ""};
  g_clear_error(&error);
  return failed;
}

}  // namespace tovrane
