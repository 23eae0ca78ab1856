#pragma once

#include "measure/Said.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvello::vantrel {

/** The rows a master's readings table can hold; 0 is no reading. */
enum class ReadingId : std::uint8_t {
    none = 0,
    target = 1,
    ceiling = 2,
    devices = 3,
    format = 4,
    integrated = 5,
    truePeak = 6,
    lra = 7,
    plr = 8,
    gainApplied = 9,
    shape = 10,
    limiter = 11,
    impact = 12,
    damage = 13,
    shortTermMax = 14,
    momentaryMax = 15,
    limiterPlan = 16,
    peakCutPlan = 17,
    gluePlan = 18,
    saturationPlan = 19,
    steering = 20,
    pumping = 21,
};

/** One row of a master's readings table. */
struct Reading {
    std::string label; ///< the English name of the reading
    std::string value; ///< the value in the mastering-text language
    std::string note;  ///< explanation lines joined by line feeds
    ReadingId id = ReadingId::none;
    /** What the value is made of, to be said again in another language; empty for a reading
        known only by its texts, such as one stored before they were kept. */
    Said valueSaid;
    /** What the note's lines are made of, when `valueSaid` is not empty. */
    std::vector<Said> noteSaid;
};

/** The English name of a reading; empty for 0 and values above 21. The project store keeps
    readings under these names. */
std::string englishReadingName(ReadingId id);

/** The reading with exactly this English name; none otherwise. */
ReadingId readingIdOf(std::string_view name);

/** Adds a line to the note of the first row with this id; nothing when there is no such row. */
void addNoteLine(std::vector<Reading>& rows, ReadingId id, const Said& line);

/** The value to show and a note split off it: a Pumping value splits at its first " · ";
    every other reading keeps its whole value and an empty note. */
std::pair<std::string, std::string> valueAndNote(const Reading& reading);

} // namespace orvello::vantrel
