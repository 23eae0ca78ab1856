/*
 * Assembles the meter screen from its child views and describes the face that creates it. The
 * child views share one track model; the screen listens to it and swaps the drop zone for plot and
 * panel. Choosing a file and seeking are passed outwards through callbacks.
 */
#include "meter/view/MeterFace.h"

namespace orvello::meter
{

AppFace meterFace()
{
    AppFace face;
    face.card = { "Mirrowen", "Orvello", "orvello", kMeterProductPage, "orvello", "Orvello" };
    face.accent = 0xff9778ff;
    face.makeScreen = [] (TrackModel& model) -> std::unique_ptr<TrackScreen> { return std::make_unique<MeterView> (model); };
    face.playerShowsFile = false;
    face.showsWaveViewBar = true;
    face.credits = { "korvane-mastering-core", "korvane-core", "korvane-appkit", "JUCE" };
    return face;
}

MeterView::MeterView (TrackModel& trackModel)
    : model (trackModel), strip (trackModel), wave (trackModel), results (trackModel), card (trackModel), drop (trackModel)
{
    drop.onChoose = [this] {
        if (onChoose)
            onChoose();
    };
    // Without a seek handler the playhead is moved directly in the model, so a click on the plot
    // still has an effect.
    wave.onSeek = [this] (double seconds) {
        if (onSeek)
            onSeek (seconds);
        else
            model.setPlayhead (seconds);
    };

    addAndMakeVisible (strip);
    addChildComponent (wave);
    addChildComponent (results);
    addChildComponent (drop);
    // Added last so that it lies above the plot it overlaps.
    addChildComponent (card);
    card.setVisible (card.wanted());

    model.addListener (this);
    // The listener reports later changes, so the state at construction has to be applied here.
    showTrackOrDrop();
}

MeterView::~MeterView()
{
    model.removeListener (this);
}

void MeterView::showTrackOrDrop()
{
    const bool held = model.track().has_value();
    drop.setVisible (! held);
    wave.setVisible (held);
    results.setVisible (held);
}

void MeterView::resized()
{
    const int x = 0, y = 0;
    const int width = std::max (getWidth() - 32, 0);
    int left = std::max (getHeight() - 16, 0);
    int top = y;

    // Hands out height from the top until none is left, so a small window yields zero heights and
    // not negative ones. At height 500, 484 px are shared: the strip takes 92, the panel 132 and
    // the plot gets the remaining 230, from y 114 to 344, with the panel from 352 to 484.
    const auto take = [&left] (int wanted) {
        const int got = std::min (wanted, left);
        left -= got;
        return got;
    };

    top += take (10);
    const int stripHeight = take (92);
    strip.setBounds (x + 16, top, width, stripHeight);
    top += stripHeight;
    top += take (12);

    const int panelHeight = take (132);
    results.setBounds (x + 16, top + left, width, panelHeight);
    take (8);
    wave.setBounds (x + 16, top, width, left);

    if (wave.getBounds().isEmpty())
        drop.setBounds (results.getBounds());
    else if (results.getBounds().isEmpty())
        drop.setBounds (wave.getBounds());
    else
        drop.setBounds (wave.getBounds().getUnion (results.getBounds()));

    // Ends 4 px inside the plot's right edge and 28 px above its bottom.
    card.setBounds (x + 16 + width - 424, wave.getBottom() - 132, 420, 104);
}

} // namespace orvello::meter
