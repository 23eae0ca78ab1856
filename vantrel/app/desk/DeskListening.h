#pragma once

#include "meter/app/TrackModel.h"
#include "vantrel/app/desk/Desk.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace orvello::vantrel::desklisten
{

/** A file and the gain in dB at which the player plays it. */
struct Heard
{
    juce::File file;
    double gainDb = 0;
};

/** What the player is told: a file, its gain and where to start in seconds (-1 keeps the
    playing position). */
struct Order
{
    Heard heard;
    double start = -1;
};

/** What should be heard now: the active master's file, or the measured original, at the desk's
    heard gain. Nothing when that gain is unknown (a master not done, an original without
    loudness). */
std::optional<Heard> wanted(Desk const& desk, meter::TrackModel const& track);

/** What to tell the player. After a switch of the master heard it starts at the cue or the
    playhead less the pre-roll (or keeps its position); otherwise it keeps its position, and a
    file and gain equal to what is heard (gain compared exactly) tell it nothing. */
std::optional<Order> order(Desk const& desk, meter::TrackModel const& track, bool switched, Heard const& heard);

} // namespace orvello::vantrel::desklisten
