/*
 * Steps a loudness solver over seeded synthetic programmes and checks where it lands. A rig owns
 * the chain, render, pass and solver; a test adjusts its setup, begins the solver once and steps
 * it with a work budget until it stops answering running. The outcome is then read from the
 * solver's solution, its state and the output buffer, often bit for bit against a second rig or
 * fresh meters. Some tests halt at a chosen state, change a buffer there and run on, so they
 * depend on the order in which the solver visits its states.
 */
#include "core/mastering/landing/LoudnessSolver.h"

#include "core/analysis/LoudnessMeter.h"
#include "core/analysis/TruePeakMeter.h"
#include "core/mastering/resampler/Resampler.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace korvane::mastering {
namespace {

using Planar = std::vector<std::vector<float>>;
constexpr double kPi = 3.141592653589793;
// A double, so that i / kRate below is a floating-point time in seconds and not an integer
// quotient.
constexpr double kRate = 48000;

/** Pink noise (Kellet's filter over white noise), decorrelated between the channels. */
Planar pinkNoise(std::int32_t frames, float level = 0.12f)
{
    Planar s(2, std::vector<float>(static_cast<std::size_t>(frames)));
    for (std::size_t c = 0; c < 2; ++c) {
        // Fixed seeds, 11 and 12, make the channels differ while every call yields the same
        // samples; the bit comparisons between two rigs rely on that repeatability.
        std::mt19937 rng(11 + static_cast<unsigned>(c));
        std::uniform_real_distribution<double> white(-1.0, 1.0);
        double b[7] = {};
        for (std::int32_t i = 0; i < frames; ++i) {
            const double w = white(rng);
            // One-pole filters with different decays: poles near 1 keep the low frequencies, the
            // negative pole of b[5] favours the highest, and their sum falls by roughly 3 dB per
            // octave.
            b[0] = 0.99886 * b[0] + w * 0.0555179;
            b[1] = 0.99332 * b[1] + w * 0.0750759;
            b[2] = 0.96900 * b[2] + w * 0.1538520;
            b[3] = 0.86650 * b[3] + w * 0.3104856;
            b[4] = 0.55000 * b[4] + w * 0.5329522;
            b[5] = -0.7616 * b[5] - w * 0.0168980;
            const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
            // Set after the sum, so the sum uses the white sample of the previous frame; moving
            // this up would change the filter. At frame 0 the term is still zero.
            b[6] = w * 0.115926;
            s[c][static_cast<std::size_t>(i)] = static_cast<float>(pink * level);
        }
    }
    return s;
}

/** Something like music: a kick every half second, a bass line, chords and noise bursts. */
Planar musicLike(std::int32_t frames)
{
    Planar s(2, std::vector<float>(static_cast<std::size_t>(frames)));
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double bassNotes[4] = {55.0, 73.42, 65.41, 49.0};
    const double chords[4][3] = {{220.0, 277.18, 329.63}, {293.66, 369.99, 440.0}, {261.63, 329.63, 392.0},
                                 {196.0, 246.94, 293.66}};
    for (std::int32_t i = 0; i < frames; ++i) {
        const double t = i / kRate;
        // Bars last two seconds and pick one bass note and one chord. The four bars repeat after 8
        // s: t = 9 gives 4 % 4 = 0. A programme of 24000 frames stays in bar 0.
        const int bar = static_cast<int>(t / 2.0) % 4;
        const double beat = std::fmod(t, 0.5);
        // The sweep factor starts at 50 + 80 = 130 Hz and falls towards 50. The sine restarts from
        // phase zero on each beat, when the envelope has decayed to exp(-9), about 0.0001, so the
        // restart makes no audible step.
        const double kick = std::exp(-beat * 18) * std::sin(2 * kPi * (50 + 80 * std::exp(-beat * 30)) * beat);
        const double bass = 0.35 * std::sin(2 * kPi * bassNotes[bar] * t) + 0.12 * std::sin(4 * kPi * bassNotes[bar] * t);
        double chord = 0;
        for (double f : chords[bar])
            chord += 0.08 * std::sin(2 * kPi * f * t);
        const bool burst = std::fmod(t, 1.0) > 0.25 && std::fmod(t, 1.0) < 0.32;
        // Either branch draws exactly one random number, so the noise depends on the frame index
        // alone and a short programme is a prefix of a longer one.
        const double hat = burst ? 0.2 * noise(rng) : 0.01 * noise(rng);
        s[0][static_cast<std::size_t>(i)] = static_cast<float>(0.3 * (2.5 * kick + bass + chord + hat));
        // The right channel has a weaker chord and the noise inverted, so the channels are neither
        // equal nor plain multiples of each other.
        s[1][static_cast<std::size_t>(i)] = static_cast<float>(0.3 * (2.5 * kick + bass + 0.8 * chord - hat));
    }
    return s;
}

// The pointers borrow the channel buffers of p and hold only until one of those vectors is resized
// or destroyed.
std::vector<float*> pointers(Planar& p)
{
    std::vector<float*> v;
    for (auto& c : p)
        v.push_back(c.data());
    return v;
}

// Stricter than ==: 0.0 and -0.0 count as different, while two NaNs with the same payload count as
// equal.
bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Tests start from these settings and override single fields. Twelve passes are accepted by begin,
// whereas 13 are refused, as BeginRefusesABadSetup checks.
session::detail::LandingSettings landing(double target = -14, double ceiling = -1)
{
    session::detail::LandingSettings s;
    s.targetLufs = target;
    s.ceilingDbTp = ceiling;
    s.ceilingMarginDb = 0;
    s.passes = 12;
    s.traceBuckets = 200;
    return s;
}

/** One chain, its render, its pass object and a solver over one programme. */
struct Rig {
    MasteringChain chain;
    ChainRender render;
    SolvePass pass;
    LoudnessSolver solver;
    MasteringChainParams params;
    Planar input;
    Planar output;
    std::vector<float*> in;
    std::vector<float*> out;
    SolveSetup setup;

