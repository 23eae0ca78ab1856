/*
 * Checks LoudnessMeter's planning, preparation, filtering, block storage and gated results, many
 * of them bit for bit. Signal holds generated planar audio, feedAll sends it in chunks, and
 * integratedOf and rangeOf repeat the budgeted calls until they report a result. The expected
 * counts follow from 10 ms hops: the first momentary block is complete after 40 hops, the first
 * short-term value after 300, and both then advance by 10 hops. Integration and range share one
 * cursor in the meter, so it has to be reset before switching from one to the other.
 */
#include "core/analysis/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using korvane::analysis::KWeighting;
using korvane::analysis::LoudnessMeter;
using korvane::analysis::LoudnessMeterPlan;

namespace {

// Planar audio generated for a test.
struct Signal
{
    // Channels must stay equally long, since frames() and the start position of a new sine are
    // taken from channel 0 alone. At least one channel is needed.
    std::vector<std::vector<float>> channels;

    explicit Signal(int channelCount) : channels(static_cast<std::size_t>(channelCount)) {}

    /** Appends a sine of the given level (dBFS peak) to every channel in mask. */
    void sine(double rate, double seconds, double dbfs, double hz = 1000.0, unsigned mask = ~0u)
    {
        const double amplitude = std::pow(10.0, dbfs / 20.0);
        const auto n = static_cast<std::size_t>(std::llround(seconds * rate));
        // Taken before the loops, because channel 0 grows while it is being filled and the others
        // must start at the same time index.
        const std::size_t start = channels[0].size();
        for (std::size_t c = 0; c < channels.size(); ++c)
            for (std::size_t i = 0; i < n; ++i)
            {
                // Time counts from the start of the signal, so two sines of the same frequency
                // appended one after the other keep their phase and only the level steps.
                const double t = static_cast<double>(start + i) / rate;
                const bool on = (mask >> c) & 1u;
                // A channel outside the mask gets zeros rather than nothing, which keeps the
                // lengths equal.
                channels[c].push_back(on ? static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * t)) : 0.0f);
            }
    }

    void silence(double rate, double seconds)
    {
        const auto n = static_cast<std::size_t>(std::llround(seconds * rate));
        for (auto& ch : channels)
            ch.insert(ch.end(), n, 0.0f);
    }

    std::int32_t frames() const { return static_cast<std::int32_t>(channels[0].size()); }

    // The pointers lead into the channel vectors and hold until more audio is appended.
    std::vector<const float*> at(std::int32_t offset) const
    {
        std::vector<const float*> p;
        for (const auto& ch : channels)
            p.push_back(ch.data() + offset);
        return p;
    }
};

void feedAll(LoudnessMeter& m, const Signal& s, std::int32_t chunk = 4096)
{
    for (std::int32_t pos = 0; pos < s.frames(); pos += chunk)
    {
        // The last chunk is cut to what remains; chunk must be above zero or the loop would not
        // advance.
        const std::int32_t n = std::min(chunk, s.frames() - pos);
        const auto p = s.at(pos);
        ASSERT_TRUE(m.feed(p.data(), static_cast<std::int32_t>(p.size()), n));
    }
}

double integratedOf(LoudnessMeter& m)
{
    // Starting afresh makes the result cover the blocks stored so far, so a test may feed more
    // audio and ask again.
    m.resetIntegration();
    double out = 0.0;
    std::int32_t steps = 0;
    while (!m.integrated(256, out, steps))
    {
    }
    return out;
}

double rangeOf(LoudnessMeter& m)
{
    m.resetIntegration();
    // A start value no range can have, so that an expected 0 proves the meter wrote it.
    double out = -1.0;
    std::int32_t steps = 0;
    while (!m.range(256, out, steps))
    {
    }
    return out;
}

double measure(const Signal& s, double rate, double (*reading)(LoudnessMeter&))
{
    LoudnessMeter m;
    EXPECT_TRUE(m.prepare(static_cast<std::uint32_t>(s.channels.size()), rate, s.frames()));
    feedAll(m, s);
    return reading(m);
}

} // namespace

