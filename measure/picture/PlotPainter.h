#pragma once

#include "measure/picture/ChannelColumns.h"
#include "measure/picture/Plot.h"
#include "measure/picture/WaveCache.h"

#include <memory>
#include <vector>

namespace orvello::meter
{

/**
    Draws the loudness plot of one report into a rectangle: the wave (one, or two signals in
    halves), a decibel grid, the short-term and momentary curves, the area above a service's
    target, the target line, the true-peak ceiling and its marks, the loudness scale, a time
    ruler and a playhead.

    The painter keeps the wave's bins between paints and recomputes them only when the width,
    span or source change. It is used by one thread at a time and is not copyable; its channel
    columns may run a reader thread of their own.
*/
class PlotPainter
{
public:
    /** Whether a playhead cursor is drawn. */
    enum class Playhead
    {
        shown = 0,
        hidden = 1
    };

    /** Whether the plot has a lane, ruler and legend, or fills its rectangle bare. */
    enum class Frame
    {
        framed = 0,
        bare = 1
    };

    /** Builds the layers for a playhead and frame. */
    PlotPainter (Playhead playhead, Frame frame);

    ~PlotPainter();

    PlotPainter (const PlotPainter&) = delete;
    PlotPainter& operator= (const PlotPainter&) = delete;

    /** Paints the plot of the report (may be null) into the area, with an optional service
        (its target and ceiling), the playhead in seconds, the view and an optional source for
        zoomed-in waves and channels apart. */
    void paint (juce::Graphics& g, juce::Rectangle<float> area, const LoudnessReport* report, const Service* service,
                double playhead, const WaveView& view, const SampleSource* source);

    /** Starts the channel columns of a stereo source without painting; true when they are usable. */
    bool fillApart (const LoudnessReport* report, const SampleSource* source, WaveView::Channels channels);

    /** Makes the next paint recompute every wave. */
    void forgetTrack();

    /** True while the channel columns of the last paint are still being computed. */
    bool isBusy() const { return busy; }

    /** True when the last paint drew the channels apart in two halves. */
    bool drawsApart() const { return apart; }

    /** The width in device pixels that the last paint computed its wave columns for. */
    int wavePixels() const { return pixels; }

    /** The labels the last paint set over the plot, in the order it drew them. */
    const std::vector<PlotLabel>& labelsDrawn() const { return drawn; }

    /** The two halves of a rectangle, with a 1-pixel gap between them. */
    static std::pair<juce::Rectangle<float>, juce::Rectangle<float>> halvesOf (juce::Rectangle<float> r);

    /** The rectangle less the 20-pixel ruler strip. */
    static juce::Rectangle<float> laneOf (juce::Rectangle<float> r);

    /** The framed data area of a rectangle. */
    static juce::Rectangle<float> bandOf (juce::Rectangle<float> r);

    /** The legend's words for the short-term curve. */
    juce::String shortTermText { "short-term" };
    /** The legend's words for the momentary curve. */
    juce::String momentaryText { "momentary" };
    /** The maximum marker's label, with "{0}" for the number. */
    juce::String maxText { "max {0}" };
    /** Tint the wave left of the playhead. */
    bool showPlayed = true;
    /** Below 1 the wave is mixed toward fadeColour. */
    float presence = 1.0f;
    /** The colour a faded wave is mixed toward. */
    juce::Colour fadeColour;

private:
    void paintApart (juce::Graphics& g, Plot& plot, const LoudnessReport* report, int binCount,
                     const SampleSource* source);
    void paintLabels (juce::Graphics& g, const Plot& plot, std::vector<PlotLabel> labels);

    Frame frame;
    WaveCache whole, top, bottom;
    ChannelColumns channelColumns;
    bool apart = false;
    bool busy = false;
    int pixels = 0;
    std::vector<PlotLabel> drawn;
    std::vector<std::unique_ptr<PlotLayer>> layers;
};

} // namespace orvello::meter
