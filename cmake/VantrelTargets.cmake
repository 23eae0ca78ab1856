# Collects the .cpp files of a folder tree, leaving out tests and benchmarks.
function(vantrel_glob_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(FILTER found EXCLUDE REGEX "/tests/")
  list(FILTER found EXCLUDE REGEX "/fuzz/")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Every folder named "tests" becomes one GoogleTest executable named after its
# path (core/toml/tests -> core_toml_tests). A tests folder may hold a
# CMakeLists.txt of its own instead, for extra sources or settings; it is then
# included and is expected to call vantrel_add_test itself.
#
# Every test program links the thread watch (tools/testing/ThreadWatch.cpp), which fails a test that
# starts threads without the THREADED_TEST mark.

function(vantrel_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # The race step (tools/ci/RaceTests.cmake) reads every test program's sources for its marks.
  set_property(GLOBAL APPEND PROPERTY VANTREL_TEST_PROGRAMS ${name})
  # Tests of the desktop folders link the desktop library; the others the shared one.
  if(name MATCHES "^(appkit|meter|vantrel)_")
    set(base vantrel_desktop)
  else()
    set(base vantrel_shared)
  endif()
  target_link_libraries(${name} PRIVATE ${base} ${T_LIBRARIES} thread_watch GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VANTREL_BINARY_DIR="${CMAKE_BINARY_DIR}"
    VANTREL_CLI_PATH="$<TARGET_FILE:vantrel-cli>")
  add_dependencies(${name} vantrel-cli)
  # No test reaches for a display it did not start: with DISPLAY unset the framework would take
  # :0, which may be another test's private virtual display that closes under it. Tests that
  # need a display run under a script that starts one of their own and sets DISPLAY.
  # One value per property: the discovered tests' properties split a list into separate words.
  # Under ThreadSanitizer the desktop folders' tests, which drive whole windows and masters, are the
  # longest: ctest starts them first, then the programs whose tests make whole masters on threads,
  # so that the run does not end waiting on a long test started last (a fresh tree has no timings).
  set(cost 0)
  if(VANTREL_TSAN AND name MATCHES "^(appkit|meter|vantrel)_")
    set(cost 100)
  elseif(VANTREL_TSAN AND name MATCHES "^(jobs|cli|mcp|core_mastering|core_master|core_session)_tests$")
    set(cost 50)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "DISPLAY=:no-display" ENVIRONMENT_MODIFICATION "LC_ALL=set:C.UTF-8" COST ${cost})
endfunction()

function(vantrel_add_test_folders)
  set(markers "")
  foreach(root core measure targets jobs aiclients cli mcp appkit meter vantrel tools)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${root})
      file(GLOB_RECURSE found LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${root}/*)
      list(APPEND markers ${found})
    endif()
  endforeach()
  list(FILTER markers INCLUDE REGEX "/tests$")
  list(SORT markers)
  foreach(path IN LISTS markers)
    if(NOT IS_DIRECTORY ${path})
      continue()
    endif()
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
    string(REPLACE "/" "_" name ${rel})
    if(EXISTS ${path}/CMakeLists.txt)
      add_subdirectory(${path} ${CMAKE_BINARY_DIR}/testdirs/${name})
    else()
      file(GLOB test_sources CONFIGURE_DEPENDS ${path}/*.cpp)
      if(test_sources)
        vantrel_add_test(${name} SOURCES ${test_sources})
      endif()
    endif()
  endforeach()
endfunction()
