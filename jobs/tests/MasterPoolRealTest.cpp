#include "jobs/MasterDelivery.h"
#include "jobs/MasterJob.h"
#include "jobs/MasterPool.h"
#include "jobs/ProgressMeter.h"
#include "jobs/tests/HitsInNoise.h"
#include "jobs/tests/OneProcessor.h"
#include "jobs/tests/ScriptedTakes.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <bit>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace orvello::vantrel;
using namespace orvello::vantrel::testing;

/** `seconds` of stereo programme at 44.1 kHz: a low chord, a hi-hat of filtered noise on the
    beat and a little uncorrelated air, peaking near -6 dBFS. */
std::shared_ptr<const SourceAudio> programme(std::size_t seconds = 4)
{
    const double rate = 44100;
    const std::size_t frames = seconds * 44100;
    auto s = std::make_shared<SourceAudio>();
    s->sampleRate = rate;
    s->bits = 24;
    s->name = "programme.wav";
    s->channels.assign(2, std::vector<float>(frames));
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    double hat = 0;
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double beat = std::exp(-12.0 * std::fmod(t, 0.5));
        hat = 0.6 * hat + 0.4 * noise(random);
        const double chord = 0.22 * std::sin(2 * M_PI * 98 * t) + 0.14 * std::sin(2 * M_PI * 146.8 * t) +
                             0.08 * std::sin(2 * M_PI * 392 * t);
        s->channels[0][i] = static_cast<float>(chord + 0.12 * beat * hat + 0.01 * noise(random));
        s->channels[1][i] = static_cast<float>(0.9 * chord + 0.1 * beat * hat + 0.01 * noise(random));
    }
    return s;
}

/** Keeps what one master's observer heard. */
class Kept : public MasterObserver
{
public:
    void mastered(MasterResult r) override
    {
        const std::lock_guard lock(mutex);
        result = std::move(r);
        calls.push_back("mastered");
    }
    void settled(SettledResult) override { add("settled"); }
    void damaged(DamageResult r) override
    {
        {
            const std::lock_guard lock(mutex);
            damage = r;
        }
        add("damaged");
    }
    void stopped(StopResult r) override
    {
        const int k = r.kept;
        {
            const std::lock_guard lock(mutex);
            stop = std::move(r);
        }
        add("stopped " + std::to_string(k));
    }
    void fitted(FitResult r) override
    {
        const int outcome = static_cast<int>(r.outcome);
        {
            const std::lock_guard lock(mutex);
            fit = std::move(r);
        }
        add("fitted " + std::to_string(outcome));
    }
    void progress(const MasterProgress& p) override
    {
        const std::lock_guard lock(mutex);
        progresses.push_back(p);
    }
    void failed(std::string text, FailReason) override { add("failed " + text); }

    void add(std::string call)
    {
        {
            const std::lock_guard lock(mutex);
            calls.push_back(call);
        }
        journal.add(std::move(call));
    }

    std::mutex mutex;
    std::vector<std::string> calls;
    MasterResult result;
    DamageResult damage;
    StopResult stop;
    FitResult fit;
    std::vector<MasterProgress> progresses;
    Journal journal;
};

bool sameBits(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t c = 0; c < a.size(); ++c)
        if (a[c].size() != b[c].size() || std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0)
            return false;
    return true;
}

