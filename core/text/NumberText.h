#pragma once

#include "core/text/Lang.h"
#include "core/text/NumberStyle.h"
#include "core/text/Sink.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane::session::text::detail {

/** A value in a language's conventions: bound mark, sign, the unit pattern around the grouped
    digits rounded to `decimals` places. A value that cannot be shown (not finite, 10 or more
    decimals) writes the language's absent mark. `lang` must be a language (0 to 11). */
void writeValue(Sink& out, double value, Unit unit, unsigned decimals, Sign sign, Bound bound, Lang lang);

/** A count: the minus mark when negative, then the grouped digits. */
void writeCount(Sink& out, std::int64_t count, Lang lang);

/** A MIDI note as its pitch name and octave (60 is C4 in English); the absent mark outside 0 to 127. */
void writeNote(Sink& out, std::int64_t midi, Lang lang);

/** A number typed in the conventions of `lang`; nothing for a language above 11, for a thread
    whose floating-point environment is unfit, or for text outside the typed-number grammar. */
std::optional<double> parseNumber(std::string_view text, Lang lang);

} // namespace korvane::session::text::detail
