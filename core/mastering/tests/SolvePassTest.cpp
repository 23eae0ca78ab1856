/*
 * Renders short synthetic programmes through a mastering chain and compares output, readings and
 * records with those of another way to the same result: fresh meters, other step budgets, a source
 * converted beforehand, a replayed cache, or work split into units. A Rig owns the chain, the
 * render, the pass and the buffers and joins them in a PassBinding; a test changes the parameters
 * or the binding, then binds and steps the pass until it stops answering running. PassPrint
 * flattens what a pass leaves so that two passes can be compared bit for bit. Smaller tests drive
 * ChainRender, TraceCursor and chainDelays directly.
 */
#include "core/mastering/chain/ChainRender.h"
#include "core/mastering/resampler/Resampler.h"
#include "core/mastering/landing/DeviceRebalancing.h"
#include "core/mastering/landing/SolvePass.h"
#include "core/mastering/chain/SourceFeed.h"
#include "tools/testing/Patience.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace korvane::mastering;
using Planar = std::vector<std::vector<float>>;

constexpr double kPi = 3.141592653589793;

// The same seed gives the same programme, and noise is drawn for both channels in each frame. A
// mono test that drops the second channel therefore keeps the very first channel the stereo tests
// have.
Planar music(std::int32_t frames, double rate, unsigned seed = 3, float level = 0.5f)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, 0.15f);
    Planar s(2, std::vector<float>(static_cast<std::size_t>(frames)));
    for (std::int32_t i = 0; i < frames; ++i) {
        // A beat every half second makes the compressor and the limiter work.
        const double t = i / rate;
        // The first 0.08 s of each half second is 1.6 / 0.6 times as loud as the rest, about 8.5
        // dB, which gives the dynamics stages something to act on and recover from.
        const double beat = std::fmod(t, 0.5) < 0.08 ? 1.6 : 0.6;
        const double tone = std::sin(2 * kPi * 220 * t) + 0.5 * std::sin(2 * kPi * 3300 * t);
        for (std::size_t c = 0; c < 2; ++c)
            s[c][static_cast<std::size_t>(i)] = static_cast<float>(level * beat * tone) + n(rng) * (c == 0 ? 1.0f : 0.8f);
    }
    return s;
}

// The pointers lead into the vectors of p and hold as long as none of those is resized or
// replaced.
std::vector<float*> pointers(Planar& p)
{
    std::vector<float*> v;
    for (auto& c : p)
        v.push_back(c.data());
    return v;
}

