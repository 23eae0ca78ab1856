/*
 * Checks that a signal's loudness report does not depend on which channel carries it. A helper
 * feeds one noise signal to the measurement in a given layout, with silence in the other channels,
 * and the test compares each report bit for bit with that of the signal alone. The noise is
 * seeded, so each run sees the same samples.
 */
#include "measure/Measurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace orvello {
namespace {

/** The report of `layout.size()` channels where channel `layout[c]` is true carries `signal`
    and the others are silent, fed hop by hop in two uneven parts. */
LoudnessReport measured(const std::vector<float>& signal, const std::vector<bool>& layout, double rate)
{
    const int channels = static_cast<int>(layout.size());
    const std::vector<float> silent(signal.size(), 0.0f);
    std::vector<const float*> at(layout.size());
    auto measurement = std::make_unique<detail::Measurement>();
    EXPECT_TRUE(measurement->prepare(rate, channels, static_cast<std::int64_t>(signal.size())));
    const int hop = detail::Measurement::hopFrames(rate);
    std::size_t done = 0;
    int part = 1;
    // Only whole hops are fed; a shorter rest is left out, and finish() gets the number of frames
    // really fed.
    while (done + static_cast<std::size_t>(hop) <= signal.size())
    {
        // Splits each hop differently, starting at 7, 49 and 343 frames for a longer hop. The two
        // parts always add up to the hop, so endHop() comes exactly on its border.
        part = part * 7 % hop;
        for (const int n : {part, hop - part})
        {
            for (std::size_t c = 0; c < layout.size(); ++c)
                at[c] = (layout[c] ? signal.data() : silent.data()) + done;
            EXPECT_TRUE(measurement->feed(at.data(), n));
            done += static_cast<std::size_t>(n);
        }
        measurement->endHop();
    }
    return measurement->finish(static_cast<std::int64_t>(done));
}

// Stricter than ==, which takes 0.0 and -0.0 as equal. Two empty values match.
bool sameBits(const std::optional<double>& a, const std::optional<double>& b)
{
    return a.has_value() == b.has_value() && (!a || std::memcmp(&*a, &*b, sizeof(double)) == 0);
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

} // namespace

TEST(Measurement, EveryChannelPositionMeasuresTheSameBits)
{
    // Channels are filtered two at a time and the rest one by one; beside silent channels a
    // signal must read the same bits wherever it sits and whichever way it was filtered.
    std::mt19937 random(1218);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (const double rate : {44100.0, 48000.0})
    {
        // 4.2 s is longer than the 3 s short-term window, so short-term values exist to compare.
        std::vector<float> signal(static_cast<std::size_t>(rate * 4.2));
        for (std::size_t i = 0; i < signal.size(); ++i)
        {
            // The level swings between 0.05 and 0.45, so the loudness range has something to
            // measure.
            const double swell = 0.05 + 0.2 * (1.0 + std::sin(static_cast<double>(i) / rate * 2.0));
            signal[i] = static_cast<float>(swell * noise(random));
        }
        const auto alone = measured(signal, {true}, rate);
        // Two missing values would compare as equal, so the reference must have them.
        ASSERT_TRUE(alone.integrated.has_value());
        ASSERT_TRUE(alone.lra.has_value());
        // The signal sits at each index from 0 to 4: in either place of a pair, and as the odd
        // channel left over with three or five.
        const std::vector<std::vector<bool>> layouts = {
            {true, false}, {false, true}, {false, false, true}, {false, false, false, true}, {false, false, false, false, true}};
        for (const auto& layout : layouts)
        {
            const auto other = measured(signal, layout, rate);
            const auto where = ::testing::Message() << rate << " Hz, " << layout.size() << " channels";
            EXPECT_TRUE(sameBits(alone.integrated, other.integrated)) << where;
            EXPECT_TRUE(sameBits(alone.lra, other.lra)) << where;
            EXPECT_TRUE(sameBits(alone.truePeak, other.truePeak)) << where;
            EXPECT_TRUE(sameBits(alone.shortTermMax, other.shortTermMax)) << where;
            EXPECT_TRUE(sameBits(alone.momentaryMax, other.momentaryMax)) << where;
            EXPECT_TRUE(sameBits(alone.shortTerm, other.shortTerm)) << where;
            EXPECT_TRUE(sameBits(alone.momentary, other.momentary)) << where;
        }
    }
}

} // namespace orvello
