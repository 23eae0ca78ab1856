/*
 * Feeds the streaming resampler through push and checks the filter table, the stage counters, the
 * refusals and the sound of the result. Most comparisons go through the run helper, which cuts
 * planar audio into chunks, pushes them in order and joins what comes out; the resampler keeps its
 * history between calls, so calling run again continues the stream. Results are compared by their
 * bits, since cutting the input differently or dropping a channel must not move even the last bit.
 * One test measures a sine instead, by fitting it to the output.
 */
#include "core/mastering/resampler/Resampler.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

using korvane::mastering::ResampleRequest;
using korvane::mastering::Resampler;

namespace {

// The 146 is the same figure that the filter design test hands to designFir, so that test looks at
// the table for the requests made here.
ResampleRequest delivery(double in, double out)
{
    return {in, out, 0.9070294784580499, 146.0};
}

std::vector<float> noise(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.9f, 0.9f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(rng);
    return v;
}

// Pushes planar audio in chunks of the given size and collects the output.
std::vector<std::vector<float>> run(Resampler& r, const std::vector<std::vector<float>>& in, std::int32_t chunk)
{
    const auto channels = static_cast<std::int32_t>(in.size());
    // The first channel gives the length for all, so the input needs at least one channel and the
    // others must be no shorter.
    const auto frames = static_cast<std::int32_t>(in[0].size());
    std::vector<std::vector<float>> out(in.size());
    // The bound for a full chunk also covers the shorter last one, so one scratch buffer serves
    // for the whole loop.
    const auto capacity = static_cast<std::int32_t>(r.maxOutputFrames(chunk));
    std::vector<std::vector<float>> scratch(in.size(), std::vector<float>(static_cast<std::size_t>(capacity)));
    for (std::int32_t pos = 0; pos < frames; pos += chunk)
    {
        // The last chunk takes what is left: 1000 frames in chunks of 256 go in as 256, 256, 256
        // and 232.
        const std::int32_t n = std::min(chunk, frames - pos);
        std::vector<const float*> ip;
        std::vector<float*> op;
        for (std::int32_t c = 0; c < channels; ++c)
        {
            ip.push_back(in[static_cast<std::size_t>(c)].data() + pos);
            op.push_back(scratch[static_cast<std::size_t>(c)].data());
        }
        std::int32_t produced = -1;
        EXPECT_TRUE(r.push(ip.data(), channels, n, op.data(), capacity, produced));
        for (std::int32_t c = 0; c < channels; ++c)
            out[static_cast<std::size_t>(c)].insert(out[static_cast<std::size_t>(c)].end(), op[c], op[c] + produced);
    }
    return out;
}

// Compares bit patterns and not values, so +0 and -0 count as different, and two NaNs with the
// same bits as equal.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i]))
            return false;
    return true;
}

} // namespace

TEST(Resampler, KaiserDesignSumsToTheUpFactor)
{
    const auto route = Resampler::planRoute(delivery(44100, 48000));
    const auto table = Resampler::designFir(route.stages[0], 146.0);
    // One row of 224 columns for each of the 160 phases of the 160 / 147 route.
    ASSERT_EQ(table.size(), 160u * 224u);
    double sum = 0.0;
    for (double t : table)
        sum += t;
    // An output sample uses one row, so for a level near 1 at each phase the 160 rows together
    // must add up to 160.
    EXPECT_NEAR(sum, 160.0, 1e-9);
    // Row 0 holds 2u + 1 taps, the others 2u; the rest is zero padding.
    for (int p : {0, 1, 159})
    {
        // With u = 110 the filter has 2 x 110 x 160 + 1 = 35201 taps. Dealt out over 160 rows that
        // is 221 in row 0 and 220 in each of the other 159, and the remaining columns stay zero.
        int used = 0;
        for (int m = 0; m < 224; ++m)
            used += table[static_cast<std::size_t>(p * 224 + m)] != 0.0;
        EXPECT_EQ(used, p == 0 ? 221 : 220) << p;
    }
    // The centre tap, row 0 column u, is the largest.
    EXPECT_EQ(std::max_element(table.begin(), table.end()) - table.begin(), 110);
}

TEST(Resampler, PassThroughCopiesBitForBit)
{
    Resampler r;
    ASSERT_TRUE(r.prepare(delivery(48000, 48000), 2, 256));
    const std::vector<std::vector<float>> in = {noise(1000, 1), noise(1000, 2)};
    const auto out = run(r, in, 256);
    EXPECT_TRUE(sameBits(out[0], in[0]));
    EXPECT_TRUE(sameBits(out[1], in[1]));
    // At equal rates the bound is the frame count itself, without the spare frame that a
    // converting route adds.
    EXPECT_EQ(r.maxOutputFrames(77), 77);
}