// Two empty channels are equal without a call to memcmp, because data() of an empty vector may be
// null and memcmp must not be given a null pointer.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Bits and not values: a NaN reading equals the same NaN, and -0 differs from +0.
bool sameDouble(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

/** A chain, its render and one pass over a programme. */
struct Rig {
    MasteringChain chain;
    ChainRender render;
    SolvePass pass;
    PassReadings readings;
    LoudnessSolution candidate;
    MasteringChainParams params;
    Planar input;
    Planar output;
    std::vector<float*> in;
    std::vector<float*> out;
    SolveProgress progress;
    // Holds pointers to the members above, so a Rig has to stay where it was built: after a copy
    // or a move they would still lead to the old one.
    PassBinding binding;

    explicit Rig(Planar audio, double rate = 48000, MasteringChainConfig topology = {})
        : input(std::move(audio))
    {
        EXPECT_TRUE(MasteringChain::prepare(chain, static_cast<std::int32_t>(input.size()), topology, rate));
        EXPECT_TRUE(render.prepare(static_cast<std::int32_t>(input.size())));
        // The pass is prepared from the chain, so the chain has to be prepared first. A test that
        // changes pass.units afterwards has to prepare the pass again.
        EXPECT_TRUE(pass.prepare(chain));
        // 6 dB of gain against a ceiling of -1 dB drives the limiter into work, so its readings
        // and traces have something to show.
        params.preLimiterGainDb = 6;
        params.limiter.ceilingDbTp = -1;
        setFrames(static_cast<std::int32_t>(input[0].size()));
    }

    // Builds a new output and a new binding for `frames` frames, which must not exceed the input's
    // length. Whatever a test had set in the binding before is lost, so settings go in after this
    // call.
    void setFrames(std::int32_t frames)
    {
        // 9 lies far outside full scale, so a frame that the pass never wrote stands out in any
        // comparison.
        output.assign(input.size(), std::vector<float>(static_cast<std::size_t>(frames), 9.0f));
        in = pointers(input);
        out = pointers(output);
        binding = PassBinding{};
        binding.chain = &chain;
        binding.render = &render;
        binding.params = &params;
        binding.input = in.data();
        binding.output = out.data();
        binding.channels = static_cast<std::int32_t>(input.size());
        binding.frames = frames;
        binding.readings = &readings;
        binding.candidate = &candidate;
        binding.settings.traceBuckets = 100;
    }

    StepResult runAll(std::int64_t budget)
    {
        // Binding anew on each call is what lets one Rig run pass after pass. The parameters are
        // reached through a pointer, so a change made between two calls counts for the next pass.
        EXPECT_TRUE(pass.bind(binding));
        StepResult r = StepResult::running;
        // The cap turns a pass that never ends into a failed expectation in the caller, which then
        // sees running and not done.
        for (std::int64_t calls = 0; r == StepResult::running && calls < 100000000; ++calls)
            r = pass.run(budget);
        return r;
    }
};

/** Everything a pass leaves behind, to compare two passes bit for bit. */
struct PassPrint {
    Planar output;
    std::vector<double> numbers;
    std::vector<std::uint64_t> counts;

    // The flags and counts go into one list of integers and the measured values into one list of
    // doubles. A trace with more buckets makes both lists longer, so a difference in shape shows
    // as well.
    static void addTrace(PassPrint& p, const GainReductionTrace& t)
    {
        p.counts.insert(p.counts.end(), {t.buckets, t.active, t.countedFrames, t.excludedFrames, t.endFrame, t.ready});
        for (const TraceBucket& b : t.records) {
            p.numbers.insert(p.numbers.end(), {b.max, b.sum, b.min});
            p.counts.insert(p.counts.end(), {b.frames, b.excluded});
        }
    }
    static void addHistogram(PassPrint& p, const Histogram& h)
    {
        p.counts.insert(p.counts.end(), h.counts.begin(), h.counts.end());
        p.counts.insert(p.counts.end(), {h.count, h.above, h.below, h.nonFinite, h.minCount, h.maxCount});
        p.numbers.insert(p.numbers.end(), {h.min, h.max, h.sum});
    }
    static void addSummary(PassPrint& p, const WindowSummary& s)
    {
        p.numbers.insert(p.numbers.end(), {s.mean, s.p95, s.max, s.share, s.quantile, s.level});
        p.counts.insert(p.counts.end(), {s.count, s.nonFinite, s.above, s.valid});
    }

    static PassPrint of(const Rig& rig)
    {
        PassPrint p;
        p.output = rig.output;
        const PassReadings& r = rig.readings;
        // The order matters: the cache replay test reads the loudness as numbers[0] and the true
        // peak as numbers[1].
        p.numbers = {r.integratedLufs,     r.truePeakDbTp,      r.samplePeakDbFs,    r.loudnessRangeLu,
                     r.plrDb,              r.limiterInputPeakDb, r.stereoAirShareOne, r.stereoAirShareTwo};
        p.counts = {r.latencyFrames, r.blocks, r.droppedBlocks, r.nonFiniteSamples, r.valid, r.longEnough};
        addSummary(p, r.compressorReduction);
        addSummary(p, r.limiterReduction);
        addSummary(p, rig.candidate.gatedLimiter.head);
        for (const GainReductionTrace* t : {&rig.candidate.glueTrace, &rig.candidate.limiterTrace,
                                            &rig.candidate.cutPeaksTrace, &rig.candidate.saturationTrace})
            addTrace(p, *t);
        // Each measured lane adds its own entries, so two passes with different numbers of lanes
        // cannot compare equal.
        for (const LaneRecord& lane : rig.candidate.lanes) {
            addSummary(p, lane.summary);
            addSummary(p, lane.gated.head);
            addTrace(p, lane.trace);
        }
        addHistogram(p, rig.candidate.compressorHistogram);
        addHistogram(p, rig.candidate.limiterHistogram);
        addHistogram(p, rig.candidate.gatedLimiterHistogram);
        return p;
    }

    // The sizes are checked before the loops index both sides. The doubles go through sameDouble,
    // as == would call two equal NaN readings different and hide a changed sign of zero.
    bool operator==(const PassPrint& o) const
    {
        if (output.size() != o.output.size() || numbers.size() != o.numbers.size() || counts != o.counts)
            return false;
        for (std::size_t c = 0; c < output.size(); ++c)
            if (!sameBits(output[c], o.output[c]))
                return false;
        for (std::size_t i = 0; i < numbers.size(); ++i)
            if (!sameDouble(numbers[i], o.numbers[i]))
                return false;
        return true;
    }
};

/** One dynamic band with its first lane measured, so that lane records exist. */
void dynamicBand(MasteringChainParams& params)
{
    korvane::eq::BandParams& band = params.eqBands[3];
    band.on = true;
    band.dynOn = true;
    // The range must not be zero: a band with dynamics on and a range of 0 gets the status
    // zeroRange and has no lane records.
    band.dynRangeDb = -6;
    // 3300 Hz is the upper of the two tones in music(), so the lane has a signal to measure.
    band.lanes[0].freq = 3300;
    band.lanes[0].gainDb = -2;
}

TEST(SolvePass, ReadingsEqualFreshMetersOfTheOutput)
{
    Rig rig(music(48000 * 4, 48000));
    rig.binding.settings.deliveryBits = 24;
    ASSERT_EQ(rig.runAll(1 << 20), StepResult::done);
    EXPECT_EQ(rig.pass.state, SolvePass::finished);

    const auto frames = static_cast<std::int32_t>(rig.output[0].size());
    korvane::analysis::LoudnessMeter loudness;
    ASSERT_TRUE(loudness.prepare(2, 48000, frames + 48000.0));
    korvane::analysis::TruePeakMeter peak;
    ASSERT_TRUE(peak.prepare(frames, 2, 48000));
    const float* p[2] = {rig.output[0].data(), rig.output[1].data()};
    ASSERT_TRUE(loudness.feed(p, 2, frames));
    ASSERT_TRUE(peak.feed(p, 2, frames));
    // The flush comes after the last feed and before the peaks are read, so that what the meter
    // still holds of the end of the programme counts too.
    peak.flush();
    double lufs = 0, lra = 0;
    std::int32_t steps = 0;
    loudness.resetIntegration();
    ASSERT_TRUE(loudness.integrated(1 << 30, lufs, steps));
    loudness.cursor = -1;
    ASSERT_TRUE(loudness.range(1 << 30, lra, steps));

    EXPECT_TRUE(sameDouble(rig.readings.integratedLufs, lufs));
    // The true peak reading is the larger of the interpolated and the plain sample peak, so it
    // never reads below the sample peak.
    EXPECT_TRUE(sameDouble(rig.readings.truePeakDbTp, peakLevelDb(std::max(peak.truePeak, peak.samplePeak))));
    EXPECT_TRUE(sameDouble(rig.readings.samplePeakDbFs, peakLevelDb(peak.samplePeak)));
    EXPECT_TRUE(sameDouble(rig.readings.loudnessRangeLu, lra));
    EXPECT_TRUE(rig.readings.valid);
    EXPECT_TRUE(rig.readings.longEnough);
    EXPECT_GT(rig.readings.integratedLufs, -30);
    EXPECT_EQ(rig.readings.latencyFrames, static_cast<std::uint32_t>(rig.chain.latency));
    // The limiter held the ceiling, and it worked for it.
    EXPECT_LE(rig.readings.truePeakDbTp, -0.5);
    // More than 0.5 dB of reduction shows that the ceiling was held by the limiter and not by a
    // programme that stayed below it anyway.
    EXPECT_GT(rig.readings.limiterReduction.max, 0.5);
    EXPECT_TRUE(rig.candidate.limiterTrace.ready);
    EXPECT_EQ(rig.candidate.limiterTrace.buckets, 100u);

    // The output keeps its 24-bit samples.
    for (const auto& channel : rig.output)
        for (float x : channel) {
            // 8388608 is 2^23, the number of steps from 0 to full scale in 24 bits, so a rounded
            // sample times it is a whole number. The highest such sample lies one step below 1.
            const double q = static_cast<double>(x) * 8388608.0;
            ASSERT_EQ(q, std::floor(q));
            ASSERT_GE(x, -1.0f);
            ASSERT_LE(x, 1.0f - 1.0f / 8388608.0f);
        }
}

TEST(SolvePass, OnlyFixedWordLengthsAreRounded)
{
    std::vector<Planar> outputs;
    for (std::uint32_t bits : {0u, 32u, 24u}) {
        Rig rig(music(48000, 48000));
        // With the dither bypassed the three renders are alike up to the rounding, so the 24-bit
        // one can be worked out from the one that was not rounded.
        rig.params.bypassDither = true;
        rig.binding.settings.deliveryBits = bits;
        ASSERT_EQ(rig.runAll(1 << 20), StepResult::done);
        outputs.push_back(rig.output);
    }
    ASSERT_TRUE(sameBits(outputs[0][0], outputs[1][0]));
    std::size_t offGrid = 0;
    for (std::size_t i = 0; i < outputs[0][0].size(); ++i) {
        const double x = outputs[0][0][i];
        offGrid += std::floor(x * 8388608.0) != x * 8388608.0;
        // Rounds halves upwards and holds the result inside the word. A sample of 2.5 steps
        // becomes floor(3.0) = 3, one of -2.5 steps becomes floor(-2.0) = -2.
        const double q = std::clamp(std::floor(x * 8388608.0 + 0.5), -8388608.0, 8388607.0);
        ASSERT_EQ(outputs[2][0][i], static_cast<float>(q / 8388608.0)) << i;
    }
    // If the unrounded output were already on the 24-bit grid, the comparison above would hold
    // even with no rounding at all.
    EXPECT_GT(offGrid, 1000u);
}

TEST(SolvePass, BudgetsDoNotChangeTheResult)
{
    std::vector<PassPrint> prints;
    // A budget of 1 makes the pass stop and resume as often as it can, and the largest leaves it
    // the fewest stops. State lost or used twice at a stop would show in the print.
    for (std::int64_t budget : {1LL, 7LL, 1024LL, 1000000LL}) {
        Rig rig(music(30000, 48000));
        dynamicBand(rig.params);
        rig.binding.settings.deliveryBits = 16;
        ASSERT_EQ(rig.runAll(budget), StepResult::done) << budget;
        // Without a lane record the prints would say nothing about the lanes, so the number of
        // records is pinned first.
        ASSERT_EQ(rig.candidate.lanes.size(), 1u);
        prints.push_back(PassPrint::of(rig));
    }
    for (std::size_t i = 1; i < prints.size(); ++i)
        EXPECT_TRUE(prints[i] == prints[0]) << i;
}

TEST(SolvePass, TheSameObjectRunsPassAfterPassAlike)
{
    Rig rig(music(20000, 48000));
    ASSERT_EQ(rig.runAll(4096), StepResult::done);
    const PassPrint first = PassPrint::of(rig);
    // The pass in between uses another gain, so anything it leaves in the chain, the meters or the
    // records would show when the first setting is run again.
    rig.params.preLimiterGainDb = 2;
    ASSERT_EQ(rig.runAll(4096), StepResult::done);
    rig.params.preLimiterGainDb = 6;
    ASSERT_EQ(rig.runAll(333), StepResult::done);
    EXPECT_TRUE(PassPrint::of(rig) == first);
}

TEST(SolvePass, SourceFeedGivesThePassOfTheConvertedSource)
{
    const Planar source = music(44100, 44100, 5);
    Resampler resampler;
    ASSERT_TRUE(resampler.prepare({44100, 48000, 0.9070294784580499, 146}, 2, 1024));
    const std::int64_t frames = resampler.runOutputFrames(44100);
    // 44100 x 160 / 147 is exactly 48000, so one second of source gives one second of programme
    // with no part frame at the end.
    ASSERT_EQ(frames, 48000);

    // The source converted whole first, then rendered as plain input.
    Planar converted(2, std::vector<float>(static_cast<std::size_t>(frames)));
    {
        const float* s[2] = {source[0].data(), source[1].data()};
        auto c = pointers(converted);
        ASSERT_TRUE(resampler.beginRun(s, 2, 44100, c.data(), frames));
        ASSERT_EQ(resampler.stepRun(1 << 30), StepResult::done);
    }
    Rig plain(converted);
    ASSERT_EQ(plain.runAll(1 << 20), StepResult::done);
    const PassPrint expected = PassPrint::of(plain);

    // Pairs of pass budget and resampler block size, chosen so that the conversion and the render
    // stop at different places from run to run.
    const std::pair<std::int64_t, std::int32_t> runs[] = {{1, 1024}, {7, 97}, {1024, 1024}, {1000000, 8192}, {5000, 300}};
    for (const auto& [budget, block] : runs) {
        Resampler blocks;
        ASSERT_TRUE(blocks.prepare({44100, 48000, 0.9070294784580499, 146}, 2, block));
        // The buffer starts at 5.0 throughout. A frame rendered before the feed has put converted
        // audio there would change the print.
        Rig fed(Planar(2, std::vector<float>(static_cast<std::size_t>(frames), 5.0f)));
        const float* s[2] = {source[0].data(), source[1].data()};
        SourceFeed feed;
        feed.resampler = &blocks;
        feed.source = s;
        feed.sourceFrames = 44100;
        // The feed is hung on the pass before runAll binds it. The feed, its resampler and the
        // source pointers have to live until the pass has ended.
        fed.pass.feed = &feed;
        ASSERT_EQ(fed.runAll(budget), StepResult::done) << budget;
        EXPECT_TRUE(PassPrint::of(fed) == expected) << budget << " " << block;
    }
}

TEST(SolvePass, ReplayingTheCacheGivesTheFullRender)
{
    Rig rig(music(40000, 48000));
    const std::int64_t block = rig.chain.internalBlock;
    // The capture holds whole blocks, so the room needed is the latency plus the programme,
    // rounded down to a multiple of the block.
    const std::int64_t capacity = (rig.chain.latency + 40000) / block * block;
    Planar cache(2, std::vector<float>(static_cast<std::size_t>(capacity)));
    auto cachePointers = pointers(cache);
    rig.binding.cacheWrite = cachePointers.data();
    rig.binding.cacheCapacity = capacity;
    ASSERT_EQ(rig.runAll(1 << 20), StepResult::done);

    // A full render with another gain into the limiter and another ceiling...
    rig.params.preLimiterGainDb = 9;
    rig.params.limiter.ceilingDbTp = -2;
    rig.binding.cacheWrite = nullptr;
    rig.binding.cacheCapacity = 0;
    ASSERT_EQ(rig.runAll(1 << 20), StepResult::done);
    const PassPrint full = PassPrint::of(rig);
    // Gathers the limiter's figures alone. A replay starts from the captured signal ahead of the
    // limiter, so the compressor and lane figures are left out of the comparison.
    const auto limiterFigures = [](const Rig& r) {
        PassPrint p;
        PassPrint::addSummary(p, r.readings.limiterReduction);
        PassPrint::addSummary(p, r.candidate.gatedLimiter.head);
        PassPrint::addTrace(p, r.candidate.limiterTrace);
        PassPrint::addTrace(p, r.candidate.cutPeaksTrace);
        PassPrint::addHistogram(p, r.candidate.limiterHistogram);
        PassPrint::addHistogram(p, r.candidate.gatedLimiterHistogram);
        p.numbers.push_back(r.readings.limiterInputPeakDb);
        return p;
    };
    const PassPrint fullLimiter = limiterFigures(rig);
    EXPECT_GT(rig.readings.limiterReduction.max, 0.5);

    // ... equals the replay of the first pass's capture with them.
    std::vector<const float*> replay(cachePointers.begin(), cachePointers.end());
    // The capture was made with a limiter gain of 6 dB and is replayed with 9, which works because
    // the cached signal is taken before that gain.
    rig.binding.cacheReplay = replay.data();
    rig.binding.cacheCapacity = capacity;
    rig.binding.input = nullptr; // a replay reads no input
    ASSERT_EQ(rig.runAll(1 << 20), StepResult::done);
    EXPECT_TRUE(sameBits(rig.output[0], full.output[0]));
    EXPECT_TRUE(sameBits(rig.output[1], full.output[1]));
    EXPECT_TRUE(sameDouble(rig.readings.integratedLufs, full.numbers[0]));
    EXPECT_TRUE(sameDouble(rig.readings.truePeakDbTp, full.numbers[1]));
    EXPECT_TRUE(limiterFigures(rig) == fullLimiter);
}

TEST(SolvePass, CacheMustHoldTheCapturedBlocks)
{
    for (const auto& [capacity, fails] : {std::pair{1024LL, false}, std::pair{1023LL, true}}) {
        MasteringChainConfig topology;
        topology.internalBlock = 256;
        Rig rig(music(1000, 48000), 48000, topology);
        // The latency is set by hand to have round numbers. (100 + 1000) / 256 is 4.3, so four
        // blocks of 256 are captured, 1024 frames.
        rig.chain.latency = 100; // (100 + 1000) rounded down to whole blocks of 256 is 1024
        // The buffers really hold 2048 frames in both cases, so the stated capacity alone decides
        // the outcome.
        Planar cache(2, std::vector<float>(2048));
        auto cachePointers = pointers(cache);
        rig.binding.cacheWrite = cachePointers.data();
        rig.binding.cacheCapacity = capacity;
        ASSERT_TRUE(rig.pass.bind(rig.binding));
        StepResult r = StepResult::running;
        // Steps of one frame up to the render state. The capacity is judged on the way there,
        // before any block is captured, and a refusal ends the loop through r.
        while (r == StepResult::running && rig.pass.state < SolvePass::render)
            r = rig.pass.run(1);
        EXPECT_EQ(rig.pass.state == SolvePass::failed, fails) << capacity;
    }
}

TEST(SolvePass, WindowsFollowTheRates)
{
    Rig rig(music(4800, 48000));
    ASSERT_TRUE(rig.pass.bind(rig.binding));
    ASSERT_EQ(rig.pass.run(1), StepResult::running);
    // 192 frames at 48 kHz are 4 ms. The limiter's windows are four times as long, 768, which is
    // the same 4 ms at the limiter's fourfold oversampling.
    EXPECT_EQ(rig.pass.statistics.compressor.window, 192u);
    EXPECT_EQ(rig.pass.statistics.limiter.window, 768u);
    EXPECT_EQ(rig.pass.statistics.limiterGated.window, 768u);
}

TEST(SolvePass, LaneStatusesFollowTheBands)
{
    Rig rig(music(4800, 48000));
    dynamicBand(rig.params);                // band 3: lane 0 measured, lanes 1..4 off
    rig.params.eqBands[5].dynOn = true;     // band 5: dynamics with a zero range
    // This lane is switched on and still expected to read zeroRange: the band's range decides
    // before the lane's own switch does.
    rig.params.eqBands[5].lanes[2].on = true;
    ASSERT_EQ(rig.runAll(1 << 20), StepResult::done);
    const auto& status = rig.candidate.laneStatus;
    // The statuses lie in one flat list with five lanes to a band, so band 3, lane 0 is entry 15.
    EXPECT_EQ(LaneStatus{status[3 * 5 + 0]}, LaneStatus::measured);
    for (int lane = 1; lane < 5; ++lane)
        EXPECT_EQ(LaneStatus{status[3 * 5 + lane]}, LaneStatus::laneOff);
    for (int lane = 0; lane < 5; ++lane) {
        EXPECT_EQ(LaneStatus{status[5 * 5 + lane]}, LaneStatus::zeroRange);
        EXPECT_EQ(LaneStatus{status[0 * 5 + lane]}, LaneStatus::noDynamics);
    }
    ASSERT_EQ(rig.candidate.lanes.size(), 1u);
    EXPECT_EQ(rig.candidate.lanes[0].band, 3);
    EXPECT_EQ(rig.candidate.lanes[0].lane, 0);
    EXPECT_TRUE(rig.candidate.lanes[0].trace.ready);
    EXPECT_GT(rig.candidate.lanes[0].summary.count, 0u);
}

TEST(SolvePass, AnEmptyPassIsNotValid)
{
    Rig rig(music(1000, 48000));
    rig.setFrames(0);
    ASSERT_EQ(rig.runAll(1 << 20), StepResult::done);
    // With nothing to measure the loudness is the floor value of -120, and valid tells the caller
    // not to use it.
    EXPECT_EQ(rig.readings.integratedLufs, -120);
    EXPECT_FALSE(rig.readings.valid);
    // The binding asks for 100 buckets, but no frames means no buckets, and a bucket length of 0
    // in the fill below.
    EXPECT_EQ(rig.candidate.limiterTrace.buckets, 0u);
    EXPECT_EQ(rig.pass.fills[0].framesPerBucket, 0u);
}

TEST(SolvePass, RefusalsChangeNothing)
{
    Rig rig(music(1000, 48000));
    EXPECT_EQ(rig.pass.run(100), StepResult::failed); // never bound
    ASSERT_TRUE(rig.pass.bind(rig.binding));
    EXPECT_EQ(rig.pass.run(-1), StepResult::failed);
    // The refused budget must not fail the pass for good: it stays in its first state with no work
    // counted, and the next call finds it running.
    EXPECT_EQ(rig.pass.state, SolvePass::setUp);
    EXPECT_EQ(rig.pass.work, 0);
    EXPECT_EQ(rig.pass.run(0), StepResult::running);
    EXPECT_EQ(rig.pass.work, 0);
}

TEST(SolvePass, NonFiniteInputIsSilencedAndCounted)
{
    Planar audio = music(48000, 48000);
    audio[0][100] = std::numeric_limits<float>::quiet_NaN();
    audio[1][2000] = std::numeric_limits<float>::infinity();
    Rig rig(audio);
    ASSERT_EQ(rig.runAll(1 << 20), StepResult::done);
    // One NaN on the first channel and one infinity on the second are counted together. Left in
    // the signal, a NaN would stay in the state of any recursive filter and spoil everything after
    // it.
    EXPECT_EQ(rig.chain.nonFiniteSamples, 2u);
    EXPECT_TRUE(rig.readings.valid);
    for (float x : rig.output[0])
        ASSERT_TRUE(std::isfinite(x));
}

bool stopAfterMetering(void* user, const ProgressPhase&)
{
    const auto* pass = static_cast<const SolvePass*>(user);
    // The hook answers true to go on. It says stop once the pass is metering and more than 2000
    // frames in, which it reads from the pass handed over as user.
    return !(pass->state == SolvePass::meter && pass->meteringPosition > 2000);
}

TEST(SolvePass, AStopWhileMeteringFailsThePass)
{
    Rig rig(music(20000, 48000));
    rig.progress.hook = stopAfterMetering;
    rig.progress.user = &rig.pass;
    rig.progress.total = 1 << 30;
    // A report every 100 units of work lets the stop take effect soon after the hook asks for it,
    // though the whole pass has a budget of 1 << 20 a step.
    rig.progress.step = 100;
    rig.binding.progress = &rig.progress;
    EXPECT_EQ(rig.runAll(1 << 20), StepResult::failed);
    EXPECT_EQ(rig.pass.state, SolvePass::failed);
    EXPECT_GT(rig.pass.meteringPosition, 2000);
    // A position short of the end shows that the pass stopped inside the metering and did not
    // first run through to its end.
    EXPECT_LT(rig.pass.meteringPosition, 20000);
}

TEST(ChainRender, WaitsForInputAndFailsOutsideItsRun)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, {}, 48000));
    ChainRender render;
    ASSERT_TRUE(render.prepare(2));
    Planar audio = music(5000, 48000);
    auto p = pointers(audio);
    ChainProbe probe;
    // Input and output are the same buffers, so the render has to work in place.
    ASSERT_TRUE(render.begin(chain, p.data(), p.data(), 2, 5000, probe));
    // The fourth argument is how many input frames are there so far. With 3000 of 5000 present the
    // render takes those and answers running, whatever budget is left.
    EXPECT_EQ(render.step(chain, probe, 1 << 20, 3000, nullptr), StepResult::running);
    EXPECT_EQ(render.pushed, 3000);
    // Nothing more can be pushed until more input is there.
    EXPECT_EQ(render.step(chain, probe, 1 << 20, 3000, nullptr), StepResult::running);
    EXPECT_EQ(render.pushed, 3000);
    EXPECT_EQ(render.step(chain, probe, -1, 5000, nullptr), StepResult::failed);
    // More input than the run was begun with is refused, as is a negative budget above and a
    // different chain below. None of these ends the run, since the last step still completes it.
    EXPECT_EQ(render.step(chain, probe, 10, 5001, nullptr), StepResult::failed);
    MasteringChain other;
    EXPECT_EQ(render.step(other, probe, 10, 5000, nullptr), StepResult::failed);
    EXPECT_EQ(render.step(chain, probe, 1 << 20, 5000, nullptr), StepResult::done);
    // Behind the programme the render pushes as many frames more as the chain delays, because the
    // last output frames come out that much later.
    EXPECT_EQ(render.pushed, 5000 + chain.latency);
}