TEST(LoudnessMeterPlan, HopsAndCapacities)
{
    struct Case { double rate; std::int32_t hop; };
    // A hop is a hundredth of the rate, rounded: 22050 gives 220.5 and so 221. Rates of zero and
    // below stand for 48000.
    for (const Case c : {Case{8000, 80}, Case{44100, 441}, Case{22050, 221}, Case{48000, 480}, Case{0, 480},
                         Case{-5, 480}, Case{192000, 1920}})
    {
        LoudnessMeterPlan p;
        ASSERT_TRUE(LoudnessMeter::plan(c.rate, 0.0, p)) << c.rate;
        EXPECT_EQ(p.hopFrames, c.hop) << c.rate;
        // With no frames announced there is still room for 4 momentary blocks and 8 short-term
        // values.
        EXPECT_EQ(p.momentaryCapacity, 4u);
        EXPECT_EQ(p.shortTermCapacity, 8u);
    }
    LoudnessMeterPlan p;
    // A 100 ms block is 4800 frames here. The 10 whole blocks plus 4 make 14, while the short-term
    // side counts the begun eleventh block and adds 8, which makes 19.
    ASSERT_TRUE(LoudnessMeter::plan(48000, 48001, p)); // 10.0002 blocks
    EXPECT_EQ(p.momentaryCapacity, 14u);
    EXPECT_EQ(p.shortTermCapacity, 19u);
}

TEST(LoudnessMeterPlan, Refusals)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double rate; double frames; bool ok; };
    // The large cases sit on signed 32-bit limits. A rate of 21474836450 rounds to a hop of
    // 214748365, and ten of those are 2147483650, too many; 21474836440 gives 2147483640, which
    // fits. At 8 kHz a block is 800 frames, and 2147483639 blocks plus the 8 spare places are
    // exactly 2147483647, so one more frame is refused.
    for (const Case c : {Case{7999, 0, false}, Case{1, 0, false}, Case{48000, -1, false}, Case{48000, nan, false},
                         Case{21474836450.0, 0, false}, Case{21474836440.0, 0, true},
                         Case{std::numeric_limits<double>::infinity(), 0, false},
                         Case{8000, 2147483639.0 * 800.0, true}, Case{8000, 2147483639.0 * 800.0 + 1.0, false},
                         Case{48000, std::numeric_limits<double>::infinity(), false}})
    {
        LoudnessMeterPlan p;
        EXPECT_EQ(LoudnessMeter::plan(c.rate, c.frames, p), c.ok) << c.rate << " " << c.frames;
    }
}

TEST(LoudnessMeter, NewMeterDefaults)
{
    LoudnessMeter m;
    EXPECT_EQ(m.rate, 48000.0);
    EXPECT_EQ(m.channels, 2);
    EXPECT_EQ(m.hopFrames, 480);
    EXPECT_FALSE(m.prepared);
    EXPECT_EQ(m.rangeHighRank, -1);
    EXPECT_EQ(m.weights[0], 0.0);
    // A meter that was never prepared reads -120, the same floor as for silence.
    EXPECT_EQ(m.momentaryLufs(), -120.0);
}

TEST(LoudnessMeter, PrepareValidatesAndDefaultsTheRate)
{
    LoudnessMeter m;
    ASSERT_TRUE(m.prepare(2, 0.0, 48000));
    EXPECT_EQ(m.rate, 48000.0);
    EXPECT_EQ(m.hopFrames, 480);
    // The weight of the last possible channel is set although two channels were prepared.
    EXPECT_EQ(m.weights[15], 1.0);
    EXPECT_EQ(m.momentaryLimit, 14u);

    // A refused prepare leaves a cleared, unprepared meter.
    Signal s(2);
    // Fills the counters, the ring and the filter states first, so that the zeros checked after
    // the refusal show a real clearing.
    s.sine(48000, 1.0, -10);
    feedAll(m, s);
    ASSERT_GT(m.momentaryCount, 0);
    EXPECT_FALSE(m.prepare(2, 7999, 100));
    EXPECT_FALSE(m.prepared);
    EXPECT_EQ(m.momentaryCount, 0);
    EXPECT_EQ(m.ringFilled, 0);
    EXPECT_EQ(m.shelfState1[0], 0.0);
    // Both pointers are valid, so the refused feed can only be due to the missing preparation.
    const float* p[2] = {s.channels[0].data(), s.channels[1].data()};
    EXPECT_FALSE(m.feed(p, 2, 10));

    EXPECT_FALSE(m.prepare(0, 48000, 100));
    EXPECT_FALSE(m.prepare(17, 48000, 100));
    EXPECT_TRUE(m.prepare(16, 8000, 100));
    EXPECT_EQ(m.hopFrames, 80);
}

