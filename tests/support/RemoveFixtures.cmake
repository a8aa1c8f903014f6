# Removes the integration tests' fixture directory of this run, unless the files are to be kept.
if(DEFINED ENV{TIDEFIN_KEEP_TEST_FILES} AND NOT "$ENV{TIDEFIN_KEEP_TEST_FILES}" STREQUAL "")
  message(STATUS "kept ${DIR}")
else()
  file(REMOVE_RECURSE "${DIR}")
endif()
