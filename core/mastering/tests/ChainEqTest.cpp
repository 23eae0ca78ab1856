/*
 * Checks the EQ stage inside a chain with compressor, limiter and dither off: its gain, its
 * independence from call size and its bypass. The tests give a chain its topology and parameters
 * before the first audio, so there is no parameter change in mid-stream. The same sine feeds both
 * channels, and render works on a copy, which leaves the dry signal for comparison.
 */
#include "core/mastering/chain/MasteringChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace korvane::mastering;

constexpr double kPi = 3.141592653589793;

MasteringChainConfig eqOnly()
{
    MasteringChainConfig t;
    t.eq = true;
    t.compressor = false;
    t.limiter = false;
    t.dither = false;
    return t;
}

std::vector<std::vector<float>> sine(int frames, double hz, double amplitude)
{
    std::vector<std::vector<float>> s(2, std::vector<float>(static_cast<std::size_t>(frames)));
    for (int i = 0; i < frames; ++i)
        s[0][static_cast<std::size_t>(i)] = s[1][static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * i / 48000.0));
    return s;
}

// Skips the first `from` samples so that delay and filter settling stay out of the level. `from`
// must be below the size, or the mean has no samples to divide by.
double rms(const std::vector<float>& x, std::size_t from)
{
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(x.size() - from));
}

std::vector<std::vector<float>> render(MasteringChain& chain, std::vector<std::vector<float>> audio, int call)
{
    ChainProbe probe;
    const int frames = static_cast<int>(audio[0].size());
    for (int s = 0; s < frames; s += call)
    {
        float* p[2] = {audio[0].data() + s, audio[1].data() + s};
        EXPECT_TRUE(MasteringChain::process(chain, p, 2, std::min(call, frames - s), probe));
    }
    return audio;
}

MasteringChainParams bellAt1k(double gainDb)
{
    MasteringChainParams p;
    auto& band = p.eqBands[4];
    band.on = true;
    band.type = static_cast<std::int32_t>(korvane::eq::BandType::bell);
    band.lanes[0].freq = 1000.0;
    band.lanes[0].Q = 1.0;
    band.lanes[0].gainDb = gainDb;
    return p;
}

// The second half holds 500 whole cycles of 48 samples, so the chain's delay does not change its
// RMS. 6 dB is a factor of 1.995, taking the amplitude from 0.2 to about 0.399.
TEST(ChainEq, BellRaisesASineBySixDecibelsThroughTheChain)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, eqOnly(), 48000.0));
    MasteringChain::setParams(chain, bellAt1k(6.0));
    const auto dry = sine(48000, 1000.0, 0.2);
    const auto wet = render(chain, dry, 480);
    EXPECT_NEAR(20.0 * std::log10(rms(wet[0], 24000) / rms(dry[0], 24000)), 6.0, 0.01);
}

// Each call size gets a new chain, and the comparison is exact, sample by sample, including the
// leading delay.
TEST(ChainEq, OutputDoesNotDependOnTheCallSize)
{
    const auto dry = sine(5000, 700.0, 0.3);
    auto once = [&](int call) {
        MasteringChain chain;
        EXPECT_TRUE(MasteringChain::prepare(chain, 2, eqOnly(), 48000.0));
        MasteringChain::setParams(chain, bellAt1k(-4.0));
        return render(chain, dry, call);
    };
    const auto big = once(1000);
    EXPECT_EQ(once(1), big);
}

// Bypass must keep the delay, which is read from the chain after prepare. The 6 dB bell stays set,
// so any leak of the filter would show.
TEST(ChainEq, BypassLeavesTheDelayedInputUnchanged)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, eqOnly(), 48000.0));
    MasteringChainParams p = bellAt1k(6.0);
    p.bypassEq = true;
    MasteringChain::setParams(chain, p);
    const auto dry = sine(4096, 1000.0, 0.2);
    const auto wet = render(chain, dry, 512);
    const std::size_t latency = static_cast<std::size_t>(chain.latency);
    for (std::size_t i = latency; i < dry[0].size(); ++i)
        ASSERT_EQ(wet[0][i], dry[0][i - latency]) << i;
}

} // namespace
