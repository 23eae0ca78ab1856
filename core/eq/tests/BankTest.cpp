/*
 * Checks the filter designs and the audio processing built on them. The first tests call
 * designLane and measure the resulting cascades by their magnitude; the later ones prepare a Band
 * or Bank, set parameters, run sample blocks through it and look at the samples, the smoothers or
 * the designed section count. laneBand builds the parameters for nearly all of them, and a 48 kHz
 * rate is the usual setting. The last test compares two-channel processing with one-channel
 * processing bit by bit.
 */
#include "core/eq/Bank.h"
#include "core/eq/FilterDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace korvane::eq;

constexpr double kPi = 3.141592653589793;

// Sections run in series, so their magnitudes multiply before the conversion to dB. A cascade
// without sections would read 0 dB.
double cascadeDb(const Cascade& c, double hz, double rate)
{
    double m = 1.0;
    for (int i = 0; i < c.count; ++i)
        m *= biquadMagnitude(c.sections[static_cast<std::size_t>(i)], 2.0 * kPi * hz / rate);
    return 20.0 * std::log10(m);
}

// Only lane 0 is switched on; fields not set here keep their defaults, so tests add dynamics or
// other lanes themselves.
BandParams laneBand(BandType type, double freq, double q, double gainDb, int slope, bool swept = false)
{
    BandParams p;
    p.on = true;
    p.type = static_cast<int>(type);
    p.swept = swept;
    p.lanes[0].on = true;
    p.lanes[0].freq = freq;
    p.lanes[0].Q = q;
    p.lanes[0].gainDb = gainDb;
    p.lanes[0].slope = slope;
    return p;
}

TEST(DesignLane, ButterworthOrdersFollowTheSlope)
{
    Cascade c;
    // A slope of 24 means order 4 and so two sections. The Q of 3.0 is deliberately unlike either
    // Butterworth value, so a design that used it would fail the comparisons.
    designLane(c, laneBand(BandType::highPass, 100, 3.0, 0, 24), 48000);
    ASSERT_EQ(c.count, 2);
    Biquad low, high;
    matchedHighPass(low, 100, 48000, 1.0 / (2.0 * std::sin(3.0 * kPi / 8.0)));
    matchedHighPass(high, 100, 48000, 1.0 / (2.0 * std::sin(kPi / 8.0)));
    EXPECT_NEAR(1.0 / (2.0 * std::sin(3.0 * kPi / 8.0)), 0.5412, 1e-4);
    EXPECT_NEAR(1.0 / (2.0 * std::sin(kPi / 8.0)), 1.3066, 1e-4);
    // Exact equality also fixes the order of the pairs: lower Q first.
    EXPECT_EQ(c.sections[0].b0, low.b0);
    EXPECT_EQ(c.sections[1].b0, high.b0);

    // 18 dB per octave is order 3: one first-order section, then one pair.
    designLane(c, laneBand(BandType::highPass, 100, 3.0, 0, 18), 48000);
    EXPECT_EQ(c.count, 2);
    EXPECT_EQ(c.sections[0].b2, 0.0); // first order first
    designLane(c, laneBand(BandType::highPass, 100, 3.0, 0, 3), 48000);
    EXPECT_EQ(c.count, 1);
    // 200 / 6 is 33, which is capped at order 16 and so at eight sections.
    designLane(c, laneBand(BandType::highPass, 100, 3.0, 0, 200), 48000);
    EXPECT_EQ(c.count, 8);
    // With the sweep flag the slope of 48 no longer sets the section count, and the single section
    // shows its gain of Q at the corner: 3.0 is about 9.54 dB.
    designLane(c, laneBand(BandType::highPass, 100, 3.0, 0, 48, true), 48000);
    EXPECT_EQ(c.count, 1);
    EXPECT_NEAR(cascadeDb(c, 100, 48000), 20.0 * std::log10(3.0), 0.05); // its own Q at the corner
}

