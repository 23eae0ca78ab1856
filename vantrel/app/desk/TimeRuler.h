#pragma once

#include "meter/app/TrackModel.h"
#include "vantrel/app/desk/Desk.h"
#include "measure/files/MasterFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

namespace orvello::vantrel
{

/**
    The strip above the desk's blocks: the visible span as time with ticks and labels at a round
    step, the playhead, the cue (when switching masters goes to the cue), the track's format and
    length in the left column and the current time with the total length.

    A click or drag seeks; a drag on the cue flag moves the cue, snapping to the loudest peaks;
    the wheel and pinch zoom and scroll the desk's span. Its time axis is the blocks' own: the body
    of a block as wide as the blocks, mapped with BlockView's xAt and secondsAt. Message thread
    only; the desk and the track model must outlive it.
*/
class TimeRuler : public juce::Component,
                  public juce::TooltipClient,
                  public Desk::Listener,
                  public meter::TrackModel::Listener
{
public:
    /** A text and where it goes. */
    struct Label
    {
        juce::String text;
        juce::Rectangle<float> area;
    };

    /** Called with a time when the user clicks or drags on the ruler. */
    std::function<void(double seconds)> onSeek;
    /** The blocks' width; when empty the ruler's own width is used. */
    std::function<int()> blockWidth;
    /** Times of the track's loudest peaks, in seconds, filled on first need. */
    std::vector<double> snapPoints;
    /** A press landed on the cue flag and the drag moves the cue. */
    bool draggingCue = false;
    /** The format of the track's file. */
    files::Form fileForm;
    /** The path fileForm was read for. */
    std::string fileFormPath;

    TimeRuler(Desk& desk, meter::TrackModel& track);
    ~TimeRuler() override;

    // Desk and track model
    void viewChanged() override { repaint(); }
    void spanMoved() override { repaint(); }
    void playheadMoved() override { repaint(); }
    /** Forgets the peaks, reads the form of a new file and repaints. */
    void trackChanged() override;

    /** Seconds between ticks. */
    double step() const;
    /** The tick times of the visible span. */
    std::vector<double> ticks() const;
    std::vector<Label> labels() const;
    /** The format label; empty text when it does not fit. */
    Label form() const;
    /** The length label; empty text when it does not fit or there is no length. */
    Label length() const;
    /** A label in the left column at x 10; empty when the text is empty or does not fit left of
        the body. */
    Label overColumn(juce::String const& text, float y, float height) const;
    /** The time text: the playhead, " / " and the whole length. */
    juce::String timeText() const;

    static juce::String shortForm(files::Form const& form);
    static juce::String longForm(files::Form const& form);

    /** The cue's x, or -1000000 without a measured track. */
    float cueX() const;
    /** The body that times map onto: the blocks' body at y 0, as high as the ruler. */
    juce::Rectangle<float> body() const;
    /** The theme's figure font, bold, 12.5. */
    static juce::Font nowFont();
    /** The font of the tick, format and length labels. */
    static juce::Font labelFont();

    /** The peak nearest to a time when it is within 1.5 % of the visible seconds, else the time. */
    double snapped(double seconds);

    juce::String tipAt(juce::Point<float> p) const;
    juce::String getTooltip() override;

    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void mouseWheelMove(juce::MouseEvent const& e, juce::MouseWheelDetails const& wheel) override;
    void mouseMagnify(juce::MouseEvent const& e, float scale) override;
    void paint(juce::Graphics& g) override;

private:
    LoudnessReport const* report() const;
    /** The track's length in seconds; 0 without a measured track. */
    double seconds() const;
    double timeAt(float x) const;
    void fillSnapPoints(LoudnessReport const& r);

    Desk& desk;
    meter::TrackModel& track;
};

} // namespace orvello::vantrel
