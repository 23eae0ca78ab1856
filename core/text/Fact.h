#pragma once

#include "core/text/NumberStyle.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvane::session::text {

/** The number of a sentence of the message catalogue. */
using FactId = std::uint16_t;

/** The number of a word of the catalogue (a row of detail::kTerms). */
using Term = std::uint16_t;

/** What an argument slot holds. */
enum class ArgKind : std::uint8_t
{
    empty = 0,
    value = 1,
    count = 2,
    term = 3,
    midi = 4,
    text = 5,
};

/** One typed argument of a Fact: a plain value. Every field its kind does not use is zero. */
struct Arg
{
    ArgKind kind = ArgKind::empty;
    /** Value only: the unit pattern. */
    Unit unit = Unit::none;
    /** Value only: decimals to show, 0 to 9. */
    std::uint8_t digits = 0;
    /** Value only. */
    Sign sign = Sign::plain;
    /** Value only. */
    Bound bound = Bound::exact;
    /** Term only: the word. */
    Term termId = 0;
    /** Value only: the number. */
    double number = 0.0;
    /** Count: the count; midi: the MIDI note number. */
    std::int64_t integer = 0;
    /** Text only: UTF-8 bytes the Arg does not own. */
    const char* textData = nullptr;
    /** Text only: their byte length. */
    std::size_t textSize = 0;

    /** A number shown rounded to `digits` decimals in `unit`; a value that is not finite shows as
        the language's absent mark. */
    static constexpr Arg value(double v, Unit unit, std::uint8_t digits, Sign sign, Bound bound)
    {
        Arg a;
        a.kind = ArgKind::value;
        a.unit = unit;
        a.digits = digits;
        a.sign = sign;
        a.bound = bound;
        a.number = v;
        return a;
    }

    /** A whole number, shown with digit groups; it can choose a plural form. */
    static constexpr Arg count(std::int64_t n)
    {
        Arg a;
        a.kind = ArgKind::count;
        a.integer = n;
        return a;
    }

    /** A word of the catalogue. */
    static constexpr Arg term(Term t)
    {
        Arg a;
        a.kind = ArgKind::term;
        a.termId = t;
        return a;
    }

    /** A MIDI note, shown as note name and octave (60 is C4 in English); notes outside 0 to 127
        show as the absent mark. */
    static constexpr Arg midi(std::int64_t note)
    {
        Arg a;
        a.kind = ArgKind::midi;
        a.integer = note;
        return a;
    }

    /** Text shown byte for byte. The Arg borrows the bytes: they must outlive every Fact that
        holds it, unless the Fact is copied into an OwnedFact. */
    static constexpr Arg text(std::string_view s)
    {
        Arg a;
        a.kind = ArgKind::text;
        a.textData = s.data();
        a.textSize = s.size();
        return a;
    }

    /** The text argument's bytes (empty for other kinds). */
    constexpr std::string_view textView() const { return {textData, textSize}; }
};

/** What the core has to say: a sentence of the catalogue and up to six typed arguments, rendered
    later in any language. Slots at and after `count` are all zero. */
struct Fact
{
    /** Number of argument slots. */
    static constexpr std::size_t kSlots = 6;

    FactId id = 0;
    std::array<Arg, kSlots> args{};
    /** Slots in use, filled from the first. */
    std::uint8_t count = 0;

    /** The sentence `id` with these arguments in its first slots. No check is made here: a Fact
        that does not match its catalogue row renders as empty text. */
    template <typename... Args>
    static constexpr Fact of(FactId id, const Args&... a)
    {
        static_assert(sizeof...(Args) <= 5, "no sentence takes more than five arguments");
        Fact f;
        f.id = id;
        std::size_t i = 0;
        ((f.args[i++] = Arg(a)), ...);
        f.count = static_cast<std::uint8_t>(sizeof...(Args));
        return f;
    }
};

} // namespace korvane::session::text