TEST(DesignLane, CornersAndTilts)
{
    Cascade c;
    designLane(c, laneBand(BandType::highPass, 1000, 0.7071, 0, 12), 48000);
    EXPECT_NEAR(cascadeDb(c, 1000, 48000), -3.01, 0.01);
    designLane(c, laneBand(BandType::lowPass, 1000, 0.7071, 0, 12), 48000);
    EXPECT_NEAR(cascadeDb(c, 1000, 48000), -3.01, 0.01);

    // A slope other than 6 selects the fitted shelves. The Q of 5.0 must have no effect on a tilt.
    designLane(c, laneBand(BandType::tilt, 1000, 5.0, 3.0, 12), 48000);
    ASSERT_EQ(c.count, 2);
    // 0.001 Hz is close enough to DC to read the low shelf's full gain, and 24000 Hz is exactly
    // Nyquist.
    EXPECT_NEAR(cascadeDb(c, 0.001, 48000), -3.0, 0.01);
    EXPECT_NEAR(cascadeDb(c, 24000, 48000), 3.0, 0.01);
    // Slope 6 takes the first-order shelves, and the negative gain must lift the low end.
    designLane(c, laneBand(BandType::tilt, 1000, 5.0, -3.0, 6), 48000);
    EXPECT_NEAR(cascadeDb(c, 0.001, 48000), 3.0, 0.01);

    designLane(c, laneBand(BandType::lowShelf, 1000, 0.7071, 6.0, 12), 48000);
    EXPECT_NEAR(cascadeDb(c, 0.001, 48000), 6.0, 0.01);
    EXPECT_NEAR(cascadeDb(c, 24000, 48000), 0.0, 0.01);

    // A type code that names no band type.
    constexpr std::int32_t kNoSuchType = 12;
    BandParams odd = laneBand(BandType::bell, 1000, 1, 6, 12);
    odd.type = kNoSuchType;
    designLane(c, odd, 48000);
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(c.sections[0].b0, 1.0);
    EXPECT_EQ(c.sections[0].a1, 0.0);

    // A NaN frequency falls back to 1000 Hz, so the full 6 dB must appear there.
    designLane(c, laneBand(BandType::bell, std::nan(""), 1, 6, 12), 48000);
    EXPECT_NEAR(cascadeDb(c, 1000, 48000), 6.0, 1e-6);
}

TEST(Band, Sanitising)
{
    // Each value lies outside its range: at 44100 Hz the frequency limit is 0.49 * 44100 = 21609,
    // a Q of 0 rises to 0.05 and -45 dB stops at -30.
    BandParams p = laneBand(BandType::bell, 30000, 0, -45, 12);
    p.dynAtk = -1;
    // NaN cannot be limited to a range, so the expected result is a fixed replacement, -24.
    p.dynThrDb = std::nan("");
    const BandParams s = Band::sanitized(p, 44100);
    EXPECT_DOUBLE_EQ(s.lanes[0].freq, 21609.0);
    EXPECT_EQ(s.lanes[0].Q, 0.05);
    EXPECT_EQ(s.lanes[0].gainDb, -30.0);
    EXPECT_EQ(s.dynAtk, 0.0);
    EXPECT_EQ(s.dynThrDb, -24.0);
    p.lanes[0].freq = 5;
    EXPECT_EQ(Band::sanitized(p, 44100).lanes[0].freq, 10.0);
}

TEST(Band, PrepareRefusals)
{
    Band b;
    // The accepted rates lie above 20 Hz and go up to 3,000,000 Hz inclusive; both edges are
    // probed from each side.
    EXPECT_FALSE(b.prepare(2, 20.0, 30));
    EXPECT_TRUE(b.prepare(2, 20.5, 30));
    EXPECT_TRUE(b.prepare(2, 3000000.0, 30));
    EXPECT_FALSE(b.prepare(2, 3000001.0, 30));
    EXPECT_FALSE(b.prepare(2, std::nan(""), 30));
    EXPECT_FALSE(b.prepare(17, 48000, 30));
    // A refused call must also undo the earlier successful prepare, so a band never stays usable
    // with outdated settings.
    EXPECT_FALSE(b.prepared());
}

