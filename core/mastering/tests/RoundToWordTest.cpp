#include "core/mastering/landing/SolvePass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using korvane::mastering::roundToWord;

/** One sample rounded to the word length by the definition: q = floor(x S + 0.5) held within
    -S..S-1, then q / S; a sample that is not finite stays as it is. */
float roundedAlone(float x, std::uint32_t bits, std::uint64_t& nonFinite)
{
    if (!std::isfinite(x)) {
        ++nonFinite;
        return x;
    }
    const double s = std::ldexp(1.0, static_cast<int>(bits) - 1);
    const double q = std::clamp(std::floor(static_cast<double>(x) * s + 0.5), -s, s - 1);
    return static_cast<float>(q / s);
}

TEST(RoundToWord, EverySampleIsRoundedAsAloneWhateverItsPlaceInTheRun)
{
    // Samples on and beside the rounding boundaries and the ends of the word, beyond full
    // scale, signed zeros, subnormals and samples that are not finite (a signalling NaN keeps
    // its bits), in runs of every length up to 13 from every start, so that the runs end in
    // every lane of the vector path and on the scalar tail.
    std::vector<float> samples;
    for (const std::uint32_t bits : {16u, 20u, 24u}) {
        const float step = std::ldexp(1.0f, -static_cast<int>(bits - 1));
        for (const float k : {0.0f, 1.0f, 2.0f, 3.0f, 1000.0f})
            for (const float sign : {1.0f, -1.0f}) {
                const float mid = sign * (k + 0.5f) * step;
                samples.push_back(mid);
                samples.push_back(std::nextafter(mid, 0.0f));
                samples.push_back(std::nextafter(mid, 2.0f * mid));
            }
        samples.push_back(1.0f - step);
        samples.push_back(1.0f - step * 0.5f);
        samples.push_back(-1.0f);
        samples.push_back(std::nextafter(-1.0f, -2.0f));
    }
    for (const float v : {0.0f, -0.0f, 1.0f, 1.5f, -7.0f, 1e30f, -1e30f, 1e-40f, -1e-40f,
                          std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                          std::bit_cast<float>(0x7fa00001u), std::bit_cast<float>(0xffc12345u)})
        samples.push_back(v);
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> music(-1.2f, 1.2f);
    for (int i = 0; i < 200; ++i)
        samples.push_back(music(rng));
    std::shuffle(samples.begin(), samples.end(), rng);

    for (const std::uint32_t bits : {1u, 2u, 8u, 16u, 20u, 24u, 31u}) {
        SCOPED_TRACE(bits);
        std::vector<float> expected = samples;
        std::uint64_t expectedNonFinite = 0;
        for (float& x : expected)
            x = roundedAlone(x, bits, expectedNonFinite);
        std::vector<float> whole = samples;
        EXPECT_EQ(roundToWord(whole.data(), static_cast<std::int64_t>(whole.size()), bits), expectedNonFinite);
        for (std::size_t i = 0; i < whole.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(whole[i]), std::bit_cast<std::uint32_t>(expected[i]))
                << "sample " << i << " of " << samples[i];

        for (std::size_t from = 0; from < 8; ++from)
            for (std::int64_t n = 0; n <= 13; ++n) {
                std::vector<float> part = samples;
                std::uint64_t partNonFinite = 0;
                for (std::int64_t i = 0; i < n; ++i)
                    roundedAlone(samples[from + static_cast<std::size_t>(i)], bits, partNonFinite);
                EXPECT_EQ(roundToWord(part.data() + from, n, bits), partNonFinite);
                for (std::size_t i = 0; i < part.size(); ++i) {
                    const bool inside = i >= from && i < from + static_cast<std::size_t>(n);
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(part[i]),
                              std::bit_cast<std::uint32_t>(inside ? expected[i] : samples[i]))
                        << "sample " << i << " of a run of " << n << " from " << from;
                }
            }
    }
}

} // namespace
