// The libFuzzer target of the source-analysis reader, built when the compiler is Clang, with the
// core instrumented for its coverage (cmake/Fuzz.cmake; tools/ci/fuzz-tests.sh runs it):
//
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 \
//       -DVANTREL_SANITIZE=ON && cmake --build build-fuzz --target source_analysis_fuzzer
//   build-fuzz/source_analysis_fuzzer -max_total_time=600 new-inputs core/session/fuzz/corpus
//
// What an input means is said in AnalysisFuzzing.h; every build replays the seed corpus through
// the same entry point (source_analysis_replay, the ctest test SourceAnalysisFuzz.SeedCorpus).

#include "core/session/fuzz/AnalysisFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    korvane::session::fuzzing::readInput(std::span(data, size));
    return 0;
}
