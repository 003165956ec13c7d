# ccache, when present. Its keys use paths relative to the checkout, so a fresh clone in another
# folder (CI) reuses the cache that the developer's builds filled. With precompiled headers it
# caches only with this sloppiness: it cannot see __TIME__ or a #define through a .gch, and a .gch
# built moments ago would otherwise be "too new" for the direct mode on every warm build.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(launcher ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
endif()
