/*
 * Opens the C library by its file name and looks up one symbol it has and one it lacks, then tries
 * a library that does not exist, covering both outcomes of open() and find().
 */
#include "base/loaded_library.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace tovrane {
namespace {

TEST(LoadedLibraryTest, FindsTheFunctionsALibraryHasAndNothingElse) {
  const auto library = LoadedLibrary::open("libc.so.6");
  ASSERT_TRUE(library);
  std::size_t (*length)(const char*) = nullptr;
  ASSERT_TRUE(library->find("strlen", length));
  EXPECT_EQ(length("four"), 4u);

  void (*missing)() = nullptr;
  EXPECT_FALSE(library->find("tovrane_no_such_function", missing));
  EXPECT_EQ(missing, nullptr);
}

TEST(LoadedLibraryTest, AMissingLibraryGivesNothing) {
  EXPECT_FALSE(LoadedLibrary::open("libtovrane-no-such-library.so.1"));
}

}  // namespace
}  // namespace tovrane