THREADED_TEST(MasterPoolMasters, TheSameMastersAreBitIdenticalWithOneOrFourWorkersAndWithoutTheWaveform)
{
    // The race run's short programme masters two seconds.
    const auto source = programme(shortProgramme() ? 2 : 4);
    const char* targets[] = {"maxDense", "maxClean"};
    std::vector<std::vector<std::vector<float>>> audio[3];
    for (int run = 0; run < 3; ++run)
    {
        SCOPED_TRACE(run);
        std::vector<std::shared_ptr<Kept>> kept;
        {
            MasterPool pool(run == 0 ? 1 : 4);
            // The last run's masters share a measurement without the waveform index.
            if (run == 2)
                pool.leaveOutWaveforms();
            const MeasuredSource::Analysis analysis =
                pool.prepare(source)->await(std::atomic<bool>{false}, {});
            ASSERT_NE(analysis, nullptr);
            EXPECT_EQ(analysis->waveform() == nullptr, run == 2);
            for (const char* target : targets)
            {
                MasterOrder order;
                order.target = target;
                order.gradeDamage = false;
                kept.push_back(std::make_shared<Kept>());
                pool.enqueue(source, order, kept.back());
            }
            for (const auto& k : kept)
                ASSERT_TRUE(k->journal.await("settled")) << "a master did not settle";
        }
        for (const auto& k : kept)
        {
            EXPECT_EQ(k->calls, (std::vector<std::string>{"mastered", "settled"}));
            auto channels = channelCopyOf(k->result);
            ASSERT_EQ(channels.size(), 2u);
            EXPECT_GT(channels[0].size(), 0u);
            audio[run].push_back(std::move(channels));
        }
    }
    for (std::size_t i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(sameBits(audio[0][i], audio[1][i])) << targets[i];
        EXPECT_TRUE(sameBits(audio[0][i], audio[2][i])) << targets[i];
    }
}

THREADED_TEST(MasterPoolMasters, APlainMasterIsGradedInTheBackground)
{
    MasterPool pool(2);
    auto kept = std::make_shared<Kept>();
    pool.enqueue(programme(), "maxDense", kept);
    ASSERT_TRUE(kept->journal.await("damaged"));
    const std::lock_guard lock(kept->mutex);
    EXPECT_EQ(kept->calls, (std::vector<std::string>{"mastered", "settled", "damaged"}));
    // The grading's progress follows the hand-over.
    ASSERT_FALSE(kept->progresses.empty());
    EXPECT_EQ(kept->progresses.back().stage, Stage::gradingDamage);
}

/** The process's processor time, seconds: the work of every thread, whatever else the machine runs. */
double workSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/** The seconds a processor was taken away by the host of the virtual machine ("steal" in
    /proc/stat), or 0 where it is not told. */
double stolenSeconds(int cpu)
{
    if (cpu < 0)
        return 0;
    std::ifstream stat("/proc/stat");
    const std::string name = "cpu" + std::to_string(cpu);
    std::string line;
    while (std::getline(stat, line))
    {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first != name)
            continue;
        // user nice system idle iowait irq softirq steal, in clock ticks
        unsigned long long v[8] = {};
        for (unsigned long long& x : v)
            fields >> x;
        return fields ? static_cast<double>(v[7]) / static_cast<double>(sysconf(_SC_CLK_TCK)) : 0.0;
    }
    return 0;
}


/** How long a damage stop held to one processor of a busy machine may take before a test gives up. */
const auto kOnOneProcessor = patience(std::chrono::minutes(10));

/** Keeps every bar told with the work done by then, and the work done at the last result. The
    work is the process's processor time less what its one processor lost to the host meanwhile:
    a virtual machine's thread seems to run while its processor is away, and a stretch without a
    bar that only waited for the host is no stretch of work. */
class WorkBars : public Kept
{
public:
    explicit WorkBars(int cpu = -1) : cpu(cpu), stolenAtStart(stolenSeconds(cpu)) {}

    /** The work done so far, on the scale of `start`. */
    double now() const { return workSeconds() - (stolenSeconds(cpu) - stolenAtStart); }

    void progress(const MasterProgress& p) override
    {
        const std::lock_guard lock(mutex);
        progresses.push_back(p);
        work.push_back(now());
    }
    void stopped(StopResult r) override
    {
        {
            const std::lock_guard lock(mutex);
            endWork = now();
            barsAtEnd = progresses.size();
        }
        Kept::stopped(std::move(r));
        journal.add("the stop ended");
    }

    const int cpu;
    const double stolenAtStart;
    std::vector<double> work;
    double endWork = 0;
    std::size_t barsAtEnd = 0;
};