TEST(LoudnessMeter, PrepareKeepsLargeEnoughBuffers)
{
    LoudnessMeter m;
    ASSERT_TRUE(m.prepare(1, 48000, 48000 * 60));
    const double* before = m.momentaryBlocks.get();
    const std::uint64_t allocated = m.momentaryAllocated;
    ASSERT_TRUE(m.prepare(1, 48000, 48000));
    EXPECT_EQ(m.momentaryBlocks.get(), before);
    EXPECT_EQ(m.momentaryAllocated, allocated);
    // The limit follows the new, shorter length although the larger buffer stays, so storing has
    // to stop at the limit and not at the allocated size.
    EXPECT_EQ(m.momentaryLimit, 14u);
}

TEST(LoudnessMeter, KWeightingMatchesTheBs1770CoefficientsAt48k)
{
    KWeighting k;
    k.design(48000.0);
    EXPECT_NEAR(k.shelf.b0, 1.53512485958697, 1e-12);
    EXPECT_NEAR(k.shelf.b1, -2.69169618940638, 1e-12);
    EXPECT_NEAR(k.shelf.b2, 1.19839281085285, 1e-12);
    EXPECT_NEAR(k.shelf.a1, -1.69065929318241, 1e-12);
    EXPECT_NEAR(k.shelf.a2, 0.73248077421585, 1e-12);
    // The high-pass numerator is exactly 1, -2, 1. Its sum is zero, so a constant offset in the
    // audio adds nothing to the loudness once the filter has settled.
    EXPECT_EQ(k.highPass.b0, 1.0);
    EXPECT_EQ(k.highPass.b1, -2.0);
    EXPECT_EQ(k.highPass.b2, 1.0);
    EXPECT_NEAR(k.highPass.a1, -1.99004745483398, 1e-12);
    EXPECT_NEAR(k.highPass.a2, 0.99007225036621, 1e-12);
}

TEST(LoudnessMeter, FeedArgumentChecks)
{
    LoudnessMeter m;
    ASSERT_TRUE(m.prepare(2, 48000, 48000));
    std::vector<float> a(100, 0.1f), b(100, 0.1f), c(100, 0.1f);
    const float* three[3] = {a.data(), b.data(), c.data()};
    EXPECT_FALSE(m.feed(three, 3, 100));
    EXPECT_FALSE(m.feed(three, -1, 100));
    EXPECT_FALSE(m.feed(three, 2, -1));
    const float* missing[2] = {a.data(), nullptr};
    EXPECT_FALSE(m.feed(missing, 2, 100));
    // A null array is refused when it is said to hold a channel, whereas the call with zero
    // channels further down is accepted.
    EXPECT_FALSE(m.feed(nullptr, 1, 100));
    // The refused calls took in no frames, not even from the channel that was present.
    EXPECT_EQ(m.hopFill, 0);

    EXPECT_TRUE(m.feed(three, 2, 10));
    EXPECT_EQ(m.activeChannels, 2);
    // A feed of zero frames succeeds but changes nothing: the active channel count stays at 2
    // although the call names one.
    EXPECT_TRUE(m.feed(three, 1, 0));
    EXPECT_EQ(m.activeChannels, 2);
    EXPECT_EQ(m.hopFill, 10);

    // Fewer channels clear the dropped channel's filter states.
    EXPECT_NE(m.shelfState1[1], 0.0);
    EXPECT_TRUE(m.feed(three, 1, 10));
    EXPECT_EQ(m.shelfState1[1], 0.0);
    EXPECT_EQ(m.highPassState2[1], 0.0);

    // No channels: the hops advance as silence.
    EXPECT_TRUE(m.feed(nullptr, 0, 480 * 40));
    // 20 frames were already waiting, so these 19,200 complete 40 hops and leave 20 over. The
    // fortieth hop gives the first momentary block.
    EXPECT_EQ(m.ringFilled, 40);
    EXPECT_EQ(m.momentaryCount, 1);
}

