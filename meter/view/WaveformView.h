#pragma once

#include "measure/picture/PlotPainter.h"
#include "meter/app/TrackModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace orvello::meter
{

/**
    The large plot of the current track: its loudness curves, wave, grid and true-peak marks
    against the chosen service's target, with the playhead; a message card while there is no
    track; seeking by pressing or dragging along the plot. Message thread only.
*/
class WaveformView : public juce::Component, public TrackModel::Listener
{
public:
    /** Seeks to a time in seconds; when empty the view moves the model's playhead itself. */
    std::function<void (double)> onSeek;

    /** Observes the model, which must outlive the view. */
    explicit WaveformView (TrackModel& model);
    ~WaveformView() override;

    /** The curve words in the current language: short-term, momentary and the maximum marker's
        label with "{0}" for its number. */
    static std::array<juce::String, 3> curveWords();

    /** The message over the lane while no track is held: the file being measured, or the
        invitation to drop one. */
    juce::String message() const;
    /** The card that holds the message: the text's width + 36 by 40, centred in the lane. */
    juce::Rectangle<float> messageCard (juce::Rectangle<float> lane) const;

    /** The plot's painter, with the curve words of the last paint. */
    const PlotPainter& plotPainter() const { return painter; }

    void paint (juce::Graphics& g) override;
    void paintMessage (juce::Graphics& g, juce::Rectangle<float> lane);
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    void trackChanged() override;
    void playheadMoved() override { repaint(); }
    void serviceChosen() override { repaint(); }
    void measuringChanged() override { repaint(); }
    void waveViewChanged() override { repaint(); }

private:
    void seekTo (float x);

    TrackModel& model;
    PlotPainter painter { PlotPainter::Playhead::shown, PlotPainter::Frame::framed };

    JUCE_DECLARE_NON_COPYABLE (WaveformView)
};

} // namespace orvello::meter
