// The desk's count of the memory its masters take: a source held at the estimate of its running
// masters, raised for a damage stop's try ahead only where the run's budget holds that, raised
// whatever the budget once a stop searches, and by a grading's kept renderings only where the
// budget holds them, given back as the masters' jobs end; and the desk's damage stops make a try
// ahead and keep renderings only where it says.
#include "vantrel/app/runner/DeskMemory.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "cli/MemoryBudget.h"
#include "jobs/FreeMemory.h"
#include "jobs/tests/HitsInNoise.h"
#include "tools/testing/Patience.h"
#include "tools/testing/ThreadedTest.h"
#include "vantrel/app/runner/MasterRunner.h"
#include "vantrel/app/tests/fixtures/RunnerFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;
using cli::MemoryBudget;
using testing::TempFolder;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

std::shared_ptr<const SourceAudio> seconds(double length)
{
    auto audio = std::make_shared<SourceAudio>();
    audio->sampleRate = 44100;
    audio->channels.assign(2, std::vector<float>(static_cast<std::size_t>(length * 44100)));
    return audio;
}

TEST(DeskMemory, UnderAnAddressSpaceLimitARunsBudgetIsTheRoomAMasterMapsInAsTheCommandLineReadsIt)
{
    // 700 MB of address space left: a master maps kMappedPerCounted bytes of it for each byte
    // its estimate counts, so the run may count 400 MB of masters beside its decoded source.
    const rlimit before = [] {
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        return limit;
    }();
    rlimit limit = before;
    const double left = 700e6;
    limit.rlim_cur = static_cast<rlim_t>(FreeMemory::field("/proc/self/status", "VmSize").value_or(0.0) + left);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
    const auto budget = DeskMemory::budgetBeside(100e6);
    ::setrlimit(RLIMIT_AS, &before);
    ASSERT_TRUE(budget.has_value());
    // What the limit leaves moves by the pages the call itself maps, far under 10 MB.
    EXPECT_NEAR(*budget, left / MemoryBudget::kMappedPerCounted + 100e6, 10e6);
}

