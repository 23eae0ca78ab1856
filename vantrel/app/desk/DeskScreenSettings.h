#pragma once

#include "vantrel/app/desk/Desk.h"

#include <juce_data_structures/juce_data_structures.h>

namespace orvello::vantrel::desksettings
{

/** Reads the desk's kept settings: "scroll" ("pages" gives pages, anything else or nothing
    smooth) and, only when both "ownLufs" and "ownDbtp" exist, the own numbers snapped to the
    offered grid (a value that is not a number reads as 0). */
void read(juce::PropertiesFile const& file, Desk& desk);

/** Writes "scroll" when the desk's mode differs from the kept word (a missing word is "smooth"),
    and saves. */
void keepScroll(juce::PropertiesFile& file, Desk const& desk);

/** Writes both own numbers and saves, unless both kept numbers equal the desk's exactly (a missing
    key never equals). */
void keepOwn(juce::PropertiesFile& file, Desk const& desk);

} // namespace orvello::vantrel::desksettings
