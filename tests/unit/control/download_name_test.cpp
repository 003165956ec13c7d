// The name a sent file is saved under, and the names a clash walks through.
#include "control/download_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovrane {
namespace {

using namespace std::string_literals;

TEST(DownloadName, IsTheLastComponentAndNothingWithoutOne) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"report.pdf", "report.pdf"},
      {"a/b/c.txt", "c.txt"},
      {"/etc/passwd", "passwd"},
      {"a/b/", "b"},
      {"..x", "..x"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"a/..", std::nullopt},
      {"../", std::nullopt},
      {"/", std::nullopt},
      // A NUL would cut the path the system sees: "..\0x" would be "..".
      {"..\0x"s, std::nullopt},
      {"report\0.pdf"s, std::nullopt},
  };
  for (const auto& [sent, expected] : cases) EXPECT_EQ(downloadName(sent), expected) << sent;
}

TEST(DownloadName, ClashesNumberBeforeTheLastExtension) {
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {"report.pdf", 1, "report.pdf"},
      {"report.pdf", 2, "report 2.pdf"},
      {"archive.tar.gz", 3, "archive.tar 3.gz"},
      {"notes", 2, "notes 2"},
      {".profile", 2, ".profile 2"},
      {"photo.JPG", 12, "photo 12.JPG"},
  };
  for (const auto& [name, n, expected] : cases) EXPECT_EQ(numberedName(name, n), expected);
}

}  // namespace
}  // namespace tovrane
