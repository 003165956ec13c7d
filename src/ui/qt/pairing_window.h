#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/code_pairing_prompt.h"

class QWidget;

namespace tovrane {

class AppLanguageStore;
class PairingDecisions;

// The window in which the user approves or declines a phone's code-pairing request. It follows
// the host's published prompt; decisions go to PairingDecisions. Closing it with the close
// button declines the request; hiding it (the host ordering it out) does not. The window is built
// when the first request comes (or when it is first asked for), so a start-up without one pays
// for neither its widgets nor its fonts. Main thread only.
class PairingWindow {
 public:
  PairingWindow(PairingDecisions& decisions, AppLanguageStore& languages);
  ~PairingWindow();
  PairingWindow(const PairingWindow&) = delete;
  PairingWindow& operator=(const PairingWindow&) = delete;

  // Shows the prompt's state; a new request id empties a half-typed code.
  void setPrompt(std::optional<CodePairingPrompt> prompt);
  // Retitles the window and brings it to the front.
  void present();
  // Orders the window out, keeping its content and declining nothing.
  void orderOut();
  // Follows the host's published prompt: shows the state, presents the window for a new
  // request and orders it out when the request ended.
  void follow(const std::optional<CodePairingPrompt>& prompt);

  // The window, built now if it was not yet.
  QWidget& widget();

 private:
  class Widget;
  Widget& built();

  PairingDecisions& decisions_;
  AppLanguageStore& languages_;
  std::unique_ptr<Widget> widget_;
  std::optional<std::string> followedID_;
};

}  // namespace tovrane