    // Needs at least one channel, since the length is read from input[0]. The checks are EXPECT
    // because gtest's fatal assertions cannot be used in a constructor.
    explicit Rig(Planar audio) : input(std::move(audio))
    {
        const auto channels = static_cast<std::int32_t>(input.size());
        EXPECT_TRUE(MasteringChain::prepare(chain, channels, MasteringChainConfig{}, kRate));
        EXPECT_TRUE(render.prepare(channels));
        EXPECT_TRUE(pass.prepare(chain));
        // From here on the solver and the setup hold addresses of this rig's members and buffers.
        // A copied rig would still point into the first one, so rigs are built in place and passed
        // by reference.
        solver.runner = &pass;
        output.assign(input.size(), std::vector<float>(input[0].size(), 0.0f));
        in = pointers(input);
        out = pointers(output);
        setup.output = out.data();
        setup.channels = channels;
        setup.outputFrames = static_cast<std::int32_t>(input[0].size());
        setup.settings = landing();
    }

    // Hands over the setup as it is at this moment, so a test must make its changes between
    // construction and this call.
    bool begin()
    {
        return solver.begin(chain, render, params, in.data(), static_cast<std::int64_t>(input[0].size()), kRate, setup);
    }

    // The call limit turns a solver that makes no progress into a returned running, which the
    // caller's result check then reports, instead of a hanging test.
    StepResult run(std::int64_t budget)
    {
        StepResult r = StepResult::running;
        for (std::int64_t calls = 0; r == StepResult::running && calls < 400000000; ++calls)
            r = solver.step(budget);
        return r;
    }

