// The master command's run on the real master pool: the bytes never depend on how many workers
// make the masters, and a stop in any phase of a master ends all of its work and leaves no file.
#include "cli/master/MasterRun.h"
#include "cli/tests/CliRun.h"
#include "cli/tests/MasterMusic.h"
#include "jobs/tests/Patience.h"
#include "tools/testing/RaceBuild.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace orvello::cli::master;
using orvello::cli::testing::TempFolder;
using orvello::cli::testing::writeHits;
using orvello::cli::testing::writeMusic;
using orvello::vantrel::testing::shortProgramme;
namespace vantrel = orvello::vantrel;

std::string bytesOf(std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

/** Every file of a folder by name, with its bytes. */
std::map<std::string, std::string> filesOf(std::filesystem::path const& folder)
{
    std::map<std::string, std::string> files;
    if (std::filesystem::exists(folder))
        for (auto const& entry : std::filesystem::directory_iterator(folder))
            files[entry.path().filename().string()] = bytesOf(entry.path());
    return files;
}

/** The bit pattern of a number, so that the same figure compares equal even when it is NaN. */
std::uint64_t bitsOf(double x)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

/** The texts of a log, without their times. */
std::vector<std::string> textsOf(std::vector<vantrel::LogLine> const& log)
{
    std::vector<std::string> texts;
    for (auto const& line : log)
        texts.push_back(line.text);
    return texts;
}

/** A source the workers master, the targets made of it, and the counts of workers that make them
    (the first is the one the others are weighed against). */
struct WorkersCase
{
    std::string name;
    const char* source;
    std::vector<std::string> targets;
    std::vector<int> workers { 1, 2, 8 };
};

void PrintTo(WorkersCase const& c, std::ostream* out) { *out << c.source; }

/** One source a test: each runs alone, so that the race run's slow threads take them side by side.
    The race build goes further and gives each count of workers its own test: there the threads'
    interleaving is what is raced, and the bytes are weighed across counts in the normal build. */
std::vector<WorkersCase> workersCases()
{
    std::vector<WorkersCase> const sources { { "song", "song.wav", { "cd", "curve4Dense", "spotify", "own" } },
                                             { "hits", "hits.wav", { "curve4Extreme" } } };
    if (!vantrel_testing::raceBuild)
        return sources;
    std::vector<WorkersCase> split;
    for (auto const& c : sources)
        for (int workers : c.workers)
        {
            WorkersCase one = c;
            one.name += "_" + std::to_string(workers);
            one.workers = { workers };
            split.push_back(std::move(one));
        }
    return split;
}

class MasterWorkersOf : public ::testing::TestWithParam<WorkersCase>
{
};

THREADED_TEST_P(MasterWorkersOf, OneTwoAndEightWorkersDeliverTheSameBytesAndFigures)
{
    TempFolder folder;
    auto const& c = GetParam();
    // The race run's short programme makes the same masters of fewer seconds.
    if (std::string(c.source) == "song.wav")
        writeMusic(folder / "song.wav", shortProgramme() ? 2.0 : 8.0, -16.0);
    else
        // A damage stop that makes every gentler master it may, its tries made ahead on idle workers.
        writeHits(folder / "hits.wav", shortProgramme() ? 2.0 : 4.0);
    std::map<int, std::map<std::string, std::string>> files;
    std::map<int, std::vector<std::uint64_t>> figures;
    std::map<int, std::vector<std::vector<std::string>>> logs;
    for (int workers : c.workers)
    {
        SCOPED_TRACE(workers);
        MasterAsk ask;
        ask.sources = { folder.file(c.source) };
        ask.targets = c.targets;
        ask.out = folder.file(std::string("out-") + c.source + "-" + std::to_string(workers));
        ask.damage = true;
        ask.workers = workers;
        auto const made = MasterRun(ask).run(nullptr, {});
        ASSERT_EQ(made.size(), c.targets.size());
        for (auto const& m : made)
        {
            EXPECT_FALSE(m.file.empty()) << m.key << ": " << m.problem;
            ASSERT_TRUE(m.result) << m.key;
            ASSERT_TRUE(m.damage) << m.key;
            figures[workers].push_back(bitsOf(m.result->integratedLufs));
            figures[workers].push_back(bitsOf(m.result->truePeakDbtp));
            figures[workers].push_back(m.damage->score ? bitsOf(m.damage->score->odg) : 0);
            logs[workers].push_back(textsOf(m.result->log));
            logs[workers].push_back(textsOf(m.damage->log));
        }
        files[workers] = filesOf(ask.out);
        EXPECT_EQ(files[workers].size(), c.targets.size());
    }
    int const first = c.workers.front();
    for (int workers : c.workers)
    {
        if (workers == first)
            continue;
        EXPECT_TRUE(files[first] == files[workers]) << workers << " workers wrote other bytes than " << first;
        EXPECT_EQ(figures[first], figures[workers]) << workers << " workers against " << first;
        EXPECT_EQ(logs[first], logs[workers]) << workers << " workers against " << first;
    }
    if (std::string(c.source) == "hits.wav")
    {
        auto const& log = logs[first][0];
        EXPECT_NE(std::find_if(log.begin(), log.end(), [](auto const& t) { return t.rfind("Damage stop, try 4:", 0) == 0; }),
                  log.end())
            << "the stop made four gentler masters";
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, MasterWorkersOf, ::testing::ValuesIn(workersCases()),
                         [](::testing::TestParamInfo<WorkersCase> const& info) { return info.param.name; });

/** Remembers the furthest stage any job of the board has reported. */
class Stages : public vantrel::MasterBoard::Listener
{
public:
    void moved(std::size_t, vantrel::MasterProgress const& progress) override
    {
        if (static_cast<int>(progress.stage) > furthest.load())
            furthest = static_cast<int>(progress.stage);
        if (progress.tryNumber > furthestTry.load())
            furthestTry = progress.tryNumber;
    }
    void said(std::size_t, std::string const&) override {}

    std::atomic<int> furthest { 0 };
    std::atomic<int> furthestTry { 0 };
};

THREADED_TEST(MasterWorkers, AStopInEachPhaseEndsAllWorkAndLeavesNoFile)
{
    TempFolder folder;
    // The race run's short programme: three seconds of music and two of hits (which still search
    // past their second try).
    writeMusic(folder / "song.wav", shortProgramme() ? 3.0 : 20.0, -16.0);
    writeHits(folder / "hits.wav", shortProgramme() ? 2.0 : 8.0);
    struct Case
    {
        const char* phase;
        vantrel::Stage stage;
        std::vector<std::string> targets { "cd", "spotify" };
        /** The damage stop's try to reach, with its gentler tries made ahead of it. */
        int tryNumber = 0;
        const char* source = "song.wav";
    };
    for (auto const& c : { Case { "source measurement", vantrel::Stage::measuringSource },
                           Case { "saturation probes", vantrel::Stage::rendering },
                           Case { "peaks-only render", vantrel::Stage::rendering, { "spotify" } },
                           Case { "landing passes", vantrel::Stage::pass },
                           Case { "delivery meters", vantrel::Stage::delivering },
                           Case { "damage grading", vantrel::Stage::gradingDamage },
                           Case { "gentler tries made ahead", vantrel::Stage::measuringSource, { "curve4Extreme" }, 2,
                                  "hits.wav" } })
    {
        SCOPED_TRACE(c.phase);
        MasterAsk ask;
        ask.sources = { folder.file(c.source) };
        ask.targets = c.targets;
        ask.out = folder.file(std::string("out-") + c.phase);
        ask.damage = true;
        ask.workers = 4;
        Stages stages;
        bool stopAsked = false;
        // The run returns only once its pool is gone: nothing of its work runs any more.
        auto const made = MasterRun(ask).run(&stages, [&](vantrel::MasterBoard const&) {
            stopAsked = stopAsked
                        || (stages.furthest.load() >= static_cast<int>(c.stage) && stages.furthestTry.load() >= c.tryNumber);
            return stopAsked;
        });
        EXPECT_TRUE(stopAsked) << "the phase was never reached";
        for (auto const& m : made)
        {
            EXPECT_EQ(m.problem, "cancelled") << m.key;
            EXPECT_EQ(m.file, "") << m.key;
        }
        EXPECT_TRUE(filesOf(ask.out).empty()) << "a stopped run left a file";
    }
}

} // namespace
