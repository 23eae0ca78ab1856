/*
 * Checks the compressor, mono-bass and dynamic EQ paths of a whole mastering chain by rendering
 * noise or sines at 48 kHz. A topology is passed to prepare, parameters follow through setParams,
 * and render then pushes the audio through in place. Where samples are compared with the input,
 * the comparison runs at the chain's delay: 256 frames, plus 240 when the compressor with its 5 ms
 * lookahead is in. Traces come back through a ChainProbe that points at buffers owned by the test.
 */
#include "core/mastering/chain/MasteringChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace korvane::mastering;

using Audio = std::vector<std::vector<float>>;

// The lookahead is pinned because the tests count on 0.005 x 48000 = 240 frames of compressor
// delay. Fields not assigned here keep the config's defaults.
MasteringChainConfig only(bool compressor, bool monoBass)
{
    MasteringChainConfig t;
    t.eq = false;
    t.compressor = compressor;
    t.monoBass = monoBass;
    t.limiter = false;
    t.dither = false;
    t.compressorLookaheadMs = 5.0;
    return t;
}

// Both channels draw from one generator, one after the other, so they carry different samples and
// the mid and side are both busy. With a deviation of 0.4 some samples pass full scale.
Audio noise(int frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, 0.4f);
    Audio a(2, std::vector<float>(static_cast<std::size_t>(frames)));
    for (auto& ch : a)
        for (auto& v : ch)
            v = n(rng);
    return a;
}

// Takes the audio by value and processes that copy in place, so the caller's dry signal survives
// for comparison. The last call is shortened to what is left: 5120 frames in calls of 300 make 17
// full calls and one of 20.
Audio render(MasteringChain& chain, Audio audio, int call, ChainProbe probe = {})
{
    const int frames = static_cast<int>(audio[0].size());
    for (int s = 0; s < frames; s += call)
    {
        float* p[2] = {audio[0].data() + s, audio[1].data() + s};
        EXPECT_TRUE(MasteringChain::process(chain, p, 2, std::min(call, frames - s), probe));
        // The trace pointer moves by the frames the call reported as traced, not by the call's
        // length, so successive calls write one continuous trace.
        if (probe.compressorGainTrace)
            probe.compressorGainTrace += probe.framesWritten;
    }
    return audio;
}

// Proves both ends of the mix exactly. At 0 the output must be the input 496 frames back, so the
// dry path has to carry the same lookahead delay as the wet one. At 1 it must equal a stand-alone
// Compressor fed the same audio in blocks of 256.
TEST(ChainDynamics, CompressorMixZeroIsTheDelayedInputAndOneTheStage)
{
    const int frames = 256 * 20;
    const Audio dry = noise(frames, 5);
    MasteringChainParams p;
    p.compressor.thresholdDb = -30.0;
    p.compressor.ratio = 4.0;

    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, only(true, false), 48000.0));
    EXPECT_EQ(chain.compressor.lookaheadSamples, 240);
    EXPECT_EQ(chain.latency, 256 + 240);

    p.compressorMix = 0.0;
    MasteringChain::setParams(chain, p);
    const Audio delayed = render(chain, dry, 300);
    for (std::size_t i = 496; i < static_cast<std::size_t>(frames); ++i)
        ASSERT_EQ(delayed[1][i], dry[1][i - 496]) << i;

    // Mix 1 gives the stage's own output: the stage alone, block by block.
    MasteringChain::reset(chain);
    // The chain was reset first, so this second rendering starts without the first one's audio or
    // gain history, as the new stand-alone stage does.
    p.compressorMix = 1.0;
    MasteringChain::setParams(chain, p);
    std::vector<float> trace(static_cast<std::size_t>(frames));
    ChainProbe probe;
    probe.compressorGainTrace = trace.data();
    probe.frameCapacity = frames;
    const Audio wet = render(chain, dry, frames, probe);

    Compressor alone;
    ASSERT_TRUE(Compressor::prepare(alone, 256, 2, 48000.0, 5.0));
    // The chain takes its lookahead from the topology, while the stand-alone stage also reads it
    // from its parameters, so it is copied in here to match.
    CompressorParams cp = p.compressor;
    cp.lookaheadMs = 5.0;
    Compressor::setParams(alone, cp);
    Audio ref = dry;
    std::vector<float> refTrace(static_cast<std::size_t>(frames));
    for (int s = 0; s + 256 <= frames; s += 256)
    {
        float* ch[2] = {ref[0].data() + s, ref[1].data() + s};
        ASSERT_TRUE(Compressor::process(alone, ch, 2, 256, nullptr, 0, refTrace.data() + s, 256));
    }
    // The reference audio already contains the 240-frame lookahead, so the chain's output lags it
    // by the 256-frame block only. The gain traces line up with no shift at all.
    for (std::size_t i = 256; i < static_cast<std::size_t>(frames); ++i)
    {
        ASSERT_EQ(wet[0][i], ref[0][i - 256]) << i;
        ASSERT_EQ(trace[i - 256], refTrace[i - 256]) << i;
    }
    // Shows that the compressor was really reducing gain; two idle stages would also have matched
    // above.
    EXPECT_LT(trace[static_cast<std::size_t>(frames) - 300], -1.0f);
}