/** The programme above `times` times over (thirty-two seconds by default), under a slow swell so
    that no two bars match. */
std::shared_ptr<const SourceAudio> longerProgramme(int times = 8)
{
    const auto four = programme();
    auto s = std::make_shared<SourceAudio>(*four);
    for (auto& channel : s->channels)
    {
        const std::vector<float> once = channel;
        channel.clear();
        for (int i = 0; i < times; ++i)
            channel.insert(channel.end(), once.begin(), once.end());
        for (std::size_t n = 0; n < channel.size(); ++n)
            channel[n] *= static_cast<float>(0.7 + 0.3 * std::sin(2 * M_PI * 0.1 * static_cast<double>(n) / s->sampleRate));
    }
    return s;
}

/** How a damage-stopped master's bar rose through its work: the longest stretch of work without a
    rise, the whole work, where it stood longest, and the parts it rose in. */
struct Rise {
    double longest = 0;
    double whole = 0;
    std::string standing;
    bool measuring = false, rendering = false, grading = false, gentler = false;
};

/** Reads the bars `seen` kept since `start`, counting a rise when the bar grew by more than `step`
    since the last; fails the test when one fell or reached 1 early. */
Rise riseOf(const WorkBars& seen, double start, double step = 0)
{
    Rise r;
    r.whole = seen.endWork - start;
    double bar = 0;
    double risen = 0;
    double lastRise = start;
    for (std::size_t i = 0; i < seen.barsAtEnd; ++i)
    {
        const MasterProgress& p = seen.progresses[i];
        EXPECT_GE(p.bar, bar) << "the bar fell at report " << i;
        if (i + 1 < seen.barsAtEnd)
            EXPECT_LT(p.bar, 1.0) << "the bar reached 1 before the stop, at report " << i;
        if (p.bar > risen + step)
        {
            risen = p.bar;
            if (seen.work[i] - lastRise > r.longest)
                r.standing = englishStage(p);
            r.longest = std::max(r.longest, seen.work[i] - lastRise);
            lastRise = seen.work[i];
            r.measuring = r.measuring || p.stage == Stage::measuringSource;
            r.rendering = r.rendering || p.stage == Stage::rendering || p.stage == Stage::pass;
            r.grading = r.grading || p.stage == Stage::gradingDamage;
            r.gentler = r.gentler || p.tryNumber > 0;
        }
        bar = p.bar;
    }
    r.longest = std::max(r.longest, seen.endWork - lastRise);
    EXPECT_EQ(bar, 1.0) << "the last report before the stop is the whole bar";
    return r;
}

/** Whether a bar test is done after its run `run` (0 or 1): its pace, the longest stretch
    without a rise over the whole work, is not weighed or held within `bound`, or this was the
    second run, where it is checked. A stand-still of the bar's own stands in every run; one of a
    busy host's (an interrupt storm, the processor taken away past what the host tells) in one at
    most: the pace must hold in one of two runs. `still` says what stood. */
bool paceSettled(bool paced, const Rise& r, double bound, int run, const std::string& still)
{
    if (!paced || r.longest / r.whole <= bound)
        return true;
    if (run == 0)
    {
        std::cerr << still << " for " << r.longest << " s of " << r.whole << " s of work, up to \"" << r.standing
                  << "\": once more\n";
        return false;
    }
    EXPECT_LE(r.longest / r.whole, bound) << still << " for " << r.longest << " s of " << r.whole
                                          << " s of work, up to \"" << r.standing << "\", in two runs";
    return true;
}