    // A refused begin is recorded as a failure but does not return early; the step that follows
    // then answers failed.
    StepResult solve(std::int64_t budget = 1024)
    {
        EXPECT_TRUE(begin());
        return run(budget);
    }
};

/** Fresh meters over a finished master: its integrated loudness and true peak. */
std::pair<double, double> measure(Planar& audio)
{
    const auto frames = static_cast<std::int32_t>(audio[0].size());
    analysis::LoudnessMeter loudness;
    analysis::TruePeakMeter peaks;
    EXPECT_TRUE(loudness.prepare(2, kRate, std::ceil(kRate) + frames));
    EXPECT_TRUE(peaks.prepare(frames, 2, kRate));
    auto p = pointers(audio);
    const float* slices[2];
    for (std::int32_t at = 0; at < frames; at += 1000) {
        // The last slice takes what is left over; 480000 frames divide into 480 full slices.
        const std::int32_t n = std::min(1000, frames - at);
        slices[0] = p[0] + at;
        slices[1] = p[1] + at;
        EXPECT_TRUE(loudness.feed(slices, 2, n));
        EXPECT_TRUE(peaks.feed(slices, 2, n));
    }
    peaks.flush();
    loudness.resetIntegration();
    double lufs = 0;
    std::int32_t steps = 0;
    // The integration is stepped as well: 256 units of work per call, with steps carrying its
    // progress between calls, until it returns true and lufs holds the result.
    while (!loudness.integrated(256, lufs, steps)) {
    }
    // The interpolated peak can come out below the largest sample, so the higher of the two counts
    // as the true peak.
    return {lufs, peakLevelDb(std::max(peaks.samplePeak, peaks.truePeak))};
}

TEST(LoudnessSolver, LandsNoiseAndMusicOnTargetAndFreshMetersAgree)
{
    struct Case {
        const char* name;
        Planar audio;
    };
    Case cases[] = {{"pink", pinkNoise(480000)}, {"music", musicLike(480000)}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The programme is moved into the rig, which leaves c.audio empty; only the name is used
        // afterwards.
        Rig rig(std::move(c.audio));
        ASSERT_EQ(rig.solve(), StepResult::done);
        const LoudnessSolution& s = rig.solver.solution;
        EXPECT_EQ(s.status, code(SolveStatus::converged));
        EXPECT_TRUE(s.landed);
        EXPECT_LE(s.absErrorLu, 0.1);
        EXPECT_LE(s.winnerReadings.truePeakDbTp, -1.0);
        EXPECT_EQ(rig.solver.state, LoudnessSolver::done);
        EXPECT_GE(s.passRecords, 1);
        EXPECT_LE(s.passRecords, 12);
        // The output is metered again in slices of 1000 frames by meters the solver has not
        // touched. Equal bits mean that the reported numbers describe the delivered buffer and do
        // not depend on how it was sliced.
        const auto [lufs, peak] = measure(rig.output);
        EXPECT_TRUE(sameBits(lufs, s.landedLufs));
        EXPECT_TRUE(sameBits(peak, s.winnerReadings.truePeakDbTp));
        EXPECT_GT(s.inputLowShare, 0);
        EXPECT_GT(s.inputPresenceShare, 0);
    }
}

TEST(LoudnessSolver, AShortInputLandsAndIsConfirmed)
{
    // With 4800 frames per 100 ms this is 12.34 steps, so the programme ends in the middle of one.
    Rig rig(musicLike(59232)); // 1.234 s
    ASSERT_EQ(rig.solve(), StepResult::done);
    EXPECT_TRUE(rig.solver.solution.landed);
    EXPECT_LE(rig.solver.solution.absErrorLu, 0.1);
}

/** What two landings must share bit for bit. */
struct LandingPrint {
    StepResult result{};
    std::int32_t status = 0;
    double landed = 0;
    double peak = 0;
    // Ten numbers per pass laid end to end, in the order printOf inserts them.
    std::vector<double> records;
    Planar output;
};

// Copies everything out of the rig, including the audio, so the print stays valid when the rig
// goes on or is destroyed.
LandingPrint printOf(Rig& rig, StepResult result)
{
    LandingPrint p;
    p.result = result;
    const LoudnessSolution& s = rig.solver.solution;
    p.status = s.status;
    p.landed = s.landedLufs;
    p.peak = s.winnerReadings.truePeakDbTp;
    for (std::int32_t i = 0; i < s.passRecords; ++i) {
        const SolvePassRecord& r = s.passes[static_cast<std::size_t>(i)];
        // Flags and kind are widened to double to share the list. Adding or removing a value here
        // changes the record size of 10 that the replay test counts on.
        p.records.insert(p.records.end(), {r.gainDb, r.ceilingAimDb, r.integratedLufs, r.truePeakDb, r.reading2,
                                           r.limiterMaxDb, r.reading3, r.limiterP95Db, double(r.flags), double(r.kind)});
    }
    p.output = rig.output;
    return p;
}

void expectSame(const LandingPrint& a, const LandingPrint& b)
{
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.status, b.status);
    EXPECT_TRUE(sameBits(a.landed, b.landed));
    EXPECT_TRUE(sameBits(a.peak, b.peak));
    // Fatal, because the loop below indexes both lists by the size of the first. It leaves this
    // helper only; the calling test carries on.
    ASSERT_EQ(a.records.size(), b.records.size());
    for (std::size_t i = 0; i < a.records.size(); ++i)
        EXPECT_TRUE(sameBits(a.records[i], b.records[i]) || (std::isnan(a.records[i]) && std::isnan(b.records[i])))
            << i;
    // Bytes are compared, so even the sign of a zero counts. The sizes come from a, so both
    // outputs must have the same shape.
    for (std::size_t c = 0; c < a.output.size(); ++c)
        EXPECT_EQ(std::memcmp(a.output[c].data(), b.output[c].data(), a.output[c].size() * sizeof(float)), 0);
}

