/*
 * Shows a hint, a call button and a cross for the track the model holds, and hides itself when
 * there is nothing to suggest. The model's change callback and close() both end in wanted(), which
 * decides visibility afresh from the report text and the remembered path. Painting and mouse
 * handling take their rectangles from the same area methods, so what is drawn and what reacts stay
 * aligned. The hover flags link mouse movement to painting.
 */
#include "meter/view/MasterItCard.h"

#include "measure/picture/Theme.h"
#include "measure/reports/VerdictWords.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/view/Sharing.h"

namespace orvello::meter
{
namespace
{

const juce::Colour kHintInk { 0xffffc46b };

juce::Font labelFont()
{
    return theme::font (13.5f, juce::Font::bold);
}

} // namespace

MasterItCard::MasterItCard (TrackModel& trackModel) : model (trackModel)
{
    setInterceptsMouseClicks (true, false);
    model.addListener (this);
    setVisible (wanted());
}

MasterItCard::~MasterItCard()
{
    model.removeListener (this);
}

bool MasterItCard::wanted() const
{
    // One path is remembered, so closing the card for a second file forgets the first, and loading
    // the first again brings its card back.
    const auto& track = model.track();
    return track.has_value() && unmasteredSaid (track->report).isNotEmpty() && track->file != dismissed;
}

void MasterItCard::close()
{
    if (model.track().has_value())
        dismissed = model.track()->file;
    setVisible (wanted());
}

void MasterItCard::trackChanged()
{
    // Both calls are needed: a change from one unmastered track to another leaves the card visible
    // while the hint text may differ.
    setVisible (wanted());
    repaint();
}

juce::Rectangle<float> MasterItCard::card() const
{
    return getLocalBounds().toFloat().reduced (10.0f);
}

juce::Rectangle<float> MasterItCard::crossArea() const
{
    const auto c = card();
    return { c.getRight() - 30.0f, c.getY() + 6.0f, 24.0f, 24.0f };
}

juce::Rectangle<float> MasterItCard::buttonArea() const
{
    const auto c = card();
    // The width follows the translated label, with 14 px of padding at either end.
    const float width = theme::textBounds (labelFont(), i18n::Phrasebook::shared().text ("masterIt")).getWidth() + 28.0f;
    return { c.getX() + 14.0f, c.getBottom() - 42.0f, width, 30.0f };
}

void MasterItCard::paint (juce::Graphics& g)
{
    const auto c = card();
    juce::Path shape;
    shape.addRoundedRectangle (c, 10.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.55f), 10, {}).drawForPath (g, shape);
    g.setColour (theme::kPanel);
    g.fillPath (shape);
    g.setColour (kHintInk.withAlpha (0.45f));
    g.strokePath (shape, juce::PathStrokeType (1.0f));

    const auto& track = model.track();
    if (track.has_value())
    {
        g.setColour (kHintInk);
        g.setFont (labelFont());
        // Room for the 14 px margins and the cross: a 400 px card gives 400 - 28 - 22 = 350, so
        // the text ends 364 px in, 6 px before the cross begins at 370.
        const float width = std::max (std::max (c.getWidth() - 28.0f, 0.0f) - 22.0f, 0.0f);
        g.drawFittedText (unmasteredSaid (track->report),
                          juce::Rectangle<float> (c.getX() + 14.0f, c.getY() + 12.0f, width, 36.0f).toNearestInt(),
                          juce::Justification::topLeft, 2, 1.0f);
    }

    const auto button = buttonArea();
    g.setColour (overButton ? theme::kAccent.brighter (0.25f) : theme::kAccent);
    g.fillRoundedRectangle (button, button.getHeight() / 2.0f);
    g.setColour (juce::Colours::white);
    g.setFont (labelFont());
    g.drawText (i18n::Phrasebook::shared().text ("masterIt"), button, juce::Justification::centred, false);

    const auto cross = crossArea().reduced (7.0f);
    g.setColour (overCross ? theme::kText : theme::kMuted);
    g.drawLine ({ cross.getTopLeft(), cross.getBottomRight() }, 1.6f);
    g.drawLine ({ cross.getTopRight(), cross.getBottomLeft() }, 1.6f);
}

void MasterItCard::mouseMove (const juce::MouseEvent& e)
{
    const bool button = buttonArea().contains (e.position);
    const bool cross = crossArea().contains (e.position);
    setMouseCursor (button || cross ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    // Repaints on a change of hover state, not on every pointer move.
    if (button != overButton || cross != overCross)
    {
        overButton = button;
        overCross = cross;
        repaint();
    }
}

void MasterItCard::mouseExit (const juce::MouseEvent&)
{
    overButton = false;
    overCross = false;
    repaint();
}

void MasterItCard::mouseUp (const juce::MouseEvent& e)
{
    // A release that ends a drag is ignored, even over the button or the cross.
    if (! e.mouseWasClicked())
        return;
    if (crossArea().contains (e.position))
        close();
    else if (buttonArea().contains (e.position) && openPage)
        openPage (juce::URL (juce::String (orvello::kMasteringProductPage.data(),
                                           orvello::kMasteringProductPage.size())));
}

} // namespace orvello::meter
