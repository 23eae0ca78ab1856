/*
 * Runs noise through a mastering chain in which only the clipper stages can be active, to check
 * their delay, bypass switching, threshold and level statistics. A test prepares a chain, usually
 * sets parameters and processes audio in place, then reads the chain's public fields or queries
 * it. State carries over between calls, so fades and histograms depend on how many frames have
 * gone through since the chain was prepared or reset.
 */
#include "core/mastering/chain/MasteringChain.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using korvane::mastering::ChainProbe;
using korvane::mastering::MasteringChain;
using korvane::mastering::MasteringChainConfig;
using korvane::mastering::MasteringChainParams;
using korvane::mastering::StageSwitch;

using Stereo = std::vector<std::vector<float>>;

// The other switchable stages are off, so a clipper that passes its signal dry leaves a pure
// delay. The chain's own 256 frames of latency remain even then.
MasteringChainConfig clippers(bool clipper, bool startPeakClip)
{
    MasteringChainConfig t;
    t.eq = t.compressor = t.limiter = t.dither = false;
    t.clipper = clipper;
    t.startPeakClip = startPeakClip;
    return t;
}

// One generator runs on from the first channel into the second, so the channels differ; the same
// seed gives the same audio again.
Stereo noise(std::int32_t frames, float level, unsigned seed = 1)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> n(-level, level);
    Stereo s(2, std::vector<float>(static_cast<std::size_t>(frames)));
    for (auto& ch : s)
        for (float& v : ch)
            v = n(random);
    return s;
}

// Overwrites audio with the output. The last call takes the remainder: 3000 frames in calls of 700
// end with one of 200.
bool run(MasteringChain& chain, Stereo& audio, ChainProbe& probe, std::int32_t call = 256)
{
    const auto frames = static_cast<std::int32_t>(audio[0].size());
    bool ok = true;
    for (std::int32_t s = 0; s < frames; s += call)
    {
        float* p[2] = {audio[0].data() + s, audio[1].data() + s};
        // process stands first, so after a failed call the remaining ones still run and ok stays
        // false.
        ok = MasteringChain::process(chain, p, 2, std::min(call, frames - s), probe) && ok;
    }
    return ok;
}

// The first delay frames must be zero and the rest exactly the input: with a delay of 319,
// out[319] equals in[0]. Any filtering or gain change fails the comparison.
void expectDelayed(const Stereo& out, const Stereo& in, std::int32_t delay)
{
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t k = 0; k < out[c].size(); ++k)
            ASSERT_EQ(out[c][k], k >= static_cast<std::size_t>(delay) ? in[c][k - static_cast<std::size_t>(delay)] : 0.0f)
                << c << " " << k;
}

TEST(MasteringChainClipper, LatenciesOfBothClippers)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, clippers(true, true), 48000.0));
    EXPECT_EQ(chain.clipperLatency, 63);
    EXPECT_EQ(chain.peakClipperLatency, 63);
    // Twice the latency of 63 plus one frame: what the stage needs to fill with signal before its
    // output can be used.
    EXPECT_EQ(chain.clipperSettle, 127);
    EXPECT_EQ(chain.latency, 256 + 63 + 63);
}

TEST(MasteringChainClipper, DryClipperAndDelayOnlyPeakClipperDelayTheInput)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, clippers(true, true), 48000.0));
    MasteringChainParams p;
    p.clipper.mix = 0.0f;
    p.startPeakClipDelayOnly = true;
    // Peak 0 less cut 6 is a threshold of -6 dB, which noise at 0.9 exceeds, so an active peak
    // clipper would change the audio. In delay-only mode it must not even examine it.
    p.startPeakClipPeakDb = 0.0;
    p.startPeakClipCutDb = 6.0;
    MasteringChain::setParams(chain, p);
    const Stereo input = noise(3000, 0.9f);
    Stereo audio = input;
    ChainProbe probe;
    // 700 is no multiple of 256, so the calls end inside the chain's blocks.
    ASSERT_TRUE(run(chain, audio, probe, 700));
    expectDelayed(audio, input, chain.latency);
    EXPECT_EQ(chain.peakClipper.examinedFrames, 0u);
}

TEST(MasteringChainClipper, BypassedFromTheStartTheClipperStillDelays)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, clippers(true, false), 48000.0));
    MasteringChainParams p;
    p.bypassClipper = true;
    // With this drive and peaks up to 1.5, processed audio would be plainly different. Exact
    // equality from the first frame shows that a bypass set before processing starts without a
    // fade.
    p.clipper.driveDb = 20.0f;
    MasteringChain::setParams(chain, p);
    const Stereo input = noise(2048, 1.5f, 2);
    Stereo audio = input;
    ChainProbe probe;
    ASSERT_TRUE(run(chain, audio, probe));
    EXPECT_EQ(chain.clipperSwitch.state, StageSwitch::bypassed);
    expectDelayed(audio, input, 256 + 63);
}

