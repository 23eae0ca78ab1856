# The build record: the commit, the build time and the libraries' versions, written into a
# header before the shared library compiles. The header is rewritten only when the commit or
# the dirty state changed, so an unchanged tree does not rebuild.
find_package(PkgConfig REQUIRED)
pkg_get_variable(VANTREL_SQLITE_VERSION sqlite3 modversion)
if(NOT VANTREL_SQLITE_VERSION)
  execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --modversion sqlite3
                  OUTPUT_VARIABLE VANTREL_SQLITE_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

set(VANTREL_BUILD_STAMP_HEADER ${CMAKE_BINARY_DIR}/generated/BuildStampValues.h)
add_custom_target(vantrel_build_stamp
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
    -DOUTPUT=${VANTREL_BUILD_STAMP_HEADER}
    -DVERSION=${PROJECT_VERSION}
    -DJUCE_VERSION=${JUCE_VERSION}
    -DSQLITE_VERSION=${VANTREL_SQLITE_VERSION}
    -P ${CMAKE_SOURCE_DIR}/cmake/WriteBuildStamp.cmake
  BYPRODUCTS ${VANTREL_BUILD_STAMP_HEADER}
  COMMENT "Build record"
  VERBATIM)
add_dependencies(vantrel_shared vantrel_build_stamp)
