// The libFuzzer target of the audio readers, built when the compiler is Clang, with the readers and
// the framework instrumented for its coverage (cmake/Fuzz.cmake; tools/ci/fuzz-tests.sh runs it):
//
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 \
//       -DVANTREL_SANITIZE=ON && cmake --build build-fuzz --target audio_reader_fuzzer
//   build-fuzz/audio_reader_fuzzer -max_total_time=600 new-inputs measure/sources/fuzz/corpus
//
// What an input means is said in AudioReaderFuzzing.h; every build replays the seed corpus through
// the same entry point (audio_reader_replay, the ctest test AudioReaderFuzz.SeedCorpus). The seeds
// are written by make-seeds.sh.

#include "measure/sources/fuzz/AudioReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    orvello::vantrel::shell::fuzzing::readAudio(std::span(data, size));
    return 0;
}
