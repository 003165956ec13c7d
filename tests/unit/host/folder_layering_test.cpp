// The host's role folders form layers: commands/ build on the core, the core on net/, protocol/
// and notices/, which know nothing of each other or of the host above them. An include against
// that order is a cycle waiting to happen, so it fails here rather than in review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace tovrane::test {
namespace {

namespace fs = std::filesystem;

// The folder a path under src/host/ belongs to; "" for the core (files directly in src/host/).
std::string folderOf(const std::string& relative) {
  const auto slash = relative.find('/');
  return slash == std::string::npos ? "" : relative.substr(0, slash);
}

int layerOf(const std::string& folder) {
  static const std::map<std::string, int> layers = {
      {"net", 0}, {"protocol", 0}, {"notices", 0}, {"", 1}, {"commands", 2}};
  const auto found = layers.find(folder);
  return found == layers.end() ? -1 : found->second;
}

TEST(FolderLayeringTest, HostIncludesPointDownwardOnly) {
  const char* source = std::getenv("TOVRANE_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const fs::path hostDir = fs::path(source) / "src" / "host";
  const std::regex include(R"re(#include\s+"host/([^"]+)")re");
  std::vector<std::string> wrong;
  for (const auto& entry : fs::recursive_directory_iterator(hostDir)) {
    if (!entry.is_regular_file()) continue;
    const std::string from = fs::relative(entry.path(), hostDir).string();
    const std::string fromFolder = folderOf(from);
    ASSERT_NE(layerOf(fromFolder), -1) << "a folder without a layer: " << fromFolder;
    std::ifstream file(entry.path());
    std::string line;
    while (std::getline(file, line)) {
      std::smatch match;
      if (!std::regex_search(line, match, include)) continue;
      const std::string toFolder = folderOf(match[1].str());
      if (toFolder == fromFolder) continue;
      if (layerOf(toFolder) < layerOf(fromFolder)) continue;
      wrong.push_back(from + " includes host/" + match[1].str());
    }
  }
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

}  // namespace
}  // namespace tovrane::test