TEST(Resampler, CountersFollowTheRationalSteps)
{
    Resampler r;
    ASSERT_TRUE(r.prepare(delivery(44100, 48000), 1, 1024));
    EXPECT_EQ(r.maxOutputFrames(0), 1);
    EXPECT_EQ(r.maxOutputFrames(-1), 0);
    // The bound is floor(147 x 160 / 147) + 1 = 161, though the push below makes 160: it has to
    // hold from any phase, not just from a fresh start.
    EXPECT_EQ(r.maxOutputFrames(147), 161);

    std::vector<float> in(147, 0.25f), out(200);
    const float* ip[1] = {in.data()};
    float* op[1] = {out.data()};
    std::int32_t produced = -1;
    ASSERT_TRUE(r.push(ip, 1, 147, op, 200, produced));
    EXPECT_EQ(produced, 160);
    // 147 frames in and 160 out are one full period, so phase and countdown are back where reset()
    // puts them.
    EXPECT_EQ(r.phase[0], 0);
    EXPECT_EQ(r.countdown[0], 1);

    r.reset();
    ASSERT_TRUE(r.push(ip, 1, 1, op, 200, produced));
    // One input frame serves phase 0 and phase 147, since each output moves the phase on by 147.
    // The next would be 294 = 160 + 134, which is past the row count, so the stage stops at phase
    // 134 and waits for another input frame.
    EXPECT_EQ(produced, 2);
    EXPECT_EQ(r.phase[0], 134);

    // Nothing to push succeeds at once, whatever the capacity.
    ASSERT_TRUE(r.push(ip, 1, 0, op, 0, produced));
    EXPECT_EQ(produced, 0);
}

// A refused push must leave the counters where they were, so that the caller can try again with
// the right arguments and lose nothing from the stream.
TEST(Resampler, PushRefusalsChangeNothing)
{
    Resampler r;
    std::vector<float> in(64, 0.5f), out(200);
    const float* ip[2] = {in.data(), in.data()};
    float* op[2] = {out.data(), out.data()};
    std::int32_t produced = -1;
    EXPECT_FALSE(r.push(ip, 1, 64, op, 200, produced)); // not prepared
    EXPECT_EQ(r.maxOutputFrames(10), 0);

    ASSERT_TRUE(r.prepare(delivery(44100, 48000), 1, 1024));
    EXPECT_FALSE(r.push(ip, 2, 64, op, 200, produced));
    EXPECT_FALSE(r.push(ip, -1, 64, op, 200, produced));
    EXPECT_FALSE(r.push(ip, 1, -1, op, 200, produced));
    EXPECT_FALSE(r.push(ip, 1, 64, op, -1, produced));
    // 64 x 160 / 147 is 69.7, so the bound is 69 + 1 = 70. A capacity of 69 is turned down before
    // any audio is taken.
    EXPECT_FALSE(r.push(ip, 1, 64, op, 69, produced)); // needs 70
    EXPECT_FALSE(r.push(nullptr, 1, 64, op, 200, produced));
    const float* missing[1] = {nullptr};
    EXPECT_FALSE(r.push(missing, 1, 64, op, 200, produced));
    // The count started at -1, so a 0 here shows that a refused push still writes it.
    EXPECT_EQ(produced, 0);
    EXPECT_EQ(r.countdown[0], 1);
    EXPECT_EQ(r.position[0], 0);
    EXPECT_TRUE(r.push(ip, 1, 64, op, 70, produced));

    // A prepare that fails also takes away the earlier preparation: the object does not go on with
    // its old route.
    EXPECT_FALSE(r.prepare(delivery(44101, 48000), 1, 1024));
    EXPECT_FALSE(r.prepared);
}

TEST(Resampler, ChunkingDoesNotChangeTheOutput)
{
    // The three requests go up by 160 / 147, down by 4 and down by 147 / 160.
    for (const auto& request : {delivery(44100, 48000), delivery(192000, 48000), delivery(48000, 44100)})
    {
        const std::vector<std::vector<float>> in = {noise(20000, 3), noise(20000, 4)};
        Resampler whole;
        ASSERT_TRUE(whole.prepare(request, 2, 20000));
        const auto expected = run(whole, in, 20000);

        // A small maxBlock splits one push into chunks.
        Resampler split;
        ASSERT_TRUE(split.prepare(request, 2, 333));
        const auto pushedOnce = run(split, in, 20000);

        Resampler pieces;
        ASSERT_TRUE(pieces.prepare(request, 2, 1024));
        const auto pushedInPieces = run(pieces, in, 77);

        for (int c = 0; c < 2; ++c)
        {
            EXPECT_TRUE(sameBits(pushedOnce[c], expected[c])) << request.inputRate << " " << c;
            // sameBits also compares the lengths, so a frame lost or made twice at a chunk edge
            // fails here as well.
            EXPECT_TRUE(sameBits(pushedInPieces[c], expected[c])) << request.inputRate << " " << c;
        }
    }
}