TEST(LoudnessSolver, StepBudgetsDoNotChangeTheLanding)
{
    // Half a second is enough here and keeps the run with a budget of 1 affordable, as that one
    // needs a very large number of steps.
    Rig reference(musicLike(24000));
    const LandingPrint expected = printOf(reference, reference.solve(1024));
    ASSERT_EQ(expected.result, StepResult::done);
    // The budget only cuts the work into slices: one unit, an odd size that fits no block, and
    // more than a whole stage needs. Pass records, readings and audio must come out identical.
    for (std::int64_t budget : {std::int64_t{1}, std::int64_t{7}, std::int64_t{1000000}}) {
        SCOPED_TRACE(budget);
        Rig rig(musicLike(24000));
        expectSame(expected, printOf(rig, rig.solve(budget)));
    }
}

TEST(LoudnessSolver, ThePreLimiterCacheDoesNotChangeTheLanding)
{
    Rig plain(musicLike(96000));
    const LandingPrint expected = printOf(plain, plain.solve());
    EXPECT_EQ(plain.solver.cacheReplays, 0);
    Rig cached(musicLike(96000));
    // Set before begin. 64 << 20 is 67108864, far more than the 192000 samples of this programme,
    // so space does not limit the cache.
    cached.solver.cacheBudget = 64u << 20;
    const LandingPrint withCache = printOf(cached, cached.solve());
    // Without one recording and at least one replay, the equality below would hold trivially and
    // say nothing about the cache.
    EXPECT_EQ(cached.solver.cacheRecords, 1);
    EXPECT_GE(cached.solver.cacheReplays, 1);
    expectSame(expected, withCache);
}

/** Collects what the progress hook was told, and stops when asked to. */
struct Watcher {
    int calls = 0;
    int stopAt = -1;
    double lastFraction = -1;

    // Static, so that it fits a plain function pointer; the watcher itself travels through the
    // user pointer.
    static bool hook(void* user, const ProgressPhase& phase)
    {
        auto& w = *static_cast<Watcher*>(user);
        ++w.calls;
        w.lastFraction = phase.fraction;
        // False asks the solver to stop. With stopAt = 40 the calls 1 to 39 return true and the
        // 40th returns false; a negative stopAt lets the solve run to its end.
        return w.stopAt < 0 || w.calls < w.stopAt;
    }
};

TEST(LoudnessSolver, WithoutAKeepBufferAnEarlierWinnerIsRenderedAgain)
{
    // With no tolerance the search goes on past its best pass (the second of three).
    auto settings = landing();
    settings.toleranceLu = 0.0;
    settings.passes = 4;
    Rig kept(pinkNoise(96000));
    kept.setup.settings = settings;
    const LandingPrint withBuffer = printOf(kept, kept.solve());
    ASSERT_EQ(withBuffer.result, StepResult::done);
    // These two checks guard the premise: the winner must not be the last pass, or its audio would
    // still be in the output and nothing would have to be restored.
    ASSERT_EQ(kept.solver.passCount, 3);
    ASSERT_EQ(kept.solver.winner, 2);

    Rig bare(pinkNoise(96000));
    bare.setup.settings = settings;
    ASSERT_TRUE(bare.begin());
    // Only after begin, which sets up the buffer, can it be taken away. The size is cleared along
    // with it so that the two agree.
    bare.solver.spare.reset();
    bare.solver.spareSize = 0;
    const LandingPrint without = printOf(bare, bare.run(1024));
    ASSERT_EQ(without.result, StepResult::done);
    EXPECT_EQ(without.status, withBuffer.status);
    EXPECT_TRUE(sameBits(without.landed, withBuffer.landed));
    for (std::size_t c = 0; c < 2; ++c)
        EXPECT_EQ(std::memcmp(without.output[c].data(), withBuffer.output[c].data(), 96000 * sizeof(float)), 0);
    const LoudnessSolution& s = bare.solver.solution;
    ASSERT_EQ(s.passRecords, 4);
    EXPECT_EQ(s.passes[3].kind, replay);
    // Passes count from 1, so the repeated render in passes[3] is pass 4, and it takes over as the
    // winner from pass 2.
    EXPECT_EQ(bare.solver.winner, 4);
    // One more pass means ten more values: 30 with the buffer, 40 without. The loop then checks
    // that the first three passes were not affected.
    ASSERT_EQ(withBuffer.records.size() + 10, without.records.size());
    for (std::size_t i = 0; i < withBuffer.records.size(); ++i)
        EXPECT_TRUE(sameBits(withBuffer.records[i], without.records[i]) || std::isnan(withBuffer.records[i])) << i;
}

