# Run with cmake -P: writes the build record's values as a header (see cmake/shared/BuildStamp.cmake).
find_package(Git QUIET)
set(commit "")
set(dirty false)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(commit "")
  else()
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(changes)
      set(dirty true)
    endif()
  endif()
endif()

set(key "${VERSION}|${commit}|${dirty}|${JUCE_VERSION}|${SQLITE_VERSION}")
if(EXISTS ${OUTPUT})
  file(STRINGS ${OUTPUT} previous REGEX "^// key: ")
  if(previous STREQUAL "// key: ${key}")
    return()
  endif()
endif()

string(TIMESTAMP built "%Y%m%d%H%M%S" UTC)
file(WRITE ${OUTPUT}
"// Written by the build; do not edit.\n"
"// key: ${key}\n"
"#pragma once\n"
"#define VANTREL_STAMP_VERSION \"v${VERSION}\"\n"
"#define VANTREL_STAMP_COMMIT \"${commit}\"\n"
"#define VANTREL_STAMP_DIRTY ${dirty}\n"
"#define VANTREL_STAMP_BUILT_AT ${built}ull\n"
"#define VANTREL_STAMP_JUCE_VERSION \"${JUCE_VERSION}\"\n"
"#define VANTREL_STAMP_SQLITE_VERSION \"${SQLITE_VERSION}\"\n")
