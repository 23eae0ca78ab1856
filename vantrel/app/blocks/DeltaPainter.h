#pragma once

#include "measure/LoudnessReport.h"
#include "measure/picture/SampleSource.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace orvello::vantrel
{

/** Bars where the master stands above the lifted original. */
inline constexpr std::uint32_t kDeltaUp = 0xd95aaaf7;
/** Bars where it stands below. */
inline constexpr std::uint32_t kDeltaDown = 0xe6ff3030;

/** Draws the delta plot: for each bar of the span, how many dB the master stands above or below
    the original once the overall lift is taken off, against a grid of ±3, ±6 and ±12 dB; ±13 dB
    fill the height. Keeps the lift of the last pair of reports. Message thread only. */
class DeltaPainter
{
public:
    /** What a plot is drawn from; the samples, used where the span is finer than the wave
        columns, may be absent. */
    struct Pair
    {
        LoudnessReport const& source;
        LoudnessReport const& master;
        meter::SampleSource const* sourceSamples = nullptr;
        meter::SampleSource const* masterSamples = nullptr;
    };

    /** The pair's level ratio, kept while the two reports are the same objects; 1 when none. */
    double levelRatio(LoudnessReport const& source, LoudnessReport const& master);

    /** Paints the span from..to seconds into the area. */
    void paint(juce::Graphics& g, juce::Rectangle<float> area, Pair const& pair, double from, double to);

private:
    LoudnessReport const* sourceReport = nullptr;
    LoudnessReport const* masterReport = nullptr;
    double ratio = 1.0;
};

} // namespace orvello::vantrel