TEST(LoudnessMeter, BlocksStartAtFourHundredMilliseconds)
{
    LoudnessMeter m;
    ASSERT_TRUE(m.prepare(2, 48000, 3 * 48000));
    Signal s(2);
    // 0.39 s are 39 hops, one short of a block, so the integrated value has nothing to average and
    // stays at -120.
    s.sine(48000, 0.39, -20);
    feedAll(m, s);
    EXPECT_EQ(m.momentaryCount, 0);
    EXPECT_EQ(integratedOf(m), -120.0);

    Signal more(2);
    // The pieces last whole numbers of cycles, 390 and then 10, so the tone runs on without a jump
    // although each Signal starts at phase zero.
    more.sine(48000, 0.01, -20);
    feedAll(m, more);
    EXPECT_EQ(m.momentaryCount, 1);
    EXPECT_NEAR(integratedOf(m), -20.0, 0.2); // two channels add 3 dB

    // One block every 100 ms after that; short-term values from 3 s on.
    Signal rest(2);
    rest.sine(48000, 2.6, -20);
    feedAll(m, rest);
    // 3 s are 300 hops, which give (300 - 40) / 10 + 1 = 27 momentary blocks and exactly one
    // short-term value.
    EXPECT_EQ(m.momentaryCount, 27);
    EXPECT_EQ(m.shortTermCount, 1);
}

TEST(LoudnessMeter, DigitalSilenceReadsMinus120)
{
    Signal s(2);
    s.silence(44100, 5.0);
    LoudnessMeter m;
    ASSERT_TRUE(m.prepare(2, 44100, s.frames()));
    feedAll(m, s);
    // Blocks are stored for silence as well; it is the gate that leaves none of them for the
    // integrated value.
    EXPECT_GT(m.momentaryCount, 0);
    EXPECT_EQ(integratedOf(m), -120.0);
    EXPECT_EQ(m.momentaryLufs(), -120.0);
    EXPECT_EQ(m.shortTermLufs(), -120.0);
    EXPECT_EQ(rangeOf(m), 0.0);
}

TEST(LoudnessMeter, FullScale997HzSineInOneChannel)
{
    Signal s(1);
    // 0.4 s are exactly the 40 hops of one momentary block, so the reading comes from a full
    // window.
    s.sine(48000, 0.4, 0.0, 997.0);
    LoudnessMeter m;
    ASSERT_TRUE(m.prepare(1, 48000, s.frames()));
    feedAll(m, s);
    EXPECT_NEAR(m.momentaryLufs(), -3.01, 0.02);
}

TEST(LoudnessMeter, NaNSpoilsOneHopOnly)
{
    Signal s(2);
    s.sine(48000, 1.0, -20);
    // Sample 1000 falls in the third hop, index 2, which covers samples 960 to 1439.
    s.channels[0][1000] = std::numeric_limits<float>::quiet_NaN();
    LoudnessMeter m;
    ASSERT_TRUE(m.prepare(2, 48000, s.frames()));
    feedAll(m, s);
    EXPECT_EQ(m.nonFiniteHops, 1u);
    EXPECT_TRUE(std::isfinite(m.momentaryLufs()));
    // The slot before the write position holds the newest hop; adding ringHops keeps the index
    // from going negative at slot 0. A finite value there shows that the NaN did not stay in the
    // recursive filters.
    EXPECT_TRUE(std::isfinite(m.hopRing[(m.ringWrite + m.ringHops - 1) % m.ringHops]));
    // The first blocks span the spoilt hop, so they would be NaN if its bad channel had been
    // summed in.
    for (int i = 0; i < m.momentaryCount; ++i)
        EXPECT_TRUE(std::isfinite(m.momentaryBlocks[i]));
    // The spoilt hop keeps the other channel's contribution.
    EXPECT_GT(m.hopRing[2], 0.0);
}

