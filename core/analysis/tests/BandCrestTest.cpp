/*
 * Feeds synthetic audio to BandCrest and checks its records, plain hops, counters and lifecycle.
 * An analyser is prepared, fed in blocks and finished; full hops are stored while feeding, and
 * finish drains the filters and stores a remaining part. The band side works at four positions per
 * frame, the plain side on the frames themselves, which is why the expected counts differ by a
 * factor of four. The last test runs the two halves of a feed, bankFeed and sumFeed, separately
 * and expects the same bits as feed gives.
 */
#include "core/analysis/BandCrest.h"
#include "core/math/math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using korvane::analysis::BandCrest;

constexpr double kRate = 48000.0;
constexpr std::int32_t kHop = 4800;

std::vector<float> sine(double hz, double amplitude, std::int32_t frames)
{
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (std::int32_t i = 0; i < frames; ++i)
        x[static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * i / kRate));
    return x;
}

/** Feeds `signal` to every one of `channels` channels in blocks of `block` frames. */
void feedAll(BandCrest& crest, const std::vector<float>& signal, std::int32_t channels,
             std::int32_t block)
{
    const auto frames = static_cast<std::int32_t>(signal.size());
    for (std::int32_t at = 0; at < frames; at += block)
    {
        // All entries point to the same samples, so the channels are identical and a per-channel
        // count simply multiplies by the number of channels.
        std::vector<const float*> ptrs(static_cast<std::size_t>(channels), signal.data() + at);
        ASSERT_TRUE(crest.feed(ptrs.data(), channels, std::min(block, frames - at)));
    }
}

TEST(BandCrest, ShortProgrammeGivesOneRecordAndOnePlainHopAtFinish)
{
    BandCrest crest;
    ASSERT_TRUE(crest.prepare(2, 100, kRate));
    const std::vector<float> x = sine(1000.0, 0.5, 100);
    feedAll(crest, x, 2, 100);
    // 100 frames are far short of the 4800-frame hop, so nothing can be stored before finish.
    EXPECT_EQ(crest.recordsStored, 0u);
    EXPECT_EQ(crest.plainHopsStored, 0u);
    crest.finish();
    EXPECT_EQ(crest.recordsStored, 1u);
    EXPECT_EQ(crest.plainHopsStored, 1u);
    EXPECT_EQ(crest.framesFed, 100u);
    EXPECT_EQ(crest.bankCounted, 400);
    // All 400 fed positions and the 128 drained ones enter the only record, per channel.
    EXPECT_EQ(crest.recordCounts[0], 2 * (400 + 128));
    EXPECT_NEAR(crest.plainPeaks[0], 0.5, 1e-3);
}

TEST(BandCrest, WholeHopsCloseOnTheGridAndTheTailIsDiscarded)
{
    BandCrest crest;
    const std::int32_t frames = 3 * kHop;
    ASSERT_TRUE(crest.prepare(1, frames, kRate));
    EXPECT_EQ(crest.hopFrames, kHop);
    EXPECT_EQ(crest.capacity, 4u);
    // 777 does not divide 4800, so hops close in the middle of a block: the first one 124 frames
    // into the seventh block, after 6 * 777 = 4662 frames.
    feedAll(crest, sine(1000.0, 0.5, frames), 1, 777);
    crest.finish();
    // Capacity is four, so the missing fourth record is not a matter of room: with no frames left
    // past the third hop, what finish drains makes no record of its own.
    EXPECT_EQ(crest.recordsStored, 3u);
    EXPECT_EQ(crest.recordsDropped, 0u);
    EXPECT_EQ(crest.plainHopsStored, 3u);
    EXPECT_EQ(crest.bankCounted, 4 * frames);
    // The first record holds the 63 warm-up positions on top of its hop.
    EXPECT_EQ(crest.recordCounts[0], 4 * kHop + 63);
    EXPECT_EQ(crest.recordCounts[1], 4 * kHop);
    EXPECT_EQ(crest.recordCounts[2], 4 * kHop);
    // A sine of amplitude 0.5 has a mean square of 0.5 * 0.5 / 2 = 0.125, and each hop spans
    // exactly 100 cycles of 1 kHz.
    for (int h = 0; h < 3; ++h)
        EXPECT_NEAR(crest.plainMeanSquares[static_cast<std::size_t>(h)], 0.125, 1e-4) << h;
}