// A grading of several windows, its renders and windows stepped as units on the pool's lent
// workers, grades a master as one worker stepping them alone does: the same grade, words, score
// bits and log lines, tallied in window order. The race run's short programme of twenty-four
// seconds still opens four windows (ten seconds, five apart), past the twenty seconds of one round.
THREADED_TEST(MasterPoolMasters, AGradingSpreadOverFourWorkersGradesAsOneWorkerDoes)
{
    const auto source = longerProgramme(shortProgramme() ? 6 : 8);
    DamageResult graded[2];
    for (int run = 0; run < 2; ++run)
    {
        auto kept = std::make_shared<Kept>();
        MasterPool pool(run == 0 ? 1 : 4);
        pool.enqueue(source, "spotify", kept);
        ASSERT_TRUE(kept->journal.await("damaged")) << "the master was not graded";
        const std::lock_guard lock(kept->mutex);
        graded[run] = kept->damage;
    }
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    ASSERT_TRUE(graded[0].score.has_value());
    ASSERT_TRUE(graded[1].score.has_value());
    EXPECT_EQ(graded[0].grade, graded[1].grade);
    EXPECT_EQ(graded[0].words, graded[1].words);
    EXPECT_EQ(bits(graded[0].score->odg), bits(graded[1].score->odg));
    EXPECT_EQ(graded[0].score->audibleShare.has_value(), graded[1].score->audibleShare.has_value());
    if (graded[0].score->audibleShare && graded[1].score->audibleShare)
        EXPECT_EQ(bits(*graded[0].score->audibleShare), bits(*graded[1].score->audibleShare));
    std::vector<std::string> lines[2];
    for (int run = 0; run < 2; ++run)
        for (const auto& line : graded[run].log)
            lines[run].push_back(line.text);
    EXPECT_EQ(lines[0], lines[1]);
}

THREADED_TEST(MasterPoolMasters, TheBarOfADamageStoppedMasterRisesThroughAllOfItsWorkAndIsOneOnlyAtTheEnd)
{
    // The race run's threads are many times slower: eight seconds there, on one processor, gave
    // too few bars for the pace below (a cold run stood 2.04 % still under ThreadSanitizer); it
    // keeps the other checks, on every processor, and leaves the pace to the whole programme.
    const bool paced = !shortProgramme();
    const auto source = longerProgramme(paced ? 8 : 2);
    // The pace holds in one of two runs (paceSettled), every other check in each.
    for (int run = 0; run < 2; ++run)
    {
        // Held to one processor only where the pace is weighed; the race run's pool takes every one.
        std::optional<OneProcessor> one;
        if (paced)
        {
            one.emplace();
            ASSERT_TRUE(one->holds());
        }
        auto seen = std::make_shared<WorkBars>(one ? one->processor() : -1);
        const double start = seen->now();
        {
            MasterPool pool(2);
            MasterOrder order;
            order.target = "cd";
            pool.enqueue(source, order, seen);
            ASSERT_TRUE(seen->journal.await("stopped 0", 1, kOnOneProcessor))
                << "the damage stop did not end with its first master";
        }
        const std::lock_guard lock(seen->mutex);
        EXPECT_EQ(seen->calls, (std::vector<std::string>{"mastered", "settled", "damaged", "stopped 0"}));
        ASSERT_GT(seen->endWork - start, 0.0);
        ASSERT_GE(seen->barsAtEnd, 1u);
        ASSERT_EQ(seen->barsAtEnd, seen->progresses.size()) << "nothing is told after the stop";

        // The bar rises at least once in every 2 % of the job's work, from its start to the end,
        // and through every part of it: the source measurement, the render and the grading.
        const Rise r = riseOf(*seen, start);
        EXPECT_TRUE(r.measuring && r.rendering && r.grading) << r.measuring << r.rendering << r.grading;
        if (paceSettled(paced, r, 0.02, run, "the bar stood still"))
            return;
    }
}