TEST(LoudnessMeter, BudgetedIntegration)
{
    Signal s(2);
    s.sine(48000, 1.0, -20);
    LoudnessMeter m;
    ASSERT_TRUE(m.prepare(2, 48000, s.frames()));
    feedAll(m, s);
    const int blocks = m.momentaryCount;
    ASSERT_EQ(blocks, 7);

    double out = 12345.0;
    // Starts at -1 so that the 0 below proves the meter reports its steps even when the budget
    // allows none.
    std::int32_t steps = -1;
    m.resetIntegration();
    EXPECT_FALSE(m.integrated(0, out, steps));
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(m.cursor, 0);

    int calls = 0;
    bool done = false;
    while (!done)
    {
        done = m.integrated(1, out, steps);
        ++calls;
        EXPECT_EQ(steps, done ? 0 : 1);
    }
    // The 7 blocks are visited in two passes, and one more call without steps delivers the result:
    // 2 * 7 + 1 = 15 calls.
    EXPECT_EQ(calls, 2 * blocks + 1);
    EXPECT_NEAR(out, -20.0, 0.05);

    // A finished integration answers again without examining blocks.
    double again = 0.0;
    EXPECT_TRUE(m.integrated(256, again, steps));
    EXPECT_EQ(steps, 0);
    // Compares bit patterns, so the repeated answer must be the very same number and not merely a
    // close one.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(again), std::bit_cast<std::uint64_t>(out));
}

TEST(LoudnessMeter, FullBufferDropsBlocks)
{
    Signal s(1);
    s.sine(48000, 1.0, -20);
    s.sine(48000, 1.0, -40);
    LoudnessMeter m;
    ASSERT_TRUE(m.prepare(1, 48000, 48000)); // room for 14 blocks
    feedAll(m, s);
    EXPECT_EQ(m.momentaryCount, 14);
    // 2 s are 200 hops and would give (200 - 40) / 10 + 1 = 17 blocks, so three find no room.
    EXPECT_EQ(m.momentaryDropped, 17 - 14);
    EXPECT_NEAR(m.momentaryLufs(), -43.0, 0.2); // the ring carries on
    // The integrated value covers the stored blocks only: those of the first 1.7 s.
    Signal head(1);
    // The fourteenth block ends at hop 40 + 13 * 10 = 170, which is 1.7 s or 81,600 frames. The
    // reference therefore stores the same 14 blocks and drops none.
    head.channels[0].assign(s.channels[0].begin(), s.channels[0].begin() + 81600);
    LoudnessMeter reference;
    ASSERT_TRUE(reference.prepare(1, 48000, head.frames()));
    feedAll(reference, head);
    ASSERT_EQ(reference.momentaryCount, 14);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(integratedOf(m)), std::bit_cast<std::uint64_t>(integratedOf(reference)));
}

TEST(LoudnessMeter, ResultsDoNotDependOnChunking)
{
    // The fixed seed makes the noise and the chunk sizes repeatable; the generator runs on between
    // trials, so each trial cuts the audio differently.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    Signal s(2);
    s.sine(44100, 4.0, -18, 440.0);
    for (auto& ch : s.channels)
        for (float& x : ch)
            x += noise(rng);

    LoudnessMeter whole;
    ASSERT_TRUE(whole.prepare(2, 44100, s.frames()));
    // The reference takes the audio in one call.
    feedAll(whole, s, s.frames());
    const double wholeIntegrated = integratedOf(whole);

    // Sizes start at 0, so empty feeds in the middle of a hop are covered as well.
    std::uniform_int_distribution<std::int32_t> size(0, 2000);
    for (int trial = 0; trial < 3; ++trial)
    {
        LoudnessMeter m;
        ASSERT_TRUE(m.prepare(2, 44100, s.frames()));
        for (std::int32_t pos = 0; pos < s.frames();)
        {
            const std::int32_t n = std::min(size(rng), s.frames() - pos);
            const auto p = s.at(pos);
            ASSERT_TRUE(m.feed(p.data(), 2, n));
            pos += n;
        }
        // The counts are asserted first because they bound the loops over both meters' blocks.
        ASSERT_EQ(m.momentaryCount, whole.momentaryCount);
        ASSERT_EQ(m.shortTermCount, whole.shortTermCount);
        for (int i = 0; i < m.momentaryCount; ++i)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(m.momentaryBlocks[i]),
                      std::bit_cast<std::uint64_t>(whole.momentaryBlocks[i])) << i;
        for (int i = 0; i < m.shortTermCount; ++i)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(m.shortTermBlocks[i]),
                      std::bit_cast<std::uint64_t>(whole.shortTermBlocks[i])) << i;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(integratedOf(m)), std::bit_cast<std::uint64_t>(wholeIntegrated));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(m.shortTermLufs()), std::bit_cast<std::uint64_t>(whole.shortTermLufs()));
    }
}

