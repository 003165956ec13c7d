/*
 * Runs the Python phone script against a relay and picks its JSON result lines by event name;
 * lines passed over are gone, so callers ask for events in the order the phone prints them.
 */
#include "integration/p2p/p2p_phone.h"

namespace tovrane::test {
namespace {

std::vector<std::string> command(const std::string& relay, std::vector<std::string> arguments) {
  std::vector<std::string> all = {"/usr/bin/python3", TOVRANE_P2P_PHONE, "--relay", relay};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

}  // namespace

P2PPhone::P2PPhone(const std::string& relay, std::vector<std::string> arguments,
                   const std::map<std::string, std::string>& environment)
    : process_(command(relay, std::move(arguments)), environment) {}

std::optional<nlohmann::json> P2PPhone::next(const std::string& event, std::chrono::seconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    // Only the time left is passed on, so skipped lines do not extend the wait: 12 s into 30 s, 18
    // s remain.
    const auto line = process_.nextLine(std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()));
    if (!line) return std::nullopt;
    // With exceptions off, a line that is not JSON gives a discarded value, which is no object and
    // is skipped.
    const auto value = nlohmann::json::parse(*line, nullptr, false);
    if (value.is_object() && value.value("event", "") == event) return value;
  }
  return std::nullopt;
}

}  // namespace tovrane::test
