#pragma once

#include "appkit/IconButton.h"
#include "meter/app/TrackModel.h"
#include "meter/i18n/KeptWords.h"
#include "meter/view/FileLine.h"
#include "meter/view/Pill.h"
#include "vantrel/app/blocks/BlockHeights.h"
#include "vantrel/app/desk/Desk.h"
#include "vantrel/app/desk/MasterPill.h"
#include "vantrel/app/store/Notes.h"
#include "vantrel/app/desk/ZoomPill.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

namespace orvello::vantrel
{

/** A time as m:ss, or h:mm:ss from an hour on. */
juce::String clockText(double seconds);
/** A time as m:ss.d… with that many decimals (minutes run on past 59); decimals 0 or less give
    clockText(seconds). */
juce::String clockText(int decimals, double seconds);
/** The widest span text of a track of that length at that many decimals: every digit an "8". */
juce::String widestSpan(double length, juce::String const& separator, int decimals);

/**
    The bar of controls above the desk's blocks. Left: play / pause, the zoom pill, a divider, the
    listen pill (what the desk plays: level-matched, as is, or as a platform would), the
    blocks-shown pill, a divider and the block heights. Then the file line. Right: the master
    pill, a divider, the notes, measurements and setup pills and, when offered, a full-screen
    button.

    It reads the desk and the track model, writes the listening and the drawer itself and hands
    every other click to a hook that the desk screen sets. It lays itself out in rows of 48 px
    (as many as the width needs, up to three) or, when the shell takes it, in one row of the
    shell's bar. Message thread only; the desk and the track model must outlive it.
*/
class DeskToolbar : public juce::Component,
                    public Desk::Listener,
                    public Notes::Listener,
                    public meter::TrackModel::Listener
{
public:
    enum class Layout
    {
        oneRow = 0,
        rows = 1,
    };

    struct Spacing
    {
        bool withZoom = true;
        int gap = 4;     ///< between neighbouring controls
        int margin = 10; ///< on each side of a divider
    };

    /** Hooks set by the desk screen; an unset one is not called. */
    std::function<void()> onGo, onStop, onModes, onSetup, onMasters, onNotes;
    std::function<void(double factor)> onZoom;
    std::function<void()> onPlay, onFullScreen;

    DeskToolbar(Desk& desk, meter::TrackModel& track, juce::LookAndFeel* look);
    ~DeskToolbar() override;

    /** Shows play or pause on the play pill. */
    void setPlaying(bool isPlaying);
    void setLayout(Layout l);
    /** Whether the window offers full screen and whether it is in it. */
    void showFullScreen(bool offered, bool active);
    /** The height for a width: 48 per row in the rows layout, the current height in one row. */
    int heightFor(int width) const;

    void refresh();
    void refreshSpan();
    void refreshMaster();

    juce::String listenTip() const;
    static juce::String labelOf(Listening l);
    static meter::Pill::Glyph glyphOf(Listening l);
    juce::PopupMenu listenMenu();
    /** The shown name of a wished target key. */
    juce::String pillName(std::string const& key) const;
    /** The key of the modes text for n ≥ 2 wishes in the current language. */
    static char const* modesKey(int n);

    Spacing fitting(int width) const;
    int linesAt(int width) const;
    void placeLeft(int x, int y, int height, Spacing s);
    void placeRight(int right, int y, int height, Spacing s);
    void divider(int x, int y, int height);
    int leftWidth(Spacing s) const;
    int rightWidth(Spacing s) const;
    int masterWidth() const;
    int fileWidth() const;

    void resized() override;
    void paint(juce::Graphics& g) override;

    // Desk::Listener
    void mastersChanged() override { refresh(); }
    void masterMoved(int) override { refresh(); }
    void activeChanged() override { refresh(); }
    void viewChanged() override { refresh(); }
    void spanMoved() override { refreshSpan(); }
    // Notes::Listener
    void notesChanged() override { refresh(); }
    // TrackModel::Listener
    void trackChanged() override { refresh(); }

    Desk& desk;
    meter::TrackModel& track;
    Layout layout = Layout::rows;
    Spacing spacing;
    int lines = 1;
    std::vector<juce::Rectangle<int>> dividers;
    juce::LookAndFeel* look;
    meter::Pill listenPill{{}, juce::Colour{0xff9778ff}, meter::Pill::none};
    meter::Pill playPill{{}, juce::Colour{0xff9778ff}, meter::Pill::play};
    bool playing = false;
    ZoomPill zoomPill;
    meter::Pill blocksPill{{}, juce::Colour{0xff9778ff}, meter::Pill::eye};
    BlockHeights heights;
    MasterPill masterPill;
    std::vector<int> making;
    meter::Pill notesPill{{}, juce::Colour{0xff9778ff}, meter::Pill::notes};
    meter::Pill measurementsPill{{}, juce::Colour{0xff9778ff}, meter::Pill::sidePanel};
    meter::Pill setupPill{{}, juce::Colour{0xff9778ff}, meter::Pill::gear};
    korvane::appkit::IconButton enterFullScreen{korvane::appkit::IconButton::enterFullScreen};
    korvane::appkit::IconButton leaveFullScreen{korvane::appkit::IconButton::leaveFullScreen};
    bool fullScreenOffered = false;
    bool fullScreen = false;
    meter::FileLine fileLine;
    i18n::KeptWords words;

private:
    void showPlaying();
    void setUnmade();
    bool fullScreenShown() const { return layout == Layout::rows && fullScreenOffered; }
};

} // namespace orvello::vantrel
