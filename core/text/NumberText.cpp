/*
 * Writes values, counts and notes to a Sink in a language's conventions, and hands typed text to
 * the parser with that language's marks. Marks, unit patterns and note names are looked up in the
 * embedded format document on each call, so no state is held here. For values and counts the
 * digits are made first, then laid out with sign and grouping.
 */
#include "core/text/NumberText.h"

#include "core/numbers/FloatingPointEnvironment.h"
#include "core/text/EmbeddedDocuments.h"
#include "core/text/NumberDigits.h"
#include "core/text/TypedNumber.h"
#include "core/toml/embedded/View.h"

namespace korvane::session::text::detail {
namespace {

using toml::embedded::View;

// `lang` indexes kLangCodes unchecked, so callers must pass a valid language.
View numbersOf(Lang lang)
{
    return View::of(embedded::format).find("numbers").find(kLangCodes[static_cast<std::size_t>(lang)]);
}

std::string_view mark(const View& numbers, std::string_view key) { return numbers.find(key).text(); }

void writeGrouped(Sink& out, std::string_view digits, const View& numbers)
{
    const auto minimum = static_cast<std::size_t>(numbers.find("minimumGrouping").integer());
    const std::size_t n = digits.size();
    // With a minimum of 2, 1000 stays whole while 10000 is split.
    if (n < minimum + 3)
    {
        out.append(digits);
        return;
    }
    const std::string_view group = mark(numbers, "group");
    // A remainder of 0 becomes a full group of 3, so 123456 does not start with a separator;
    // 1234567 starts with a lone 1.
    std::size_t first = n % 3 == 0 ? 3 : n % 3;
    out.append(digits.substr(0, first));
    for (std::size_t i = first; i < n; i += 3)
    {
        out.append(group);
        out.append(digits.substr(i, 3));
    }
}

} // namespace

void writeValue(Sink& out, double value, Unit unit, unsigned decimals, Sign sign, Bound bound, Lang lang)
{
    const View numbers = numbersOf(lang);
    Digits digits;
    if (!gridDigits(value, decimals, digits))
    {
        out.append(mark(numbers, "absent"));
        return;
    }
    if (bound == Bound::atMost)
        out.append(mark(numbers, "atMost"));
    else if (bound == Bound::atLeast)
        out.append(mark(numbers, "atLeast"));
    // Both sign tests look at the shown digits, so 0.04 and -0.04 to one place print as 0.0 with
    // no sign.
    if (digits.negative)
        out.append(mark(numbers, "minus"));
    else if (sign == Sign::plus && signOf(value) == 1 && !digits.zero())
        out.append(mark(numbers, "plus"));

    std::string_view pattern = "{n}";
    if (unit != Unit::none)
        pattern = View::of(embedded::format)
                      .find("units")
                      .find(kUnitKeys[static_cast<std::size_t>(unit)])
                      .find(kLangCodes[static_cast<std::size_t>(lang)])
                      .text();
    // A pattern without "{n}" is written whole ahead of the digits.
    const std::size_t at = pattern.find("{n}");
    out.append(pattern.substr(0, at));
    writeGrouped(out, digits.integer(), numbers);
    if (decimals > 0)
    {
        const bool plainMark = unit == Unit::none || unit == Unit::percent;
        out.append(mark(numbers, plainMark ? "decimal" : "unitDecimal"));
        out.append(digits.fraction());
    }
    // Without this guard npos + 3 would wrap to 2 and repeat part of the pattern.
    if (at != std::string_view::npos)
        out.append(pattern.substr(at + 3));
}

void writeCount(Sink& out, std::int64_t count, Lang lang)
{
    const View numbers = numbersOf(lang);
    Digits digits;
    integerDigits(count, digits);
    if (digits.negative)
        out.append(mark(numbers, "minus"));
    writeGrouped(out, digits.integer(), numbers);
}

void writeNote(Sink& out, std::int64_t midi, Lang lang)
{
    const View numbers = numbersOf(lang);
    if (midi < 0 || midi > 127)
    {
        out.append(mark(numbers, "absent"));
        return;
    }
    out.append(numbers.find("notes").child(static_cast<std::uint32_t>(midi % 12)).text());
    // Notes 0 to 11 lie in octave -1, written with the language's own minus mark.
    if (midi <= 11)
    {
        out.append(mark(numbers, "minus"));
        out.append("1");
        return;
    }
    // One character is enough: 60 / 12 - 1 is 4, and the highest note, 127, gives 9.
    const char octave = static_cast<char>('0' + midi / 12 - 1);
    out.append(std::string_view(&octave, 1));
}

std::optional<double> parseNumber(std::string_view text, Lang lang)
{
    // The language is tested before numbersOf uses it as an index.
    if (static_cast<std::size_t>(lang) >= kLangCount || session::detail::floatingPointEnvironmentUnfit())
        return std::nullopt;
    const View numbers = numbersOf(lang);
    return parseTyped(text, mark(numbers, "decimal"), mark(numbers, "group"));
}

} // namespace korvane::session::text::detail
