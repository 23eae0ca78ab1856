#include "core/mastering/compressor/CompressorDetector.h"
#include "core/mastering/tests/FloatBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using korvane::mastering::CompressorDetector;
using korvane::mastering::testing::bitsOf;

// Levels below the curve's flat edge skip the logarithm; stepping through levels around the edge
// (one float apart), far below it and above it gives the bits of the full computation, for
// thresholds and knees where the edge falls anywhere, for both detector kinds. A bound that let
// a level through whose logarithm lands on the knee would differ here.
TEST(CompressorDetector, LevelsBelowTheFlatEdgeGiveTheFullComputationsBits)
{
    for (const double threshold : {-18.0, -24.0, -0.5, -60.0, -229.0})
        for (const double knee : {0.0, 6.0, 3.3})
            for (const int kind : {0, 1})
            {
                CompressorDetector skipping;
                skipping.settings.thresholdDb = threshold;
                skipping.settings.kneeDb = knee;
                skipping.settings.ratio = 4.0;
                skipping.settings.detector = kind;
                skipping.settings.attackMs = 1.0;
                skipping.settings.releaseMs = 20.0;
                skipping.setSampleRate(48000.0);
                CompressorDetector full = skipping;
                full.flatBelow = 0.0f;

                const double edge = threshold - knee / 2.0;
                const auto at = static_cast<float>(std::pow(10.0, edge / 20.0));
                std::vector<float> levels = {0.0f, 1e-13f, 1e-6f, 0.5f * at, 2.0f * at, 1.0f, 0.0f};
                float below = at;
                float above = at;
                for (int i = 0; i < 400; ++i)
                {
                    below = std::nextafter(below, 0.0f);
                    above = std::nextafter(above, 2.0f);
                    levels.push_back(below);
                    levels.push_back(above);
                }
                for (float x : levels)
                {
                    // The RMS kind squares its input: feed the square root so the level is x.
                    const float in[] = {kind == 1 ? std::sqrt(x) : x};
                    const float* channel[] = {in};
                    ASSERT_EQ(bitsOf(skipping.next(channel, 1, 0)), bitsOf(full.next(channel, 1, 0)))
                        << "threshold " << threshold << " knee " << knee << " kind " << kind << " level " << x;
                }
            }
}

} // namespace
