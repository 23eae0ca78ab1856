# The race run: every test written THREADED_TEST (tools/testing/ThreadedTest.h), each in its own test
# program built with ThreadSanitizer. No list is kept by hand: every test program's sources are read
# for the marks, the target race_tests builds each program that holds one, and race-marks.txt in the
# build folder names every mark (program, suite.name, kind, file:line) for tools/ci/race-tests.sh,
# which fails when a mark has no test in the run. A mark must begin its line, with the suite and the
# test's name on that line: one written otherwise fails the configure step, as it could not be read.
# Here a program is built of the sources that hold a mark and those that hold no test (its fixtures
# and helpers): a source of unmarked tests only would take ThreadSanitizer's slow build for tests
# the race run never starts.
set(race_programs "")
set(race_marks "")
set(race_count 0)
get_property(test_programs GLOBAL PROPERTY VANTREL_TEST_PROGRAMS)
foreach(program IN LISTS test_programs)
  get_target_property(sources ${program} SOURCES)
  get_target_property(source_dir ${program} SOURCE_DIR)
  set(marked FALSE)
  set(kept "")
  foreach(source IN LISTS sources)
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${source_dir}/${source}")
    endif()
    if(NOT source MATCHES "\\.cpp$")
      list(APPEND kept "${source}")
      continue()
    endif()
    file(STRINGS "${source}" tests REGEX "^(THREADED_)?(TYPED_)?TEST(_F|_P)? *\\(")
    file(STRINGS "${source}" lines REGEX "THREADED_TEST")
    if(lines OR NOT tests)
      list(APPEND kept "${source}")
    endif()
    file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} "${source}")
    foreach(line IN LISTS lines)
      if(line MATCHES "^THREADED_TEST(_F|_P)? *\\( *([A-Za-z0-9_]+), *([A-Za-z0-9_]+) *\\)")
        if(CMAKE_MATCH_1 STREQUAL "_P")
          set(kind parameterised)
        else()
          set(kind plain)
        endif()
        string(APPEND race_marks "${program} ${CMAKE_MATCH_2}.${CMAKE_MATCH_3} ${kind} ${shown}\n")
        math(EXPR race_count "${race_count} + 1")
        set(marked TRUE)
      elseif(line MATCHES "^[ \t]*(//|/?\\*)")
        # A comment that names the mark.
      else()
        message(FATAL_ERROR "${shown}: \"${line}\": a THREADED_TEST mark begins its line, with the suite "
                            "and the test's name on it (tools/testing/ThreadedTest.h); written otherwise "
                            "the race step cannot read it")
      endif()
    endforeach()
  endforeach()
  if(marked)
    list(APPEND race_programs ${program})
    set_property(TARGET ${program} PROPERTY SOURCES ${kept})
  endif()
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/race-marks.txt "${race_marks}")
add_custom_target(race_tests DEPENDS ${race_programs})
message(STATUS "Race run: ${race_count} marked tests in ${race_programs}")