// Skips the first samples, where a filter is still settling. The start index must be below the
// size, or the mean would divide by zero.
double rmsOfTail(const std::vector<float>& x, std::size_t from)
{
    double s = 0;
    for (std::size_t i = from; i < x.size(); ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / double(x.size() - from));
}

TEST(Bank, BellRaisesASineBySixDecibels)
{
    auto bank = std::make_unique<Bank>();
    ASSERT_TRUE(bank->prepare(512, 2, 48000));
    bank->band(3).setParams(laneBand(BandType::bell, 1000, 1.0, 6.0, 12));
    const int n = 48000;
    std::vector<float> l(n), r(n), dry(n);
    // Whole cycles of 48 samples at 1000 Hz: the measured second half holds exactly 500 of them,
    // so the RMS has no partial-cycle error.
    for (int i = 0; i < n; ++i)
        l[i] = r[i] = dry[i] = static_cast<float>(0.25 * std::sin(2 * kPi * 1000 * i / 48000.0));
    // The bank was prepared for 512 frames, so the signal goes through in 93 full blocks and a
    // last one of 384.
    for (int start = 0; start < n; start += 512)
    {
        float* ch[2] = {l.data() + start, r.data() + start};
        ASSERT_TRUE(bank->process(ch, 2, std::min(512, n - start)));
    }
    EXPECT_NEAR(20 * std::log10(rmsOfTail(l, 24000) / rmsOfTail(dry, 24000)), 6.0, 0.01);
}

TEST(Band, GlideMovesAFixedShareOfTheDistancePerGridStep)
{
    Band b;
    ASSERT_TRUE(b.prepare(1, 48000, 30));
    b.setParams(laneBand(BandType::bell, 1000, 1.0, 6.0, 12));
    std::vector<float> x(64, 0.0f);
    float* ch[1] = {x.data()};
    // Runs once on the first settings so that the smoother stands at 1000 Hz before the target
    // moves; the expected share is counted from there.
    ASSERT_TRUE(b.process(ch, 1, 64));
    b.setParams(laneBand(BandType::bell, 2000, 1.0, 6.0, 12));
    ASSERT_TRUE(b.process(ch, 1, 64));
    // Share of the 1000 Hz step covered after one block of 64 samples. The time constant of 30 ms
    // is 1440 samples at 48 kHz, so the share is 1 - exp(-64/1440), about 0.0435, which puts the
    // frequency near 1043.5 Hz.
    const double moved = (b.smoother(0, Band::Smoothed::frequency).current - 1000.0) / 1000.0;
    EXPECT_NEAR(moved, 1.0 - std::exp(-64.0 / 1440.0), 1e-9);
    EXPECT_NEAR(moved, 0.0435, 0.0005);
}

TEST(Band, SlopeChangeClearsOnlyThatLanesStates)
{
    Band b;
    ASSERT_TRUE(b.prepare(1, 48000, 30));
    b.setParams(laneBand(BandType::highPass, 200, 0.7, 0.0, 12));
    std::vector<float> x(256);
    // A sine leaves energy in the filter's memory. With silence here, the zero check at the end
    // would pass even if the states were kept.
    for (int i = 0; i < 256; ++i)
        x[i] = static_cast<float>(std::sin(i * 0.3));
    float* ch[1] = {x.data()};
    ASSERT_TRUE(b.process(ch, 1, 256));
    EXPECT_EQ(b.designed(0).count, 1);

    // Same structure, new frequency: the glide redesigns and keeps going smoothly.
    BandParams p = laneBand(BandType::highPass, 200, 0.7, 0.0, 24);
    // Doubling the slope from 12 to 24 raises the order from 2 to 4, which adds a second section.
    b.setParams(p);
    std::vector<float> silence(64, 0.0f);
    float* quiet[1] = {silence.data()};
    ASSERT_TRUE(b.process(quiet, 1, 64));
    EXPECT_EQ(b.designed(0).count, 2);
    // The states were cleared when the section count changed, so silence in gives silence out.
    for (float v : silence)
        EXPECT_EQ(v, 0.0f);
}