TEST(BandCrest, SineInsideBandTwoStaysInBandTwo)
{
    BandCrest crest;
    const std::int32_t frames = 4 * kHop;
    ASSERT_TRUE(crest.prepare(2, frames, kRate));
    feedAll(crest, sine(700.0, 1.0, frames), 2, 1024);
    crest.finish();
    ASSERT_EQ(crest.recordsStored, 4u);
    // Record 0 is left out because it contains the onset of the sine, where the filters have not
    // settled.
    for (std::size_t h = 1; h < 4; ++h)
    {
        // A record is ten doubles: a peak and a sum of squares for each of the four bands in turn,
        // then the same pair for the full signal at 8 and 9. Band two is therefore at 2 and 3.
        const double* r = crest.records.data() + 10 * h;
        // The count covers both channels, 2 * 4 * 4800 = 38,400 in a full hop. Dividing a sum of
        // squares by it gives the mean square, 0.5 for a sine of amplitude 1.
        const double samples = static_cast<double>(crest.recordCounts[h]);
        EXPECT_NEAR(r[2], 1.0, 0.03) << h;
        EXPECT_NEAR(r[3] / samples, 0.5, 0.02) << h;
        EXPECT_LT(r[0], 0.05) << h;
        EXPECT_LT(r[6], 0.01) << h;
        EXPECT_LT(r[1] / samples, 1e-3) << h;
        EXPECT_LT(r[7] / samples, 1e-5) << h;
        EXPECT_NEAR(r[8], 1.0, 0.01) << h;
        EXPECT_NEAR(r[9] / samples, 0.5, 0.01) << h;
    }
    EXPECT_EQ(crest.nonFiniteBandValues, 0u);
}

TEST(BandCrest, BlockSizesDoNotChangeTheResult)
{
    const std::int32_t frames = 2 * kHop + 1234;
    std::vector<float> x = sine(3000.0, 0.7, frames);
    // The spikes break up the smooth sine, so a position lost or repeated at a block boundary
    // would change the peaks and sums.
    for (std::int32_t i = 0; i < frames; i += 97)
        x[static_cast<std::size_t>(i)] = -0.9f;
    BandCrest whole, pieces;
    ASSERT_TRUE(whole.prepare(2, frames, kRate));
    ASSERT_TRUE(pieces.prepare(2, frames, kRate));
    feedAll(whole, x, 2, frames);
    feedAll(pieces, x, 2, 333);
    whole.finish();
    pieces.finish();
    // Two whole hops and a tail of 1234 frames. Unlike an empty tail, this one becomes a third
    // record at finish.
    ASSERT_EQ(whole.recordsStored, 3u);
    ASSERT_EQ(pieces.recordsStored, 3u);
    // Three records of ten values, compared exactly: sums must be added in the same order however
    // the audio is cut, since a different grouping can change the last bits.
    for (std::size_t i = 0; i < 30; ++i)
        EXPECT_EQ(whole.records[i], pieces.records[i]) << i;
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(whole.plainPeaks[i], pieces.plainPeaks[i]);
        EXPECT_EQ(whole.plainMeanSquares[i], pieces.plainMeanSquares[i]);
    }
}

TEST(BandCrest, NonFiniteSamplesAreCountedAndKeptOutOfTheBands)
{
    BandCrest crest;
    ASSERT_TRUE(crest.prepare(1, kHop, kRate));
    std::vector<float> x = sine(200.0, 0.5, kHop);
    x[1234] = std::numeric_limits<float>::quiet_NaN();
    x[2000] = std::numeric_limits<float>::infinity();
    feedAll(crest, x, 1, 1000);
    crest.finish();
    EXPECT_EQ(crest.nonFiniteSamples, 2u);
    // The position counts from the start of the programme, not of the block. With blocks of 1000
    // frames the NaN is at offset 234 of the second feed, yet 1234 is reported.
    EXPECT_EQ(crest.firstNonFiniteFrame, 1234);
    // The bad samples must be replaced before they reach the filters: the sections keep state, so
    // a single NaN let in would spread to later outputs.
    EXPECT_EQ(crest.nonFiniteBandValues, 0u);
    ASSERT_GE(crest.recordsStored, 1u);
    for (std::size_t i = 0; i < 10 * crest.recordsStored; ++i)
        EXPECT_TRUE(std::isfinite(crest.records[i])) << i;
    EXPECT_TRUE(std::isfinite(crest.plainMeanSquares[0]));
    EXPECT_NEAR(crest.plainPeaks[0], 0.5, 1e-3);
}

