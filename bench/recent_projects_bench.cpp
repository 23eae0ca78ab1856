// The recent-projects scan as the panel makes it at every show: recentProjects(12) over 200
// project folders, each with its database, kept copy and a few master files. Goal: under 150 ms.
// The projects root lies in a temporary home made before the scan's first call.
#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/store/ProjectStore.h"
#include "vantrel/app/store/RecentProjects.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace orvello::vantrel;

std::filesystem::path makeHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-recent-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    const std::filesystem::path home(pattern);
    std::filesystem::create_directories(home / "Music");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_MUSIC_DIR", (home / "Music").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
    return home;
}

struct Projects
{
    std::filesystem::path home = makeHome();

    Projects()
    {
        const juce::File sources(juce::String((home / "sources").string()));
        sources.createDirectory();
        for (int i = 0; i < 200; ++i)
        {
            const auto source = sources.getChildFile("Song " + juce::String(i) + ".wav");
            source.replaceWithText("source");
            const ProjectFolder folder(source);
            juce::String error;
            if (ProjectStore::open(folder.folder, source, error) == nullptr)
                std::abort();
            folder.folder.getChildFile(source.getFileName()).replaceWithText("kept");
            for (int m = 1; m <= 4; ++m)
                folder.folder.getChildFile("#" + juce::String(m) + " Loud.wav").replaceWithText("m");
        }
    }

    ~Projects()
    {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
};

void recentTwelveOfTwoHundred(benchmark::State& state)
{
    static Projects projects;
    for (auto _ : state)
    {
        auto rows = recentProjects(12);
        if (rows.size() != 12)
            state.SkipWithError("expected 12 rows");
        benchmark::DoNotOptimize(rows);
    }
}

} // namespace

BENCHMARK(recentTwelveOfTwoHundred)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