TEST(DeskMemory, ASourceIsCountedForItsRunningMastersAndRaisedForATryAheadOnlyWhereTheBudgetHoldsIt)
{
    const auto a = seconds(60);
    const auto b = seconds(30);
    const double da = 60.0 * 44100 * 2 * 4;
    const double db = 30.0 * 44100 * 2 * 4;
    const auto estimate = [](double d, int landed, int plain) { return MemoryBudget::masteringBytes(d, landed, plain); };
    const auto ahead = [](double d, int landed, int plain) { return MemoryBudget::peakBytes(d, landed, plain); };

    const auto searched = [](double d, int stops) { return MemoryBudget::searchingBytes(d, stops); };
    const double kept = MemoryBudget::keepingBytes(da);

    enum class Op { start, end, ahead, search, keep };
    struct Step
    {
        Op op;
        int master;          ///< an index into the tokens: which master starts or ends
        const char* key;     ///< the master's target when it starts
        bool useB;           ///< of source b, else a
        bool answer;         ///< holdAhead's or keeps' answer
        double held;         ///< the bytes counted after the step
    };
    struct Case
    {
        const char* name;
        std::optional<double> budget;
        std::vector<Step> steps;
    };
    const double roomForA = ahead(da, 1, 0);
    const Case cases[] = {
        {"a mode alone makes its try ahead where the budget holds it, and gives it back at its end",
         roomForA,
         {{Op::start, 0, "curve4Extreme", false, true, estimate(da, 1, 0)},
          {Op::ahead, 0, "", false, true, ahead(da, 1, 0)},
          {Op::end, 0, "", false, true, 0}}},
        {"a byte short of the try: the master runs, no try ahead",
         roomForA - 1,
         {{Op::start, 0, "curve4Extreme", false, true, estimate(da, 1, 0)},
          {Op::ahead, 0, "", false, false, estimate(da, 1, 0)}}},
        {"a service counts as a master in one render, beside a mode",
         std::nullopt,
         {{Op::start, 0, "curve4Dense", false, true, estimate(da, 1, 0)},
          {Op::start, 1, "spotify", false, true, estimate(da, 1, 1)},
          {Op::end, 0, "", false, true, estimate(da, 0, 1)},
          {Op::end, 1, "", false, true, 0}}},
        {"another source still running leaves no room for the first's try",
         ahead(da, 1, 0) + estimate(db, 1, 0) - 1,
         {{Op::start, 0, "curve4Extreme", false, true, estimate(da, 1, 0)},
          {Op::start, 1, "cd", true, true, estimate(da, 1, 0) + estimate(db, 1, 0)},
          {Op::ahead, 0, "", false, false, estimate(da, 1, 0) + estimate(db, 1, 0)},
          {Op::end, 1, "", true, true, estimate(da, 1, 0)},
          {Op::ahead, 0, "", false, true, ahead(da, 1, 0)}}},
        {"a master started beside a raised stop keeps the raise counted",
         std::nullopt,
         {{Op::start, 0, "curve4Extreme", false, true, estimate(da, 1, 0)},
          {Op::ahead, 0, "", false, true, ahead(da, 1, 0)},
          {Op::start, 1, "club", false, true, ahead(da, 2, 0)},
          {Op::end, 1, "", false, true, ahead(da, 1, 0)},
          {Op::end, 0, "", false, true, 0}}},
        {"a source none of whose masters runs makes no try ahead",
         std::nullopt,
         {{Op::start, 0, "cd", false, true, estimate(da, 1, 0)},
          {Op::end, 0, "", false, true, 0},
          {Op::ahead, 0, "", false, false, 0}}},
        {"a stop that searches is counted more, and its grading keeps its renderings where the budget holds them",
         searched(da, 1) + kept,
         {{Op::start, 0, "curve4Extreme", false, true, estimate(da, 1, 0)},
          {Op::search, 0, "", false, true, searched(da, 1)},
          {Op::keep, 0, "", false, true, searched(da, 1) + kept},
          {Op::start, 1, "club", false, true, std::max(estimate(da, 2, 0), searched(da, 1)) + kept},
          {Op::end, 1, "", false, true, searched(da, 1) + kept},
          {Op::end, 0, "", false, true, 0}}},
        {"a byte short of the kept renderings: the grading renders them again",
         searched(da, 1) + kept - 1,
         {{Op::start, 0, "curve4Extreme", false, true, estimate(da, 1, 0)},
          {Op::search, 0, "", false, true, searched(da, 1)},
          {Op::keep, 0, "", false, false, searched(da, 1)}}},
        {"two stops of a source searching at once are counted as two",
         std::nullopt,
         {{Op::start, 0, "curve4Extreme", false, true, estimate(da, 1, 0)},
          {Op::start, 1, "club", false, true, estimate(da, 2, 0)},
          {Op::search, 0, "", false, true, std::max(estimate(da, 2, 0), searched(da, 1))},
          {Op::search, 1, "", false, true, std::max(estimate(da, 2, 0), searched(da, 2))}}},
        {"a search is counted whatever the budget, and leaves another source no room for a try",
         estimate(da, 1, 0) + estimate(db, 1, 0) + (ahead(db, 1, 0) - estimate(db, 1, 0)),
         {{Op::start, 0, "curve4Extreme", false, true, estimate(da, 1, 0)},
          {Op::start, 1, "club", true, true, estimate(da, 1, 0) + estimate(db, 1, 0)},
          {Op::search, 0, "", false, true, searched(da, 1) + estimate(db, 1, 0)},
          {Op::ahead, 1, "", true, false, searched(da, 1) + estimate(db, 1, 0)},
          {Op::end, 0, "", false, true, estimate(db, 1, 0)},
          {Op::ahead, 1, "", true, true, ahead(db, 1, 0)}}},
        {"a source none of whose masters runs is neither raised nor keeps",
         std::nullopt,
         {{Op::start, 0, "curve4Extreme", false, true, estimate(da, 1, 0)},
          {Op::end, 0, "", false, true, 0},
          {Op::search, 0, "", false, true, 0},
          {Op::keep, 0, "", false, false, 0}}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        auto memory = std::make_shared<DeskMemory>(k.budget);
        std::vector<std::shared_ptr<const void>> tokens(2);
        int n = 0;
        for (const Step& step : k.steps)
        {
            SCOPED_TRACE("step " + std::to_string(n++));
            const auto& source = step.useB ? b : a;
            bool answer = true;
            switch (step.op)
            {
            case Op::start:
                tokens[static_cast<std::size_t>(step.master)] = DeskMemory::count(memory, source, step.key);
                break;
            case Op::end:
                tokens[static_cast<std::size_t>(step.master)].reset();
                break;
            case Op::ahead:
                answer = memory->holdAhead(*source);
                break;
            case Op::search:
                memory->searches(*source);
                break;
            case Op::keep:
                answer = memory->keeps(*source);
                break;
            }
            EXPECT_EQ(answer, step.answer);
            EXPECT_NEAR(memory->held(), step.held, 1.0);
            EXPECT_EQ(memory->counting(), std::any_of(tokens.begin(), tokens.end(), [](const auto& t) { return t != nullptr; }));
        }
    }
}

bool finished(const Master& m)
{
    return m.state == MasterState::failed || (m.state == MasterState::done && m.damage != DamageGrade::none && m.settled && !m.afterProgress);
}

THREADED_TEST(MasterRunnerMemory, ADamageStopOfTheDeskMakesATryAheadOnlyWhereTheRunsCountHoldsIt)
{
    // A loud mode limits noise hits audibly: its damage stop searches, and the desk's count is
    // told so, and it asks to make a try ahead. A run whose budget holds nothing refuses it, and
    // refuses the renderings the gradings the search waits for ask to keep; a run whose free
    // memory is unknown grants both; so does a budget that holds just the try ahead, the search
    // and one grading's kept renderings. Either way the master ends as a master, and its run counts
    // nothing after. The race run's short programme takes one second of hits, which still stops
    // and searches.
    const auto hits = hitsInNoise(testing::shortProgramme() ? 1 : 8, "hits.wav");
    TempFolder outside;
    enum class Answer { refused, granted, either };
    struct Case
    {
        const char* file;
        const char* name;
        std::optional<double> budget;
        Answer ahead;
        Answer keep;
        bool keepsOnly;
    };
    const auto keepsOnly = [](const SourceAudio& source) {
        const double d = decodedBytes(source);
        return std::max(MemoryBudget::peakBytes(d, 1, 0), MemoryBudget::searchingBytes(d, 1)) + MemoryBudget::keepingBytes(d)
            + 1024.0;
    };
    for (const Case& k : {Case{"held.wav", "a budget that holds no try", 1.0, Answer::refused, Answer::refused, false},
                          Case{"free.wav", "an unknown budget", std::nullopt, Answer::granted, Answer::either, false},
                          Case{"kept.wav", "a budget that holds the try ahead, the search and its kept renderings",
                               std::nullopt, Answer::granted, Answer::either, true}})
    {
        SCOPED_TRACE(k.name);
        // A project of its own: the other case's master is not restored into this desk.
        const juce::File song = testing::writeSource(outside / k.file, hits->channels);
        Desk desk;
        MasterRunner runner(desk);
        int budgetsRead = 0;
        runner.runBudget = [&](const SourceAudio& source) {
            ++budgetsRead;
            if (k.keepsOnly)
                return std::optional<double>(keepsOnly(source));
            return k.budget;
        };
        runner.open(song);
        ASSERT_TRUE(testing::pumpUntil([&] { return runner.sourceAudio() != nullptr; }));
        runner.master({"curve4Extreme"});
        ASSERT_EQ(desk.masters.size(), 1u);
        // The master starts once the core's verdict on the source is in.
        ASSERT_TRUE(testing::pumpUntil([&] { return runner.memoryCount() != nullptr; }));
        EXPECT_TRUE(runner.memoryCount()->counting() || finished(desk.masters.front())) << "a started master is counted";
        ASSERT_TRUE(testing::pumpUntil([&] { return finished(desk.masters.front()); },
                                       static_cast<int>(testing::patience(std::chrono::seconds(480)).count())));
        ASSERT_TRUE(runner.settle(20000));
        const Master& m = desk.masters.front();
        EXPECT_TRUE(m.state == MasterState::done) << m.failure;
        const DeskMemory::Asks asks = runner.memoryCount()->asks();
        EXPECT_GE(asks.granted + asks.refused, 1) << "the stop never asked the desk's count";
        if (k.ahead == Answer::granted)
            EXPECT_EQ(asks.refused, 0);
        if (k.ahead == Answer::refused)
            EXPECT_EQ(asks.granted, 0) << "a try ahead started that the run's count did not hold";
        EXPECT_EQ(asks.searches, 1) << "the desk's count is told of the stop's search once";
        if (k.keep == Answer::refused)
        {
            EXPECT_EQ(asks.keptRefused, 1) << "the stop asks once to keep its gradings' renderings";
            EXPECT_EQ(asks.keptGranted, 0) << "renderings kept that the run's count did not hold";
        }
        else
            EXPECT_EQ(asks.keptRefused, 0) << "renderings refused that the run's count holds";
        EXPECT_LE(asks.keptGranted + asks.keptRefused, 1) << "asked more than once for one stop";
        EXPECT_EQ(budgetsRead, 1);
        ASSERT_TRUE(testing::pumpUntil([&] { return !runner.memoryCount()->counting(); }))
            << "the ended master is still counted";
        EXPECT_EQ(runner.memoryCount()->held(), 0.0);
    }
}

} // namespace
} // namespace orvello::vantrel
