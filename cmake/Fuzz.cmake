# The fuzz target of the source-analysis reader. With Clang it is a libFuzzer program; with
# every compiler the same entry point is built as a replayer of the seed corpus, which ctest runs.
set(ANALYSIS_FUZZ_DIR ${CMAKE_SOURCE_DIR}/core/session/fuzz)
add_library(analysis_fuzzing STATIC ${ANALYSIS_FUZZ_DIR}/AnalysisFuzzing.cpp)
target_link_libraries(analysis_fuzzing PUBLIC core)
target_compile_options(analysis_fuzzing PRIVATE -Wall -Wextra)

add_executable(source_analysis_replay ${ANALYSIS_FUZZ_DIR}/ReplayCorpus.cpp)
target_link_libraries(source_analysis_replay PRIVATE analysis_fuzzing)
add_test(NAME SourceAnalysisFuzz.SeedCorpus
  COMMAND source_analysis_replay ${ANALYSIS_FUZZ_DIR}/corpus)

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(source_analysis_fuzzer ${ANALYSIS_FUZZ_DIR}/SourceAnalysisFileFuzzer.cpp)
  target_compile_options(source_analysis_fuzzer PRIVATE -fsanitize=fuzzer)
  target_link_options(source_analysis_fuzzer PRIVATE -fsanitize=fuzzer)
  target_link_libraries(source_analysis_fuzzer PRIVATE analysis_fuzzing)
endif()
