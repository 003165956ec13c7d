/*
 * Stands in for the real actions in panel tests: a request has no effect beyond a line of text
 * appended to calls, which tests read directly or through count().
 */
#pragma once

#include <string>
#include <vector>

#include "trust/nearby_phone.h"
#include "ui/panel_actions.h"

namespace tovrane::test {

// Records what the panel asked for, one text per request.
class RecordingPanelActions final : public PanelActions {
 public:
  // Switches record their new state after the name, so turning this on gives "launchAtLogin on"
  // and turning it off "launchAtLogin off".
  void setLaunchAtLogin(bool on) override { note("launchAtLogin", on); }
  void setRemoteAccessEnabled(bool on) override { note("remoteAccess", on); }
  void setP2PEnabled(bool on) override { note("p2p", on); }
  void checkAccessibility() override { calls.push_back("checkAccessibility"); }
  void requestScreenRecording() override { calls.push_back("requestScreenRecording"); }
  void revokeDevice(const std::string& id) override { calls.push_back("revoke " + id); }
  void rotatePairCode() override { calls.push_back("rotatePairCode"); }
  void requestTailnetRefresh() override { calls.push_back("tailnetRefresh"); }
  void openTailscale() override { calls.push_back("openTailscale"); }
  void startNearbySearch() override { calls.push_back("search"); }
  void invitePhone(const NearbyPhone& phone) override { calls.push_back("invite " + phone.id); }
  void openWebsite() override { calls.push_back("website"); }
  void quit() override { calls.push_back("quit"); }

  // Compares whole texts: after revokeDevice("a1"), "revoke a1" counts 1 and "revoke" counts 0.
  std::size_t count(const std::string& call) const {
    std::size_t n = 0;
    for (const auto& made : calls) n += made == call;
    return n;
  }

  // Kept in the order of the requests, repeats included.
  std::vector<std::string> calls;

 private:
  void note(const std::string& what, bool on) { calls.push_back(what + (on ? " on" : " off")); }
};

}  // namespace tovrane::test