TEST(MasteringChainClipper, BypassFadesOutAndTheStageWarmsUpBeforeFadingIn)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, clippers(true, false), 48000.0));
    MasteringChainParams p;
    p.clipper.driveDb = 12.0f;
    MasteringChain::setParams(chain, p);
    Stereo audio = noise(256 * 4, 0.8f, 5);
    ChainProbe probe;
    ASSERT_TRUE(run(chain, audio, probe));
    EXPECT_EQ(chain.clipperSwitch.state, StageSwitch::active);

    p.bypassClipper = true;
    MasteringChain::setParams(chain, p);
    Stereo more = noise(256, 0.8f, 6);
    // The fade-out outlasts one call of 256 frames and ends within the second. The buffer is
    // reused with the previous output in it, as only the switch states matter here.
    ASSERT_TRUE(run(chain, more, probe));
    EXPECT_EQ(chain.clipperSwitch.state, StageSwitch::fadingOut);
    ASSERT_TRUE(run(chain, more, probe));
    EXPECT_EQ(chain.clipperSwitch.state, StageSwitch::bypassed);

    // Back in: the reset stage runs on the dry signal for 2 x 63 + 1 frames, then fades in over
    // 480 frames.
    p.bypassClipper = false;
    MasteringChain::setParams(chain, p);
    ASSERT_TRUE(run(chain, more, probe));
    EXPECT_EQ(chain.clipperSwitch.state, StageSwitch::fadingIn);
    // Of the 256 frames 127 went into warming up, so the fade has advanced by 129. After two calls
    // it stands at 385 of 480, and the third completes it.
    EXPECT_EQ(chain.clipperSwitch.counter, 256 - 127);
    ASSERT_TRUE(run(chain, more, probe));
    ASSERT_TRUE(run(chain, more, probe));
    EXPECT_EQ(chain.clipperSwitch.state, StageSwitch::active);
}

TEST(MasteringChainClipper, PeakClipperThresholdFromThePeakAndTheCut)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, clippers(false, true), 48000.0));
    MasteringChainParams p;
    p.startPeakClipPeakDb = 0.0;
    p.startPeakClipCutDb = 6.0;
    MasteringChain::setParams(chain, p);
    Stereo audio = noise(4096, 1.0f, 3);
    ChainProbe probe;
    ASSERT_TRUE(run(chain, audio, probe));
    EXPECT_EQ(chain.peakClipper.threshold, -6.0);
    // Four examined frames for each input frame, because the peak clipper works on the signal
    // oversampled four times.
    EXPECT_EQ(chain.peakClipper.examinedFrames, 4096u * 4u);
    EXPECT_GT(chain.peakClipper.clippedFrames, 0u);

    // An infinite cut gives no finite threshold, so the stage must hold none at all; a threshold
    // of minus infinity would clip everything.
    p.startPeakClipCutDb = std::numeric_limits<double>::infinity();
    MasteringChain::setParams(chain, p);
    ASSERT_TRUE(run(chain, audio, probe));
    EXPECT_FALSE(chain.peakClipper.thresholdSet);
}