// Bypass is done by neutral curve settings, ratio 1 and mode 0, while the stage stays in the path.
// The 496-frame delay therefore holds, and the 6 dB of makeup, nearly a doubling, must not reach
// the output.
TEST(ChainDynamics, BypassedCompressorKeepsItsDelayAtUnityGain)
{
    const Audio dry = noise(4096, 7);
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, only(true, false), 48000.0));
    MasteringChainParams p;
    p.compressor.mode = 2;
    p.compressor.ratio = 4.0;
    p.compressor.makeupDb = 6.0;
    p.bypassCompressor = true;
    MasteringChain::setParams(chain, p);
    const Audio out = render(chain, dry, 512);
    EXPECT_EQ(chain.compressor.detector.curve.ratio, 1.0);
    EXPECT_EQ(chain.compressor.detector.curve.mode, 0);
    for (std::size_t i = 496; i < dry[0].size(); ++i)
        ASSERT_EQ(out[0][i], dry[0][i - 496]) << i;
}

// Full width has to return the input bit for bit, only 256 frames late since no compressor is in.
// Width 0 is then tried on a signal that is all side.
TEST(ChainDynamics, MonoBassAtFullWidthPassesThroughTheChain)
{
    const Audio dry = noise(4096, 9);
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, only(false, true), 48000.0));
    MasteringChainParams p;
    p.monoBass.lowWidth = 1.0f;
    MasteringChain::setParams(chain, p);
    const Audio out = render(chain, dry, 1000);
    for (std::size_t i = 256; i < dry[0].size(); ++i)
    {
        ASSERT_EQ(out[0][i], dry[0][i - 256]) << i;
        ASSERT_EQ(out[1][i], dry[1][i - 256]) << i;
    }

    // With width 0 the anti-phase part of the low end goes.
    MasteringChain::reset(chain);
    // Set between the reset and the first block, so the width jumps to 0 and does not fade over 20
    // ms.
    p.monoBass.lowWidth = 0.0f;
    MasteringChain::setParams(chain, p);
    Audio anti(2, std::vector<float>(48000));
    for (std::size_t i = 0; i < 48000; ++i)
    {
        anti[0][i] = static_cast<float>(0.5 * std::sin(2.0 * 3.141592653589793 * 40.0 * double(i) / 48000.0));
        anti[1][i] = -anti[0][i];
    }
    const Audio mono = render(chain, anti, 4800);
    // The right channel is the negated left, so (L - R) / 2 is the whole signal, with an RMS of
    // about 0.354 before the stage. Staying below 0.01 means about 31 dB of reduction, measured
    // after half a second of settling.
    double side = 0.0;
    for (std::size_t i = 24000; i < 48000; ++i)
        side += std::pow((mono[0][i] - mono[1][i]) * 0.5, 2.0);
    EXPECT_LT(std::sqrt(side / 24000.0), 0.01);
    EXPECT_EQ(chain.midSide.monoBassHz, 120.0f);
}

