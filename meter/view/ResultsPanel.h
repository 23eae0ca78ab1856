#pragma once

#include "measure/Verdict.h"
#include "meter/app/TrackModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

namespace orvello::meter
{

/** How a service raises quiet tracks, in the current language; empty for an unknown kind. */
juce::String ruleSaid (orvello::RaiseRule const& rule);

/** Whether a true peak is hot for a service: more than 0.05 dB over its true-peak ceiling. */
bool overCeiling (double truePeak, double ceiling);

/**
    The meter face's panel under the plot: six cells with the track's readings, and an area with
    the chosen service's target and its verdict on the track. The true-peak cell turns hot when
    the peak is over the chosen service's ceiling. Message thread only.
*/
class ResultsPanel : public juce::Component, public TrackModel::Listener
{
public:
    explicit ResultsPanel (TrackModel& model);
    ~ResultsPanel() override;

    /** The six cells' names in the current language. */
    static std::array<juce::String, 6> cellNames();
    /** The room for a cell's name in a panel of that width. */
    static float nameRoom (float width);
    /** The cells' name font for a panel of that width: plain 15, or smaller in steps of 0.1 down
        to 13.5 when the widest name does not fit. */
    static juce::Font nameFont (float width);

    /** The service area at the right: its share of the width. */
    static juce::Rectangle<float> serviceArea (juce::Rectangle<float> bounds);
    /** The cells' area at the left, before the gap to the service area. */
    static juce::Rectangle<float> cellsArea (juce::Rectangle<float> bounds);
    /** Cell i (0 to 5) of the cells' area. */
    static juce::Rectangle<float> cellOf (juce::Rectangle<float> cells, int index);

    /** A reading as its cell shows it: one decimal with minus signs, or an en dash when absent. */
    static juce::String valueText (std::optional<double> reading);

    /** Whether the true-peak cell is hot now. */
    bool truePeakHot() const;

    void paint (juce::Graphics& g) override;
    void paintService (juce::Graphics& g, juce::Rectangle<float> area) const;
    void paintCells (juce::Graphics& g, juce::Rectangle<float> area) const;

    void trackChanged() override { repaint(); }
    void serviceChosen() override { repaint(); }

    TrackModel& model;

private:
    JUCE_DECLARE_NON_COPYABLE (ResultsPanel)
};

} // namespace orvello::meter
