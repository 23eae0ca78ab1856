#pragma once

#include "meter/i18n/Phrasebook.h"
#include "meter/view/Pill.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvello::vantrel
{

/**
    The note the block stack shows in its middle when every block is hidden while a track is
    loaded: a line of text and a pill that brings the original's block back. Message thread only.
*/
class HiddenNote : public juce::Component, public i18n::Phrasebook::Listener
{
public:
    /** The pill was clicked. */
    std::function<void()> onShow;

    HiddenNote();
    ~HiddenNote() override;

    meter::Pill& pill() noexcept { return show; }

    void languageChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    meter::Pill show;
};

} // namespace orvello::vantrel