TEST(BandCrest, DroppedChannelIsClearedWithoutDraining)
{
    BandCrest crest;
    ASSERT_TRUE(crest.prepare(2, 4 * kHop, kRate));
    feedAll(crest, sine(100.0, 0.9, 2000), 2, 2000);
    bool anyState = false;
    for (const auto& edge : crest.banks[1].edges)
        for (const auto& s : edge.sections)
            anyState = anyState || s.ic1[0] != 0.0f || s.ic2[0] != 0.0f;
    // Without this check the zeros expected below would prove nothing, as the states could have
    // been zero all along.
    ASSERT_TRUE(anyState);
    // Both feeds together are 2100 frames, less than a hop, so no record closes between the two
    // readings of this counter.
    const std::int64_t samplesBefore = crest.bankSamples;
    // Passing one channel to an analyser prepared for two is what drops the second. Its bank is
    // cleared within this same feed, not at finish.
    feedAll(crest, sine(100.0, 0.9, 100), 1, 100);
    for (const auto& edge : crest.banks[1].edges)
        for (const auto& s : edge.sections)
        {
            EXPECT_EQ(s.ic1[0], 0.0f);
            EXPECT_EQ(s.ic2[0], 0.0f);
        }
    // Nothing of the second channel was drained into the record: one channel's 400 positions.
    EXPECT_EQ(crest.bankSamples, samplesBefore + 400);
    EXPECT_EQ(crest.activeChannels, 1);
    // The highest channel count seen so far stays at 2 while the active count falls to 1.
    EXPECT_EQ(crest.maxChannels, 2);
    EXPECT_EQ(crest.partialChannelFrames, 100u);
}

TEST(BandCrest, RecordsBeyondCapacityAreCounted)
{
    BandCrest crest;
    ASSERT_TRUE(crest.prepare(1, kHop, kRate)); // room for two records
    feedAll(crest, sine(500.0, 0.5, 4 * kHop), 1, 1024);
    crest.finish();
    EXPECT_EQ(crest.recordsStored, 2u);
    EXPECT_EQ(crest.recordsDropped, 2u);
    // This counter goes on past the room in the arrays: four hops are counted though capacity is
    // two. Code that reads the plain arrays must limit its index to the capacity, as outcome does.
    EXPECT_EQ(crest.plainHopsStored, 4u);
}

TEST(BandCrest, LifecycleRefusals)
{
    BandCrest crest;
    const float sample = 0.0f;
    const float* ptr = &sample;
    EXPECT_FALSE(crest.feed(&ptr, 1, 1));
    // Finishing an analyser that was never prepared does nothing, so the flag stays false and a
    // later prepare still works.
    crest.finish();
    EXPECT_FALSE(crest.finished);

    crest.params.blockHops = 65;
    EXPECT_FALSE(crest.prepare(1, 100, kRate));
    EXPECT_FALSE(crest.prepared);
    // A refused prepare leaves the object usable: once the parameter is back in range, the same
    // analyser can be prepared.
    crest.params.blockHops = 4;
    EXPECT_FALSE(crest.prepare(17, 100, kRate));
    EXPECT_FALSE(crest.prepare(-1, 100, kRate));
    ASSERT_TRUE(crest.prepare(1, 100, kRate));
    // Compared exactly, which holds only while the analyser gets its power from this same exp10
    // with the same exponent; another library's function could differ in the last bit.
    EXPECT_EQ(crest.floorPower, korvane::math::exp10(-7.0));
    EXPECT_EQ(crest.bandSharePower, korvane::math::exp10(-4.0));

    EXPECT_FALSE(crest.feed(&ptr, 2, 1));
    EXPECT_FALSE(crest.feed(&ptr, -1, 1));
    EXPECT_FALSE(crest.feed(&ptr, 1, -1));
    EXPECT_FALSE(crest.feed(nullptr, 1, 1));
    const float* nullChannel = nullptr;
    EXPECT_FALSE(crest.feed(&nullChannel, 1, 1));
    // With no frames there is nothing to read, so the null pointer is accepted. The call succeeds
    // but moves no counter.
    EXPECT_TRUE(crest.feed(nullptr, 1, 0));
    EXPECT_EQ(crest.framesFed, 0u);
    ASSERT_TRUE(crest.feed(&ptr, 1, 1));

    crest.finish();
    EXPECT_TRUE(crest.finished);
    const std::uint64_t records = crest.recordsStored;
    // A second finish has no effect; draining again would add positions to the results.
    crest.finish();
    EXPECT_EQ(crest.recordsStored, records);
    EXPECT_FALSE(crest.feed(&ptr, 1, 1));

    // A new prepare starts over and reuses the arrays.
    ASSERT_TRUE(crest.prepare(1, 100, kRate));
    EXPECT_FALSE(crest.finished);
    EXPECT_EQ(crest.recordsStored, 0u);
    // -1 stands for no non-finite sample found, since 0 is a valid frame position.
    EXPECT_EQ(crest.firstNonFiniteFrame, -1);
}