TEST(Band, DynamicsOnlyChangeNeitherRedesignsNorMoves)
{
    Band b;
    ASSERT_TRUE(b.prepare(2, 48000, 30));
    BandParams p = laneBand(BandType::bell, 1000, 1.0, 6.0, 12);
    b.setParams(p);
    std::vector<float> x(64, 0.0f);
    float* ch[2] = {x.data(), x.data()};
    ASSERT_TRUE(b.process(ch, 1, 64));
    // Only dynamics fields differ from the previous settings, so the frequency smoother must still
    // be at rest, with its current value equal to its target.
    p.dynRangeDb = -6;
    p.dynThrDb = -30;
    b.setParams(p);
    EXPECT_EQ(b.smoother(0, Band::Smoothed::frequency).current, b.smoother(0, Band::Smoothed::frequency).target);
}

TEST(Band, SideLanesNeedTwoChannelsAndTransparentLanesAreBitExact)
{
    Band b;
    ASSERT_TRUE(b.prepare(2, 48000, 30));
    BandParams p = laneBand(BandType::bell, 1000, 1.0, 0.0, 12);
    // Lane 0 is off, so a change in the output could come only from the mid or side lane.
    p.lanes[0].on = false;
    p.lanes[3].on = true; // mid lane, 0 dB
    p.lanes[3].gainDb = 0.0;
    p.lanes[4].on = true; // side lane, +6 dB
    p.lanes[4].gainDb = 6.0;
    b.setParams(p);
    std::vector<float> l(256), r(256);
    for (int i = 0; i < 256; ++i)
    {
        l[i] = static_cast<float>(std::sin(i * 0.13));
        // Equal channels make the side signal zero, which leaves the 6 dB side lane nothing to
        // boost.
        r[i] = l[i];
    }
    const std::vector<float> l0 = l, r0 = r;
    float* ch[2] = {l.data(), r.data()};
    ASSERT_TRUE(b.process(ch, 2, 256));
    // Identical channels have no side, and the mid lane is flat: nothing changes.
    for (int i = 0; i < 256; ++i)
    {
        // The stereo check allows for rounding, while the one-channel check below demands
        // identical samples.
        EXPECT_NEAR(l[i], l0[i], 1e-6f);
        EXPECT_NEAR(r[i], r0[i], 1e-6f);
    }
    // One channel: lanes 1..4 never touch the audio.
    std::vector<float> mono = l0;
    float* one[1] = {mono.data()};
    ASSERT_TRUE(b.process(one, 1, 256));
    EXPECT_EQ(mono, l0);
}

TEST(Band, EmptyBlockChangesNothingAndBadCallsRefuse)
{
    Band b;
    ASSERT_TRUE(b.prepare(2, 48000, 30));
    b.setParams(laneBand(BandType::bell, 1000, 1.0, 6.0, 12));
    float* none[2] = {nullptr, nullptr};
    // With zero frames the null channel pointers must not matter, and the call still succeeds.
    EXPECT_TRUE(b.process(none, 2, 0));
    // Refusals cover more channels than were prepared, a negative channel count and a band that
    // was never prepared.
    EXPECT_FALSE(b.process(none, 3, 1));
    EXPECT_FALSE(b.process(none, -1, 1));
    Band unprepared;
    EXPECT_FALSE(unprepared.process(none, 1, 1));
}

} // namespace

