/*
 * Runs audio through a mastering chain and checks the samples, counters and switch states that
 * come out. A chain is prepared with a topology, given parameters through setParams, and fed in
 * place by process in calls of any length. Inside, work is done in blocks of 256 frames, so output
 * trails input by at least one block and results must not depend on how the stream is cut into
 * calls. reset returns the chain to the start of a stream and also takes up a staged source.
 * Comparisons are mostly exact, which relies on seeded noise and a repeatable dither.
 */
#include "core/mastering/chain/MasteringChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using korvane::mastering::ChainProbe;
using korvane::mastering::MasteringChain;
using korvane::mastering::MasteringChainConfig;
using korvane::mastering::MasteringChainParams;
using korvane::mastering::StageSwitch;

constexpr double kPi = 3.141592653589793;

// With both stages off, the chain is left with its gains and one block of delay, so samples can be
// compared exactly.
MasteringChainConfig topology(bool limiter, bool dither)
{
    MasteringChainConfig t;
    t.eq = false;
    t.compressor = false;
    t.limiter = limiter;
    t.dither = dither;
    return t;
}

using Stereo = std::vector<std::vector<float>>;

// The same seed, length and sigma give the same samples. One generator fills the left channel
// completely before the right, so a different length also changes the right channel. At the
// default sigma many samples pass full scale and give the limiter work.
Stereo loudNoise(std::int32_t frames, unsigned seed = 1, float sigma = 0.7f)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, sigma);
    Stereo s(2, std::vector<float>(static_cast<std::size_t>(frames)));
    for (auto& ch : s)
        for (auto& v : ch)
            v = n(rng);
    return s;
}

/** Runs a whole stream through a fresh reset in calls of `call` frames. */
bool run(MasteringChain& chain, Stereo& audio, std::int32_t call)
{
    // The chain is not reset here: a second run on the same chain carries on with its ramps,
    // delays and counters unless the caller resets it first.
    ChainProbe probe;
    const auto frames = static_cast<std::int32_t>(audio[0].size());
    bool ok = true;
    for (std::int32_t s = 0; s < frames; s += call)
    {
        float* p[2] = {audio[0].data() + s, audio[1].data() + s};
        // process stands before ok so that the remaining calls are still made after one has
        // failed. The last call is shortened to the frames left, for example 6000 frames in calls
        // of 512 end with 368.
        ok = MasteringChain::process(chain, p, 2, std::min(call, frames - s), probe) && ok;
    }
    return ok;
}

TEST(MasteringChain, CallSizeDoesNotChangeTheOutput)
{
    const auto input = loudNoise(6000);
    // Each call size gets a chain of its own, so no state leaks from one size to the next. Sizes 1
    // and 1000 do not divide evenly into 256-frame blocks in the way one 6000-frame call hides, so
    // partly filled blocks are carried between calls.
    auto once = [&](std::int32_t call) {
        MasteringChain chain;
        EXPECT_TRUE(MasteringChain::prepare(chain, 2, topology(true, true), 48000.0));
        MasteringChainParams p;
        p.inputGainDb = 4.0;
        p.limiter.peakClip = true;
        MasteringChain::setParams(chain, p);
        auto audio = input;
        EXPECT_TRUE(run(chain, audio, call));
        return audio;
    };
    const auto thousand = once(1000);
    EXPECT_EQ(once(1), thousand);
    EXPECT_EQ(once(6000), thousand);
}

