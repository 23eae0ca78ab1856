#pragma once

#include "appkit/IconButton.h"
#include "appkit/UpdateChecker.h"
#include "appkit/VersionStamp.h"
#include "appkit/chrome/ProductHeader.h"
#include "meter/app/AppFace.h"
#include "meter/app/TrackModel.h"
#include "meter/app/TrackScreen.h"
#include "meter/i18n/KeptWords.h"
#include "meter/view/FileLine.h"
#include "meter/view/GlyphButton.h"
#include "meter/view/TipLook.h"
#include "meter/view/TransportBar.h"
#include "meter/view/WaveViewBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvello::meter
{

/**
    Everything inside the main window: the header bar with the version stamp and the share,
    full-screen and output buttons, the player line, and the face's screen. The face chooses one
    of three layouts: two rows (a 50 px header holding the player line, the screen below), one
    60 px header line into which the screen puts its own toolbar, or the screen alone (web mode).
    The content also words the window title and hands its clicks on through hooks.

    Made once by the controller over its track model and update checker, both of which must
    outlive it. Message thread only.
*/
class AppContent : public juce::Component, public TrackModel::Listener
{
public:
    /** The title may have changed; the argument is title(). */
    std::function<void (juce::String const&)> onTitle;
    /** The version stamp (or, in the line layout, the screen's version label) was clicked. */
    std::function<void()> onAbout;
    std::function<void()> onFullScreen;
    std::function<void()> onOutput;
    std::function<void()> onShare;

    /** Makes every part and the face's screen over the model; a face without makeScreen throws
        std::bad_function_call. */
    AppContent (TrackModel& model, korvane::appkit::UpdateChecker& checker, AppFace const& face);
    ~AppContent() override;

    /** While the face names the track and a track is held: "<file name> — <product>"; otherwise
        the face's display name. */
    juce::String title() const;

    void trackChanged() override;

    /** Shows the playing state in the transport bar and the screen. */
    void setPlaying (bool playing);

    /** The file-name menu of the transport bar and the file line, opened under an area given in
        screen coordinates. */
    void setNameMenu (std::function<void (juce::Rectangle<int>)> menu);

    /** Puts the stamp and the three buttons into the header's right-hand slots. */
    void pinRight();
    /** Places the player line between the brand blister and the stamp (two-row layout only). */
    void fitPlayer();
    /** The line layout: header, output button, the screen's toolbar and the screen. */
    void layOutLine();

    void resized() override;
    void paint (juce::Graphics& g) override;

    /** Lays the component and all its children out again, then repaints it. */
    static void layOutAgain (juce::Component& component);

    /** The version text given to a screen whose toolbar sits in the header: "v", the version's
        numbers and "+" unless it is a plain release number. */
    static juce::String versionTextOf (juce::String const& version);

    /** The look of the header's popup menus, which the window's other menus borrow. */
    juce::LookAndFeel& menuLook() { return header.menuLook; }
    /** Whether the screen may offer work that needs the full program: not in web mode. */
    bool fitOffered() const { return ! web; }
    /** The face's screen. */
    TrackScreen& screenOf() { return *screen; }

    TrackModel& model;
    const juce::String displayName;
    const juce::String product;
    const bool lineLayout;
    const bool titleNamesTrack;
    const bool web;

    korvane::appkit::chrome::ProductHeader header;
    TransportBar player;
    std::unique_ptr<WaveViewBar> waveViewBar;
    std::unique_ptr<FileLine> fileLine;
    korvane::appkit::VersionStamp stamp;
    GlyphButton shareButton { GlyphButton::share, {} };
    korvane::appkit::IconButton fullScreenButton { korvane::appkit::IconButton::enterFullScreen };
    GlyphButton outputButton { GlyphButton::speaker, {} };
    std::unique_ptr<TrackScreen> screen;
    juce::Component* toolbar = nullptr;
    const bool screenFillsContent;
    i18n::KeptWords words;
    TipLook tipLook;
    juce::TooltipWindow tips { this, 600 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppContent)
};

} // namespace orvello::meter
