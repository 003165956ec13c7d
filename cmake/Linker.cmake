# lld, when present: the test programs are 100-200 MB of debug information each, and GNU ld takes
# about three times lld's CPU time to link one (15 s against 5 s for a sanitizer build's program).
find_program(TOVRANE_LLD ld.lld)
if(TOVRANE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
