# Shared build rules: warnings, sanitizers, and one library per source area.

set(TOVRANE_WARNINGS -Wall -Wextra -Werror)

# The sanitizer build builds and runs the unit tests and the integration programs with these
# labels, the ones that drive the host's own network and desktop code: TLS listeners and sessions,
# OpenSSL and node peers, the X desktop, D-Bus, Avahi and the quit test. It builds no other
# integration program, so the "asan" test preset runs every test it finds.
set(TOVRANE_SANITIZE_TEST_LABELS tls openssl node x11 dbus avahi quit)
# Shards per unit program in the sanitizer build: enough for the longest program to share two cores.
set(TOVRANE_SANITIZE_UNIT_SHARDS 4)

if(TOVRANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # Position-dependent programs: as PIEs they carry some 3 million relative relocations (the
  # sanitizers' records of globals and source locations) that the loader applies at every start,
  # 40 % of the CPU of each of the 1,500 test processes.
  add_link_options(-fsanitize=address,undefined -no-pie)
endif()
if(TOVRANE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# tovrane_area(NAME DIR <dir> [RECURSE] [NO_PRECOMPILED_HEADERS] [DEPS ...]): every .cpp directly
# in <dir> (with RECURSE, also in its role folders) forms the library tovrane_<NAME>, compiled in
# unity batches; an area with headers only becomes an INTERFACE library.
function(tovrane_area name)
  cmake_parse_arguments(ARG "RECURSE;NO_PRECOMPILED_HEADERS" "DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  endif()
  set(target tovrane_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_compile_options(${target} PRIVATE ${TOVRANE_WARNINGS})
    tovrane_unity_batches(${target})
    if(NOT ARG_NO_PRECOMPILED_HEADERS)
      tovrane_precompiled_headers(${target} SOURCES)
    endif()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# tovrane_unit_tests(AREA [NO_PRECOMPILED_HEADERS] DEPS ...): the sources under tests/unit/<AREA>/
# (role folders included) become one GoogleTest program, labelled "unit" so the sanitizer build can
# run exactly these.
function(tovrane_unit_tests area)
  cmake_parse_arguments(ARG "NO_PRECOMPILED_HEADERS" "" "DEPS;LABELS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/unit/${area}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target tovrane_${area}_unit_tests)
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${TOVRANE_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} tovrane_test_support GTest::gmock GTest::gtest_main)
  tovrane_unity_batches(${target})
  if(NOT ARG_NO_PRECOMPILED_HEADERS)
    tovrane_precompiled_headers(${target} TESTS)
  endif()
  if(TOVRANE_SANITIZE)
    # A sanitized process costs most of a CPU-second to start, so the sanitizer build runs each
    # unit program in a few shards rather than one process per test; the default build keeps the
    # per-test processes.
    foreach(shard RANGE 1 ${TOVRANE_SANITIZE_UNIT_SHARDS})
      math(EXPR index "${shard} - 1")
      add_test(NAME ${target}.shard${shard} COMMAND ${target})
      set_tests_properties(${target}.shard${shard} PROPERTIES
        LABELS "unit;${ARG_LABELS}"
        ENVIRONMENT "TOVRANE_SOURCE_DIR=${PROJECT_SOURCE_DIR};GTEST_TOTAL_SHARDS=${TOVRANE_SANITIZE_UNIT_SHARDS};GTEST_SHARD_INDEX=${index}")
    endforeach()
    return()
  endif()
  gtest_discover_tests(${target}
    PROPERTIES LABELS "unit;${ARG_LABELS}"
               ENVIRONMENT "TOVRANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# tovrane_fuzz_target(NAME SOURCE <file> CORPUS <dir> DEPS ...): a libFuzzer program in the fuzz
# build, and in every build a unit test that replays each file of the corpus through the same entry.
# The entry compiles once for both programs; the replay main() once for every replay program.
function(tovrane_fuzz_target name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  set(entry tovrane_fuzz_${name}_entry)
  add_library(${entry} OBJECT ${ARG_SOURCE})
  target_compile_options(${entry} PRIVATE ${TOVRANE_WARNINGS})
  target_link_libraries(${entry} PUBLIC ${ARG_DEPS})
  tovrane_precompiled_headers(${entry} SOURCES)
  if(TOVRANE_FUZZ)
    add_executable(fuzz_${name})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${entry})
  endif()
  add_executable(replay_${name})
  target_link_libraries(replay_${name} PRIVATE ${entry} tovrane_fuzz_replay_main)
  add_test(NAME fuzz_replay.${name} COMMAND replay_${name} ${ARG_CORPUS})
  set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS "unit;fuzz-replay")
endfunction()

# tovrane_integration_tests(AREA [NO_PRECOMPILED_HEADERS] DEPS ... LABEL <label> [RESOURCE_LOCK <lock>]):
# tests/integration/<AREA>/*_test.cpp become one GoogleTest program whose tests carry the one
# label naming the service they need (x11, dbus, tls, openssl, node, ...); unit tests carry
# "unit". They run against the services scripts/test starts (DISPLAY) or set up themselves.
# gtest_discover_tests flattens a list of labels into separate property words, so each
# program gets exactly one label, and it goes last.
function(tovrane_integration_tests area)
  cmake_parse_arguments(ARG "NO_PRECOMPILED_HEADERS" "LABEL;RESOURCE_LOCK" "DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "tovrane_integration_tests(${area}) needs a LABEL")
  endif()
  if(TOVRANE_SANITIZE AND NOT ARG_LABEL IN_LIST TOVRANE_SANITIZE_TEST_LABELS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target tovrane_${area}_integration_tests)
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${TOVRANE_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} tovrane_test_support GTest::gmock GTest::gtest_main)
  tovrane_unity_batches(${target})
  if(NOT ARG_NO_PRECOMPILED_HEADERS)
    tovrane_precompiled_headers(${target} TESTS)
  endif()
  set(properties ENVIRONMENT "TOVRANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  list(APPEND properties LABELS "${ARG_LABEL}")
  gtest_discover_tests(${target} PROPERTIES ${properties} DISCOVERY_TIMEOUT 60)
endfunction()
