/*
 * Drives the session's needles job directly, from the request through its steps to its result slot
 * and events. A fixture loads samples and writes the loudness readings straight into slot 0, so no
 * measurement has to run first; requestNeedles then works out the need from these readings and the
 * project's target and either starts a job, keeps the one it has, or ends the slot with a reason.
 * The tests step the job by hand, with beginCall before each stepNeedles, to see the events of one
 * step at a time. The last ones go through the session's general step and through units run on
 * threads.
 */
#include "core/session/Session.h"
#include "core/session/tests/ReadingsProbe.h"
#include "core/session/tests/SessionProbe.h"
#include "core/planner/Readings.h"
#include "core/text/Facts.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace korvane::session;
using korvane::session::detail::ReadingsProbe;
using korvane::session::detail::SessionProbe;
namespace facts = korvane::session::text::facts;

// Serves both as the result's slot and as the bit of the waiting mask.
constexpr std::size_t kNeedles = static_cast<std::size_t>(Analyzer::needles);

/** A loaded source of `channels` equal channels at 48 kHz. */
struct Loaded
{
    std::vector<float> samples;
    std::unique_ptr<Session> s;

    // Both channel pointers name the same samples, so a stereo source has two identical channels.
    // The array has two entries, so the channel count must be 1 or 2.
    Loaded(std::vector<float> x, std::uint32_t channels) : samples(std::move(x))
    {
        const float* p[2] = {samples.data(), samples.data()};
        command::Load l;
        l.id = 1;
        l.pcm = {p, channels, samples.size(), 48000};
        l.name = "needles.wav";
        l.fileRate = 48000;
        l.fromFile = 1;
        l.bitDepth = 24;
        s = Session::create().session;
        EXPECT_EQ(s->apply(l).code, AnswerCode::Accepted);
    }

    /** Stands in for the first stage's loudness result: ready with the two readings. */
    void readings(double integratedLufs, double truePeakDb)
    {
        // The second entry is the length of the name: 14 characters here and 10 below.
        numbers[0] = {"integratedLufs", 14, integratedLufs, true, MeasurementReason::none, 0};
        numbers[1] = {"truePeakDb", 10, truePeakDb, true, MeasurementReason::none, 0};
        MeasurementResult& r = SessionProbe::result(*s, 0);
        r.status = code(MeasurementStatus::ready);
        r.reason = MeasurementReason::none;
        // The slot now points into this object's own array, so the object must stay in place for
        // as long as the session may read the readings.
        r.numbers = numbers;
        r.numberCount = 2;
    }

    const MeasurementResult& needles() const { return ReadingsProbe::result(*s, Analyzer::needles); }

    /** Steps the needles job to its end; the steps it took. */
    int run()
    {
        // The bound ends a job that does not finish by itself; the caller sees that in the number
        // of steps.
        int steps = 0;
        while (s->needlesJob() != 0 && steps < 100000)
        {
            SessionProbe::beginCall(*s);
            s->stepNeedles();
            ++steps;
        }
        return steps;
    }

    double number(std::string_view name) const
    {
        const std::optional<double> v = korvane::session::detail::readingOf(needles(), name);
        EXPECT_TRUE(v.has_value()) << name;
        // A missing number has already failed the test above; the 0 just lets it go on.
        return v.value_or(0.0);
    }

    MeasurementNumber numbers[2];
};

// 997 and 48000 have no common factor, so the sampled tone repeats only after 48000 frames.
std::vector<float> sine(std::size_t frames)
{
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 997.0 * double(i) / 48000.0));
    return x;
}