TEST(LoudnessSolver, AnEarlierWinnerWhoseFrontTheCacheHoldsIsReplayedAndTheKeepBufferStaysUnwritten)
{
    // As above, the second of three passes wins; with the cache its audio comes back by a replay.
    auto settings = landing();
    settings.toleranceLu = 0.0;
    settings.passes = 4;
    Rig plain(pinkNoise(96000));
    plain.setup.settings = settings;
    const LandingPrint expected = printOf(plain, plain.solve());
    ASSERT_EQ(expected.result, StepResult::done);
    ASSERT_EQ(plain.solver.winner, 2);

    Rig cached(pinkNoise(96000));
    cached.setup.settings = settings;
    cached.solver.cacheBudget = 64u << 20;
    ASSERT_TRUE(cached.begin());
    const std::size_t samples = cached.solver.spareSize;
    ASSERT_EQ(samples, std::size_t{2} * 96000);
    // A NaN with a recognisable payload, which rendered audio would not produce by chance. A NaN
    // differs from itself under ==, so the check at the end compares bit patterns.
    const float mark = std::bit_cast<float>(0x7fc01234u);
    std::fill_n(cached.solver.spare.get(), samples, mark);
    const LandingPrint withCache = printOf(cached, cached.run(1024));
    ASSERT_EQ(withCache.result, StepResult::done);
    EXPECT_GE(cached.solver.cacheReplays, 1);
    // Unlike the repeated render of the previous test, a replay from the cache adds no pass
    // record, so the winner keeps its number.
    EXPECT_EQ(cached.solver.winner, 2);
    expectSame(expected, withCache);
    // Fatal, so a written buffer is reported once, at its first changed sample, and not up to
    // 192000 times.
    for (std::size_t i = 0; i < samples; ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(cached.solver.spare[i]), 0x7fc01234u) << i;
}

TEST(LoudnessSolver, StatesAndBudgets)
{
    Rig rig(musicLike(24000));
    EXPECT_EQ(rig.solver.step(1024), StepResult::failed); // never begun
    ASSERT_TRUE(rig.begin());
    EXPECT_EQ(rig.solver.state, LoudnessSolver::scanInput);
    while (rig.solver.state != LoudnessSolver::startPass) {
        // In every working state a zero budget runs nothing and a negative one fails, changing nothing.
        const std::int32_t was = rig.solver.state;
        const std::int64_t work = rig.solver.work;
        EXPECT_EQ(rig.solver.step(0), StepResult::running);
        EXPECT_EQ(rig.solver.step(-1), StepResult::failed);
        EXPECT_EQ(rig.solver.state, was);
        EXPECT_EQ(rig.solver.work, work);
        rig.solver.step(1000);
    }
    // A budget of 1 starts the pass without rendering.
    EXPECT_EQ(rig.solver.step(1), StepResult::running);
    EXPECT_EQ(rig.solver.state, LoudnessSolver::runPass);
    EXPECT_EQ(rig.solver.passCount, 1);
    // The pass object still waits in its first state, which shows that the single unit of work
    // went into starting the pass.
    EXPECT_EQ(rig.pass.state, SolvePass::setUp);
    // A running solve refuses another begin and keeps its state.
    EXPECT_FALSE(rig.begin());
    EXPECT_EQ(rig.solver.state, LoudnessSolver::runPass);
    EXPECT_EQ(rig.solver.passCount, 1);
    std::int32_t states = 0;
    while (rig.solver.state != LoudnessSolver::done && rig.solver.state != LoudnessSolver::stopped) {
        const std::int32_t was = rig.solver.state;
        const std::int64_t work = rig.solver.work;
        EXPECT_EQ(rig.solver.step(0), StepResult::running);
        EXPECT_EQ(rig.solver.step(-1), StepResult::failed);
        EXPECT_EQ(rig.solver.state, was);
        EXPECT_EQ(rig.solver.work, work);
        // One bit per state, so a state that is passed several times is noted once; bit n stands
        // for the state with value n.
        states |= 1 << was;
        rig.solver.step(1000);
    }
    ASSERT_EQ(rig.solver.state, LoudnessSolver::done);
    // Every state from a pass to the comparison was met.
    for (std::int32_t s : {LoudnessSolver::runPass, LoudnessSolver::startPass, LoudnessSolver::verifyStart,
                           LoudnessSolver::verifyFeed, LoudnessSolver::verifyPeak, LoudnessSolver::verifyLoudness,
                           LoudnessSolver::verifyCompare})
        EXPECT_NE(states & (1 << s), 0) << s;
    // A finished solver answers done whatever the budget, even a negative one that fails in the
    // working states.
    EXPECT_EQ(rig.solver.step(-1), StepResult::done);
    EXPECT_EQ(rig.solver.step(0), StepResult::done);
}