TEST(ChainDynamics, DynamicBandsReportTheirGainsInTheProbe)
{
    MasteringChainConfig t = only(false, false);
    t.eq = true;
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, t, 48000.0));
    MasteringChainParams p;
    auto& band = p.eqBands[3];
    band.on = true;
    band.dynOn = true;
    band.dynRangeDb = -6.0;
    band.dynThrAuto = false;
    band.dynThrDb = -40.0;
    MasteringChain::setParams(chain, p);
    // 256 x 40 frames fill exactly the 40 blocks the record has room for. At 0.8 the tone lies far
    // above the -40 dB threshold, so the band can settle at its full -6 dB range.
    Audio tone(2, std::vector<float>(256 * 40));
    for (std::size_t i = 0; i < tone[0].size(); ++i)
        tone[0][i] = tone[1][i] = static_cast<float>(0.8 * std::sin(2.0 * 3.141592653589793 * 1000.0 * double(i) / 48000.0));
    std::vector<float> record(40 * 120);
    ChainProbe probe;
    probe.eqDynamicsRecord = record.data();
    probe.blockCapacity = 40;
    render(chain, tone, static_cast<int>(tone[0].size()), probe);
    // A block's record is 120 floats with a stride of 5 per band. In the last block, 39, offset 15
    // is band 3's first value and offset 20 is band 4's, which must stay 0 because that band is
    // not dynamic.
    EXPECT_NEAR(record[39 * 120 + 5 * 3], -6.0f, 1e-3f);
    EXPECT_EQ(record[39 * 120 + 5 * 4], 0.0f);
    EXPECT_EQ(record[39 * 120 + 5 * 3 + 1], 0.0f);
}

} // namespace

namespace {

TEST(ChainDynamics, MixChangeGlidesToTheDryPathIn30ms)
{
    const Audio dry = noise(256 * 30, 11);
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, only(true, false), 48000.0));
    MasteringChainParams p;
    p.compressor.thresholdDb = -30.0;
    MasteringChain::setParams(chain, p);
    Audio first(dry);
    for (auto& ch : first)
        ch.resize(2560);
    render(chain, first, 2560);
    p.compressorMix = 0.0;
    MasteringChain::setParams(chain, p);
    Audio rest(dry);
    for (auto& ch : rest)
        ch.erase(ch.begin(), ch.begin() + 2560);
    const Audio out = render(chain, rest, 700);
    // The new mix applies at the block after 2560 + 256 frames in; 1440 frames later only the
    // dry path is left: the input 256 + 240 frames back.
    const std::size_t settled = 256 + 1440;
    // Here i counts from the second rendering's start, so the input 496 frames back is dry[i +
    // 2064]. The check 200 frames before the settled point proves that the mix was still gliding.
    for (std::size_t i = settled; i < out[0].size(); ++i)
        ASSERT_EQ(out[0][i], dry[0][i + 2560 - 496]) << i;
    EXPECT_NE(out[0][settled - 200], dry[0][settled - 200 + 2560 - 496]);
}

TEST(ChainDynamics, SidechainHighPassKeepsBassFromDrivingTheCompressor)
{
    Audio bass(2, std::vector<float>(48000));
    for (std::size_t i = 0; i < 48000; ++i)
        bass[0][i] = bass[1][i] = static_cast<float>(0.8 * std::sin(2.0 * 3.141592653589793 * 30.0 * double(i) / 48000.0));
    // The high-pass frequency belongs to the topology, so each value gets a newly prepared chain.
    // The first half second is left out of the mean, and the sum stops at 47872, the end of the
    // last whole block: 187 x 256.
    auto meanGain = [&](double hpf) {
        MasteringChainConfig t = only(true, false);
        t.sidechainHpfHz = hpf;
        MasteringChain chain;
        EXPECT_TRUE(MasteringChain::prepare(chain, 2, t, 48000.0));
        MasteringChain::setParams(chain, MasteringChainParams{});
        std::vector<float> trace(48000);
        ChainProbe probe;
        probe.compressorGainTrace = trace.data();
        probe.frameCapacity = 48000;
        render(chain, bass, 48000, probe);
        double sum = 0.0;
        for (std::size_t i = 24000; i < 47872; ++i)
            sum += trace[i];
        return sum / (47872 - 24000);
    };
    EXPECT_LT(meanGain(0.0), -4.0);
    EXPECT_GT(meanGain(1000.0), -0.5);
}

TEST(ChainDynamics, NoCompressorZeroesItsTrace)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, only(false, false), 48000.0));
    // Prefilled with 5 so that a trace left untouched would fail; the chain has to write the zeros
    // itself.
    std::vector<float> trace(512, 5.0f);
    ChainProbe probe;
    probe.compressorGainTrace = trace.data();
    probe.frameCapacity = 512;
    render(chain, noise(512, 1), 512, probe);
    EXPECT_EQ(trace, std::vector<float>(512, 0.0f));
}

} // namespace
