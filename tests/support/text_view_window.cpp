/*
 * Runs the fixture as a child process and follows its output: a plain "focused" line, then the
 * view's text as JSON strings. Both methods use up the same stream, so focused() belongs before
 * textOnceEquals().
 */
#include "support/text_view_window.h"

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>

namespace tovrane::test {

using namespace std::chrono_literals;

namespace {

std::string fixtureScript() {
  const char* source = std::getenv("TOVRANE_SOURCE_DIR");
  return std::string(source != nullptr ? source : ".") +
         "/tests/integration/input/text_view_window.py";
}

}  // namespace

// Python's -u turns off output buffering; on a pipe, lines could otherwise be held back past the
// time-outs.
TextViewWindow::TextViewWindow()
    : process_({"/usr/bin/python3", "-u", fixtureScript()},
               // GTK's own input method, and no accessibility bus to wait for.
               {{"GTK_IM_MODULE", "gtk-im-context-simple"}, {"NO_AT_BRIDGE", "1"}}) {}

bool TextViewWindow::focused() { return process_.waitForLine("focused", 20s); }

std::string TextViewWindow::textOnceEquals(const std::string& expected) {
  std::string text;
  // Each report starts a new 20 s wait, so the total can be longer.
  while (const std::optional<std::string> line = process_.nextLine(20s)) {
    const auto parsed = nlohmann::json::parse(*line, nullptr, false);
    // Lines that are not JSON strings, such as a bare word, are skipped.
    if (!parsed.is_string()) continue;
    text = parsed.get<std::string>();
    if (text == expected) break;
  }
  return text;
}

}  // namespace tovrane::test