TEST(LoudnessSolver, AStopFromTheProgressHookCancelsWithThePassRecords)
{
    Rig rig(musicLike(24000));
    Watcher watcher;
    // Late enough for a pass to have started, which the passCount check below confirms.
    watcher.stopAt = 40;
    rig.setup.progressHook = &Watcher::hook;
    rig.setup.progressUser = &watcher;
    EXPECT_EQ(rig.solve(), StepResult::failed);
    EXPECT_EQ(rig.solver.solution.status, code(SolveStatus::cancelled));
    EXPECT_FALSE(rig.solver.solution.landed);
    // A pass is counted when it starts, and each one has its record in the solution even though
    // the solve was cancelled.
    EXPECT_EQ(rig.solver.solution.passRecords, rig.solver.passCount);
    EXPECT_GE(rig.solver.passCount, 1);
    EXPECT_EQ(rig.solver.state, LoudnessSolver::stopped);
}

TEST(LoudnessSolver, AnOutputSampleMovedByOneUlpIsUnconfirmed)
{
    Rig rig(musicLike(24000));
    ASSERT_TRUE(rig.begin());
    // Stops once the master is complete but before verification has read it. The second condition
    // ends the loop if the solver finishes or fails first, and the assertion then reports that.
    while (rig.solver.state != LoudnessSolver::verifyStart && rig.solver.step(1024) == StepResult::running) {
    }
    ASSERT_EQ(rig.solver.state, LoudnessSolver::verifyStart);
    float& x = rig.output[0][12000];
    // Moves the sample away from zero to the neighbouring float, the smallest change possible. The
    // confirmation must notice it, so it works by exact equality and not by a tolerance.
    x = std::nextafter(x, x >= 0 ? 2.0f : -2.0f);
    EXPECT_EQ(rig.run(1024), StepResult::failed);
    EXPECT_EQ(rig.solver.solution.status, code(SolveStatus::unconfirmed));
}

TEST(LoudnessSolver, BeginRefusesABadSetup)
{
    struct Case {
        const char* name;
        void (*spoil)(Rig&);
        std::int32_t status;
    };
    // The statuses are literal numbers, so renumbering the enum fails here: 7 for the unprepared
    // runner, 8 for a setup that cannot be used.
    const Case cases[] = {
        {"runner not prepared", [](Rig& r) { r.pass.ready = false; }, 7},
        {"no passes", [](Rig& r) { r.setup.settings.passes = 0; }, 8},
        {"13 passes without a walk", [](Rig& r) { r.setup.settings.passes = 13; }, 8},
        {"NaN target", [](Rig& r) { r.setup.settings.targetLufs = std::nan(""); }, 8},
        {"frames differ", [](Rig& r) { r.setup.outputFrames -= 1; }, 8},
        {"output on the input", [](Rig& r) { r.out[1] = r.in[0]; }, 8},
        {"bits 8", [](Rig& r) { r.setup.settings.deliveryBits = 8; }, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(musicLike(4800));
        // The rig is valid until this call, so each refusal has a single cause. Since setup.output
        // points at the array inside out, replacing out[1] reaches begin too; that case overlaps
        // different channel indices, so comparing equal indices alone would miss it.
        c.spoil(rig);
        EXPECT_FALSE(rig.begin());
        EXPECT_EQ(rig.solver.solution.status, c.status);
        EXPECT_EQ(rig.solver.state, LoudnessSolver::stopped);
        EXPECT_EQ(rig.solver.step(1024), StepResult::failed);
    }
}

TEST(LoudnessSolver, LufsToPower)
{
    // Loudness is -0.691 + 10 log10(power), so -70 gives the exponent (-70 + 0.691) / 10 =
    // -6.9309.
    EXPECT_NEAR(lufsToPower(-70) / std::pow(10.0, -6.9309), 1.0, 1e-14);
    EXPECT_TRUE(std::isnan(lufsToPower(std::nan(""))));
    // The exponent 308.3291 lies just above the largest double, about 10^308.25, so the power
    // overflows to infinity.
    EXPECT_EQ(lufsToPower(3082.6), std::numeric_limits<double>::infinity());
    // The exponent -324.0309 is less than half the smallest subnormal, so the power rounds to
    // zero.
    EXPECT_EQ(lufsToPower(-3241), 0.0);
}

} // namespace
} // namespace korvane::mastering

