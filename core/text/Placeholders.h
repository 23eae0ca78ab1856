#pragma once

#include "core/text/Facts.h"
#include "core/text/Lang.h"
#include "core/text/Sink.h"

#include <string_view>

namespace korvane::session::text::detail {

/** Copies `text`, replacing each placeholder {name} (a letter, then letters or digits) with the
    argument of that name of `row`, rendered from `f` in `lang`. A name that is not an argument is
    copied with its braces. Any other brace ends the substitution: the rest of the text from that
    brace on is copied as it stands. */
void substitute(Sink& out, std::string_view text, const Fact& f, const FactRow& row, Lang lang);

} // namespace korvane::session::text::detail