// Carries the sample rate for the TEST_P cases, which run once for each rate in the instantiation
// below.
class LoudnessMeterAtRate : public ::testing::TestWithParam<double>
{
};

TEST_P(LoudnessMeterAtRate, IntegratedLoudnessOfTheStandardCases)
{
    const double rate = GetParam();
    Signal sine23(2);
    sine23.sine(rate, 20.0, -23);
    EXPECT_NEAR(measure(sine23, rate, integratedOf), -23.0, 0.1);

    Signal sine33(2);
    sine33.sine(rate, 20.0, -33);
    EXPECT_NEAR(measure(sine33, rate, integratedOf), -33.0, 0.1);

    // The relative gate keeps the quiet parts out.
    Signal relative(2);
    // The average over the whole signal is about -24.2, which puts the relative gate, 10 LU lower,
    // near -34.2. The -36 parts fall below it; if they counted, the reading would miss -23 by more
    // than the tolerance.
    relative.sine(rate, 10.0, -36);
    relative.sine(rate, 60.0, -23);
    relative.sine(rate, 10.0, -36);
    EXPECT_NEAR(measure(relative, rate, integratedOf), -23.0, 0.1);

    // The absolute gate keeps the very quiet parts out.
    Signal absolute(2);
    // -72 lies under the absolute gate of -70 LUFS, so these blocks do not enter the average from
    // which the relative gate is set.
    absolute.sine(rate, 10.0, -72);
    absolute.sine(rate, 60.0, -23);
    absolute.sine(rate, 10.0, -72);
    EXPECT_NEAR(measure(absolute, rate, integratedOf), -23.0, 0.1);
}