// The parts of a split feed against the whole feed.

/** One feed: its channel count and frames. */
struct Feed
{
    std::int32_t channels;
    std::int32_t frames;
};

/** What the channels carry beside a sine of their own over noise. */
enum class Extra
{
    none,
    nonFinite, // NaN and infinity here and there
    silence,   // digital silence after the first 3,000 frames: the states decay to the flush floor
    overload,  // samples near the float limit: the states overflow and are flushed
};

struct SplitCase
{
    const char* name;
    // Channels given to prepare and generated by programme. A feed may carry fewer, but not more.
    std::int32_t prepared;
    std::vector<Feed> feeds;
    Extra extra;
};

/** A channel per prepared channel: a sine of its own over noise, and the case's extra. */
std::vector<std::vector<float>> programme(const SplitCase& c)
{
    std::int32_t frames = 0;
    for (const Feed& f : c.feeds)
        frames += f.frames;
    std::vector<std::vector<float>> out(static_cast<std::size_t>(c.prepared));
    // The generator runs on from one channel to the next, so each channel gets its own noise,
    // while the fixed seed makes the audio the same on each run.
    std::uint32_t noise = 12345;
    for (std::int32_t ch = 0; ch < c.prepared; ++ch)
    {
        std::vector<float>& x = out[static_cast<std::size_t>(ch)];
        x = sine(150.0 + 1700.0 * ch, 0.6, frames);
        for (float& v : x)
        {
            // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits give 0 to 16,777,215, which a float holds exactly. Scaling by 0.3 /
            // 2^24 and subtracting 0.15 leaves noise between -0.15 and 0.15.
            v += static_cast<float>(noise >> 8) * (0.3f / 16777216.0f) - 0.15f;
        }
        // Done after the noise is added, so the tail is exactly zero. The minimum keeps the start
        // inside the vector when a programme is shorter than 3000 frames.
        if (c.extra == Extra::silence)
            std::fill(x.begin() + std::min<std::ptrdiff_t>(3000, frames), x.end(), 0.0f);
        // Channels are hit 11 frames apart: channel 0 at 200, 1700 and so on, channel 1 at 211,
        // 1711. A mix-up between channels therefore shows in the result.
        if (c.extra == Extra::overload)
            for (std::int32_t i = 200 + 11 * ch; i < frames; i += 1500)
                x[static_cast<std::size_t>(i)] = 3.0e38f;
        // The two kinds alternate. In channel 0, frame 500 gives 500 / 1777 = 0, even, hence NaN;
        // frame 2277 gives 1, hence minus infinity.
        if (c.extra == Extra::nonFinite)
            for (std::int32_t i = 500 + 37 * ch; i < frames; i += 1777)
                x[static_cast<std::size_t>(i)] = (i / 1777) % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                                     : -std::numeric_limits<float>::infinity();
    }
    return out;
}