TEST(TraceCursor, ARunAddsLikeValuesOneByOne)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    std::vector<float> values(4000);
    for (float& v : values)
        v = d(rng);
    values[17] = std::numeric_limits<float>::quiet_NaN();
    values[600] = std::numeric_limits<float>::infinity();
    // Positions from a start, several values each, over bucket edges and past the trace's end.
    for (const auto& [buckets, per, from] : {std::tuple{7u, 4, 0ull}, std::tuple{3u, 1, 990ull}, std::tuple{1000u, 4, 5ull}}) {
        GainReductionTrace one, run;
        TraceFill a, b;
        a.start(&one, buckets, 1000);
        b.start(&run, buckets, 1000);
        // The fills make the bucket records before the cursors start to add to them.
        ASSERT_TRUE(a.grow(1 << 20) && b.grow(1 << 20));
        TraceCursor ca, cb;
        ca.start(&one, 1000);
        cb.start(&run, 1000);
        const auto map = [](float x) { return std::fabs(static_cast<double>(x)); };
        // The reference adds the values singly. With four values a frame, values 0 to 3 belong to
        // the first position, 4 to 7 to the next, and so on.
        for (std::size_t i = 0; i < values.size(); ++i)
            ca.add(map(values[i]), from + i / static_cast<std::size_t>(per));
        // In uneven slices, as chunks hand them over.
        std::size_t done = 0;
        for (std::size_t slice : {1u, 5u, 64u, 1000u, 4000u}) {
            // Rounds the slice up to whole frames, so that no slice begins in the middle of one.
            // With four values a frame the slices are 4, 8, 68 and 1004, and the last takes the
            // remaining 2916 of the 4000.
            const std::size_t n = std::min(slice - slice % static_cast<std::size_t>(per) + static_cast<std::size_t>(per),
                                           values.size() - done);
            cb.addRun(values.data() + done, static_cast<std::int64_t>(n), per, from + done / static_cast<std::size_t>(per), map);
            done += n;
        }
        ASSERT_EQ(done, values.size());
        ASSERT_EQ(one.records.size(), run.records.size());
        for (std::size_t k = 0; k < one.records.size(); ++k) {
            // The sums must agree in every bit. Floating-point addition depends on its order, so
            // addRun has to add in the same order as the single calls.
            EXPECT_TRUE(sameDouble(one.records[k].sum, run.records[k].sum)) << k;
            EXPECT_TRUE(sameDouble(one.records[k].min, run.records[k].min)) << k;
            EXPECT_TRUE(sameDouble(one.records[k].max, run.records[k].max)) << k;
            EXPECT_EQ(one.records[k].frames, run.records[k].frames) << k;
            EXPECT_EQ(one.records[k].excluded, run.records[k].excluded) << k;
        }
    }
}