// Parameter changes at the same stream positions give the same output whatever the call size:
// gains that glide, the limiter bypassed and back, the dither's word length and seed.
TEST(MasteringChain, CallSizeDoesNotChangeTheOutputAcrossParameterChanges)
{
    const auto input = loudNoise(12000, 9, 0.8f);
    // Each entry starts as a copy of the one before, so a segment changes only the fields named
    // here and earlier changes stay in force.
    std::vector<MasteringChainParams> changes(6);
    changes[1].inputGainDb = 6.0;
    changes[2] = changes[1];
    changes[2].bypassLimiter = true;
    changes[2].preLimiterGainDb = -3.0;
    changes[3] = changes[2];
    changes[3].bypassLimiter = false;
    changes[3].dither.bits = 16;
    changes[4] = changes[3];
    changes[4].dither.seed = 12345;
    changes[4].limiter.ceilingDbTp = -6.0;
    changes[5] = changes[4];
    changes[5].bypassDither = true;
    auto once = [&](std::int32_t call) {
        MasteringChain chain;
        EXPECT_TRUE(MasteringChain::prepare(chain, 2, topology(true, true), 44100.0));
        auto audio = input;
        ChainProbe probe;
        std::int32_t position = 0;
        for (std::size_t c = 0; c < changes.size(); ++c)
        {
            MasteringChain::setParams(chain, changes[c]);
            // Calls are cut at the change, so every size calls setParams at the same stream
            // position. With 333 frames, six calls reach 1998 and a call of 2 completes the
            // segment. Position 2000 is also 208 frames into a block, so the change arrives while
            // a block is partly filled.
            const std::int32_t end = static_cast<std::int32_t>((c + 1) * 2000);
            for (; position < end; position += std::min(call, end - position))
            {
                float* p[2] = {audio[0].data() + position, audio[1].data() + position};
                EXPECT_TRUE(MasteringChain::process(chain, p, 2, std::min(call, end - position), probe));
            }
        }
        return audio;
    };
    const auto thousand = once(1000);
    EXPECT_EQ(once(1), thousand);
    EXPECT_EQ(once(333), thousand);
}

TEST(MasteringChain, FirstBlockIsTheZeroedWorkBufferAndTheFrontSanitises)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, topology(false, false), 48000.0));
    EXPECT_EQ(chain.latency, 256);
    Stereo audio(2, std::vector<float>(1024, 0.25f));
    // Input sample i leaves at 256 + i. NaN and infinity become 0 and are counted, giving 2; the
    // finite 3e6 is limited to 1e6 and is not counted.
    audio[0][3] = std::numeric_limits<float>::quiet_NaN();
    audio[1][4] = 3e6f;
    audio[1][5] = -std::numeric_limits<float>::infinity();
    ASSERT_TRUE(run(chain, audio, 100));
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_EQ(audio[0][i], 0.0f) << i;
    EXPECT_EQ(audio[0][256 + 3], 0.0f);
    EXPECT_EQ(audio[1][256 + 4], 1e6f);
    EXPECT_EQ(audio[1][256 + 5], 0.0f);
    EXPECT_EQ(audio[0][256 + 6], 0.25f);
    EXPECT_EQ(chain.nonFiniteSamples, 2u);
    MasteringChain::reset(chain);
    EXPECT_EQ(chain.nonFiniteSamples, 0u);
}

TEST(MasteringChain, DitheredOutputIsOnThe24BitGridAndRepeatsWithTheSeed)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, topology(true, true), 48000.0));
    const auto input = loudNoise(4000, 3, 0.2f);
    auto first = input;
    ASSERT_TRUE(run(chain, first, 512));
    for (const auto& ch : first)
        for (float v : ch)
        {
            // A signed 24-bit word has 2^23 steps per unit, so a sample on the grid becomes a
            // whole number. Scaling a float by a power of two in double adds no rounding of its
            // own.
            const double code = static_cast<double>(v) * 0x1p23;
            ASSERT_EQ(code, std::floor(code));
            ASSERT_LE(v, 1.0f);
        }
    // The reset has to restart the dither sequence along with the delays and the limiter, or the
    // second pass would differ. The call size changes too, from 512 to 700.
    MasteringChain::reset(chain);
    auto second = input;
    ASSERT_TRUE(run(chain, second, 700));
    EXPECT_EQ(first, second);
}

TEST(MasteringChain, DitherBlanksAfter4096Zeros)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, topology(false, true), 48000.0));
    Stereo audio(2, std::vector<float>(8192, 0.0f));
    ASSERT_TRUE(run(chain, audio, 1024));
    bool dithered = false;
    // The first 256 outputs are the zeroed work buffer, so the search for dither begins after
    // them. Blanking takes effect on the 4096th zero itself, at index 256 + 4095, not on the
    // sample after it.
    for (std::size_t i = 256; i < 256 + 4095; ++i)
        dithered = dithered || audio[0][i] != 0.0f;
    EXPECT_TRUE(dithered);
    for (std::size_t i = 256 + 4095; i < audio[0].size(); ++i)
        ASSERT_EQ(audio[0][i], 0.0f) << i;
}