/** Every stored value and counter of a finished analyser, as bits. */
std::vector<std::uint64_t> outcome(const BandCrest& crest)
{
    // Comparing bits is stricter than comparing doubles: it tells 0.0 from -0.0, and equal NaN
    // patterns match where == on NaN would fail.
    std::vector<std::uint64_t> out;
    const auto bits = [&](double v) { out.push_back(std::bit_cast<std::uint64_t>(v)); };
    // Only stored records are read; slots past recordsStored are no part of the result.
    for (std::uint64_t i = 0; i < crest.recordsStored * BandCrest::kRecordValues; ++i)
        bits(crest.records[static_cast<std::size_t>(i)]);
    for (std::uint64_t i = 0; i < crest.recordsStored; ++i)
        out.push_back(static_cast<std::uint64_t>(crest.recordCounts[static_cast<std::size_t>(i)]));
    for (std::uint64_t i = 0; i < std::min(crest.plainHopsStored, crest.capacity); ++i)
    {
        bits(crest.plainPeaks[static_cast<std::size_t>(i)]);
        bits(crest.plainMeanSquares[static_cast<std::size_t>(i)]);
    }
    // The casts give the list one element type. A negative value such as -1 keeps a bit pattern of
    // its own when turned into unsigned below.
    for (const std::int64_t v :
         {static_cast<std::int64_t>(crest.recordsStored), static_cast<std::int64_t>(crest.recordsDropped),
          static_cast<std::int64_t>(crest.framesFed), static_cast<std::int64_t>(crest.nonFiniteSamples),
          static_cast<std::int64_t>(crest.nonFiniteBandValues), crest.firstNonFiniteFrame,
          static_cast<std::int64_t>(crest.warmUp), crest.bankHopFill, crest.bankCounted, crest.bankSamples,
          static_cast<std::int64_t>(crest.plainHopsStored), static_cast<std::int64_t>(crest.partialChannelFrames),
          static_cast<std::int64_t>(crest.maxChannels), static_cast<std::int64_t>(crest.activeChannels)})
        out.push_back(static_cast<std::uint64_t>(v));
    return out;
}

