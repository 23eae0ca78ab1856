#pragma once

#include <array>
#include <cstdint>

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

/** The mastering desk's model. */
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
};

} // namespace orvello::vantrel