THREADED_TEST(MasterPoolMasters, TheBarRisesByAPerMilleThroughEveryGentlerMaster)
{
    // No rule-4 master is within a maximum of 0: the stop makes every gentler master it may, each
    // nearly as much work as the first. A client's per mille must still rise through every one of
    // them: within every 2.5 % of the work, the bar grows by more than a thousandth. The race run
    // takes two seconds of hits (the cancel of gentler tries below races the same stop on six
    // workers): too few bars for that pace, which it leaves to the whole programme (at four seconds
    // a normal build stands 2.7-4.5 % still), keeping the rest. The pace holds in one of two
    // runs (paceSettled), every other check in each.
    const bool paced = !shortProgramme();
    const auto source = hitsInNoise(paced ? 24 : 2, "hits.wav");
    for (int run = 0; run < 2; ++run)
    {
        // Held to one processor only where the pace is weighed; the race run's pool takes every one.
        std::optional<OneProcessor> one;
        if (paced)
        {
            one.emplace();
            ASSERT_TRUE(one->holds());
        }
        auto seen = std::make_shared<WorkBars>(one ? one->processor() : -1);
        const double start = seen->now();
        {
            MasterPool pool(2);
            MasterOrder order;
            order.target = "curve4Dense";
            order.damageMax = 0.0;
            pool.enqueue(source, order, seen);
            ASSERT_TRUE(seen->journal.await("the stop ended", 1, kOnOneProcessor)) << "the damage stop did not end";
        }
        const std::lock_guard lock(seen->mutex);
        ASSERT_GT(seen->endWork - start, 0.0);
        ASSERT_EQ(seen->barsAtEnd, seen->progresses.size()) << "nothing is told after the stop";
        const Rise r = riseOf(*seen, start, 0.001);
        ASSERT_TRUE(r.gentler) << "a gentler master was made";
        if (paceSettled(paced, r, 0.025, run, "the bar grew by no more than a thousandth"))
            return;
    }
}

/** Keeps what a stopped master's observer heard, told "ended" at the stop's end; with `takes`, it
    takes the audio of the stop's kept try ahead of the end. */
class KeptAhead : public Kept
{
public:
    explicit KeptAhead(bool takes) : takes(takes) {}
    bool takesKeptAudio() const override { return takes; }
    void keptAudio(MasterResult r) override
    {
        const std::lock_guard lock(mutex);
        told.push_back(std::move(r));
    }
    void stopped(StopResult r) override
    {
        Kept::stopped(std::move(r));
        journal.add("ended");
    }

    const bool takes;
    std::vector<MasterResult> told;
};

THREADED_TEST(MasterPoolMasters, AStopHandsItsKeptTryAheadWhereTakenAndKeepsTheSameBits)
{
    // A loud mode limits noise hits audibly: its stop keeps a gentler try within the maximum,
    // whose audio an observer that writes ahead takes before the stop ends; the stop's end then
    // carries the master without its samples. Another observer gets the same bits at the end.
    // The race run takes one second of hits, whose stop still keeps a gentler try.
    const auto source = hitsInNoise(shortProgramme() ? 1 : 8, "hits.wav");
    MasterOrder order;
    order.target = "curve4Extreme";
    auto holds = std::make_shared<KeptAhead>(false);
    auto takes = std::make_shared<KeptAhead>(true);
    {
        MasterPool pool(4);
        pool.enqueue(source, order, holds);
        pool.enqueue(source, order, takes);
        ASSERT_TRUE(holds->journal.await("ended", 1, patience(std::chrono::seconds(600))));
        ASSERT_TRUE(takes->journal.await("ended", 1, patience(std::chrono::seconds(600))));
    }
    const std::lock_guard one(holds->mutex);
    const std::lock_guard other(takes->mutex);
    ASSERT_GE(holds->stop.kept, 1) << "the stop kept a gentler try";
    EXPECT_EQ(takes->stop.kept, holds->stop.kept);
    EXPECT_TRUE(holds->told.empty()) << "audio went to an observer that does not take it";
    ASSERT_FALSE(takes->told.empty()) << "the kept try's audio was not handed ahead";
    ASSERT_TRUE(holds->stop.master && takes->stop.master);
    EXPECT_FALSE(hasSamples(*takes->stop.master)) << "the stop's end still carried the samples handed ahead";
    ASSERT_TRUE(hasSamples(*holds->stop.master));
    const MasterResult& last = takes->told.back();
    EXPECT_EQ(last.targetName, holds->stop.master->targetName);
    EXPECT_EQ(last.bitDepth, holds->stop.master->bitDepth);
    EXPECT_EQ(last.sampleRate, holds->stop.master->sampleRate);
    EXPECT_TRUE(sameBits(channelCopyOf(last), channelCopyOf(*holds->stop.master)))
        << "the audio handed ahead is not the kept master's";
    // The rest of the kept master is the same either way.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(takes->stop.master->integratedLufs),
              std::bit_cast<std::uint64_t>(holds->stop.master->integratedLufs));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(takes->stop.master->lraLu),
              std::bit_cast<std::uint64_t>(holds->stop.master->lraLu));
    EXPECT_EQ(takes->stop.master->readings.size(), holds->stop.master->readings.size());
}