TEST(MasteringChain, LimiterBypassFromTheFirstParametersUsesTheDryDelay)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, topology(true, false), 48000.0));
    EXPECT_EQ(chain.latency, 256 + 48 + 63);
    MasteringChainParams p;
    // Set before any audio, the bypass holds from the first sample with no fade. The noise is far
    // above full scale, so a limiter still at work would break the exact match with the delayed
    // input.
    p.bypassLimiter = true;
    MasteringChain::setParams(chain, p);
    const auto input = loudNoise(3000, 5, 2.0f);
    auto audio = input;
    ASSERT_TRUE(run(chain, audio, 300));
    const std::size_t delay = static_cast<std::size_t>(chain.latency);
    for (std::size_t i = delay; i < 3000; ++i)
        ASSERT_EQ(audio[1][i], input[1][i - delay]) << i;
    EXPECT_EQ(chain.limiterSwitch.state, StageSwitch::bypassed);
}

TEST(MasteringChain, LimiterBypassFadesOverTenMilliseconds)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, topology(true, false), 48000.0));
    EXPECT_EQ(chain.fadeLength, 480);
    const auto input = loudNoise(256 * 20, 6, 2.0f);
    auto audio = input;
    ChainProbe probe;
    // A call of exactly one internal block makes each step process one block, so the counters
    // below advance by 256 at a time.
    auto block = [&](std::int32_t b) {
        float* p[2] = {audio[0].data() + b * 256, audio[1].data() + b * 256};
        return MasteringChain::process(chain, p, 2, 256, probe);
    };
    for (std::int32_t b = 0; b < 4; ++b)
        ASSERT_TRUE(block(b));
    MasteringChainParams bypass;
    bypass.bypassLimiter = true;
    MasteringChain::setParams(chain, bypass);
    ASSERT_TRUE(block(4));
    EXPECT_EQ(chain.limiterSwitch.state, StageSwitch::fadingOut);
    EXPECT_EQ(chain.limiterSwitch.counter, 256);
    ASSERT_TRUE(block(5));
    // The second block would bring the counter to 512, past the fade length of 480, so the fade is
    // over.
    EXPECT_EQ(chain.limiterSwitch.state, StageSwitch::bypassed);

    // Cleared again: the limiter restarts, the dry signal holds for its settle, then fades in.
    MasteringChain::setParams(chain, MasteringChainParams{});
    EXPECT_EQ(chain.limiterSettle, 48 + 2 * 63 + 1);
    ASSERT_TRUE(block(6));
    EXPECT_EQ(chain.limiterSwitch.state, StageSwitch::fadingIn);
    // The settle of 175 frames uses up the first part of the block, leaving 81 for the fade-in;
    // the next block takes it to 81 + 256 = 337.
    EXPECT_EQ(chain.limiterSwitch.counter, 256 - 175);
    ASSERT_TRUE(block(7));
    EXPECT_EQ(chain.limiterSwitch.state, StageSwitch::fadingIn);
    EXPECT_EQ(chain.limiterSwitch.counter, 337);
    // Set again during the fade-in: the fade-out starts from the point reached.
    MasteringChain::setParams(chain, bypass);
    ASSERT_TRUE(block(8));
    EXPECT_EQ(chain.limiterSwitch.state, StageSwitch::fadingOut);
    // The direction is turned round without a jump in level: 337 frames of fade-in equal a
    // fade-out that is already 480 - 337 = 143 frames old, and this block makes it 399.
    EXPECT_EQ(chain.limiterSwitch.counter, 480 - 337 + 256);

    // The blocks well after the fade-out are the dry delay, exactly.
    for (std::int32_t b = 9; b < 20; ++b)
        ASSERT_TRUE(block(b));
    const std::size_t delay = static_cast<std::size_t>(chain.latency);
    // Block 9 takes the counter past 480 and ends the fade. Starting the comparison at block 12
    // leaves room for the chain's delay to carry the last faded samples out.
    for (std::size_t i = 256 * 12; i < audio[0].size(); ++i)
        ASSERT_EQ(audio[0][i], input[0][i - delay]) << i;
}