namespace korvane::mastering {
namespace {

TEST(LoudnessSolver, AsIsCodesFromTheInputAndTheLimiter)
{
    struct Case {
        double low, presence, crest, mean, max;
        std::int32_t status;
        std::uint8_t hint1, hint2;
    };
    // The hints are filled in ascending order: 1 for low end, 2 for peaks, 3 for dullness. Code 4
    // appears where none of these applies and the limiter hardly worked.
    const Case cases[] = {
        {0.4, 0.1, 5, 0.6, 2, 4, 1, 2},  // heavy low end and peaky
        {0.4, 0.01, 2, 0.6, 2, 4, 1, 3}, // heavy low end and dull
        {0.1, 0.01, 5, 0.6, 2, 4, 2, 3}, // peaky and dull
        {0.1, 0.1, 2, 0.1, 0.1, 4, 4, 0},
        {0.4, 0.1, 5, 0.6, 2, 0, 0, 0}, // converged: no hints
    };
    for (const Case& c : cases) {
        LoudnessSolver solver;
        solver.channels = 1;
        solver.inputFrames = 100;
        // An energy of 100 over 100 frames of one channel is a mean square of 1, so the peak set
        // next is also the ratio of peak to rms.
        solver.energy = 100; // rms 1
        solver.peak = c.crest;
        solver.solution.status = c.status;
        solver.solution.inputLowShare = c.low;
        solver.solution.inputPresenceShare = c.presence;
        solver.solution.winnerReadings.limiterReduction.mean = c.mean;
        solver.solution.winnerReadings.limiterReduction.max = c.max;
        // The return value is the presence share in every row, converged or not; the hints are
        // written into the solution as a side effect.
        EXPECT_EQ(solver.asIsCodes(), c.presence);
        EXPECT_EQ(solver.solution.hint1, c.hint1) << c.low << " " << c.crest;
        EXPECT_EQ(solver.solution.hint2, c.hint2) << c.low << " " << c.crest;
    }
}

TEST(LoudnessSolver, TheSourceGateMeasuresEveryPassOnTheSource)
{
    struct Case {
        double level;
        bool usable;
    };
    // Loudness gating drops blocks below -70 LUFS, so values at -20 leave something to measure and
    // values at -80 leave nothing.
    for (const Case& c : {Case{-20.0, true}, Case{-80.0, false}}) {
        SCOPED_TRACE(c.level);
        Rig rig(musicLike(96000));
        // One entry per 100 ms of the source, the first three before a whole window.
        std::vector<double> gate(24, c.level);
        // A single NaN entry must not make the whole gate unusable; the -20 case checks this.
        gate[5] = std::nan("");
        rig.setup.settings.sourceGate = true;
        rig.setup.settings.sourceGateValues = gate.data();
        rig.setup.settings.sourceGateCount = gate.size();
        rig.setup.settings.sourceGateStep = 4800;
        ASSERT_TRUE(rig.begin());
        // True for both levels at this point: the values are judged in the sourceGate state, after
        // the input scan, so the flag is final only after the loop below.
        EXPECT_TRUE(rig.solver.gateUsable);
        while (rig.solver.state == LoudnessSolver::scanInput || rig.solver.state == LoudnessSolver::sourceGate)
            rig.solver.step(1024);
        EXPECT_EQ(rig.solver.gateUsable, c.usable);
        ASSERT_EQ(rig.run(1024), StepResult::done);
        EXPECT_EQ(std::isfinite(rig.solver.passGateLufs), c.usable);
        const LoudnessSolution& s = rig.solver.solution;
        EXPECT_TRUE(s.landed);
        // The record keeps the pass's own gate; the landing reads the louder of the two.
        const SolvePassRecord& won = s.passes[static_cast<std::size_t>(rig.solver.winner - 1)];
        EXPECT_GE(rig.solver.chosenLufs, won.integratedLufs);
        // The target is -14, so adding 14 gives the landing error.
        EXPECT_LE(std::fabs(rig.solver.chosenLufs + 14), 0.1);
    }
}

TEST(LoudnessSolver, ASourceAtAnotherRateIsFedThroughTheConverter)
{
    const Planar source = musicLike(44100); // read as 44.1 kHz
    Resampler resampler;
    ASSERT_TRUE(resampler.prepare({44100, 48000, 0.9070294784580499, 146}, 2, 1024));
    // The length comes from the converter itself, since begin accepts only an output of exactly
    // this many frames.
    const std::int64_t frames = resampler.runOutputFrames(44100);
    // The silent programme only gives the rig buffers of the converted length. Its own input is
    // not used: begin is called directly with the source, its frame count and its rate.
    Rig rig(Planar(2, std::vector<float>(static_cast<std::size_t>(frames))));
    Planar input = source;
    auto in = pointers(input);
    SourceFeed feed;
    feed.resampler = &resampler;
    rig.setup.converter = &feed;
    ASSERT_TRUE(rig.solver.begin(rig.chain, rig.render, rig.params, in.data(), 44100, 44100, rig.setup));
    EXPECT_EQ(rig.pass.feed, &feed);
    ASSERT_EQ(rig.run(1024), StepResult::done);
    EXPECT_TRUE(rig.solver.solution.landed);
    EXPECT_LE(rig.solver.solution.absErrorLu, 0.1);
    // The pass lets go of the feed when the solve ends, so it keeps no pointer to an object of
    // this test.
    EXPECT_EQ(rig.pass.feed, nullptr);
    // The converter must turn the input frames into exactly the output frames.
    rig.setup.outputFrames -= 1;
    EXPECT_FALSE(rig.solver.begin(rig.chain, rig.render, rig.params, in.data(), 44100, 44100, rig.setup));
    EXPECT_EQ(rig.solver.solution.status, code(SolveStatus::badSetup));
}

} // namespace
} // namespace korvane::mastering

