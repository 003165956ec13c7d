/*
 * Builds a child's environment by copying the inherited entries whose names are not replaced, then
 * appending the replacements.
 */
#include "support/merged_environment.h"

#include <unistd.h>

namespace tovrane::test {

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& replaced) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // An entry without '=' is compared whole, since substr() up to npos keeps everything.
    if (!replaced.contains(text.substr(0, text.find('=')))) variables.push_back(text);
  }
  for (const auto& [name, value] : replaced) variables.push_back(name + "=" + value);
  return variables;
}

}  // namespace tovrane::test
