// Runs every file of a seed corpus through the fuzz target's entry point, as the libFuzzer target
// would, for compilers without libFuzzer and for every build's tests:
//
//   source_analysis_replay <corpus folder>            replays; fails on a crash, or when a whole
//                                                     file named "refused-..." is accepted
//   source_analysis_replay --write <corpus folder>    writes the seeds anew: each crafted case as
//                                                     an edit list of the programme's file, the
//                                                     empty list and a few files cut short
//
// An edit list only crashes or not: its offsets are those of the programme's file when the seeds
// were written, and drift when a measurement changes; the reader's refusals are tested with the
// crafted cases themselves.

#include "core/session/fuzz/AnalysisFuzzing.h"
#include "core/session/tests/CraftedAnalyses.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fuzzing = korvane::session::fuzzing;

std::vector<std::uint8_t> contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string fileName(const char* name)
{
    std::string n = "crafted-";
    for (const char* c = name; *c != 0; ++c)
    {
        const auto u = static_cast<unsigned char>(*c);
        if (std::isalnum(u))
            n += static_cast<char>(std::tolower(u));
        else if (n.back() != '-')
            n += '-';
    }
    if (n.back() == '-')
        n.pop_back();
    return n;
}

int writeSeeds(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    const std::vector<std::uint8_t>& file = fuzzing::programmeFile();
    // The edit list of an unchanged file is empty: the programme's own file, accepted.
    bool good = write(folder / "no-edits", {});
    for (const korvane::session::tests::CraftedAnalysis& crafted : korvane::session::tests::craftedAnalyses())
    {
        std::vector<std::uint8_t> changed = file;
        crafted.change(changed, fuzzing::programmeChannels());
        const std::vector<std::uint8_t> edits = fuzzing::editsBetween(file, changed);
        if (fuzzing::programmeEdited(edits) != changed)
        {
            std::fprintf(stderr, "%s: the edit list does not make the crafted file\n", crafted.name);
            return 1;
        }
        good = write(folder / fileName(crafted.name), edits) && good;
    }
    // Files cut in the header and a header alone.
    good = write(folder / "refused-magic-alone", std::vector<std::uint8_t>(file.begin(), file.begin() + 8)) && good;
    good = write(folder / "refused-header-alone", std::vector<std::uint8_t>(file.begin(), file.begin() + 29)) && good;
    return good ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--write")
        return writeSeeds(argv[2]);
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s [--write] <corpus folder>\n", argv[0]);
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    int wrong = 0;
    for (const std::filesystem::path& path : files)
    {
        const std::vector<std::uint8_t> input = contents(path);
        const bool accepted = fuzzing::readInput(input);
        const auto& magic = korvane::session::SourceAnalysisFile::kMagic;
        const bool refusedByName = path.filename().string().starts_with("refused-") && input.size() >= magic.size() &&
                                   std::equal(magic.begin(), magic.end(), input.begin());
        if (accepted && refusedByName)
        {
            std::fprintf(stderr, "%s: accepted\n", path.filename().c_str());
            ++wrong;
        }
    }
    std::printf("%zu inputs replayed, %d wrongly accepted\n", files.size(), wrong);
    return files.empty() || wrong != 0 ? 1 : 0;
}
