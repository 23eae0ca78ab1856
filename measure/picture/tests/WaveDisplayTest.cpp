/*
 * Checks the display helpers against small inputs whose results can be worked out by hand:
 * colours, tick steps, tile words, wave bins and channel columns. Synthetic columns go through
 * binsOf(), and made-up samples go through refine() and ChannelColumns by way of
 * MemorySampleSource. The last two tests use THREADED_TEST because the columns are filled while
 * the test runs on, so they poll done() or destroy the reader midway.
 */
#include "measure/picture/ChannelColumns.h"
#include "measure/picture/PlotScales.h"
#include "measure/picture/TileWords.h"
#include "measure/picture/WaveBins.h"
#include "measure/picture/tests/MemorySampleSource.h"
#include "tools/testing/ThreadedTest.h"
#include "tools/testing/Patience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace orvello::meter
{
namespace
{

using testing::MemorySampleSource;

// Red sits in the lowest byte and blue in the third, so (248, 64, 48) becomes 0x3040F8. Each part
// must stay within 0 to 255, or it carries into its neighbour.
std::uint32_t packed (std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return b * 65536u + g * 256u + r;
}

TEST (SpectrumColour, GreyWithoutEnergyAndRowsWithLowBitsCleared)
{
    // Zero and negative energy share one grey. The coloured results below are multiples of 8 in
    // each part, as the cleared low bits demand, while the grey's 150 is not.
    EXPECT_EQ (spectrumColour (0, 0, 0), packed (150, 150, 150));
    EXPECT_EQ (spectrumColour (-1, -1, -1), packed (150, 150, 150));
    EXPECT_EQ (spectrumColour (1, 0, 0), packed (248, 64, 48));
    EXPECT_EQ (spectrumColour (0, 0, 1), packed (120, 120, 248));   // treble only: the last row
    EXPECT_EQ (spectrumColour (0, 1, 0), packed (88, 224, 120));    // t = 2: the middle row
}

TEST (TickStep, FirstStepWideEnough)
{
    // 60 over a width of 600 gives 10 per unit, so a gap of 64 needs at least 6.4 and the step
    // becomes 10. A zero span, a zero width or a need beyond the largest step gives 3600.
    EXPECT_EQ (tickStep (60, 600, 64), 10.0);
    EXPECT_EQ (tickStep (0, 600, 64), 3600.0);
    EXPECT_EQ (tickStep (60, 0, 64), 3600.0);
    // Here a step of 1 is exactly 64 wide, so a step that just meets the gap is accepted.
    EXPECT_EQ (tickStep (10, 640, 64), 1.0);
    EXPECT_EQ (tickStep (100000, 100, 64), 3600.0);
    EXPECT_EQ (tickStep (3600, 1536, 64), 300.0);
}

TEST (TileWords, TilesTonesAndDeltas)
{
    struct Case { Verdict verdict; const char* words; int tone; };
    // "Turned up" and "turned down" stand without a number where the gain cancels the delta (4 and
    // -4), and name the gain where it does not (4 and -3.5). A cut of 0.5 keeps tone 0, while cuts
    // of 3.5 and 4 give tone 1.
    const Case cases[] = {
        { { -14, 4, -4, -14, Upward::notNeeded }, "turned down", 1 },
        { { -14, 4, -3.5, -14.5, Upward::notNeeded }, "turned down 3.5 dB", 1 },
        { { -14, -6, 6, -14, Upward::full }, "turned up", 0 },
        { { -14, -6, 5, -15, Upward::partlyByPeaks }, "turned up only 5.0 dB", 0 },
        { { -14, -6, 0, -20, Upward::never }, "plays quieter", 2 },
        { { -14, -6, 0, -20, Upward::unknown }, "may play quieter", 2 },
        { { -14, -6, 5.5, -14, Upward::withLimiter }, "turned up 5.5 dB", 0 },
        { { -14, 0, 0, -14, Upward::notNeeded }, "plays as it is", 0 },
        { { -14, 0.5, -0.5, -14, Upward::notNeeded }, "turned down", 0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (tileWords (c.verdict), c.words) << c.words;
        EXPECT_EQ (toneOf (c.verdict), c.tone) << c.words;
    }
    EXPECT_EQ (deltaWords ({ -14, 4, -4, -14, Upward::notNeeded }), "+4.0 LU");
    EXPECT_EQ (deltaWords ({ -14, -6.04, 6, -14, Upward::full }), "-6.0 LU");
}

std::vector<WaveColumn> rampColumns (int count)
{
    std::vector<WaveColumn> columns ((size_t) count);
    // The cast applies to i before the division, so i / count is a fraction; in whole numbers
    // every quotient would be 0. Values that grow with the index let a test tell from a result
    // which columns went into it.
    for (int i = 0; i < count; ++i)
        columns[(size_t) i] = { (float) i / count, (float) i / (2 * count), (float) i, 1.0f, 2.0f, (float) i };
    return columns;
}

TEST (WaveBins, BinsCoverWholeColumnsOrShareOne)
{
    const auto columns = rampColumns (100);

    // Fifty bins over 100 columns take two each. The peak is the larger of the two, rms is the
    // root of the mean square (about 6.52 for 6 and 7), and high is the plain mean, 6.5.
    const auto fifty = binsOf (columns, 0.01, 0.0, 1.0, 50);
    ASSERT_EQ (fifty.size(), 50u);
    EXPECT_FLOAT_EQ (fifty[3].peak, 0.07f);                                 // columns 6 and 7
    EXPECT_FLOAT_EQ (fifty[3].rms, std::sqrt ((36.0f + 49.0f) / 2.0f));
    EXPECT_FLOAT_EQ (fifty[3].high, 6.5f);
    EXPECT_FLOAT_EQ (fifty[3].low, 1.0f);

    // With twice as many bins as columns, bins 2k and 2k + 1 both repeat column k, with no
    // blending between neighbours.
    const auto twoHundred = binsOf (columns, 0.01, 0.0, 1.0, 200);
    ASSERT_EQ (twoHundred.size(), 200u);
    for (int i = 0; i < 200; i += 2)
    {
        EXPECT_FLOAT_EQ (twoHundred[(size_t) i].rms, (float) (i / 2)) << i;
        EXPECT_FLOAT_EQ (twoHundred[(size_t) i + 1].rms, (float) (i / 2)) << i;
    }
}

TEST (WaveBins, EmptyCasesGiveZeroBins)
{
    const auto columns = rampColumns (10);
    // In turn: an empty time range, a zero column length, no columns, and a range from 2 s on when
    // the ten columns end at 0.1 s. The requested bin count is kept in all four, so a caller can
    // index the result without checking.
    for (const auto& bins : { binsOf (columns, 0.01, 1.0, 1.0, 5), binsOf (columns, 0.0, 0.0, 1.0, 5),
                              binsOf ({}, 0.01, 0.0, 1.0, 5), binsOf (columns, 0.01, 2.0, 3.0, 5) })
    {
        ASSERT_EQ (bins.size(), 5u);
        for (const auto& bin : bins)
            EXPECT_EQ (bin.peak + bin.rms + bin.high, 0.0f);
    }
    EXPECT_TRUE (binsOf (columns, 0.01, 0.0, 1.0, 0).empty());

    std::vector<WaveColumn> loud (4, WaveColumn { 1.0f, 1.0f, 1.0f, 0, 0, 0 });
    // Bin 1 covers columns 2 and 3, whose peaks are at full scale, and one such column is enough
    // to mark it.
    EXPECT_TRUE (binsOf (loud, 0.01, 0.0, 0.04, 2)[1].clipped);
}

TEST (WaveBins, RefineTakesExtremesFromTheSamples)
{
    std::vector<float> left (100), right (100);
    for (int i = 0; i < 100; ++i)
    {
        left[(size_t) i] = (float) i / 100.0f;
        right[(size_t) i] = -(float) i / 200.0f;
    }
    // At 1000 Hz the 100 frames last 0.1 s. Bin 2 reads frames 20 to 30, which explains the
    // highest value of 0.30 instead of 0.29; the last bin has no further frame to read and ends at
    // 0.99.
    MemorySampleSource source (left, right, 1000.0);

    // Ten bins of 10 frames over 0.1 s; each reads one frame more than its share.
    std::vector<WaveBin> bins (10, WaveBin { 0, 0, 0.5f, 0.25f, 0, 0, false, false, 0, 0 });
    refine (bins, source, 0.0, 0.1, Wave::left);
    EXPECT_TRUE (bins[2].refined);
    EXPECT_FLOAT_EQ (bins[2].lowest, 0.20f);
    EXPECT_FLOAT_EQ (bins[2].highest, 0.30f);
    EXPECT_FLOAT_EQ (bins[2].peak, 0.30f);
    EXPECT_EQ (bins[2].rms, 0.0f);
    // Only the extremes come from the samples: low must still hold the 0.25 the bins were built
    // with.
    EXPECT_FLOAT_EQ (bins[2].low, 0.25f);
    EXPECT_FLOAT_EQ (bins[9].highest, 0.99f);

    // The bins were refined before, and the new highest, 0.225, is below the earlier 0.30, so
    // refine() has to replace old extremes and not widen them. Side is half of left minus right,
    // mid half of their sum.
    refine (bins, source, 0.0, 0.1, Wave::side);
    EXPECT_FLOAT_EQ (bins[2].highest, (0.30f + 0.15f) / 2.0f);

    refine (bins, source, 0.0, 0.1, Wave::mid);
    EXPECT_FLOAT_EQ (bins[2].lowest, (0.20f - 0.10f) / 2.0f);

    // Bins past the end become all zero.
    std::vector<WaveBin> late (2, WaveBin { 1, 1, 1, 1, 1, 1, false, false, 0, 0 });
    refine (late, source, 0.2, 0.3, Wave::left);
    EXPECT_FALSE (late[0].refined);
    EXPECT_EQ (late[0].low, 0.0f);
}

TEST (ChannelColumns, UnusableSources)
{
    const std::vector<float> samples (1000, 0.1f);
    MemorySampleSource mono (samples, samples, 48000.0, 1);
    MemorySampleSource slow (samples, samples, 7999.0);
    MemorySampleSource fast (samples, samples, 768001.0);
    MemorySampleSource fine (samples, samples, 48000.0);

    ChannelColumns columns;
    // One channel, and rates just outside the accepted range. done() stays false for these, so
    // code that waits on it has to check usable() first.
    for (auto* source : { &mono, &slow, &fast })
    {
        columns.read (*source, 0.01);
        EXPECT_FALSE (columns.usable());
        EXPECT_FALSE (columns.done());
        EXPECT_TRUE (columns.of (Wave::left).empty());
    }
    // The source itself is good here; the zero column length alone makes the columns unusable.
    columns.read (fine, 0.0);
    EXPECT_FALSE (columns.usable());
}

TEST (ChannelColumns, ColumnsOfEachSignal)
{
    // 25 frames at 8 kHz in 1.25 ms columns: 10 + 10 + 5 frames.
    MemorySampleSource source (std::vector<float> (25, 0.5f), std::vector<float> (25, -0.5f), 8000.0);
    ChannelColumns columns;
    columns.read (source, 0.00125);
    // No waiting is needed for this source, a local variable: the columns are expected to be
    // complete when read() returns.
    ASSERT_TRUE (columns.done());
    ASSERT_EQ (columns.of (Wave::left).size(), 3u);

    EXPECT_FLOAT_EQ (columns.of (Wave::left)[2].peak, 0.5f);
    EXPECT_FLOAT_EQ (columns.of (Wave::right)[0].peak, 0.5f);
    EXPECT_FLOAT_EQ (columns.of (Wave::mid)[1].peak, 0.0f);
    EXPECT_FLOAT_EQ (columns.of (Wave::side)[2].peak, 0.5f);
    // The last column has only 5 frames, and its rms is still 0.5, so the mean is taken over the
    // frames present. Dividing by a full 10 would give about 0.35.
    EXPECT_FLOAT_EQ (columns.of (Wave::side)[2].rms, 0.5f);
    EXPECT_FLOAT_EQ (columns.of (Wave::left)[0].envelope, 0.5f);

    columns.forget();
    EXPECT_FALSE (columns.usable());
}

THREADED_TEST (ChannelColumns, OwnedSourceIsReadOnItsOwnThreadOnce)
{
    auto source = std::make_shared<MemorySampleSource> (std::vector<float> (48000, 0.25f),
                                                        std::vector<float> (48000, 0.25f), 48000.0);
    ChannelColumns columns;
    columns.read (*source, 0.01);
    EXPECT_TRUE (columns.usable());
    // The deadline turns a reader that never finishes into a failed test instead of a hung one.
    const auto until = std::chrono::steady_clock::now() + orvello::vantrel::testing::patience (std::chrono::seconds (20));
    while (! columns.done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    ASSERT_TRUE (columns.done());
    EXPECT_EQ (columns.of (Wave::mid).size(), 100u);

    const int reads = source->reads;
    // Asking again for the same source and column length must keep the finished columns and read
    // no samples.
    columns.read (*source, 0.01);
    EXPECT_TRUE (columns.done());
    EXPECT_EQ (source->reads, reads);
}

THREADED_TEST (ChannelColumns, DestroyingStopsAReaderAtTheNextBlock)
{
    // 819200 frames make 200 reads of 4096. With 5 ms spent on each, a full pass takes at least a
    // second, so the limits of 500 ms and 100 reads below can hold only if destruction cuts the
    // reading short.
    auto source = std::make_shared<MemorySampleSource> (std::vector<float> (4096 * 200, 0.25f),
                                                        std::vector<float> (4096 * 200, 0.25f), 48000.0);
    source->delay = std::chrono::milliseconds (5);
    const auto started = std::chrono::steady_clock::now();
    {
        ChannelColumns columns;
        columns.read (*source, 0.01);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        EXPECT_FALSE (columns.done());
    }
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (500));
    EXPECT_LT (source->reads, 100);
}

} // namespace
} // namespace orvello::meter
