# Precompiled headers: the heavy library headers that most translation units include, built once
# per set by a target of their own and reused by every library and program of the set.
# g++ accepts a precompiled header only from a compile with the same flags and the same macros
# that its headers test (-Winvalid-pch and -Werror make a rejection an error, not a slow build).
# So the builders define nothing of their own, and targets whose flags differ (Qt's -fPIC,
# avahi's -D_REENTRANT) pass NO_PRECOMPILED_HEADERS to the functions in Tovrane.cmake.
# The fuzz preset (clang) turns them off: clang stamps each one with its build time.
set(TOVRANE_PCH_SOURCES
  <algorithm> <array> <chrono> <cstdint> <functional> <map> <memory> <mutex> <optional> <string>
  <string_view> <utility> <vector>
  <nlohmann/json.hpp>)
set(TOVRANE_PCH_TESTS ${TOVRANE_PCH_SOURCES} <gtest/gtest.h> <gmock/gmock.h>)

if(NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
  foreach(set SOURCES TESTS)
    # A builder needs a source of its own.
    set(stub ${CMAKE_BINARY_DIR}/precompiled_headers/${set}.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// Builds the precompiled headers of the set ${set}.\n")
    add_library(tovrane_pch_${set} OBJECT ${stub})
    target_compile_options(tovrane_pch_${set} PRIVATE ${TOVRANE_WARNINGS})
    target_link_libraries(tovrane_pch_${set} PRIVATE nlohmann_json::nlohmann_json)
    target_precompile_headers(tovrane_pch_${set} PRIVATE ${TOVRANE_PCH_${set}})
  endforeach()
  # Every test program links gtest, which defines GTEST_HAS_PTHREAD for its headers.
  target_link_libraries(tovrane_pch_TESTS PRIVATE GTest::gmock)
endif()

# tovrane_precompiled_headers(TARGET SET): TARGET compiles with the header set SET (SOURCES or
# TESTS).
function(tovrane_precompiled_headers target set)
  if(NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} REUSE_FROM tovrane_pch_${set})
  endif()
endfunction()