TEST(SessionNeedles, ANeedOfThreeDecibelsIsSkippedAndALittleMoreStartsAJob)
{
    Loaded l(sine(4800), 2);
    // A peak-to-loudness distance D with the target's ceiling at 0 and its loudness at 3 - D:
    // the need is D + (3 - D), exactly 3 dB.
    l.readings(-12.0, -2.5);
    // D is 9.5 and the loudness target becomes -6.5. These values are exact in binary, so the need
    // is exactly 3 and the test really stands on the limit, which does not start a job.
    const double d = -2.5 - -12.0;
    Project& project = SessionProbe::project(*l.s);
    project.targetEdits.tp = {0.0, true};
    project.targetEdits.lufs = {3.0 - d, true};
    l.s->requestNeedles();
    EXPECT_EQ(l.s->needlesJob(), 0u);
    EXPECT_EQ(l.needles().status, MeasurementStatus::willNotCome);
    EXPECT_EQ(l.needles().reason, MeasurementReason::needNotAbove3);

    // The target is now -6.49 and the need 3.01, just above the limit.
    project.targetEdits.lufs = {3.01 - d, true};
    l.s->requestNeedles();
    const std::uint32_t job = l.s->needlesJob();
    ASSERT_NE(job, 0u);
    EXPECT_EQ(l.needles().status, MeasurementStatus::pending);
    EXPECT_EQ(l.needles().reason, MeasurementReason::pending);
    // 4800 frames take five steps of up to 1024, and the start and the finish add one each.
    EXPECT_EQ(l.s->jobProgress(job).steps, 5u + 2u);
    // The same request keeps the job, and then its ready result.
    l.s->requestNeedles();
    EXPECT_EQ(l.s->needlesJob(), job);
    EXPECT_EQ(l.run(), 7);
    EXPECT_EQ(l.needles().status, MeasurementStatus::ready);
    // The key is kept to show that a further request leaves the ready result alone instead of
    // measuring again.
    const std::uint64_t key = l.needles().key;
    l.s->requestNeedles();
    EXPECT_EQ(l.s->needlesJob(), 0u);
    EXPECT_EQ(l.needles().status, MeasurementStatus::ready);
    EXPECT_EQ(l.needles().key, key);
    // The threshold is the source's true peak less the need.
    EXPECT_NEAR(l.number("thresholdDbTp"), -2.5 - 3.01, 1e-12);
    EXPECT_EQ(l.number("samplesProcessed"), 4800.0);
}

TEST(SessionNeedles, AMeasureOnlySessionStartsNoJob)
{
    Loaded l(sine(4800), 2);
    l.readings(-12.0, -2.5);
    Project& project = SessionProbe::project(*l.s);
    project.targetEdits.tp = {0.0, true};
    // The need is 9.5 - 6 = 3.5 dB, enough to start a job otherwise, so the missing job below
    // comes from measureOnly.
    project.targetEdits.lufs = {-6.0, true};
    l.s->measureOnly();
    l.s->requestNeedles();
    EXPECT_EQ(l.s->needlesJob(), 0u);
    // The slot stays pending; it is not ended with a reason as it is for a need that is too small.
    EXPECT_EQ(l.needles().status, MeasurementStatus::pending);
    EXPECT_EQ(l.needles().reason, MeasurementReason::pending);
}

TEST(SessionNeedles, ARunningMastersNeedlesFollowTheProjectItWasAskedFor)
{
    Loaded l(sine(4800), 2);
    l.readings(-12.0, -2.5);
    Project& project = SessionProbe::project(*l.s);
    project.targetEdits.tp = {0.0, true};
    // A need of 9.5 + -4 = 5.5 dB (see above).
    project.targetEdits.lufs = {-4.0, true};
    // A master of this project runs.
    SessionProbe::recipe(*l.s).project = project;
    // While a master job is set, the request reads the project in that job's recipe and not the
    // session's own.
    SessionProbe::setMasterJob(*l.s, 40, Phase{});
    l.s->requestNeedles();
    const std::uint32_t job = l.s->needlesJob();
    ASSERT_NE(job, 0u);
    // The true peak of -2.5 less the need of 5.5 gives -8.
    const double threshold = SessionProbe::needles(*l.s).thresholdDbTp;

    // The target changes while it runs: its needles request stays.
    project.targetEdits.lufs = {0.0, true};
    // The session's own project would now ask for 9.5 dB, so an unchanged job and threshold show
    // that the recipe was read.
    l.s->requestNeedles();
    EXPECT_EQ(l.s->needlesJob(), job);
    EXPECT_EQ(SessionProbe::needles(*l.s).thresholdDbTp, threshold);

    // Once it has ended, the session's project counts: 4 dB more need, a new job.
    SessionProbe::setMasterJob(*l.s, 0, Phase{});
    // With the job number at 0 and the recipe emptied, the next request goes by the session's
    // project: -2.5 less 9.5 is -12, four below the threshold before.
    SessionProbe::recipe(*l.s) = MasterRecipe{};
    l.s->requestNeedles();
    EXPECT_NE(l.s->needlesJob(), 0u);
    EXPECT_NE(l.s->needlesJob(), job);
    EXPECT_NEAR(SessionProbe::needles(*l.s).thresholdDbTp, threshold - 4.0, 1e-12);
}

