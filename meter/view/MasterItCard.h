#pragma once

#include "meter/app/TrackModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

namespace orvello::meter
{

/**
    The card over the plot that suggests mastering a track that looks like an unmastered mix: the
    hint, a button that opens the mastering product's page and a cross that puts the card away for
    that file. Message thread only.
*/
class MasterItCard : public juce::Component, public TrackModel::Listener
{
public:
    explicit MasterItCard (TrackModel& model);
    ~MasterItCard() override;

    /** Whether the card is wanted: a track is held, it looks unmastered and its card was not
        closed. */
    bool wanted() const;
    /** Puts the card away for the held file. */
    void close();

    /** The card inside the bounds, leaving room for its shadow. */
    juce::Rectangle<float> card() const;
    juce::Rectangle<float> crossArea() const;
    juce::Rectangle<float> buttonArea() const;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void trackChanged() override;

    /** Opens a web page; the default browser unless replaced. */
    std::function<void (const juce::URL&)> openPage = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };

    TrackModel& model;
    /** The path of the file whose card was closed. */
    std::string dismissed;
    bool overButton = false;
    bool overCross = false;

private:
    JUCE_DECLARE_NON_COPYABLE (MasterItCard)
};

} // namespace orvello::meter