TEST(Resampler, AdvancingWithoutChannelsMovesCountersLikeAPush)
{
    for (const auto& request : {delivery(44100, 48000), delivery(192000, 44100), delivery(8000, 96000)})
    {
        Resampler pushed, advanced;
        ASSERT_TRUE(pushed.prepare(request, 1, 4096));
        ASSERT_TRUE(advanced.prepare(request, 1, 4096));
        const std::vector<std::vector<float>> in = {std::vector<float>(1, 0.0f)};
        // The sizes include 146 and 147, just short of one period of the 44.1 to 48 kHz route and
        // exactly one. The counters carry over from size to size, so later pushes start at uneven
        // phases.
        for (const std::int32_t n : {1, 5, 146, 147, 1000, 4096, 3})
        {
            const std::vector<std::vector<float>> block = {std::vector<float>(static_cast<std::size_t>(n), 0.1f)};
            run(pushed, block, n);
            std::int32_t produced = -1;
            // With no channels the push writes nothing. Null pointers and a capacity of 0 are
            // therefore accepted, and just the counters move on by n frames.
            ASSERT_TRUE(advanced.push(nullptr, 0, n, nullptr, 0, produced));
            EXPECT_EQ(produced, 0);
            for (int s = 0; s < pushed.route.stageCount; ++s)
            {
                EXPECT_EQ(advanced.phase[s], pushed.phase[s]) << request.inputRate << " n " << n << " stage " << s;
                EXPECT_EQ(advanced.countdown[s], pushed.countdown[s]) << request.inputRate << " n " << n << " stage " << s;
                EXPECT_EQ(advanced.position[s], pushed.position[s]) << request.inputRate << " n " << n << " stage " << s;
            }
        }
    }
}

TEST(Resampler, DroppedChannelRestartsFromSilence)
{
    const auto request = delivery(44100, 48000);
    const auto x = noise(3000, 5);
    const auto y = noise(3000, 6);
    const auto z0 = noise(2000, 7);
    const auto z1 = noise(2000, 8);

    // Two channels, then one, then two again.
    Resampler a;
    ASSERT_TRUE(a.prepare(request, 2, 1024));
    run(a, {x, x}, 1024);
    // The second channel is missing here while the first goes on. Its ring still holds the end of
    // x, which must not sound in the output when the channel comes back with z1.
    run(a, {y}, 1024);
    const auto fromDrop = run(a, {z0, z1}, 1024);

    // The same, with the second channel silent long enough to empty its ring.
    Resampler b;
    ASSERT_TRUE(b.prepare(request, 2, 1024));
    run(b, {x, x}, 1024);
    run(b, {y, std::vector<float>(y.size(), 0.0f)}, 1024);
    const auto fromSilence = run(b, {z0, z1}, 1024);

    // The first channel was never dropped, so its history has to run straight through the change
    // of channel count.
    EXPECT_TRUE(sameBits(fromDrop[0], fromSilence[0]));
    EXPECT_TRUE(sameBits(fromDrop[1], fromSilence[1]));
}

TEST(Resampler, SineKeepsItsLevelAndStaysClean)
{
    const double inRate = 44100.0;
    const double outRate = 48000.0;
    const double hz = 1000.0;
    const double amplitude = 0.5;
    const std::size_t inFrames = 44100 * 2;
    std::vector<float> in(inFrames);
    for (std::size_t i = 0; i < inFrames; ++i)
        in[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / inRate));

    Resampler r;
    ASSERT_TRUE(r.prepare(delivery(inRate, outRate), 1, 4096));
    const auto out = run(r, {in}, 4096)[0];
    ASSERT_GT(out.size(), 90000u);

    // One second of settled output, away from both ends: 1000 whole cycles.
    const std::size_t start = 24000;
    // The span ends at frame 72000, inside the 90000 made sure of above. Over whole cycles sine
    // and cosine are orthogonal, so the two sums do not disturb each other.
    const std::size_t n = 48000;
    double sc = 0.0, cc = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        // The angle starts at 0 for the first measured frame and takes no account of the filter's
        // delay. Fitting both sine and cosine picks up whatever phase that leaves.
        const double w = 2.0 * M_PI * hz * static_cast<double>(i) / outRate;
        sc += out[start + i] * std::sin(w);
        cc += out[start + i] * std::cos(w);
    }
    // The squares of a sine over n samples of whole cycles add up to n / 2, hence the factor 2 /
    // n.
    const double a = 2.0 * sc / n;
    const double b = 2.0 * cc / n;
    const double level = std::sqrt(a * a + b * b);
    EXPECT_NEAR(20.0 * std::log10(level / amplitude), 0.0, 0.01);

    // What is left after the fitted sine: aliases, images and rounding.
    double residual = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double w = 2.0 * M_PI * hz * static_cast<double>(i) / outRate;
        const double e = out[start + i] - (a * std::sin(w) + b * std::cos(w));
        residual += e * e;
    }
    // A mean square is a power, hence 10 and not 20 before the logarithm. The limit of -120 dB is
    // a mean square of 1e-12, an RMS error of one millionth of full scale.
    const double residualDb = 10.0 * std::log10(residual / n);
    EXPECT_LT(residualDb, -120.0);
}