TEST(SessionNeedles, AJobTakesItsStartAStepPer1024FramesAndItsFinish)
{
    struct Case
    {
        std::size_t frames;
        int steps;
    };
    // The cases sit around the step size: 1024 frames fit one step, 1025 need a second, and 3000
    // need three, each with two more for start and finish.
    for (const Case c : {Case{1024, 3}, Case{1025, 4}, Case{3000, 5}})
    {
        Loaded l(sine(c.frames), 1);
        l.readings(-20.0, -1.0);
        l.s->requestNeedles();
        ASSERT_NE(l.s->needlesJob(), 0u) << c.frames;
        const std::uint32_t job = l.s->needlesJob();
        std::vector<Notification> events;
        int steps = 0;
        // The bound of 10 is above the largest expected count, so a job that takes too long shows
        // as a wrong number of steps.
        while (l.s->needlesJob() != 0 && steps < 10)
        {
            SessionProbe::beginCall(*l.s);
            l.s->stepNeedles();
            ++steps;
            // The events are gathered after each step, as a later call starts its own list.
            for (const Notification& n : l.s->events())
                events.push_back(n);
        }
        EXPECT_EQ(steps, c.steps) << c.frames;
        // A progress event a step, the last followed by the slot's measurement event.
        ASSERT_EQ(events.size(), static_cast<std::size_t>(c.steps) + 1) << c.frames;
        EXPECT_EQ(events.back().kind, NotificationKind::analyzer);
        EXPECT_EQ(events.back().job, job);
        EXPECT_EQ(events.back().result.analyzer, Analyzer::needles);
        EXPECT_EQ(events.back().result.status, MeasurementStatus::ready);
        EXPECT_EQ(events[events.size() - 2].phase.fraction, 1.0);
        // A mono source: one "above" row.
        const MeasurementArray& above = l.needles().arrays[4];
        EXPECT_EQ(std::string_view(above.name, above.nameLength), "above");
        EXPECT_EQ(above.rows, 1u);
    }
}

TEST(SessionNeedles, AJobWhoseSourceKeyChangedIsCancelledAtItsNextStep)
{
    Loaded l(sine(10000), 2);
    l.readings(-20.0, -1.0);
    l.s->requestNeedles();
    const std::uint32_t job = l.s->needlesJob();
    ASSERT_NE(job, 0u);
    // Taken after the request but before the first step, so the difference below is what the
    // running analysis holds.
    const double before = l.s->liveBytes();
    SessionProbe::beginCall(*l.s);
    l.s->stepNeedles();
    // The analysis holds its bytes while it runs.
    EXPECT_EQ(l.s->liveBytes(), before + 18864 * 2 + 3185224);
    // Flipping the lowest bit gives a key that is sure to differ from the one the job began with.
    SessionProbe::setSourceKey(*l.s, l.s->source().key ^ 1);
    SessionProbe::beginCall(*l.s);
    l.s->stepNeedles();
    EXPECT_EQ(l.s->needlesJob(), 0u);
    EXPECT_EQ(l.needles().status, MeasurementStatus::willNotCome);
    EXPECT_EQ(l.needles().reason, MeasurementReason::cancelled);
    const auto events = l.s->events();
    // The cancelling step reports no progress, just the fault and then the slot's changed result.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, NotificationKind::fault);
    EXPECT_EQ(events[0].job, job);
    EXPECT_EQ(events[0].fault, 5);
    EXPECT_EQ(events[0].faultFact.fact.id, facts::measurementStopped);
    EXPECT_EQ(events[1].kind, NotificationKind::analyzer);
    // Cancelling gives back all the bytes that the analysis took.
    EXPECT_EQ(l.s->liveBytes(), before);
}

TEST(SessionNeedles, ARefusedBudgetFailsTheJobForMemory)
{
    Loaded l(sine(10000), 2);
    l.readings(-20.0, -1.0);
    l.s->requestNeedles();
    ASSERT_NE(l.s->needlesJob(), 0u);
    // The limit is set to what the session holds already, rounded down to whole bytes, so the
    // analysis that the first step needs cannot fit.
    ASSERT_EQ(l.s->setCapacity({std::floor(l.s->liveBytes()), std::floor(l.s->liveBytes())}), 0);
    SessionProbe::beginCall(*l.s);
    l.s->stepNeedles();
    EXPECT_EQ(l.s->needlesJob(), 0u);
    EXPECT_EQ(l.needles().reason, MeasurementReason::memory);
    const auto events = l.s->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].fault, 3);
    EXPECT_EQ(events[0].faultFact.fact.id, facts::sessionMemory);
    // The fault carries a byte figure larger than what the session holds, and the failed job
    // leaves its slot with the memory reason.
    EXPECT_GT(events[0].faultBytes, l.s->liveBytes());
}

