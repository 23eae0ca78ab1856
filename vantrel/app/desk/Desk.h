#pragma once

#include "vantrel/app/store/Master.h"
#include "vantrel/app/store/Notes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvello::vantrel
{

/** A trace that the view can hide, as an index into Desk::View::shown. */
enum class Trace : std::uint8_t
{
    shortTerm = 0,
    momentary = 1,
    glue = 2,
    saturation = 3,
    limiter = 4,
    cutPeaks = 5,
};

/** How the desk is heard: matched loudness, as is, or 2 to 8 as a streaming platform plays it. */
enum class Listening : std::uint8_t
{
    matched = 0,
    asIs = 1,
};

/** The colours that the desk's painters share (ARGB). */
namespace desk
{
/** The four-step scale from best to worst. */
inline constexpr std::uint32_t kGreen = 0xff7be29a;
inline constexpr std::uint32_t kYellow = 0xffffd75e;
inline constexpr std::uint32_t kOrange = 0xfff59a4a;
inline constexpr std::uint32_t kRed = 0xffef5a6f;
/** The device gain traces. */
inline constexpr std::uint32_t kGlue = 0xffd656a8;
inline constexpr std::uint32_t kSaturation = 0xff8a5ce2;
inline constexpr std::uint32_t kLimiter = 0xff56bc70;
inline constexpr std::uint32_t kCutPeaks = 0xff2cbab2;
/** The true-peak and loudness-range rows. */
inline constexpr std::uint32_t kTruePeakRow = 0xffffc28a;
inline constexpr std::uint32_t kLraRow = 0xffc9b8ff;
} // namespace desk

/** The lines a master's block draws: its ceiling always, its target loudness when it has one. */
struct MasterLines
{
    double ceilingDbtp = -1.0;
    double targetLufs = 0;
    bool hasTarget = false;
};

/** The mastering desk's model: the masters, the one heard and how, the view settings, the span,
    the cue, the wishes and the notes. It stores, clamps, answers and tells its listeners; it does
    no file, thread or audio work. Message thread only. */
struct Desk
{
    /** A pane: an index into View::places. */
    enum class Pane : std::int32_t
    {
        gainReduction = 0,
        delta = 1,
    };

    /** Where a pane shows. */
    enum class Place : std::int32_t
    {
        off = 0,
        inBlocks = 1, ///< drawn inside each block
        lane = 2,     ///< drawn in a lane under the blocks
    };

    /** What the lanes show while the original plays. */
    enum class OnOriginal : std::int32_t
    {
        empty = 0,
        lastMaster = 1,
    };

    /** What playback does when another master is chosen. */
    enum class OnSwitch : std::int32_t
    {
        follow = 0,
        cue = 1,
    };

    /** The view settings that the project keeps. */
    struct View
    {
        bool originalHidden = false;
        bool originalWave = true;
        Listening listening = Listening::matched;
        /** Indexed by Trace: true = drawn. */
        std::array<bool, 6> shown{true, true, true, true, true, true};
        /** Indexed by Pane. */
        std::array<Place, 2> places{Place::off, Place::off};
        OnOriginal onOriginal = OnOriginal::empty;
        int chosenMaster = 0; ///< the last master made active; 0 = none yet
        int grScaleDb = 0;    ///< full scale of the gain-reduction drawings; 0 or less = automatic
        int leastHeight = 66; ///< least block height in pixels, 60..600
        bool fixedHeight = false;
        bool drawerOpen = true;
        OnSwitch onSwitch = OnSwitch::follow;
        int preRollSeconds = 0; ///< 0..15
    };

    /** How the span follows the playhead. */
    enum class Scroll : std::int32_t
    {
        pages = 0,
        smooth = 1,
    };

    /** Per pane (gain reduction, then delta): true where it is drawn inside the blocks. */
    struct Cuts
    {
        bool gainReduction = false;
        bool delta = false;
    };

    /** Told of every change; every operation defaults to nothing. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The set of masters or the shape of their blocks changed. */
        virtual void mastersChanged() {}
        /** One master's state, progress or results changed. */
        virtual void masterMoved(int number) { juce::ignoreUnused(number); }
        /** The master listened to, or how it is heard, changed. */
        virtual void activeChanged() {}
        /** A view setting, the span, cue, wishes, character or own numbers changed. */
        virtual void viewChanged() {}
        /** The span scrolled smoothly under the playhead. */
        virtual void spanMoved() {}
    };

    bool originalHidden = false; ///< authoritative; view() copies it into the View
    bool originalWave = true;    ///< authoritative; view() copies it into the View
    std::vector<Master> masters; ///< in creation order
    int nextNumber = 1;
    int active = 0; ///< the master listened to; 0 = the original
    View viewState;
    double spanFrom = 0; ///< share of the track
    double spanTo = 1;   ///< share of the track
    Scroll scroll = Scroll::smooth;
    double leastSpan = 0.002; ///< least span width, share of the track
    double cue = 0;           ///< seconds
    bool cueMoving = false;    ///< the cue is still dragged; persistence waits
    bool heightMoving = false; ///< the least height is still dragged; persistence waits
    std::vector<std::string> wishes{kRule4Modes};
    Character character = Character::neutral;
    TargetNumbers own{-14.0, -1.0};
    Notes notes;
    juce::ListenerList<Listener> listeners;

    // Masters
    Master& add(std::string key, std::string name, int number);
    Master& adopt(Master m);
    Master* find(int n);
    Master const* find(int n) const;
    void remove(int n);
    void moved(int n);
    void reshaped();
    void clear();

    // Listening and the active master
    void setActive(int n);
    void setListening(Listening l);
    /** What a number key selects: 0 the original, n a done and visible master, else nothing. */
    std::optional<int> keyed(int n) const;

    // View settings
    void toggle(Trace t);
    void setPlace(Pane p, Place place);
    static Place next(Place place);
    void setOnOriginal(OnOriginal o);
    void setOnSwitch(OnSwitch o);
    void setDrawer(bool open);
    void setGrScale(int dB);
    void setPreRoll(int s);
    void setLeastHeight(int px, bool fixed, bool moving);
    void setScroll(Scroll s);
    void setCue(double seconds, bool moving);
    View view() const;
    void setView(View const& v);

    // Span
    void setSpan(double from, double to);
    void zoomAbout(double factor, double at, double share);
    void pan(double d);
    /** Keeps the playhead at share x in view; `pixels` is the drawn width, 0 or less for none. */
    void follow(double x, int pixels);

    // Wishes, character and own numbers
    bool wished(std::string_view key) const;
    void setWished(std::string const& key, bool on);
    void setWishes(std::vector<std::string> keys);
    void setCharacter(Character c);
    void setOwn(TargetNumbers numbers);
    /** The live master already answering the wish for `key`, or null. */
    Master const* madeFor(std::string_view key) const;
    /** How many wishes no live master answers. */
    int unmade() const;

    // Questions
    bool takesNotes(int owner) const;
    /** Whether master n may be fitted precisely. */
    bool fits(int n) const;
    /** The master a lane of the pane shows, or null. */
    Master const* laneOf(Pane p) const;
    bool grShown() const;
    Cuts cutsOf(int n) const;
    Cuts blocksCut() const;
    std::optional<MasterLines> linesOf(int n) const;

    /** Done: mastered, written and measured. */
    static bool done(Master const& m) noexcept { return m.state == MasterState::done && m.measured.has_value(); }

private:
    void tell(void (Listener::*what)());
};

} // namespace orvello::vantrel
