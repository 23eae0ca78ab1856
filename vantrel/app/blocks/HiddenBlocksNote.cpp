/*
 * Puts one line of text over a pill and passes a click on the pill to the onShow callback, if one
 * is set. The note listens to the shared phrasebook from construction to destruction, so its words
 * follow the language.
 */
#include "vantrel/app/blocks/HiddenBlocksNote.h"

#include "measure/picture/Theme.h"

#include <algorithm>

namespace orvello::vantrel
{

namespace theme = meter::theme;

namespace
{
juce::String phrase(std::string_view key) { return i18n::Phrasebook::shared().text(key); }
} // namespace

HiddenNote::HiddenNote() : show(phrase("showOriginal"), theme::kAccent, meter::Pill::none)
{
    show.onClick = [this] {
        if (onShow)
            onShow();
    };
    addAndMakeVisible(show);
    i18n::Phrasebook::shared().listeners.add(this);
}

HiddenNote::~HiddenNote() { i18n::Phrasebook::shared().listeners.remove(this); }

void HiddenNote::languageChanged()
{
    // The pill holds its own copy of the text and needs it set anew; the line above it is looked
    // up in paint.
    show.setText(phrase("showOriginal"));
    repaint();
}

void HiddenNote::paint(juce::Graphics& g)
{
    g.setColour(theme::kText);
    g.setFont(theme::font(16.0f, 0));
    g.drawText(phrase("allBlocksHidden"), juce::Rectangle<int>{12, 0, std::max(getWidth() - 24, 0), 44},
               juce::Justification::centred, false);
}

void HiddenNote::resized()
{
    // At height 100 the band is 40 px and the 34 px pill starts at 63, 3 px above the bottom.
    int const band = std::min(getHeight(), 40);
    show.setBounds((getWidth() - 150) / 2, getHeight() - band + (band - 34) / 2, 150, 34);
}

} // namespace orvello::vantrel