/** A real master job that counts the takes alive, so that a test sees when every one is gone. */
class CountedTake final : public DamageTake
{
public:
    CountedTake(MasterPool::JobInputs in, std::atomic<int>& alive, std::atomic<int>& built)
        : job(std::move(in.source), std::move(in.order), std::move(in.observer), std::move(in.flag),
              std::move(in.measured), in.ceiling, in.start),
          alive(alive)
    {
        ++alive;
        ++built;
    }
    ~CountedTake() override { --alive; }
    bool make() override { return job.make(); }
    bool gradeHeld() override { return job.gradeHeld(); }
    bool exempt() const override { return job.exempt(); }
    double startLufs() const override { return job.startLufs(); }
    double ceilingLufs() const override { return job.ceilingLufs(); }
    double lufs() const override { return job.lufs(); }
    double damage() const override { return job.damage(); }
    void note(std::string line) override { job.note(std::move(line)); }
    void handOver() override { job.handOver(); }
    void tellDamage() override { job.tellDamage(); }
    void endStop(int kept, std::vector<std::string> lines) override { job.endStop(kept, std::move(lines)); }

private:
    MasterJob job;
    std::atomic<int>& alive;
};

/** Tells "try" when a gentler try's progress is first seen. */
class TryWatch : public Kept
{
public:
    void progress(const MasterProgress& p) override
    {
        Kept::progress(p);
        if (p.tryNumber >= 1 && !seen.exchange(true))
            journal.add("try");
    }
    std::atomic<bool> seen{false};
};

THREADED_TEST(MasterPoolMasters, ACancelWhileGentlerTriesAreMadeAheadLeavesNoTakeRunning)
{
    std::atomic<int> alive{0};
    std::atomic<int> built{0};
    MasterPool::Jobs jobs;
    jobs.take = [&](MasterPool::JobInputs in) -> std::unique_ptr<DamageTake> {
        return std::make_unique<CountedTake>(std::move(in), alive, built);
    };
    auto seen = std::make_shared<TryWatch>();
    {
        MasterPool pool(6, jobs);
        MasterOrder order;
        order.target = "curve4Dense";
        order.damageMax = 0.0;
        // The race run takes two seconds of hits, whose first gentler try has its children too.
        const std::uint64_t id = pool.enqueue(hitsInNoise(shortProgramme() ? 2 : 4, "hits.wav"), order, seen);
        // Long enough for a slow build on a busy machine, stretched by a sanitizer's factor.
        const auto patient = patience(std::chrono::seconds(600));
        ASSERT_TRUE(seen->journal.await("try", 1, patient)) << "no gentler try was made";
        // The first gentler try runs, and both of its children are made beside it.
        const auto made = std::chrono::steady_clock::now() + patient;
        while (built.load() < 4 && std::chrono::steady_clock::now() < made)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GE(built.load(), 4) << "the first try's children were not made ahead";
        pool.cancel(id);
        // Every take, those made ahead included, ends and is let go while the pool lives on.
        const auto until = std::chrono::steady_clock::now() + patient;
        while (alive.load() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(alive.load(), 0) << "a take was left after the cancel";
    }
    const std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->calls, (std::vector<std::string>{"mastered", "settled", "damaged"}));
}

} // namespace
