#pragma once

#include <map>
#include <string>
#include <vector>

namespace tovrane::test {

// This process's environment as "NAME=value" entries for a child program, with the given
// variables replacing (or adding to) the inherited ones.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& replaced);

}  // namespace tovrane::test