TEST(MasteringChainClipper, LevelsTraceAndChangeQuery)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, clippers(true, false), 48000.0));
    MasteringChainParams p;
    p.clipper.driveDb = 9.0f;
    MasteringChain::setParams(chain, p);
    EXPECT_NEAR(MasteringChain::clipperLinearGain(chain), 1.0, 1.0);

    Stereo audio = noise(256 * 20, 0.9f, 4);
    // A quiet stretch below 2^-12 is not counted and traces zeros.
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t k = 256 * 10; k < 256 * 14; ++k)
            audio[c][k] = 1e-5f;
    // Filled with -1, so an entry that was not written can be told from a traced zero.
    std::vector<float> trace(audio[0].size(), -1.0f);
    ChainProbe probe;
    probe.clipperSaturationTrace = trace.data();
    probe.frameCapacity = static_cast<std::int32_t>(trace.size());
    // One call for the whole programme, so that an index into the trace is also the frame index.
    ASSERT_TRUE(MasteringChain::process(chain, std::array<float*, 2>{audio[0].data(), audio[1].data()}.data(), 2,
                                        static_cast<std::int32_t>(audio[0].size()), probe));
    std::uint64_t blocks = 0;
    for (const auto& b : chain.clipperLevels.bins)
        blocks += b.count;
    // 20 blocks; the quiet ones whose input (delayed by 63 frames) is all below 2^-12 leave the
    // histogram alone and trace zeros.
    EXPECT_EQ(blocks, 17u);
    EXPECT_GT(trace[0], 0.5f);
    // The trace holds one value per block, repeated for its 256 frames.
    EXPECT_EQ(trace[256 * 10], trace[256 * 10 + 255]);
    EXPECT_GT(trace[256 * 10], 0.0f);
    for (std::size_t k = 256 * 11; k < 256 * 14; ++k)
        ASSERT_EQ(trace[k], 0.0f) << k;

    double reduction = -1.0, median = -1.0, top = -1.0;
    // Asked about the settings already in use, so median and top do not move; only the reduction
    // against the small-signal gain remains.
    ASSERT_TRUE(MasteringChain::clipperChangeDb(chain, p.clipper, 0.5, reduction, median, top));
    EXPECT_EQ(median, 0.0);
    EXPECT_EQ(top, 0.0);
    EXPECT_GT(reduction, 0.5);

    auto harder = p.clipper;
    harder.driveDb = 18.0f;
    double r2 = 0.0, m2 = 0.0, t2 = 0.0;
    ASSERT_TRUE(MasteringChain::clipperChangeDb(chain, harder, 1.0, r2, m2, t2));
    EXPECT_GT(r2, reduction);

    // One variable serves as all three outputs, so a refused query that wrote to any of them would
    // show. The fraction must be above zero, and NaN is refused.
    double untouched = 42.0;
    EXPECT_FALSE(MasteringChain::clipperChangeDb(chain, harder, 0.0, untouched, untouched, untouched));
    EXPECT_FALSE(MasteringChain::clipperChangeDb(chain, harder, std::nan(""), untouched, untouched, untouched));
    EXPECT_EQ(untouched, 42.0);

    MasteringChain::reset(chain);
    EXPECT_EQ(chain.clipperLevels.bins[400].count, 0u);
    // The same query with a valid fraction now fails, because the reset emptied the histogram.
    EXPECT_FALSE(MasteringChain::clipperChangeDb(chain, harder, 0.5, untouched, untouched, untouched));
}

// One bin holds every block: quantile, median and top bin coincide, and the reduction is how far
// the measured ratio falls below the setting's small-signal gain.
TEST(MasteringChainClipper, ChangeQueryOverASingleBin)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, clippers(true, false), 48000.0));
    // The histogram is filled by hand: four blocks with a ratio sum of 4 x 0.9 average to 0.9,
    // which makes the expected result exact.
    auto& bin = chain.clipperLevels.bins[300];
    bin.count = 4;
    bin.minRatio = 0.9f;
    bin.ratioSum = 4 * 0.9;
    const double gain = MasteringChain::clipperLinearGain(chain);
    for (double q : {0.25, 1.0})
    {
        double reduction = 0.0, median = 1.0, top = 1.0;
        ASSERT_TRUE(MasteringChain::clipperChangeDb(chain, korvane::mastering::ClipperParams{}, q, reduction, median,
                                                    top));
        // With the default gain of about 1.0277 this is 20 log10(1.0277 / 0.9), about 1.15 dB.
        EXPECT_NEAR(reduction, 20.0 * std::log10(gain / 0.9), 1e-9);
        EXPECT_EQ(median, 0.0);
        EXPECT_EQ(top, 0.0);
    }

    // A second, louder bin becomes the top bin; with q = 1 the median walks up from the lowest.
    chain.clipperLevels.bins[420].count = 1;
    chain.clipperLevels.bins[420].ratioSum = 0.5;
    korvane::mastering::ClipperParams louder;
    // Output gain shifts every level alike, so median and top both rise by 6 dB. It raises the
    // measured ratio and the small-signal gain together, so the reduction stays at 1.15 dB.
    louder.outputDb = 6.0f;
    double reduction = 0.0, median = 0.0, top = 0.0;
    ASSERT_TRUE(MasteringChain::clipperChangeDb(chain, louder, 1.0, reduction, median, top));
    EXPECT_NEAR(median, 6.0, 1e-5);
    EXPECT_NEAR(top, 6.0, 1e-5);
    EXPECT_NEAR(reduction, 20.0 * std::log10(gain / 0.9), 1e-5);
}

TEST(MasteringChainClipper, DefaultClipperLinearGain)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, clippers(true, false), 48000.0));
    // The product is about 1.0277, so the default clipper lifts quiet signals by roughly 0.24 dB.
    EXPECT_NEAR(MasteringChain::clipperLinearGain(chain), 1.0560957 * 0.97307956, 1e-6);
    MasteringChain without;
    ASSERT_TRUE(MasteringChain::prepare(without, 2, clippers(false, false), 48000.0));
    // Compared exactly: a chain without the clipper reports unity and no rounded product.
    EXPECT_EQ(MasteringChain::clipperLinearGain(without), 1.0);
}

} // namespace
