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

TEST(DownloadName, ANumberThatWouldPassTheLimitShortensThePartBeforeTheExtension) {
  // A limit of 12 bytes keeps the cases readable; the file system's is usually 255.
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {"abcdefgh.txt", 2, "abcdef 2.txt"},
      {"abcdefgh.txt", 10, "abcde 10.txt"},
      {"abcdef.txt", 2, "abcdef 2.txt"},  // fits as it is
      {"abcdefghijkl", 2, "abcdefghij 2"},
      // "é" is 2 bytes and is never split: 7 bytes of room take three of them.
      {"\u00E9\u00E9\u00E9\u00E9.tx", 2, "\u00E9\u00E9\u00E9 2.tx"},
      // "e" with a combining accent is one character of 3 bytes: it goes whole, never leaving
      // the bare "e" behind.
      {"abce\u0301e\u0301.txt", 2, "abce\u0301 2.txt"},
      {"abce\u0301e\u0301.txt", 10, "abc 10.txt"},
      // An extension that leaves no room for a base is cut as part of the whole name.
      {"a.bcdefghijklmn", 2, "a.bcdefghi 2"},
      {".abcdefghijklm", 2, ".abcdefghi 2"},
  };
  for (const auto& [name, n, expected] : cases) {
    EXPECT_EQ(numberedName(name, n, 12), expected) << name << " " << n;
  }
}

}  // namespace
}  // namespace tovrane
