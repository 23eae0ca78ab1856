#pragma once

#include "core/session/records/Answer.h"
#include "core/session/records/Command.h"
#include "core/text/Fact.h"
#include "core/text/Lang.h"
#include "core/text/NumberDigits.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane::session::text {

/** Renders Facts in the twelve languages from the compiled-in catalogue. Every operation is a
    pure function of its arguments and the compiled-in documents: no locks, and no allocation
    except where a std::string is returned.

    A Fact whose id has no sentence renders as "#" and the id; a Fact that does not match its
    sentence's arguments renders as empty text; a language the catalogue does not speak renders
    the sentence's key. */
class Text
{
public:
    /** Byte length of the rendering of `f` in `lang`. */
    static std::size_t size(const Fact& f, Lang lang);

    /** Writes the rendering at the start of `out` (no terminating zero) and returns its length;
        writes nothing and returns 0 when `out` is shorter than size(f, lang). */
    static std::size_t write(const Fact& f, Lang lang, std::span<char> out);

    /** The rendering as a string of exactly its length. */
    static std::string text(const Fact& f, Lang lang);

    /** Bytes to budget for holding the rendering as a string: 16 * floor(n / 16) + 80 for a
        rendering of n bytes. */
    static std::size_t textBytes(const Fact& f, Lang lang);

    /** True when no sentence has the id of `f`, otherwise whether `f` matches its sentence: the
        argument count, each argument's kind, value fields in range and term words of the right
        group. */
    static bool complete(const Fact& f);

    /** The plural category `a` would choose in `lang`: from the digits of a count, or of a value as
        it is shown; other for a language above 11, another kind, or a value that cannot be shown. */
    static PluralCategory category(const Arg& a, Lang lang);

    /** True when `lang` is a language the catalogue speaks. */
    static bool speaks(Lang lang);

    /** The two-letter code of `lang`; empty above 11. */
    static std::string_view code(Lang lang);

    /** The language whose code is exactly `code` (two lower-case letters); nothing otherwise. */
    static std::optional<Lang> langOf(std::string_view code);

    /** The catalogue key of sentence `id`; empty when there is no such sentence. */
    static std::string_view key(FactId id);

    /** The Fact that explains why `command` was refused with `answer`: the sentence 100 + code,
        naming the refused field, value and range where the answer carries them. Nothing for code 0,
        27 and codes above 39. A field-naming refusal that cannot be tied to a field's word gives
        the contract sentence. */
    static std::optional<Fact> rejected(const Answer& answer, const Command& command);

    /** A number the user typed in the conventions of `lang`: an optional sign, digits with at most
        one decimal mark and nine decimals, no exponent and no digit groups. Nothing for any other
        text, a language above 11, or a thread whose floating-point environment is unfit. */
    static std::optional<double> parse(std::string_view text, Lang lang);
};

namespace detail {

/** One argument rendered alone, as a placeholder would render it; empty for a language above 11,
    a value with more than 9 decimals or an unknown unit, or an unknown term. No check against a
    sentence is made. */
std::string argText(const Arg& a, Lang lang);

} // namespace detail

} // namespace korvane::session::text