TEST(BandCrest, SplitFeedsGiveTheBitsOfTheWholeFeed)
{
    // The feeds of a case run in order over one programme. One case includes a feed with no
    // channels, which still advances time by its 50 frames.
    const std::vector<SplitCase> cases = {
        {"mono, three hops and an odd tail", 1, {{1, 1024}, {1, 1024}, {1, 1024}, {1, 1024}, {1, 1024}, {1, 1024}, {1, 1024}, {1, 1024}, {1, 1024}, {1, 1024}, {1, 1024}, {1, 1024}, {1, 1024}, {1, 1024}, {1, 677}}, Extra::none},
        {"stereo, feeds of varied sizes", 2, {{2, 1}, {2, 7}, {2, 1024}, {2, 333}, {2, 3000}, {2, 64}, {2, 15}, {2, 4800}, {2, 1025}}, Extra::none},
        {"five channels", 5, {{5, 1024}, {5, 999}, {5, 2500}, {5, 4801}}, Extra::none},
        {"sixteen channels, shorter than a hop", 16, {{16, 300}, {16, 1}, {16, 99}}, Extra::none},
        {"channels dropped and back", 3, {{3, 2000}, {1, 1024}, {0, 50}, {2, 777}, {3, 3001}, {2, 1024}}, Extra::none},
        {"non-finite samples", 2, {{2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 555}}, Extra::nonFinite},
        {"fade to silence", 2, {{2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1024}, {2, 1001}}, Extra::silence},
        {"overload", 2, {{2, 1024}, {2, 3000}, {2, 1024}, {2, 2000}, {2, 333}}, Extra::overload},
        {"shorter than a hop", 2, {{2, 100}}, Extra::none},
        {"a single frame", 1, {{1, 1}}, Extra::none},
    };
    for (const SplitCase& c : cases)
    {
        const auto audio = programme(c);
        const auto frames = audio.empty() ? 0 : audio[0].size();
        BandCrest whole;
        ASSERT_TRUE(whole.prepare(c.prepared, frames, kRate)) << c.name;
        std::int32_t at = 0;
        for (const Feed& f : c.feeds)
        {
            std::vector<const float*> ptrs;
            // Only the first f.channels channels are passed; the rest count as absent for this
            // feed.
            for (std::int32_t ch = 0; ch < f.channels; ++ch)
                ptrs.push_back(audio[static_cast<std::size_t>(ch)].data() + at);
            ASSERT_TRUE(whole.feed(ptrs.data(), f.channels, f.frames)) << c.name;
            // Time also passes for absent channels, so a channel that returns continues at the
            // current frame, not where it left off.
            at += f.frames;
        }
        whole.finish();
        const auto expected = outcome(whole);

        // At once: each feed's banks, then its sums. Behind: the banks run a feed ahead of the
        // sums, each feed in buffers of its own. Mixed: every other feed whole.
        enum class Mode { atOnce, behind, mixed };
        for (const Mode mode : {Mode::atOnce, Mode::behind, Mode::mixed})
        {
            const bool behind = mode == Mode::behind;
            BandCrest split;
            ASSERT_TRUE(split.prepare(c.prepared, frames, kRate)) << c.name;
            struct Staged
            {
                std::vector<const float*> ptrs;
                Feed feed{};
                std::vector<std::vector<float>> samples, bands;
            };
            // Sized once before the loop, so references to its elements stay valid while the banks
            // run ahead of the sums.
            std::vector<Staged> staged(c.feeds.size());
            std::uint64_t first = 0;
            // Passes buffers for the feed's own channels only, though every prepared channel has
            // been given some.
            const auto sum = [&](Staged& st) {
                std::vector<const float*> samples, bands;
                for (std::int32_t ch = 0; ch < st.feed.channels; ++ch)
                {
                    samples.push_back(st.samples[static_cast<std::size_t>(ch)].data());
                    bands.push_back(st.bands[static_cast<std::size_t>(ch)].data());
                }
                split.sumFeed(st.ptrs.data(), st.feed.channels, st.feed.frames, samples.data(), bands.data());
            };
            for (std::size_t k = 0; k < c.feeds.size(); ++k)
            {
                Staged& st = staged[k];
                st.feed = c.feeds[k];
                for (std::int32_t ch = 0; ch < st.feed.channels; ++ch)
                    st.ptrs.push_back(audio[static_cast<std::size_t>(ch)].data() + first);
                // When the banks run ahead, this is asked while the sums of the previous feed are
                // still outstanding, and it must still say yes.
                ASSERT_TRUE(split.feedable(st.ptrs.data(), st.feed.channels, st.feed.frames)) << c.name;
                if (mode == Mode::mixed && k % 2 == 0)
                {
                    ASSERT_TRUE(split.feed(st.ptrs.data(), st.feed.channels, st.feed.frames)) << c.name;
                    // The continue skips the increment at the end of the loop, so this path has to
                    // advance the position itself.
                    first += static_cast<std::uint64_t>(st.feed.frames);
                    continue;
                }
                // Buffers exist for all prepared channels, because bankFeed is also called for
                // channels absent from the feed. Each frame needs 4 oversampled samples, and 4
                // positions of 4 bands make 16 band values. The -1 filler keeps unwritten slots
                // from passing as silence.
                st.samples.assign(static_cast<std::size_t>(c.prepared),
                                  std::vector<float>(4 * static_cast<std::size_t>(st.feed.frames), -1.0f));
                st.bands.assign(static_cast<std::size_t>(c.prepared),
                                std::vector<float>(16 * static_cast<std::size_t>(st.feed.frames), -1.0f));
                // The channels in reverse order: each bank is its own.
                for (std::int32_t ch = c.prepared - 1; ch >= 0; --ch)
                    split.bankFeed(ch, st.ptrs.data(), st.feed.channels, st.feed.frames, first,
                                   st.samples[static_cast<std::size_t>(ch)].data(),
                                   st.bands[static_cast<std::size_t>(ch)].data());
                // Sums must be taken in feed order. In the behind mode the sequence is banks 0,
                // banks 1, sums 0, banks 2, sums 1, and so on.
                if (!behind)
                    sum(st);
                else if (k > 0)
                    sum(staged[k - 1]);
                first += static_cast<std::uint64_t>(st.feed.frames);
            }
            // The last feed has had its banks run but not its sums. They are needed before finish,
            // or its frames would be missing from the result. This relies on each case having at
            // least one feed.
            if (behind)
                sum(staged.back());
            split.finish();
            EXPECT_EQ(outcome(split), expected)
                << c.name << (mode == Mode::behind ? ", banks a feed ahead" : mode == Mode::mixed ? ", mixed" : "");
        }
    }
}

} // namespace
