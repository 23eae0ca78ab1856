/*
 * Turns a Fact into a sentence in a chosen language. render finds the Fact's row, checks the
 * arguments against it, gets the catalogue text from chooseText and passes it to substitute, which
 * writes the named arguments through writeArg. Text::write and Text::text run render twice: once
 * with a bufferless Sink to learn the length, then into a buffer of that length, so both passes
 * must produce the same bytes. Where no sentence can be made, the output is the message key, the
 * number of an unknown id, or nothing when the arguments do not match.
 */
#include "core/text/Text.h"

#include "core/text/Catalog.h"
#include "core/text/Facts.h"
#include "core/text/NumberText.h"
#include "core/text/Placeholders.h"
#include "core/text/Sink.h"
#include "core/text/Terms.h"

#include <charconv>

namespace korvane::session::text {

namespace {

using detail::FactRow;
using detail::Sink;
using toml::embedded::View;

// Must not exceed the last index of kLangCodes, since codeOf indexes with whatever passes
// isLanguage.
constexpr std::size_t kLastLang = 11;

bool isLanguage(Lang lang)
{
    return static_cast<std::size_t>(lang) <= kLastLang;
}

std::string_view codeOf(Lang lang)
{
    return detail::kLangCodes[static_cast<std::size_t>(lang)];
}

// The limits are the most decimals gridDigits accepts and the last Unit, Sign and Bound. The unit
// also indexes kUnitKeys, so a larger one would read past that table.
bool valueFieldsOk(const Arg& a)
{
    return a.digits <= 9 && static_cast<unsigned>(a.unit) <= 11 && static_cast<unsigned>(a.sign) <= 1 &&
           static_cast<unsigned>(a.bound) <= 2;
}

// The value and term conditions of an argument against its catalogue row; kinds already match.
bool argFieldsOk(const Arg& a, const detail::ArgSpec& spec)
{
    if (a.kind == ArgKind::value)
        return valueFieldsOk(a);
    if (a.kind == ArgKind::term) {
        const detail::TermRow* term = detail::termRow(a.termId);
        return term != nullptr && term->group == spec.group;
    }
    return true;
}

// All or nothing: a differing argument count or a single argument that fails its row rejects the
// whole Fact.
bool validFor(const Fact& f, const FactRow& row)
{
    if (f.count > Fact::kSlots || f.count != row.count)
        return false;
    for (std::size_t i = 0; i < f.count; ++i) {
        const Arg& a = f.args[i];
        const auto kind = static_cast<unsigned>(a.kind);
        if (a.kind != row.args[i].kind || kind < 1 || kind > 5 || !argFieldsOk(a, row.args[i]))
            return false;
    }
    return true;
}

// Slot i can be rendered: within both counts, of the row's kind and with sound fields.
const Arg* usableArg(const Fact& f, const FactRow& row, int i)
{
    // A negative `i` stands for a name the row does not have; chooseText passes it on untested.
    // The counts are tested again because substitute can be called without validFor having run.
    if (i < 0 || static_cast<std::size_t>(i) >= row.count || i >= f.count || static_cast<std::size_t>(i) >= Fact::kSlots)
        return nullptr;
    const Arg& a = f.args[static_cast<std::size_t>(i)];
    if (a.kind != row.args[static_cast<std::size_t>(i)].kind || !argFieldsOk(a, row.args[static_cast<std::size_t>(i)]))
        return nullptr;
    return &a;
}

// Narrower than isLanguage: a valid Lang may still be absent from the catalogue's list of
// languages.
bool spoken(Lang lang)
{
    if (!isLanguage(lang))
        return false;
    const View languages = detail::catalogRoot().find("languages");
    const std::string_view code = codeOf(lang);
    for (std::uint32_t j = 0; j < languages.childCount(); ++j)
        if (languages.child(j).text() == code)
            return true;
    return false;
}

void writeTerm(Sink& out, Term id, Lang lang)
{
    const detail::TermRow* term = detail::termRow(id);
    if (term == nullptr)
        return;
    // render returns earlier for an unspoken language, but argText can arrive here and gets
    // "GROUP.KEY" as its text.
    if (!spoken(lang)) {
        out.append(term->group);
        out.append(".");
        out.append(term->key);
        return;
    }
    const std::string_view code = codeOf(lang);
    if (!term->bandKey.empty())
        out.append(detail::bandTextRoot(code).find(term->bandKey).find("name").text());
    else
        out.append(detail::catalogRoot().find("terms").find(term->group).find(term->key).find(code).text());
}

void writeArg(Sink& out, const Arg& a, Lang lang)
{
    switch (a.kind) {
    case ArgKind::value:
        detail::writeValue(out, a.number, a.unit, a.digits, a.sign, a.bound, lang);
        break;
    case ArgKind::count:
        detail::writeCount(out, a.integer, lang);
        break;
    case ArgKind::term:
        writeTerm(out, a.termId, lang);
        break;
    case ArgKind::midi:
        detail::writeNote(out, a.integer, lang);
        break;
    case ArgKind::text:
        out.append(a.textView());
        break;
    case ArgKind::empty:
        break;
    }
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

namespace detail {

// Works in one pass. Written arguments are not scanned again, so braces inside a text argument
// stay literal.
void substitute(Sink& out, std::string_view text, const Fact& f, const FactRow& row, Lang lang)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t brace = text.find_first_of("{}", pos);
        if (brace == std::string_view::npos) {
            out.append(text.substr(pos));
            return;
        }
        out.append(text.substr(pos, brace - pos));
        // A stray "}", or a "{" with no letter after it, ends the substitution: "{1} {n}" is
        // copied unchanged, even if n is an argument.
        if (text[brace] == '}' || brace + 1 >= text.size() || !isLetter(text[brace + 1])) {
            out.append(text.substr(brace));
            return;
        }
        std::size_t end = brace + 2;
        while (end < text.size() && (isLetter(text[end]) || isDigit(text[end])))
            ++end;
        // In "{a b}" the name stops at the space, so this ends the substitution too.
        if (end >= text.size() || text[end] != '}') {
            out.append(text.substr(brace));
            return;
        }
        const std::string_view name = text.substr(brace + 1, end - brace - 1);
        const int index = detail::argIndex(row, name);
        if (index < 0) {
            out.append(text.substr(brace, end + 1 - brace));
        } else if (const Arg* a = usableArg(f, row, index)) {
            // A known name whose argument is not usable writes nothing, and the scan goes on after
            // its brace.
            writeArg(out, *a, lang);
        }
        pos = end + 1;
    }
}

} // namespace detail

namespace {

// Judges the digits as they will be shown: 0.6 with no decimals is shown as 1 and is one in
// English, while 1 with one decimal is 1.0 and is other.
PluralCategory categoryOf(const Arg& a, Lang lang)
{
    if (!isLanguage(lang))
        return PluralCategory::other;
    detail::Digits digits;
    if (a.kind == ArgKind::count) {
        detail::integerDigits(a.integer, digits);
    } else if (a.kind == ArgKind::value) {
        if (a.digits > 9 || !detail::gridDigits(a.number, a.digits, digits))
            return PluralCategory::other;
    } else {
        return PluralCategory::other;
    }
    return detail::pluralOf(lang, digits.integer(), digits.fraction());
}

// The text of the sentence in `lang`: the string itself, or the plural or select variant the
// Fact chooses. Empty when no variant can be chosen.
std::string_view chooseText(const View& entry, const Fact& f, const FactRow& row, Lang lang)
{
    const View text = entry.find(codeOf(lang));
    if (text.kind() == 0)
        return text.text();
    if (text.kind() != 5)
        return {};
    // Tried first, so an entry with a plural string never reaches select.
    const View plural = entry.find("plural");
    if (plural.kind() == 0) {
        const Arg* a = usableArg(f, row, detail::argIndex(row, plural.text()));
        if (a == nullptr)
            return {};
        // The category's value is an index into kCategoryKeys, so the numbering of PluralCategory
        // and the order of the keys must stay in step.
        const auto category = static_cast<std::size_t>(categoryOf(*a, lang));
        return text.find(detail::kCategoryKeys[category]).text();
    }
    const View select = entry.find("select");
    if (select.kind() == 0) {
        const Arg* a = usableArg(f, row, detail::argIndex(row, select.text()));
        if (a == nullptr || a->kind != ArgKind::term)
            return {};
        const detail::TermRow* term = detail::termRow(a->termId);
        return term == nullptr ? std::string_view{} : text.find(term->key).text();
    }
    return {};
}

void render(Sink& out, const Fact& f, Lang lang)
{
    const FactRow* row = detail::factRow(f.id);
    if (row == nullptr) {
        char digits[8];
        const auto result = std::to_chars(digits, digits + sizeof digits, f.id);
        out.append("#");
        out.append(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
        return;
    }
    // Nothing is written, which Text::size reports as 0.
    if (!validFor(f, *row))
        return;
    // Has to come before chooseText, whose codeOf call does not check the language.
    if (!spoken(lang)) {
        out.append(row->key);
        return;
    }
    const View entry = detail::catalogRoot().find("messages").find(row->key);
    const std::string_view text = chooseText(entry, f, *row, lang);
    if (text.empty()) {
        out.append(row->key);
        return;
    }
    detail::substitute(out, text, f, *row, lang);
}

} // namespace

std::size_t Text::size(const Fact& f, Lang lang)
{
    Sink measure;
    render(measure, f, lang);
    return measure.count;
}

std::size_t Text::write(const Fact& f, Lang lang, std::span<char> out)
{
    const std::size_t n = size(f, lang);
    // 0 means either an empty rendering or a buffer that is too short; `out` is untouched in both
    // cases. On success no terminator is added.
    if (n == 0 || out.size() < n)
        return 0;
    Sink sink{out.data(), n, 0};
    render(sink, f, lang);
    return sink.count;
}

std::string Text::text(const Fact& f, Lang lang)
{
    std::string s(size(f, lang), '\0');
    Sink sink{s.data(), s.size(), 0};
    render(sink, f, lang);
    return s;
}

std::size_t Text::textBytes(const Fact& f, Lang lang)
{
    // Rounds down to a multiple of 16 and adds 80, which leaves 65 to 80 bytes above the size: 15
    // gives 80 and 20 gives 96.
    return 16 * (size(f, lang) / 16) + 80;
}

bool Text::complete(const Fact& f)
{
    const FactRow* row = detail::factRow(f.id);
    // An unknown id counts as complete, since render shows its number without looking at the
    // arguments.
    return row == nullptr || validFor(f, *row);
}

PluralCategory Text::category(const Arg& a, Lang lang)
{
    return categoryOf(a, lang);
}

bool Text::speaks(Lang lang)
{
    return spoken(lang);
}

std::string_view Text::code(Lang lang)
{
    return isLanguage(lang) ? codeOf(lang) : std::string_view{};
}

std::optional<Lang> Text::langOf(std::string_view code)
{
    // The position of a code is its Lang value, so the order of kLangCodes matters. The match is
    // exact, case included.
    for (std::size_t i = 0; i < detail::kLangCodes.size(); ++i)
        if (detail::kLangCodes[i] == code)
            return static_cast<Lang>(i);
    return std::nullopt;
}

std::string_view Text::key(FactId id)
{
    const FactRow* row = detail::factRow(id);
    return row == nullptr ? std::string_view{} : row->key;
}

std::optional<double> Text::parse(std::string_view text, Lang lang)
{
    return detail::parseNumber(text, lang);
}

namespace detail {

std::string argText(const Arg& a, Lang lang)
{
    // With no row to check against, a term's group goes untested. The language and the unit are
    // tested because they index tables further down.
    if (!isLanguage(lang))
        return {};
    if (a.kind == ArgKind::value && (a.digits > 9 || static_cast<unsigned>(a.unit) > 11))
        return {};
    if (a.kind == ArgKind::term && termRow(a.termId) == nullptr)
        return {};
    Sink measure;
    writeArg(measure, a, lang);
    std::string s(measure.count, '\0');
    Sink sink{s.data(), s.size(), 0};
    writeArg(sink, a, lang);
    return s;
}

} // namespace detail

} // namespace korvane::session::text