TEST(ChainDelays, FollowThePreparedChain)
{
    MasteringChain chain;
    // A chain that was never prepared still gets an answer: prepared is false and the other fields
    // hold fixed defaults, not figures of a real chain.
    const ChainDelays none = chainDelays(chain);
    EXPECT_FALSE(none.prepared);
    EXPECT_EQ(none.chainLatency, 0);
    EXPECT_TRUE(none.monoBassSplit);
    EXPECT_EQ(none.monoBassHz, 120.0f);
    EXPECT_EQ(none.compressorWetMix, 0.0);

    ASSERT_TRUE(MasteringChain::prepare(chain, 2, {}, 48000));
    const ChainDelays d = chainDelays(chain);
    EXPECT_TRUE(d.prepared);
    EXPECT_EQ(d.chainLatency, chain.latency);
    EXPECT_EQ(d.compressor, chain.compressor.lookaheadSamples);
    EXPECT_EQ(d.limiterDelay, Limiter::latency(chain.limiter));
    // The delays before the limiter and the limiter's make up the chain's latency, less one block.
    EXPECT_EQ(d.latency + chain.internalBlock, chain.latency);
    // The stage delays must add up with nothing left over, so a stage whose delay is missing from
    // the list would show here.
    EXPECT_EQ(d.compressor + d.clipper + d.peakClip + d.limiterDelay, d.latency);
    // The division is in integers: 4 x 65 - 1 = 259, and 259 / 8 gives 32 frames on top of the
    // compressor's delay.
    EXPECT_EQ(d.totalDelay, d.compressor + (4 * 65 - 1) / 8);
    EXPECT_EQ(d.compressorWetMix, 1.0);
    EXPECT_FALSE(d.monoBassSplit);
    EXPECT_EQ(d.oversampling, 4);
}