TEST(SessionNeedles, WithoutReadingsOrSamplesThereIsNoJob)
{
    Loaded l(sine(1000), 1);
    l.s->requestNeedles();
    EXPECT_EQ(l.s->needlesJob(), 0u);
    // The loudness result is still pending: its own reason.
    EXPECT_EQ(l.needles().reason, MeasurementReason::pending);
    std::unique_ptr<Session> empty = Session::create().session;
    empty->requestNeedles();
    // A session without a source gives a different reason from a loaded one whose loudness is
    // still to come.
    EXPECT_EQ(ReadingsProbe::result(*empty, Analyzer::needles).reason, MeasurementReason::unsupported);
    EXPECT_EQ(empty->needlesStorage(0.0).code, AnswerCode::NoSource);
    // A source is there this time, so it is the threshold of 201 that is refused; -3 is accepted
    // below.
    EXPECT_EQ(l.s->needlesStorage(201.0).code, AnswerCode::OutOfDomain);
    const Checked c = l.s->needlesStorage(-3.0);
    EXPECT_EQ(c.code, AnswerCode::Accepted);
    // The source is mono, so the 18864 bytes count once, where the stereo job above holds them
    // twice.
    EXPECT_EQ(c.bytes, 18864u + 3497736u);
    EXPECT_EQ(c.largest, 3145728u);
}

TEST(SessionNeedles, MoreRunsThanTheListHoldsAreTruncatedWithItsSentence)
{
    // Clicks 1.25 ms apart, each its own run: 65,600 of them.
    std::vector<float> x(65600 * 60 + 100, 0.0f);
    // The clicks stand at 50, 110 and so on up to 3935990, which makes 65600, or 64 more than the
    // 65536 runs that are stored.
    for (std::size_t i = 50; i + 50 < x.size(); i += 60)
        x[i] = 0.99f;
    Loaded l(std::move(x), 1);
    l.readings(-20.0, -0.1);
    l.s->requestNeedles();
    ASSERT_NE(l.s->needlesJob(), 0u);
    // Stops with one step left, so that the events read below are those of the finishing step
    // alone.
    while (l.s->jobProgress(l.s->needlesJob()).step + 1 < l.s->jobProgress(l.s->needlesJob()).steps)
    {
        SessionProbe::beginCall(*l.s);
        l.s->stepNeedles();
    }
    SessionProbe::beginCall(*l.s);
    l.s->stepNeedles();
    EXPECT_EQ(l.s->needlesJob(), 0u);
    const auto events = l.s->events();
    // Progress, the slot's result, and then the fact about the truncated list.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].kind, NotificationKind::fact);
    EXPECT_EQ(events[2].fact.fact.id, facts::needlesRunsTruncated);
    // A full list does not fail the measurement: the result is ready, runsComplete is 0, and
    // runCount goes on counting past the stored runs.
    EXPECT_EQ(l.needles().status, MeasurementStatus::ready);
    EXPECT_EQ(l.number("runsComplete"), 0.0);
    EXPECT_EQ(l.number("storedRunCount"), 65536.0);
    EXPECT_GE(l.number("runCount"), 65600.0);
}

} // namespace