TEST(MasteringChain, ParameterApplication)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, topology(true, true), 48000.0));
    MasteringChainParams p;
    p.inputGainDb = 80.0;
    p.compressorMix = -0.5;
    p.limiter.peakClip = true;
    p.peakClipPeakDb = -2.0;
    p.preLimiterGainDb = 3.0;
    p.limiter.ceilingDbTp = -1.0;
    p.peakClipCutDb = 1.0;
    MasteringChain::setParams(chain, p);
    // setParams alone does not move the targets; no audio is processed here, so the pending values
    // are applied by hand.
    MasteringChain::applyParams(chain);
    // The requested 80 dB is held to 60 dB, a factor of 1000.
    EXPECT_EQ(chain.inputGain.target, static_cast<float>(std::pow(10.0, 3.0)));
    EXPECT_EQ(chain.compressorMix.target, 0.0f);
    EXPECT_TRUE(chain.limiter.peakClip);
    // The 1.0 agrees with a -2 dB peak raised by 3 dB to +1, which is 2 dB over the -1 dB ceiling,
    // less the 1 dB cut.
    EXPECT_EQ(chain.limiter.overCeilingDb, 1.0);

    p.inputGainDb = std::numeric_limits<double>::quiet_NaN();
    p.compressorMix = 1.7;
    p.peakClipPeakDb = 12.0;
    MasteringChain::setParams(chain, p);
    MasteringChain::applyParams(chain);
    // A NaN gain falls back to 0 dB, a factor of 1, so it cannot reach the samples.
    EXPECT_EQ(chain.inputGain.target, 1.0f);
    EXPECT_EQ(chain.compressorMix.target, 1.0f);
    // The request for the peak clip is still true in p; the peak figure of 12 dB is what turns it
    // off.
    EXPECT_FALSE(chain.limiter.peakClip);
}

TEST(MasteringChain, RampsRestartAndRepeatedParametersChangeNothing)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, topology(false, false), 48000.0));
    Stereo audio(2, std::vector<float>(256, 0.5f));
    ASSERT_TRUE(run(chain, audio, 256));
    MasteringChainParams p;
    p.inputGainDb = -6.0;
    MasteringChain::setParams(chain, p);
    ASSERT_TRUE(run(chain, audio, 256));
    // A gain glides over 1440 frames, 30 ms at 48 kHz, and one block has been used up.
    EXPECT_EQ(chain.inputGain.remaining, 1440 - 256);
    MasteringChain::setParams(chain, p);
    ASSERT_TRUE(run(chain, audio, 256));
    // Sending equal parameters leaves the ramp running. A restart would show 1440 - 256 again.
    EXPECT_EQ(chain.inputGain.remaining, 1440 - 512);
    for (bool changed : chain.bypassChanged)
        EXPECT_FALSE(changed);
    p.inputGainDb = -12.0;
    MasteringChain::setParams(chain, p);
    // Read before the run, because processing moves current. The new ramp starts from the value
    // reached halfway, not from the old target, and again takes the full 1440 frames.
    const double from = chain.inputGain.current;
    ASSERT_TRUE(run(chain, audio, 256));
    EXPECT_EQ(chain.inputGain.remaining, 1440 - 256);
    EXPECT_EQ(chain.inputGain.step, (static_cast<double>(chain.inputGain.target) - from) / 1440.0);
}