TEST_P(LoudnessMeterAtRate, LoudnessRangeOfTheStandardCases)
{
    const double rate = GetParam();
    struct Case { double first; double second; double lra; };
    // In the widest case the average is near -23 and the range's relative gate lies 20 LU lower,
    // at about -43, so the -40 half is still counted and the full 20 LU appear.
    for (const Case c : {Case{-20, -30, 10}, Case{-20, -15, 5}, Case{-40, -20, 20}})
    {
        Signal s(2);
        s.sine(rate, 20.0, c.first);
        s.sine(rate, 20.0, c.second);
        EXPECT_NEAR(measure(s, rate, rangeOf), c.lra, 1.0) << c.first << " " << c.second;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, LoudnessMeterAtRate, ::testing::Values(44100.0, 48000.0));

TEST(LoudnessMeter, RangeSpendsUnitsAndFinishesOnce)
{
    Signal s(1);
    s.sine(48000, 4.0, -20);
    s.sine(48000, 4.0, -30);
    LoudnessMeter m;
    ASSERT_TRUE(m.prepare(1, 48000, s.frames()));
    feedAll(m, s);
    // 8 s are 800 hops, and (800 - 300) / 10 + 1 = 51.
    ASSERT_EQ(m.shortTermCount, 51);

    // After an integration the owner marks the range as not started.
    integratedOf(m);
    m.cursor = -1;
    double out = 0.0;
    std::int32_t steps = 0;
    EXPECT_FALSE(m.range(0, out, steps));
    EXPECT_EQ(steps, 0);
    std::int64_t spent = 0;
    while (!m.range(100, out, steps))
    {
        // A call that does not finish uses its whole budget.
        EXPECT_EQ(steps, 100);
        spent += steps;
    }
    // The closing call returns true and so skips the loop body; its steps are added here. The
    // total of 1102 is 11 calls of 100 and a last one of 2.
    spent += steps;
    // The 51 values are gone through twice, with a fixed 1000 units in between that do not depend
    // on how much audio was fed.
    EXPECT_EQ(spent, 51 + 1000 + 51);
    EXPECT_GT(out, 5.0);
    double again = -1.0;
    EXPECT_TRUE(m.range(1, again, steps));
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(again, out);
}

TEST(LoudnessMeter, RangeOfOneGatedValueIsZero)
{
    Signal s(1);
    s.sine(48000, 3.0, -20);
    LoudnessMeter m;
    ASSERT_TRUE(m.prepare(1, 48000, s.frames()));
    feedAll(m, s);
    ASSERT_EQ(m.shortTermCount, 1);
    // With a single value the low and the high percentile are the same, so their difference is 0.
    EXPECT_EQ(rangeOf(m), 0.0);
}

TEST(LoudnessMeter, EachChannelIsFilteredAsIfItWereMeteredAlone)
{
    // Channels are filtered two at a time where they pair up; every channel's filter states and
    // hop sum must be those of a one-channel meter fed that channel, bit for bit, for odd and
    // even channel counts and chunks that end anywhere in a hop.
    constexpr double kRate = 44100;
    // Odd counts leave one channel without a partner, so both the paired and the single path are
    // run.
    for (const std::int32_t channels : {1, 2, 3, 5})
    {
        SCOPED_TRACE(channels);
        std::mt19937 rng(static_cast<unsigned>(40 + channels));
        Signal s(channels);
        s.sine(kRate, 1.3, -9, 61.0);
        for (std::size_t c = 0; c < s.channels.size(); ++c)
        {
            // The noise grows with the channel number, so channels that were swapped or mixed up
            // would show different bits.
            std::normal_distribution<float> noise(0.0f, 0.05f * static_cast<float>(c + 1));
            for (float& x : s.channels[c])
                x += noise(rng);
        }
        LoudnessMeter together;
        ASSERT_TRUE(together.prepare(static_cast<std::uint32_t>(channels), kRate, s.frames()));
        std::vector<LoudnessMeter> alone(static_cast<std::size_t>(channels));
        for (LoudnessMeter& m : alone)
            ASSERT_TRUE(m.prepare(1, kRate, s.frames()));

        const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
        std::uniform_int_distribution<std::int32_t> size(0, 3000);
        for (std::int32_t pos = 0; pos < s.frames();)
        {
            // The first chunk is a single frame, so the following one starts inside a hop. Later
            // chunks reach 3000 frames, more than six hops of 441.
            const std::int32_t n = std::min(pos == 0 ? 1 : size(rng), s.frames() - pos);
            const auto p = s.at(pos);
            ASSERT_TRUE(together.feed(p.data(), channels, n));
            for (std::int32_t c = 0; c < channels; ++c)
            {
                ASSERT_TRUE(alone[static_cast<std::size_t>(c)].feed(&p[static_cast<std::size_t>(c)], 1, n));
                const LoudnessMeter& one = alone[static_cast<std::size_t>(c)];
                // States are compared after each chunk and not just at the end, so a failure names
                // the channel and the chunk where the two first part.
                ASSERT_EQ(bits(together.shelfState1[c]), bits(one.shelfState1[0])) << "channel " << c << " at " << pos;
                ASSERT_EQ(bits(together.shelfState2[c]), bits(one.shelfState2[0])) << "channel " << c << " at " << pos;
                ASSERT_EQ(bits(together.highPassState1[c]), bits(one.highPassState1[0])) << "channel " << c << " at " << pos;
                ASSERT_EQ(bits(together.highPassState2[c]), bits(one.highPassState2[0])) << "channel " << c << " at " << pos;
                ASSERT_EQ(bits(together.hopSums[c]), bits(one.hopSums[0])) << "channel " << c << " at " << pos;
            }
            pos += n;
        }
        // 1.3 s are 130 hops, enough for complete blocks, so the comparison has also run across
        // hop and block ends.
        EXPECT_GT(together.momentaryCount, 0);
    }
}