namespace {

TEST(SessionNeedles, AStepAsksForTheNeedlesAgainWhileThePlanWaitsForThem)
{
    Loaded l(sine(4000), 2);
    l.readings(-20.0, -1.0);
    l.s->requestNeedles();
    const std::uint32_t first = l.s->needlesJob();
    ASSERT_NE(first, 0u);
    // Dropping the job leaves the slot stopped without a result, the state from which the session
    // has to ask again.
    ReadingsProbe::dropJob(*l.s, first);
    ASSERT_EQ(l.s->needlesJob(), 0u);
    ASSERT_EQ(l.needles().status, MeasurementStatus::stopped);
    // Nothing asks while the plan does not wait for the needles.
    l.s->step(1);
    EXPECT_EQ(l.s->needlesJob(), 0u);
    // Marks the plan as waiting for the needles; that alone makes the next step ask for them.
    SessionProbe::setWaitingMask(*l.s, 1u << kNeedles);
    l.s->step(1);
    EXPECT_GT(l.s->needlesJob(), first);
    // The step that asks for the job also takes the job's first step.
    EXPECT_EQ(l.s->jobProgress(l.s->needlesJob()).step, 1u);
}



namespace inUnits {

/** The needles slot's numbers and arrays as bit patterns. */
std::vector<std::uint64_t> bitsOf(const MeasurementResult& r)
{
    // Comparing bits instead of doubles lets a NaN equal itself and tells 0 from -0, so equal
    // lists mean identical results.
    std::vector<std::uint64_t> bits{r.status, static_cast<std::uint64_t>(r.reason), static_cast<std::uint64_t>(r.frames),
                                    static_cast<std::uint64_t>(r.total)};
    const auto add = [&](double x) {
        std::uint64_t b = 0;
        std::memcpy(&b, &x, sizeof b);
        bits.push_back(b);
    };
    for (std::size_t i = 0; i < r.numberCount; ++i)
        add(r.numbers[i].value);
    for (std::size_t i = 0; i < r.arrayCount; ++i)
        for (std::uint64_t k = 0; k < r.arrays[i].count; ++k)
            add(r.arrays[i].values[k]);
    return bits;
}

THREADED_TEST(SessionNeedles, AJobInUnitsMeasuresTheSameWhetherItsRoundsRunOnThreadsOrAreLeftToItsSteps)
{
    // Five rounds and a part of stretches: a tone with loud bursts.
    std::vector<float> x(700'001);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(((i / 3000) % 4 == 0 ? 1.3 : 0.05) * std::sin(0.21 * double(i)));
    // Without units; with units run on threads; and with units offered but not run, so that the
    // job's own steps must do their work.
    enum class Way { alone, threads, steps };
    std::vector<std::uint64_t> expected;
    // The run without units has to come first, as its result is what the other two are compared
    // with.
    for (const Way way : {Way::alone, Way::threads, Way::steps})
    {
        SCOPED_TRACE(static_cast<int>(way));
        Loaded l(x, 2);
        l.readings(-20.0, 2.0);
        l.s->landInUnits(way != Way::alone);
        l.s->requestNeedles();
        const std::uint32_t job = l.s->needlesJob();
        ASSERT_NE(job, 0u);
        const std::uint32_t steps = l.s->jobProgress(job).steps;
        std::uint32_t reached = 0;
        int rounds = 0;
        for (int guard = 0; l.s->needlesJob() != 0 && guard < 100000; ++guard)
        {
            SessionProbe::beginCall(*l.s);
            l.s->stepNeedles();
            for (const Notification& n : l.s->events())
                if (n.kind == NotificationKind::progress)
                {
                    // A step may do no countable work while a round is open, but the progress it
                    // reports must rise each time.
                    EXPECT_GT(n.phase.step, reached);
                    reached = n.phase.step;
                }
            const std::int32_t units = l.s->masterUnits();
            // Units are on offer after a step that has opened a round, so this counts the rounds.
            rounds += units > 0;
            if (way != Way::threads)
                continue;
            std::vector<std::thread> threads;
            // Each unit has its own thread, and u is captured by value because the loop changes it
            // while the threads run.
            for (std::int32_t u = 0; u < units; ++u)
                threads.emplace_back([&, u] {
                    while (l.s->runMasterUnit(u, 1024) == korvane::units::StepResult::running)
                    {
                    }
                });
            // All threads are joined before the next stepNeedles, so the session is not stepped
            // while a unit is still running.
            for (std::thread& t : threads)
                t.join();
        }
        EXPECT_EQ(reached, steps);
        // Five full rounds and the part make six; without units there are none.
        EXPECT_EQ(rounds, way == Way::alone ? 0 : 6);
        EXPECT_EQ(l.s->masterUnits(), 0);
        EXPECT_EQ(l.needles().status, MeasurementStatus::ready);
        EXPECT_EQ(l.number("samplesProcessed"), 700'001.0);
        // A loud burst begins every 12000 samples, the last at 696000, so the 700001 samples hold
        // 59 bursts, each one run.
        EXPECT_EQ(l.number("runCount"), 59.0);
        if (way == Way::alone)
            expected = bitsOf(l.needles());
        else
            EXPECT_EQ(bitsOf(l.needles()), expected);
    }
}

} // namespace inUnits

} // namespace