TEST(MasteringChain, ProcessRefusalsAndProbes)
{
    MasteringChain chain;
    ChainProbe probe;
    float x[300] = {};
    float* p[2] = {x, x};
    EXPECT_FALSE(MasteringChain::process(chain, p, 2, 10, probe));
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, topology(true, false), 48000.0));
    EXPECT_TRUE(MasteringChain::process(chain, p, 2, 0, probe));
    EXPECT_EQ(probe.framesWritten, 0);
    EXPECT_FALSE(MasteringChain::process(chain, p, 1, 10, probe));
    EXPECT_FALSE(MasteringChain::process(chain, nullptr, 2, 10, probe));
    EXPECT_FALSE(MasteringChain::process(chain, p, 2, -1, probe));

    std::vector<float> gain(256 * 4 - 1);
    probe.limiterGainTrace = gain.data();
    // A call of 300 frames completes one block, which yields 256 * 4 = 1024 trace values. Room for
    // 1023 makes process refuse the call before it touches the audio.
    probe.oversampledCapacity = 256 * 4 - 1;
    std::vector<float> a(300, 0.5f), b(300, 0.5f);
    float* q[2] = {a.data(), b.data()};
    EXPECT_FALSE(MasteringChain::process(chain, q, 2, 300, probe));
    EXPECT_EQ(a[0], 0.5f);
    gain.resize(256 * 4);
    // The resize may have moved the storage, so the probe needs the pointer again.
    probe.limiterGainTrace = gain.data();
    probe.oversampledCapacity = 256 * 4;
    EXPECT_TRUE(MasteringChain::process(chain, q, 2, 300, probe));
    // Counts the frames of completed blocks only; the other 44 frames of the call wait for the
    // next one.
    EXPECT_EQ(probe.framesWritten, 256);
    EXPECT_EQ(probe.oversampledFramesWritten, 1024);
    EXPECT_EQ(probe.blocksWritten, 1);
    EXPECT_EQ(a[0], 0.0f);
}

TEST(MasteringChain, PeakColumnsHoldTheLimiterPeakPerColumn)
{
    const auto input = loudNoise(1024, 8, 1.0f);
    auto runWith = [&](bool trace, std::vector<float>& columns, std::vector<float>& peaks) {
        MasteringChain chain;
        EXPECT_TRUE(MasteringChain::prepare(chain, 2, topology(true, false), 48000.0));
        // Room for one block of oversampled peaks, where the chain can put them when the probe
        // asks for no trace.
        std::vector<float> scratch(256 * 4);
        korvane::mastering::PeakColumns pc;
        pc.columnData = columns.data();
        pc.columnCount = columns.size();
        pc.framesPerColumn = 300;
        pc.scratch = scratch.data();
        chain.peakColumns = &pc;
        MasteringChain::reset(chain);
        ChainProbe probe;
        if (trace)
        {
            probe.limiterPeakTrace = peaks.data();
            probe.oversampledCapacity = static_cast<std::int32_t>(peaks.size());
        }
        auto audio = input;
        float* p[2] = {audio[0].data(), audio[1].data()};
        EXPECT_TRUE(MasteringChain::process(chain, p, 2, 1024, probe));
        // Columns count oversampled frames: 1024 * 4 = 4096 gives 13 full columns and 196 frames
        // in the next. That makes 14 columns written, and column 14 keeps its -1 marker.
        EXPECT_EQ(pc.currentColumn, 4096u / 300u);
        EXPECT_EQ(pc.framesInColumn, 4096u % 300u);
    };
    std::vector<float> withTrace(20, -1.0f), withScratch(20, -1.0f), peaks(4096);
    runWith(true, withTrace, peaks);
    std::vector<float> unused(4096);
    runWith(false, withScratch, unused);
    EXPECT_EQ(withTrace, withScratch);
    for (std::size_t col = 0; col < 14; ++col)
    {
        const std::size_t end = std::min<std::size_t>(4096, (col + 1) * 300);
        const float expected = *std::max_element(peaks.begin() + static_cast<std::ptrdiff_t>(col * 300),
                                                 peaks.begin() + static_cast<std::ptrdiff_t>(end));
        EXPECT_EQ(withTrace[col], expected) << col;
    }
    EXPECT_EQ(withTrace[14], -1.0f);
}