TEST(SolvePass, RoundingHoldsTheWordLengthsRange)
{
    MasteringChainConfig bare;
    // With these stages off and the gain at 0 dB the samples reach the rounding as they went in,
    // so the table below can state exact results.
    bare.eq = bare.compressor = bare.limiter = bare.dither = false;
    const double step = 1.0 / 8388608.0;
    // Each pair is a sample and what 24 bits make of it. For -0.6 steps floor(-0.1) is -1, for
    // -0.4 steps floor(0.1) is 0, and for 0.5 steps floor(1.0) is 1. Values of 1 and above end one
    // step below 1, while -1 itself can be held.
    const std::vector<std::pair<float, float>> cases = {
        {1.5f, static_cast<float>(1 - step)}, {1.0f, static_cast<float>(1 - step)}, {-1.0f, -1.0f}, {-1.5f, -1.0f},
        {static_cast<float>(-0.6 * step), static_cast<float>(-step)}, {static_cast<float>(-0.4 * step), 0.0f},
        {static_cast<float>(0.5 * step), static_cast<float>(step)}, {static_cast<float>(-2.5 * step), static_cast<float>(-2 * step)},
        {0.25f, 0.25f}};
    Planar audio(1, std::vector<float>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i)
        audio[0][i] = cases[i].first;
    Rig rig(audio, 48000, bare);
    rig.params.preLimiterGainDb = 0;
    rig.binding.settings.deliveryBits = 24;
    ASSERT_EQ(rig.runAll(1 << 20), StepResult::done);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(rig.output[0][i], cases[i].second) << cases[i].first;
}

TEST(SolvePass, ARenderThatCanGetNoMoreInputFails)
{
    const Planar source = music(4410, 44100, 5);
    Resampler resampler;
    ASSERT_TRUE(resampler.prepare({44100, 48000, 0.9070294784580499, 146}, 2, 1024));
    Rig fed(Planar(2, std::vector<float>(4800)));
    const float* s[2] = {source[0].data(), source[1].data()};
    SourceFeed feed;
    feed.resampler = &resampler;
    feed.source = s;
    feed.sourceFrames = 4410;
    fed.pass.feed = &feed;
    ASSERT_TRUE(fed.pass.bind(fed.binding));
    // Runs into the render until at least 1000 of the 4800 frames are there, so the feed is cut
    // off with work under way.
    while (fed.pass.state != SolvePass::render || feed.delivered < 1000)
        ASSERT_EQ(fed.pass.run(64), StepResult::running);
    // The feed says it is through though it has delivered only part of the frames.
    feed.status = code(FeedStatus::delivered);
    // The pass keeps a status of its own beside the feed's, so both have to say that the feed has
    // ended.
    fed.pass.feedStatus = code(FeedStatus::delivered);
    StepResult r = StepResult::running;
    // The cap matters here: a pass that kept waiting for input that never comes would answer
    // running without end.
    for (int calls = 0; r == StepResult::running && calls < 1000; ++calls)
        r = fed.pass.run(1 << 20);
    EXPECT_EQ(r, StepResult::failed);
    EXPECT_EQ(fed.pass.state, SolvePass::failed);
    // Frames the feed has not delivered must not be rendered, not even on the way to the failure.
    EXPECT_LE(fed.render.pushed, feed.delivered);
}

