# The reader view's article finder, Readability from the npm registry, is built into the program
# (src/CMakeLists.txt embeds it). scripts/fetch-readability fetches the version pinned in
# scripts/readability.pin into a cache folder, checks the package against the pinned sha512 and
# prints the folder; a package that does not match stops the configuration here.
# Sets RVL_READABILITY_DIR (Readability.js, Readability-readerable.js, LICENSE.md).
set(RVL_READABILITY_CACHE "" CACHE PATH
    "Folder that keeps the fetched Readability package (empty: \$XDG_CACHE_HOME/rvl or ~/.cache/rvl)")
set(rvl_fetch_args)
if(RVL_READABILITY_CACHE)
  set(rvl_fetch_args ${RVL_READABILITY_CACHE})
endif()
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-readability ${rvl_fetch_args}
                OUTPUT_VARIABLE RVL_READABILITY_DIR OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE rvl_fetch_status)
if(NOT rvl_fetch_status EQUAL 0 OR NOT EXISTS ${RVL_READABILITY_DIR}/Readability.js)
  message(FATAL_ERROR "Readability is not ready for the build (scripts/fetch-readability said why above)")
endif()
message(STATUS "Readability: ${RVL_READABILITY_DIR}")
# A new pin configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/readability.pin)
