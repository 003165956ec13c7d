#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace tovrane::test {

// Whether no other test ran before in this process, as under ctest, which runs each test in a
// process of its own: only then does what the process has loaded say what the test did.
inline bool firstTestOfProcess() {
  const auto& run = *::testing::UnitTest::GetInstance();
  for (int s = 0; s < run.total_test_suite_count(); ++s) {
    const auto& suite = *run.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const auto* test = suite.GetTestInfo(t);
      if (test != run.current_test_info() && test->result()->start_timestamp() != 0) return false;
    }
  }
  return true;
}

// Whether the shared library of that name is loaded in this process.
inline bool libraryLoaded(const char* soname) {
  void* handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

}  // namespace tovrane::test