TEST(SolvePass, ReadingsCarryTheLimitersPeakClipCut)
{
    // A 10 Hz square wave at 0.5, lifted by 6 dB before the limiter: its flat tops reach the
    // limiter's peak clip, set to cut 3 dB below the measured peak, so that nearly every frame it
    // cuts is cut by 3 dB.
    MasteringChainConfig topology;
    topology.eq = topology.compressor = topology.dither = false;
    Planar square(2, std::vector<float>(48000 * 2));
    // 2400 frames at 48 kHz are 50 ms, half a period of 10 Hz. Both channels get the same square.
    for (std::size_t i = 0; i < square[0].size(); ++i)
        square[0][i] = square[1][i] = (i / 2400) % 2 == 0 ? 0.5f : -0.5f;
    Rig rig(square, 48000, topology);
    rig.params.limiter.ceilingDbTp = -6;
    rig.params.limiter.peakClip = true;
    // The clip's peak is given as the square's level ahead of the 6 dB gain, -6.02 dB.
    rig.params.peakClipPeakDb = 20 * std::log10(0.5);
    rig.params.peakClipCutDb = 3;
    ASSERT_EQ(rig.runAll(1 << 20), StepResult::done);
    // The programme has 96000 frames, so a count above 192000 is one of oversampled values, of
    // which there are four a frame.
    EXPECT_GT(rig.chain.limiter.clippedFrames, 48000 * 4);
    EXPECT_NEAR(rig.readings.limiterP95Db, 3.0, 0.1 + 1e-9);
    EXPECT_EQ(rig.readings.limiterP95Db, MasteringChain::limiterReductionP95(rig.chain));
    // Without the stereo-air stage its shares read -1.
    EXPECT_EQ(rig.readings.stereoAirShareOne, -1);
    EXPECT_EQ(rig.readings.stereoAirShareTwo, -1);

    // The rebalancing holds that measured cut against the peak clip's share: with a budget
    // reading of 2 dB at the target, the total is 2 dB + P95, and the cut is scaled so that the
    // peak clip takes half of it.
    const double p95 = rig.readings.limiterP95Db;
    korvane::session::detail::LandingSettings settings;
    // The target is the loudness just measured, so the landing has no loudness error left and the
    // call is about the balance of the devices.
    settings.targetLufs = rig.readings.integratedLufs;
    settings.ceilingDbTp = -6;
    settings.passes = 12;
    settings.machineNeedlesDb = 0.5;
    SolvePassRecord record;
    record.limiterP95Db = 2;
    record.truePeakDb = rig.readings.truePeakDbTp;
    DeviceBalance balance;
    // A copy is steered, so the parameters of the rig stay as the pass had them.
    MasteringChainParams steered = rig.params;
    double correction = 0;
    ASSERT_TRUE(rebalanceDevices(balance, rig.chain, steered, settings,
                                 {record, rig.readings, rig.readings.integratedLufs, 8, false}, correction));
    // With a P95 of 3 dB the total is 2 + 3 = 5 dB and half of it 2.5 dB. The cut of 3 dB is
    // scaled by 2.5 / 3 and becomes 2.5 dB.
    EXPECT_NEAR(steered.peakClipCutDb, 0.5 * (2 + p95) / p95 * 3, 1e-12);

    // The limiter's peak clip off: nothing is cut and there is no reading.
    Rig plain(square, 48000, topology);
    plain.params.limiter.ceilingDbTp = -6;
    ASSERT_EQ(plain.runAll(1 << 20), StepResult::done);
    // -1 stands for no reading, which keeps it apart from a clip that was on and cut 0 dB.
    EXPECT_EQ(plain.readings.limiterP95Db, -1);
}

TEST(SolvePass, ReadingsCarryTheStereoAirShares)
{
    // One channel only: mid and side are equal, so the side holds half of the air band's
    // amplitude before the stage; a 6 dB air lift makes it more after it.
    MasteringChainConfig topology;
    topology.eq = topology.compressor = topology.dither = false;
    topology.stereoAir = true;
    Planar left = music(48000 * 2, 48000);
    // With the right channel silent, mid and side have the same size, which makes the share before
    // the stage known in advance: one half.
    std::fill(left[1].begin(), left[1].end(), 0.0f);
    Rig rig(left, 48000, topology);
    rig.params.stereoAir.enabled = true;
    rig.params.stereoAir.gainDb = 6;
    ASSERT_EQ(rig.runAll(1 << 20), StepResult::done);
    EXPECT_NEAR(rig.readings.stereoAirShareOne, 0.5, 1e-6);
    EXPECT_GT(rig.readings.stereoAirShareTwo, 0.55);
    EXPECT_LT(rig.readings.stereoAirShareTwo, 1.0);
    // The readings must be exactly what the chain itself reports, with no conversion on the way.
    EXPECT_EQ(rig.readings.stereoAirShareOne, MasteringChain::stereoAirShareOne(rig.chain));
    EXPECT_EQ(rig.readings.stereoAirShareTwo, MasteringChain::stereoAirShareTwo(rig.chain));
    EXPECT_EQ(rig.readings.stereoAir[0], rig.chain.midSide.midAirEnergy);
}

/** The clipper's level records, bin by bin (what its later predictions read). */
std::vector<double> clipperLevels(const MasteringChain& chain)
{
    // Lays out count, smallest ratio and ratio sum for each bin in turn, so that two chains can be
    // compared with a plain vector ==.
    std::vector<double> v;
    for (const ClipperLevelHistogram::Bin& b : chain.clipperLevels.bins)
        v.insert(v.end(), {static_cast<double>(b.count), static_cast<double>(b.minRatio), b.ratioSum});
    return v;
}

/** How the owner of a pass run in units steps the units of each window: not at all (the pass
    closes each window alone), each to its end in order, the last ones first (they wait), each
    on a thread of its own, or two threads as a crew of two takes the units. */
enum class UnitStyle { leftToThePass, inOrder, lastFirst, threadEach, twoThreads };
// Has to match the number of UnitStyle values: the units test gets its styles by taking a
// remainder with it.
constexpr int kUnitStyles = 5;

/** Runs the bound pass of `rig` in units to its end, stepping each window's `units` units as
    `style` says with `budget` frames a step; the pass's answer. */
