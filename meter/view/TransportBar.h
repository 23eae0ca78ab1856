#pragma once

#include "meter/app/TrackModel.h"
#include "meter/i18n/KeptWords.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/view/GlyphButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvello::meter
{

/** Two halves, "Original" and "as <service>": how the track is heard. A click on a half makes it
    the way the model listens. Sized for the widest service name, so it keeps its width whichever
    service is chosen. */
class ListenSwitch : public juce::Component, public juce::SettableTooltipClient, public TrackModel::Listener
{
public:
    explicit ListenSwitch (TrackModel& model);
    ~ListenSwitch() override;

    /** "as <chosen service>", or "as a service" when none is chosen. */
    juce::String serviceWords() const;
    /** The width of "Original" plus 16. */
    float originalWidth() const;
    int preferredWidth() const;

    juce::String getTooltip() override;
    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

    void serviceChosen() override { repaint(); }
    void listeningChanged() override { repaint(); }

private:
    TrackModel& model;

    JUCE_DECLARE_NON_COPYABLE (ListenSwitch)
};

/** The player line: five transport buttons, the playhead's time against the length, the listen
    switch, an open button and the file's name and form. It draws and reports clicks; its owner
    wires what the buttons do. */
class TransportBar : public juce::Component, public TrackModel::Listener, private i18n::Phrasebook::Listener
{
public:
    std::function<void()> onToStart, onBack, onStop, onPlayPause, onForward, onOpen;
    /** Opens the file-name menu under an area given in screen coordinates. */
    std::function<void (juce::Rectangle<int>)> onNameMenu;
    /** Told when the width the bar wants may have changed. */
    std::function<void()> onWidthChanged;

    explicit TransportBar (TrackModel& model);
    ~TransportBar() override;

    void setPlaying (bool playing);
    void setShowsFile (bool shows);
    void setShowsListen (bool shows);
    bool isPlaying() const { return playing; }

    /** At most 820. */
    int preferredWidth() const;

    juce::Rectangle<int> timeArea() const { return time; }
    juce::Rectangle<int> fileArea() const { return file; }
    juce::Rectangle<int> nameMenuArea() const { return nameMenu; }

    /** The buttons in their order: to start, back, stop, play, forward, open. */
    GlyphButton& button (int index) { return *buttons[index]; }
    ListenSwitch& listenSwitch() { return listen; }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

    void trackChanged() override;
    void measuringChanged() override;
    void playheadMoved() override { repaint (time); }

private:
    void languageChanged() override;
    void applyPlaying();
    void updateEnabled();
    void layOutName();

    TrackModel& model;
    GlyphButton toStart { GlyphButton::toStart, {} }, back { GlyphButton::rewind, {} }, stop { GlyphButton::stop, {} },
        play { GlyphButton::play, {} }, forward { GlyphButton::forward, {} };
    ListenSwitch listen;
    GlyphButton open { GlyphButton::folder, {} };
    GlyphButton* buttons[6] = {&toStart, &back, &stop, &play, &forward, &open};
    juce::Rectangle<int> time, file, nameMenu;
    bool showsFile = true, showsListen = true, playing = false;
    i18n::KeptWords words;

    JUCE_DECLARE_NON_COPYABLE (TransportBar)
};

} // namespace orvello::meter
