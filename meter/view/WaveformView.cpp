/*
 * Draws the plot of the model's track and turns a press or drag along it into a seek. Model events
 * lead to a repaint, and paint reads the model afresh, lets the painter draw the plot, then lays
 * the message card over it while no track is held. A seek runs the other way, from the mouse
 * position through seekTo to the onSeek hook or the model's playhead.
 */
#include "meter/view/WaveformView.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"

namespace orvello::meter
{
namespace
{

juce::Font messageFont()
{
    return theme::font (16.0f, juce::Font::plain);
}

} // namespace

WaveformView::WaveformView (TrackModel& trackModel) : model (trackModel)
{
    model.addListener (this);
}

WaveformView::~WaveformView()
{
    model.removeListener (this);
}

std::array<juce::String, 3> WaveformView::curveWords()
{
    auto& book = i18n::Phrasebook::shared();
    return { book.text ("curveShortTerm"), book.text ("curveMomentary"), book.text ("curveMax") };
}

void WaveformView::trackChanged()
{
    // Dropped before the repaint, so the next paint cannot draw from what the painter kept of the
    // former track.
    painter.forgetTrack();
    repaint();
}

juce::String WaveformView::message() const
{
    // A held track wins over a running measurement, so measuring another file meanwhile shows no
    // card.
    if (model.track().has_value())
        return {};
    if (! model.measuring().empty())
        return i18n::textWith ("measuringFile", juce::String::fromUTF8 (model.measuring().c_str()));
    return i18n::Phrasebook::shared().text ("dropFileHere");
}

juce::Rectangle<float> WaveformView::messageCard (juce::Rectangle<float> lane) const
{
    const float width = theme::textBounds (messageFont(), message()).getWidth() + 36.0f;
    return juce::Rectangle<float> (width, 40.0f).withCentre (lane.getCentre());
}

void WaveformView::paint (juce::Graphics& g)
{
    // Fetched at each paint, so a change of language shows at the next repaint.
    const auto words = curveWords();
    painter.shortTermText = words[0];
    painter.momentaryText = words[1];
    painter.maxText = words[2];

    const auto bounds = getLocalBounds().toFloat();
    const auto& track = model.track();
    painter.paint (g, bounds, track.has_value() ? &track->report : nullptr, model.chosenService(), model.playhead(),
                   model.waveView(), nullptr);
    paintMessage (g, PlotPainter::laneOf (bounds));
}

void WaveformView::paintMessage (juce::Graphics& g, juce::Rectangle<float> lane)
{
    const auto text = message();
    if (text.isEmpty())
        return;

    const auto card = messageCard (lane);
    g.setColour (theme::kPanel.withAlpha (0.9f));
    g.fillRoundedRectangle (card, 8.0f);
    g.setColour (theme::kEdge);
    g.drawRoundedRectangle (card, 8.0f, 1.0f);
    g.setColour (theme::kText);
    g.setFont (messageFont());
    g.drawText (text, card, juce::Justification::centred, false);
}

void WaveformView::seekTo (float x)
{
    if (! model.track().has_value())
        return;

    const auto band = PlotPainter::bandOf (getLocalBounds().toFloat());
    // With a band starting at 50 and 200 wide, x = 100 gives 0.25, which is 45 s of a 180 s track.
    // A drag past either end clamps to 0 or 1, and a band without width gives 0 instead of
    // dividing by zero.
    const double share = band.getWidth() > 0.0f ? juce::jlimit (0.0, 1.0, static_cast<double> ((x - band.getX()) / band.getWidth()))
                                                : 0.0;
    const double seconds = share * model.track()->report.seconds;

    if (onSeek)
        onSeek (seconds);
    else
        model.setPlayhead (seconds);
}

void WaveformView::mouseDown (const juce::MouseEvent& e)
{
    seekTo (e.position.x);
}

void WaveformView::mouseDrag (const juce::MouseEvent& e)
{
    seekTo (e.position.x);
}

} // namespace orvello::meter