StepResult runInUnits(Rig& rig, std::int64_t budget, UnitStyle style, std::int32_t units)
{
    EXPECT_TRUE(rig.pass.bind(rig.binding));
    // Waiting counts as not finished, so this spins until the units ahead have supplied something.
    // It ends only if those units are done already or are being stepped on another thread.
    const auto stepToEnd = [&](std::int32_t unit) {
        StepResult r = StepResult::running;
        while (r == StepResult::running || r == StepResult::waiting)
            r = rig.pass.runUnit(unit, budget);
        return r;
    };
    StepResult r = StepResult::running;
    for (std::int64_t calls = 0; r == StepResult::running && calls < 100000000; ++calls) {
        r = rig.pass.run(budget);
        // No units means that no window is open: the pass is in a part it does alone, and the next
        // run() carries on with it.
        if (rig.pass.unitCount() == 0)
            continue;
        EXPECT_EQ(rig.pass.unitCount(), units);
        switch (style) {
        // Nothing is stepped here, so the next run() finds the window untouched and has to do all
        // of its work itself.
        case UnitStyle::leftToThePass: break;
        case UnitStyle::inOrder:
            for (std::int32_t unit = 0; unit < units; ++unit)
                stepToEnd(unit);
            break;
        case UnitStyle::lastFirst:
            // Before the front has taken anything the units behind it have nothing to take.
            for (std::int32_t unit = units - 1; unit > 0; --unit)
                EXPECT_EQ(rig.pass.runUnit(unit, budget), StepResult::waiting);
            // The units stepped once are then left: the front takes their work after a while.
            stepToEnd(0);
            // The last unit is stepped once more after the front has finished. Whether it already
            // finds work or still waits is left open, so its answer is not checked.
            rig.pass.runUnit(units - 1, budget);
            for (std::int32_t unit = 1; unit < units; ++unit)
                stepToEnd(unit);
            break;
        case UnitStyle::threadEach: {
            // The calling thread keeps the front unit and each unit behind it gets a thread. The
            // unit number is captured by value, as the loop variable moves on while the threads
            // run.
            std::vector<std::thread> behind;
            for (std::int32_t unit = 1; unit < units; ++unit)
                behind.emplace_back([&stepToEnd, unit] { stepToEnd(unit); });
            stepToEnd(0);
            // All threads must have ended before the next run(), which closes the window the units
            // belong to.
            for (std::thread& t : behind)
                t.join();
            break;
        }
        case UnitStyle::twoThreads: {
            // One thread takes unit 1 while the other does the front and then units 2 and 3 in
            // order. Unit 2 may have to wait for unit 1, which goes on by itself.
            std::thread other([&] { stepToEnd(1); });
            stepToEnd(0);
            for (std::int32_t unit = 2; unit < units; ++unit)
                stepToEnd(unit);
            other.join();
            break;
        }
        }
    }
    return r;
}

/** A pass the units run: plain, fed by the source through the resampler, or replaying the cache;
    through the chain's usual stages or every front stage (mid/side, start peak clipper, clipper),
    with or without the compressor, over one or two channels and `frames` at 48 kHz. */
struct UnitsCase {
    const char* name;
    bool feed;
    bool replay;
    // These defaults give the usual stages over two channels and three seconds, so the first three
    // cases name just their source.
    bool everyStage = false;
    bool compressor = true;
    std::int32_t channels = 2;
    std::int32_t frames = 48000 * 3;
};

// GoogleTest finds this function by its name and uses it to print the parameter, in place of a
// dump of the struct's bytes.
void PrintTo(const UnitsCase& c, std::ostream* out) { *out << c.name; }

/** One pass a test: each runs alone, so that the race run's slow threads take them side by side. */
class SolvePassInUnits : public ::testing::TestWithParam<UnitsCase> {};

THREADED_TEST_P(SolvePassInUnits, APassRunInUnitsEqualsThePassRunOnOneThread)
{
    const Planar source = music(44100 * 3, 44100, 9);
    // A pass that renders the chain's front fills the pre-limiter cache; a replay's front also
    // brings the chunks up, and its limiter unit does the rest of the limiter's work: four units
    // as well.
    {
        const UnitsCase& c = GetParam();
        SCOPED_TRACE(c.name);
        MasteringChainConfig topology;
        topology.compressor = c.compressor;
        if (c.everyStage) {
            topology.clipper = true;
            topology.startPeakClip = true;
            topology.sidechainHpfHz = 80;
            // Both stages work on mid and side, so they are switched on for two channels only.
            topology.monoBass = topology.stereoAir = c.channels == 2;
        }
        // One rig per way of running: the pass alone, then in units stepped in each style.
        std::vector<PassPrint> prints;
        std::vector<Planar> caches;
        std::vector<std::vector<double>> levels;
        std::vector<std::int64_t> work;
        // Way 0 is the reference on one thread. Ways 1 to 15 are five styles at three budgets: way
        // 9 has style 8 % 5 = 3, threadEach, and budget number 8 / 5 = 1, which is 700.
        for (int way = 0; way < 1 + kUnitStyles * 3; ++way) {
            const bool inUnits = way > 0;
            const auto style = static_cast<UnitStyle>((way - 1) % kUnitStyles);
            // The race run's threads are many times slower: it keeps the ways that step units on
            // threads, the ones its checks can see anything in.
            if (inUnits && orvello::vantrel::testing::shortProgramme() && style != UnitStyle::threadEach &&
                style != UnitStyle::twoThreads)
                continue;
            const std::int64_t budget =
                way == 0 ? 1024 : std::array<std::int64_t, 3>{1, 700, 1 << 20}[(way - 1) / kUnitStyles];
            Resampler resampler;
            SourceFeed feed;
            const float* s[2] = {source[0].data(), source[1].data()};
            std::unique_ptr<Rig> rig;
            // A fed rig takes its length from the converted source, 132300 x 160 / 147 = 144000
            // frames, and is built with the default topology, so the case's frames and channels do
            // not count there.
            if (c.feed) {
                EXPECT_TRUE(resampler.prepare({44100, 48000, 0.9070294784580499, 146}, 2, 1024));
                rig = std::make_unique<Rig>(
                    Planar(2, std::vector<float>(static_cast<std::size_t>(resampler.runOutputFrames(44100 * 3)), 5.0f)));
                feed.resampler = &resampler;
                feed.source = s;
                feed.sourceFrames = 44100 * 3;
                rig->pass.feed = &feed;
            } else {
                Planar audio = music(c.frames, 48000);
                audio.resize(static_cast<std::size_t>(c.channels));
                rig = std::make_unique<Rig>(audio, 48000, topology);
            }
            dynamicBand(rig->params);
            if (c.everyStage) {
                // Every later front stage at work, and the clipper faded out and back in.
                rig->params.clipper.driveDb = 6;
                rig->params.startPeakClipPeakDb = 3;
                rig->params.startPeakClipCutDb = 1;
                rig->params.monoBass.enabled = true;
                rig->params.stereoAir.enabled = true;
                rig->params.stereoAir.gainDb = 2;
                rig->params.compressorMix = 0.5;
            }
            rig->binding.settings.deliveryBits = 16;
            // The Rig's constructor prepared the pass with units off. The flag is set first and
            // the pass prepared again, so that the preparation takes it into account.
            rig->pass.units = inUnits;
            ASSERT_TRUE(rig->pass.prepare(rig->chain));
            Planar cache;
            std::vector<float*> cachePointers;
            std::vector<const float*> replay;
            const std::int64_t capacity =
                (rig->chain.latency + rig->binding.frames) / rig->chain.internalBlock * rig->chain.internalBlock;
            if (!c.replay) {
                // Garbage where the pass writes nothing: a chunk captured wrong or not at all shows.
                cache.assign(static_cast<std::size_t>(c.channels), std::vector<float>(static_cast<std::size_t>(capacity), 7.0f));
                cachePointers = pointers(cache);
                rig->binding.cacheWrite = cachePointers.data();
                rig->binding.cacheCapacity = capacity;
            }
            if (c.replay) {
                // The cache is filled by a pass on one thread; the replay is the pass compared.
                cache.assign(2, std::vector<float>(static_cast<std::size_t>(capacity)));
                cachePointers = pointers(cache);
                rig->binding.cacheWrite = cachePointers.data();
                rig->binding.cacheCapacity = capacity;
                ASSERT_EQ(rig->runAll(1 << 20), StepResult::done);
                // The replay gets another gain than the pass that filled the cache, so results
                // left over from that first pass would not match.
                rig->params.preLimiterGainDb = 9;
                rig->binding.cacheWrite = nullptr;
                replay.assign(cachePointers.begin(), cachePointers.end());
                rig->binding.cacheReplay = replay.data();
                rig->binding.input = nullptr;
            }
            const StepResult r = inUnits ? runInUnits(*rig, budget, style, 4) : rig->runAll(budget);
            ASSERT_EQ(r, StepResult::done) << way;
            // No window may be left open once the pass is done.
            EXPECT_EQ(rig->pass.unitCount(), 0);
            prints.push_back(PassPrint::of(*rig));
            work.push_back(rig->pass.work);
            // A replay does not write the cache, so an empty entry keeps the lists in step without
            // comparing anything.
            caches.push_back(c.replay ? Planar{} : cache);
            levels.push_back(clipperLevels(rig->chain));
        }
        // Guards against prints with next to nothing in them, which would all compare equal.
        EXPECT_GT(prints[0].counts.size(), 100u);
        for (std::size_t i = 1; i < prints.size(); ++i) {
            EXPECT_TRUE(prints[i] == prints[0]) << "way " << i;
            // The amount of work counted must not depend on who did it, so the progress shown for
            // a pass is the same with units and without.
            EXPECT_EQ(work[i], work[0]) << "way " << i;
            EXPECT_TRUE(caches[i].size() == caches[0].size() &&
                        std::equal(caches[i].begin(), caches[i].end(), caches[0].begin(), sameBits))
                << "the pre-limiter cache, way " << i;
            EXPECT_EQ(levels[i], levels[0]) << "the clipper's level records, way " << i;
        }
    }
}