TEST(MasteringChain, PeakColumnsFoldEveryFrameAsTheFrameByFrameRule)
{
    // Columns that end inside a block, on a block's end, span blocks, never fill (no frames per
    // column), or run out of room; calls of several sizes.
    struct Case {
        std::uint64_t framesPerColumn, columnCount;
        std::int32_t call;
    };
    const auto input = loudNoise(3000, 3, 1.0f);
    for (const Case& c : {Case{300, 20, 1024}, Case{1, 5000, 700}, Case{2, 7000, 1000}, Case{3, 5000, 512},
                          Case{1024, 20, 3000}, Case{5000, 3, 333},
                          Case{0, 4, 1024}, Case{77, 6, 256}}) {
        SCOPED_TRACE(testing::Message() << c.framesPerColumn << " frames a column, " << c.columnCount
                                        << " columns, calls of " << c.call);
        MasteringChain chain;
        ASSERT_TRUE(MasteringChain::prepare(chain, 2, topology(true, false), 48000.0));
        std::vector<float> columns(c.columnCount, -1.0f), peaks(3000 * 4 + 1024 * 4);
        korvane::mastering::PeakColumns pc;
        pc.columnData = columns.data();
        pc.columnCount = columns.size();
        pc.framesPerColumn = c.framesPerColumn;
        chain.peakColumns = &pc;
        MasteringChain::reset(chain);
        auto audio = input;
        std::vector<float> trace;
        for (std::int32_t at = 0; at < 3000; at += c.call) {
            const std::int32_t n = std::min(c.call, 3000 - at);
            ChainProbe probe;
            probe.limiterPeakTrace = peaks.data();
            probe.oversampledCapacity = static_cast<std::int32_t>(peaks.size());
            float* p[2] = {audio[0].data() + at, audio[1].data() + at};
            ASSERT_TRUE(MasteringChain::process(chain, p, 2, n, probe));
            // Each call writes its trace from the start of peaks, so only the part written by this
            // call is appended. 3000 frames complete 11 blocks, which gives 11264 values in all.
            trace.insert(trace.end(), peaks.begin(), peaks.begin() + probe.oversampledFramesWritten);
        }
        std::vector<float> expected(c.columnCount, -1.0f);
        std::uint64_t column = 0, inColumn = 0;
        for (const float peak : trace) {
            // Once the columns have run out, peaks are dropped but the position still advances.
            // With 77 frames a column and 6 columns, the count ends at column 146 with 22 frames
            // in it.
            if (column < expected.size())
                expected[column] = inColumn == 0 ? peak : std::max(peak, expected[column]);
            // The count is already at least 1 when compared, so zero frames per column never
            // matches and column 0 keeps gathering.
            if (++inColumn == c.framesPerColumn) {
                ++column;
                inColumn = 0;
            }
        }
        EXPECT_GT(trace.size(), 8000u);
        EXPECT_EQ(columns, expected);
        EXPECT_EQ(pc.currentColumn, column);
        EXPECT_EQ(pc.framesInColumn, inColumn);
    }
}

TEST(MasteringChain, StoredSourceReplaysAndRunsOut)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, topology(false, false), 48000.0));
    std::vector<float> left(600, 0.3f), right(600, -0.3f);
    const float* source[2] = {left.data(), right.data()};
    MasteringChain::stageSource(chain, source, 600);
    // The staged source takes effect at the reset, so the order of these two calls matters. From
    // then on the 0.9 in the audio buffer is ignored.
    MasteringChain::reset(chain);
    EXPECT_TRUE(chain.storedSourceMode);
    Stereo audio(2, std::vector<float>(1024, 0.9f));
    // Only whole blocks are replayed: 600 frames hold two, which come out at 256 to 767. The third
    // would need 768 frames, so silence follows and process reports failure.
    EXPECT_FALSE(run(chain, audio, 1024));
    EXPECT_EQ(audio[0][256], 0.3f);
    EXPECT_EQ(audio[1][767], -0.3f);
    EXPECT_EQ(audio[0][768], 0.0f);
    MasteringChain::reset(chain);
    // A staged source serves one reset; the next returns the chain to live input.
    EXPECT_FALSE(chain.storedSourceMode);
}

} // namespace
