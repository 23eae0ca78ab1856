#pragma once

#include "measure/LoudnessReport.h"
#include "measure/ServiceCatalog.h"
#include "measure/picture/SampleSource.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace orvello::meter
{

/** How a plot shows a track's wave; an owner keeps these with its settings. */
struct WaveView
{
    /** Whether the wave is drawn as one or with its channels apart. */
    enum Channels : int
    {
        oneWave = 0,    ///< one wave
        leftRight = 1,  ///< left and right in two halves
        midSide = 2     ///< mid and side in two halves
    };

    int method = 0;         ///< 0 peaks, 1 envelope, 2 peaks and RMS, 3 envelope and RMS
    int scale = 0;          ///< 0 whole, 1 half, 2 to 5 decibels down to −12, −24, −48 or −60 dB
    int colour = 0;         ///< 0 spectrum, 1 one colour
    int channels = oneWave; ///< a Channels value
    bool showWave = true;
    bool showShortTerm = true;
    bool showMomentary = true;
    bool showMarks = true;  ///< the target line and label, the maximum marker and the legend
    double from = 0.0;      ///< the visible span in seconds; from ≥ to shows the whole track
    double to = 0.0;
};

/** What every layer of a plot reads; the painter assembles it for each paint. */
struct Plot
{
    juce::Rectangle<float> band;    ///< the data area
    juce::Rectangle<float> ruler;   ///< the time-ruler strip (empty when bare)
    juce::Rectangle<float> legend;  ///< the legend strip (empty when bare)
    const LoudnessReport* report = nullptr;
    const Service* service = nullptr;
    double playhead = 0.0;
    WaveView view;
    juce::String shortTermText;
    juce::String momentaryText;
    juce::String maxText;           ///< the maximum label, with "{0}" for the number
    bool showPlayed = true;         ///< tint the wave left of the playhead
    float presence = 1.0f;          ///< below 1 mixes the wave toward fadeColour
    juce::Colour fadeColour;
    float labelInset = 4.0f;        ///< x offset of the decibel labels
    bool labelsBelow = false;       ///< decibel labels under their line
    const std::vector<WaveBin>* bins = nullptr;
    const std::vector<juce::Colour>* colours = nullptr;
    float binWidth = 1.0f;          ///< pixels per bin

    /** The visible span in seconds: the view's, or the whole track. */
    std::pair<double, double> span() const;

    /** The x of a time in seconds. */
    float xOf (double seconds) const;

    /** The y of a loudness in LUFS: 0 at the top, −40 and below at the bottom. */
    float yOfLoudness (double lufs) const;

    /** The baseline of the wave: the centre with the whole scale, else the bottom. */
    float baseline() const;

    /** The distance of a linear level (0..1) from the baseline under the view's scale. */
    float offsetOf (double level) const;
};

/** A text set over a plot. The painter draws every label after all lines, curves and the
    wave, over a mask of the lane's colour, so that nothing drawn on the plot runs through it. */
struct PlotLabel
{
    juce::Rectangle<float> area;      ///< what the label keeps clear: its box, or its text with a margin
    juce::Rectangle<float> textBox;   ///< where the text is set
    juce::String text;
    juce::Colour ink;
    juce::Justification justification = juce::Justification::centred;
    bool boxed = false;               ///< a rounded box of corner 3 in the lane's colour at 75 % under the text
    bool yields = false;              ///< left out where it would meet a label that does not yield

    /** The whole pixels inside the area: the mask, which covers them fully. */
    juce::Rectangle<int> maskOf() const;

    /** Paints the mask, the box and the text in font 11. */
    void paint (juce::Graphics& g) const;
};

/** One layer of a plot, painted in order over the ones before it. */
class PlotLayer
{
public:
    virtual ~PlotLayer() = default;

    /** Paints the layer of the plot. */
    virtual void paint (juce::Graphics& g, const Plot& plot) const = 0;

    /** True when the layer paints inside each half while the channels are drawn apart. */
    virtual bool perHalf() const { return false; }

    /** Adds the labels the layer sets over the plot; the painter draws them over every layer
        that does not paint above them. */
    virtual void addLabels (const Plot&, std::vector<PlotLabel>&) const {}

    /** True when the layer paints over the labels (the playhead, which must never hide). */
    virtual bool aboveLabels() const { return false; }
};

} // namespace orvello::meter