// The names become part of the test names, so they have to be unique and hold no spaces or dashes.
// Three cases have an odd number of frames, 143923, 144001 and 144333, so the programme does not
// end on an even block boundary.
INSTANTIATE_TEST_SUITE_P(Passes, SolvePassInUnits,
                         ::testing::Values(UnitsCase{"plain", false, false}, UnitsCase{"sourcefeed", true, false},
                                           UnitsCase{"cachereplay", false, true},
                                           UnitsCase{"everystage", false, false, true, true, 2, 48000 * 3 - 77},
                                           UnitsCase{"everystagenocompressor", false, false, true, false, 2, 48000 * 3 + 1},
                                           UnitsCase{"everystagemono", false, false, true, true, 1, 48000 * 3 + 333},
                                           UnitsCase{"everystagecachereplay", false, true, true}),
                         [](const ::testing::TestParamInfo<UnitsCase>& info) { return std::string(info.param.name); });

TEST(SolvePass, AFailedUnitFailsThePassAndAPassWithoutUnitsHasNone)
{
    Rig plain(music(48000, 48000));
    EXPECT_TRUE(plain.pass.bind(plain.binding));
    // Steps through the whole render. A pass with units off never opens a window on the way, and
    // asking it for a unit fails.
    while (plain.pass.state < SolvePass::meter)
        ASSERT_EQ(plain.pass.run(1000), StepResult::running);
    EXPECT_EQ(plain.pass.unitCount(), 0);
    EXPECT_EQ(plain.pass.runUnit(0, 1024), StepResult::failed);

    // A unit whose work fails fails, and with it the units behind it, the front once the ring
    // is full, and the pass; a replay's front fails with the limiter's up-sampling it does.
    struct Case {
        const char* name;
        bool replay;
        // Spoils one part of the rig after the window has opened, so the failure arises inside a
        // unit and not while the pass is being set up.
        void (*breakIt)(Rig&);
    };
    // Each entry breaks a different stage: the metering, the limiter, the compressor, and the
    // limiter work that the front does in a replay.
    for (const Case& c : {Case{"a meter that cannot take the output", false, [](Rig& r) { r.pass.loudness.channels = 0; }},
                          Case{"a limiter that refuses its blocks", false,
                               [](Rig& r) { r.chain.limiter.prepared = false; }},
                          Case{"a compressor that refuses its blocks", false,
                               [](Rig& r) { r.chain.compressor.prepared = false; }},
                          Case{"a replay's limiter that refuses its blocks", true,
                               [](Rig& r) { r.chain.limiter.prepared = false; }}}) {
        SCOPED_TRACE(c.name);
        Rig rig(music(48000, 48000));
        rig.pass.units = true;
        ASSERT_TRUE(rig.pass.prepare(rig.chain));
        Planar cache;
        std::vector<float*> cachePointers;
        std::vector<const float*> replay;
        if (c.replay) {
            const std::int64_t block = rig.chain.internalBlock;
            const std::int64_t capacity = (rig.chain.latency + rig.binding.frames) / block * block;
            cache.assign(2, std::vector<float>(static_cast<std::size_t>(capacity)));
            cachePointers = pointers(cache);
            rig.binding.cacheWrite = cachePointers.data();
            rig.binding.cacheCapacity = capacity;
            // Fills the cache by a sound pass first, since the replay needs a capture to read.
            ASSERT_EQ(runInUnits(rig, 1 << 20, UnitStyle::leftToThePass, 4), StepResult::done);
            rig.binding.cacheWrite = nullptr;
            replay.assign(cachePointers.begin(), cachePointers.end());
            rig.binding.cacheReplay = replay.data();
        }
        const std::int32_t units = 4;
        EXPECT_TRUE(rig.pass.bind(rig.binding));
        StepResult r = StepResult::running;
        // Runs up to the first open window, the point from which units can be stepped.
        while (r == StepResult::running && rig.pass.unitCount() == 0)
            r = rig.pass.run(1024);
        ASSERT_EQ(rig.pass.unitCount(), units);
        // Units are numbered from 0, so the count itself is already out of range. The refusal must
        // not harm the window, which is used further below.
        EXPECT_EQ(rig.pass.runUnit(units, 1024), StepResult::failed);
        c.breakIt(rig);
        StepResult front = StepResult::running;
        // The front is stepped alone, and the loop also ends on waiting. The expectation after it
        // therefore demands that the front really fails and is not left waiting for a broken unit
        // behind it.
        while (front == StepResult::running)
            front = rig.pass.runUnit(0, 1024);
        EXPECT_EQ(front, StepResult::failed);
        for (std::int32_t unit = 1; unit < units; ++unit) {
            StepResult u = StepResult::running;
            // The units behind must learn of the failure too. If one went on waiting for work that
            // never comes, its thread would spin for ever.
            while (u == StepResult::running)
                u = rig.pass.runUnit(unit, 1 << 20);
            EXPECT_EQ(u, StepResult::failed) << unit;
        }
        // The failure reaches the owner through run(), and the window is gone after it, so nothing
        // is left to step.
        EXPECT_EQ(rig.pass.run(1024), StepResult::failed);
        EXPECT_EQ(rig.pass.unitCount(), 0);
    }
}

} // namespace
