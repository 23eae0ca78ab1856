# The fuzz targets: the source-analysis reader's and the audio readers'. With Clang each is a
# libFuzzer program, and everything it reaches is built with libFuzzer's coverage (VANTREL_FUZZ,
# in the top CMakeLists.txt); with every compiler the same entry points are built as replayers of
# the seed corpora, which ctest runs.
set(ANALYSIS_FUZZ_DIR ${CMAKE_SOURCE_DIR}/core/session/fuzz)
add_library(analysis_fuzzing STATIC ${ANALYSIS_FUZZ_DIR}/AnalysisFuzzing.cpp)
target_link_libraries(analysis_fuzzing PUBLIC core)
target_compile_options(analysis_fuzzing PRIVATE -Wall -Wextra)

add_executable(source_analysis_replay ${ANALYSIS_FUZZ_DIR}/ReplayCorpus.cpp)
target_link_libraries(source_analysis_replay PRIVATE analysis_fuzzing)
add_test(NAME SourceAnalysisFuzz.SeedCorpus
  COMMAND source_analysis_replay ${ANALYSIS_FUZZ_DIR}/corpus)

# The audio readers (measure/sources, on the framework's streams) and the meters whose limits they
# refuse a format by, nothing else of the programs.
set(AUDIO_FUZZ_DIR ${CMAKE_SOURCE_DIR}/measure/sources/fuzz)
file(GLOB AUDIO_READER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/measure/sources/*.cpp)
foreach(meter LoudnessAnalyzer Measurement WaveformTrace ClipRuns)
  list(APPEND AUDIO_READER_SOURCES ${CMAKE_SOURCE_DIR}/measure/${meter}.cpp)
endforeach()
add_library(audio_reader_fuzzing STATIC ${AUDIO_FUZZ_DIR}/AudioReaderFuzzing.cpp ${AUDIO_READER_SOURCES})
pkg_check_modules(FUZZ_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
target_link_libraries(audio_reader_fuzzing PUBLIC core juce_static PkgConfig::FUZZ_MPG123)
target_compile_options(audio_reader_fuzzing PRIVATE -Wall -Wextra)

add_executable(audio_reader_replay ${AUDIO_FUZZ_DIR}/AudioReaderReplay.cpp)
target_link_libraries(audio_reader_replay PRIVATE audio_reader_fuzzing)
add_test(NAME AudioReaderFuzz.SeedCorpus
  COMMAND audio_reader_replay ${AUDIO_FUZZ_DIR}/corpus)

if(VANTREL_FUZZ)
  find_program(PYTHON3_PROGRAM python3 REQUIRED)
  add_executable(source_analysis_fuzzer ${ANALYSIS_FUZZ_DIR}/SourceAnalysisFileFuzzer.cpp)
  target_link_libraries(source_analysis_fuzzer PRIVATE analysis_fuzzing)
  add_executable(audio_reader_fuzzer ${AUDIO_FUZZ_DIR}/AudioReaderFuzzer.cpp)
  target_link_libraries(audio_reader_fuzzer PRIVATE audio_reader_fuzzing)
  foreach(fuzzer source_analysis_fuzzer audio_reader_fuzzer)
    target_compile_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
    target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
  endforeach()
  add_custom_target(fuzzers DEPENDS source_analysis_fuzzer audio_reader_fuzzer)

  # Each corpus replayed once (-runs=0) must reach at least the edges its floor names: a target
  # built without coverage, or one whose seeds stopped reaching the code, sees far fewer. The
  # floors are about nine tenths of what the corpora reached when they were set (551 and 1,037
  # edges with Clang 14, RelWithDebInfo, AddressSanitizer and UndefinedBehaviorSanitizer).
  set(fuzz_floor_source_analysis 500)
  set(fuzz_floor_audio_reader 930)
  add_test(NAME SourceAnalysisFuzz.CorpusCoverage
    COMMAND ${PYTHON3_PROGRAM} ${CMAKE_SOURCE_DIR}/tools/ci/fuzz-coverage.py
            $<TARGET_FILE:source_analysis_fuzzer> ${fuzz_floor_source_analysis} ${ANALYSIS_FUZZ_DIR}/corpus)
  add_test(NAME AudioReaderFuzz.CorpusCoverage
    COMMAND ${PYTHON3_PROGRAM} ${CMAKE_SOURCE_DIR}/tools/ci/fuzz-coverage.py
            $<TARGET_FILE:audio_reader_fuzzer> ${fuzz_floor_audio_reader} ${AUDIO_FUZZ_DIR}/corpus)
  set_tests_properties(SourceAnalysisFuzz.CorpusCoverage AudioReaderFuzz.CorpusCoverage PROPERTIES LABELS fuzz)
endif()