namespace korvane::mastering {
namespace {

TEST(LoudnessSolver, AMaxLandingStopsAtTheLimiterBudget)
{
    // The target asks for more limiting than the 3 dB budget allows: the landing settles on the
    // loudest pass within the budget, just under the gentlest one over it.
    for (double target : {-8.0, -6.0}) {
        SCOPED_TRACE(target);
        Rig rig(musicLike(240000));
        rig.setup.settings.targetLufs = target;
        rig.setup.settings.maxMode = true;
        rig.setup.settings.limiterBudgetDb = 3;
        ASSERT_EQ(rig.solve(), StepResult::done);
        const LoudnessSolution& s = rig.solver.solution;
        EXPECT_TRUE(s.landed);
        EXPECT_EQ(s.status, code(SolveStatus::constraint));
        EXPECT_EQ(s.constraint, 2);
        EXPECT_EQ(s.constraintDetail, 2);
        const SolvePassRecord& won = s.passes[static_cast<std::size_t>(rig.solver.winner - 1)];
        // Flag 2 marks a pass over the limiter budget. The winner must not carry it, while the
        // loop below requires some other pass to, which shows that the search went beyond the
        // limit and came back.
        EXPECT_EQ(won.flags & 2, 0);
        EXPECT_LE(won.truePeakDb, -1.0);
        // Further below the target than the usual 0.1 LU, so the limiter budget decided the
        // landing and not the target.
        EXPECT_LT(s.landedLufs, target - 0.1);
        bool over = false;
        for (std::int32_t i = 0; i < s.passRecords; ++i)
            over = over || (s.passes[static_cast<std::size_t>(i)].flags & 2) != 0;
        EXPECT_TRUE(over);
    }
}

} // namespace
} // namespace korvane::mastering
