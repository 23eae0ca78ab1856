// Runs every file of a seed corpus through the audio fuzz target's entry point, as the libFuzzer
// target would, for compilers without libFuzzer and for every build's tests:
//
//   audio_reader_replay <corpus folder>    fails on a crash, or when a seed named "refused-..."
//                                          decodes or one named otherwise does not
//
// The seeds are small audio files of each format read (make-seeds.sh beside this file writes them).

#include "measure/sources/fuzz/AudioReaderFuzzing.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: audio_reader_replay <corpus folder>\n");
        return 2;
    }
    std::vector<std::filesystem::path> seeds;
    std::error_code fault;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1], fault))
        if (entry.is_regular_file())
            seeds.push_back(entry.path());
    if (fault || seeds.empty())
    {
        std::fprintf(stderr, "audio_reader_replay: no seeds in %s\n", argv[1]);
        return 1;
    }
    std::sort(seeds.begin(), seeds.end());
    int wrong = 0;
    for (const auto& seed : seeds)
    {
        std::ifstream in(seed, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const bool decoded = orvello::vantrel::shell::fuzzing::readAudio(bytes);
        const bool refused = seed.filename().string().rfind("refused-", 0) == 0;
        if (decoded == refused)
        {
            std::fprintf(stderr, "audio_reader_replay: %s %s\n", seed.filename().c_str(),
                         refused ? "decoded, but should be refused" : "was refused, but should decode");
            ++wrong;
        }
    }
    std::printf("audio_reader_replay: %zu seeds, %d wrong\n", seeds.size(), wrong);
    return wrong == 0 ? 0 : 1;
}
