/*
 * Prepares a home folder, runs the program in it and connects phones that all use the one seeded
 * pairing. The order matters: the constructor writes secrets and settings before start() launches
 * the program, and phone() needs it to be listening.
 */
#include "support/app/paired_app.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "platform/linux/file_secret_store.h"

namespace tovrane::test {

PairedApp::PairedApp() {
  FileSecretStore secrets(appSecretsFolder(home_.path()));
  device_ = seedPairedDevice(secrets);
  writeAppSettings(home_.path(), {{"p2pEnabled", false}, {"stunServers", nlohmann::json::array()}});
}

bool PairedApp::start(std::string* error, std::vector<std::string> launcher,
                      std::map<std::string, std::string> environment) {
  // emplace keeps a value the caller already gave, so a test can still pass a session bus of its
  // own.
  environment.emplace("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  app_ = std::make_unique<RunningApp>(home_.path(), environment, std::move(launcher));
  if (app_->waitUntilListening()) return true;
  // app_ stays set after a failure, so output() can still be read.
  if (error != nullptr) *error = testing::PrintToString(app_->lines());
  return false;
}

std::unique_ptr<TestPhone> PairedApp::phone(std::string* error, TestPhone::Timeout timeout,
                                            const std::string& source) {
  std::string reason;
  auto phone = TestPhone::connect(kAppPort, &reason, "127.0.0.1", timeout, source);
  if (!phone) {
    if (error != nullptr) *error = "cannot connect: " + reason;
    return nullptr;
  }
  if (phone->hello(device_.token, device_.id, timeout)) return phone;
  if (error != nullptr) *error = "no \"ready\" to \"hello\"";
  return nullptr;
}

}  // namespace tovrane::test