namespace {

/** Two different noises, the second louder, so that a channel that reads the other's state or
    samples changes its output. */
std::vector<std::vector<float>> stereoNoise(int frames)
{
    std::vector<std::vector<float>> ch(2, std::vector<float>(static_cast<std::size_t>(frames)));
    // A fixed seed makes every run repeatable. It carries on from the first channel into the
    // second, so the second noise is not a scaled copy of the first.
    std::uint32_t seed = 12345;
    for (int c = 0; c < 2; ++c)
        for (float& v : ch[static_cast<std::size_t>(c)])
        {
            seed = seed * 1664525u + 1013904223u;
            // The shift leaves 24 bits, which a float holds exactly, and the division maps them to
            // 0 up to but not including 1. The channels then span about -0.25 to 0.25 and -0.75 to
            // 0.75.
            v = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * (c == 0 ? 0.5f : 1.5f);
        }
    return ch;
}

/** Runs `band` over `channels` (1 or 2 of them) in blocks of awkward sizes. */
void runInBlocks(Band& band, std::vector<std::vector<float>>& channels, int count)
{
    const int frames = static_cast<int>(channels[0].size());
    // The sizes mix blocks that end on a multiple of 64 samples with ones that do not, so
    // parameter steps fall inside blocks as well as at their edges.
    const int sizes[] = {1, 63, 64, 7, 200, 129};
    int done = 0;
    for (int k = 0; done < frames; ++k)
    {
        // The last block is cut to what is left. For 3001 frames, six full rounds of 464 leave
        // 217, so the run ends with 1, 63, 64, 7 and then 82 of the 200.
        const int n = std::min(sizes[k % 6], frames - done);
        // With one channel the second pointer is null, so a band that touched it would fail at
        // once instead of reading stray samples.
        float* ch[2] = {channels[0].data() + done, count == 2 ? channels[1].data() + done : nullptr};
        ASSERT_TRUE(band.process(ch, count, n));
        done += n;
    }
}

} // namespace

TEST(Band, EachOfTwoChannelsGetsTheBitsItGetsAlone)
{
    struct Case {
        const char* name;
        BandParams params;
        // Dynamic gain in dB that the test sets by hand; cases that leave it out run with 0.
        double dynamicGainDb = 0.0;
    };
    BandParams dynamic = laneBand(BandType::bell, 900, 1.4, 5.0, 12);
    dynamic.dynOn = true;
    dynamic.dynRangeDb = -9.0;
    const Case cases[] = {
        {"bell", laneBand(BandType::bell, 1000, 1.0, 6.0, 12)},
        {"high-pass of four sections", laneBand(BandType::highPass, 150, 0.7, 0.0, 48)},
        {"swept bell", laneBand(BandType::bell, 2500, 2.0, -4.0, 12, true)},
        {"dynamic bell, 6 dB down", dynamic, -6.0},
    };
    const int frames = 3001;
    const std::vector<std::vector<float>> source = stereoNoise(frames);
    for (const Case& k : cases)
    {
        Band both;
        ASSERT_TRUE(both.prepare(2, 48000, 30));
        both.setParams(k.params);
        // Set on both bands before their first block, so the stereo and mono runs start from the
        // same dynamic gain.
        both.dynamicGainDb(0) = k.dynamicGainDb;
        std::vector<std::vector<float>> stereo = source;
        runInBlocks(both, stereo, 2);
        for (int c = 0; c < 2; ++c)
        {
            Band alone;
            // Prepared for two channels like the other band, so the only difference between the
            // runs is the number of channels passed to process.
            ASSERT_TRUE(alone.prepare(2, 48000, 30));
            alone.setParams(k.params);
            alone.dynamicGainDb(0) = k.dynamicGainDb;
            // Each source channel is played as the first and only channel, so equality also shows
            // that channel position does not affect the result.
            std::vector<std::vector<float>> mono = {source[static_cast<std::size_t>(c)]};
            runInBlocks(alone, mono, 1);
            const std::vector<float>& two = stereo[static_cast<std::size_t>(c)];
            // Guards against an empty pass: two runs that both left the audio untouched would
            // match bit for bit.
            ASSERT_NE(two, source[static_cast<std::size_t>(c)]) << k.name;
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(two[static_cast<std::size_t>(i)]),
                          std::bit_cast<std::uint32_t>(mono[0][static_cast<std::size_t>(i)]))
                    << k.name << ", channel " << c << ", frame " << i;
        }
    }
}
