#pragma once

#include "core/exchange/TextSink.h"
#include "core/planner/Rules.h"
#include "core/session/records/Kept.h"
#include "core/session/records/master/MasterReady.h"

#include <string_view>

namespace korvane::session::detail {

/** The comment words of a worked text: where each value came from. */
inline constexpr std::string_view kTargetWord = "target";
inline constexpr std::string_view kHandWord = "hand";
inline constexpr std::string_view kMachineWord = "machine";
inline constexpr std::string_view kDefaultWord = "default";

/** The keyword of a waterfall stage's stop value; empty past the last keyword. */
std::string_view waterfallStopKeyword(std::uint8_t stop);

/** Writes the worked text of the finished master `row` (its report present), rendered with the
    chain record `chain`: the head, target, delivery and render lines, the nine device tables
    with words judged against the rules' defaults for a source of `channels` channels, the
    waterfall, and for a chain master its render state. Run it counting, then writing. */
void writeWorked(TextSink& sink, const Kept& row, const command::MasterReady& chain, unsigned channels,
                 const Rules& rules);

/** Writes the render state of a chain master: the topology and every chain parameter, then the
    24 EQ bands with their five lanes each, worded by the chain record's kind. */
void writeRenderState(TextSink& sink, const command::MasterReady& chain);

/** key = number # word, line feed; a NaN is written as the string "nan", since the number text
    would turn it into a 0 that no parameter held. */
void workedValue(TextSink& sink, std::string_view key, double value, std::string_view word);

/** key = "digits" # word: an unsigned number's plain decimal digits inside a basic string. */
void workedDigits(TextSink& sink, std::string_view key, std::uint64_t value, std::string_view word);

} // namespace korvane::session::detail
