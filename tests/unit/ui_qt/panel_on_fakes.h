#pragma once

#include <QApplication>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/manual_queue.h"
#include "l10n/app_language_store.h"
#include "notify/file_access.h"
#include "platform/fake/memory_settings.h"
#include "qt_test_app.h"
#include "recording_panel_actions.h"
#include "support/test_dirs.h"
#include "ui/agent_hook_rows.h"
#include "ui/app_updater.h"
#include "ui/notify_agent_hook_setup.h"
#include "ui/panel_facts.h"
#include "ui/qt/menu_panel.h"
#include "ui/shared_panel_model.h"

namespace tovrane::test {

// A window-mode panel on fake settings, updater, actions and hook installer, for tests that look
// at the panel in many languages.
struct PanelOnFakes {
  template <typename T = QWidget>
  T* find(const char* name) {
    return panel.widget().findChild<T*>(name);
  }

  QApplication& app = qtTestApp();  // before any widget
  TempDir home;
  MemorySettings settings;
  AppLanguageStore languages{settings};
  SharedPanelModel model;
  VirtualTime time;
  ManualQueue mainQueue{time};
  AppUpdater updater{mainQueue, nullptr, {}};
  RecordingPanelActions actions;
  AgentHookRows hooks{[this] {
    return std::make_unique<NotifyAgentHookSetup>(home.path(), SystemFileAccess::shared());
  }};
  // No P2P route until a test gives it one; the panel reads the facts at each render.
  PanelFacts facts{.version = "0.1.0",
                   .build = "",
                   .runningCopy = "/usr/bin/tovrane",
                   .relayHost = "127.0.0.1:9"};
  std::vector<std::filesystem::path> strays;
  int strayLookups = 0;
  std::vector<std::vector<std::filesystem::path>> trashed;
  // What the panel is built on: the fakes above.
  MenuPanel::Services services() {
    return {.languages = languages,
            .model = model,
            .updater = updater,
            .actions = actions,
            .hooks = hooks,
            .facts = facts,
            .findStrays =
                [this] {
                  ++strayLookups;
                  return strays;
                },
            .moveToTrash = [this](const auto& files) { trashed.push_back(files); }};
  }
  MenuPanel panel{services(), MenuPanel::Mode::window};
};

}  // namespace tovrane::test
