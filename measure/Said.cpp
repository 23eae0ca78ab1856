/*
 * Keeps a message as a tree of literals, facts, amounts, keyed words and joins, so its language
 * can be chosen when it is shown instead of when it is made. in() renders the tree recursively.
 * encoded() stores it as a version byte followed by a tagged prefix form, and decoded() rebuilds
 * it through a Reader that checks each field. write and read must agree on tags, field order and
 * ranges, so a change to one needs the same change in the other.
 */
#include "measure/Said.h"

#include "core/text/Text.h"
#include "measure/SpokenLanguage.h"

#include "core/text/Facts.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace orvello::vantrel {

namespace text = korvane::session::text;
using korvane::session::LoudnessMode;
using korvane::session::MeasurementReason;
using korvane::session::OwnedFact;

namespace {

/** The first byte of every stored form: the form's version. */
constexpr char kForm = '1';
/** Texts nest no deeper than this when read back. */
constexpr int kDeepest = 32;
/** No stored text holds more parts than this. */
constexpr std::int64_t kMostParts = 4096;

void putInteger(std::string& out, std::int64_t v)
{
    out += std::to_string(v);
    out += ';';
}

// to_chars without a precision writes the shortest text that reads back as the same double,
// whatever the locale.
void putReal(std::string& out, double v)
{
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, written.ptr);
    out += ';';
}

// The length goes first, counted in bytes, so the content may hold any character, separators
// included: "a;b" is stored as 3:a;b.
void putBytes(std::string& out, std::string_view bytes)
{
    out += std::to_string(bytes.size());
    out += ':';
    out += bytes;
}

} // namespace

// A cursor over the stored form. ok is not set back to true after a failure, and a failed read
// returns a harmless value, so callers can read several fields in a row and test ok once before
// using them.
struct Said::Reader {
    std::string_view rest;
    bool ok = true;

    bool atEnd() const { return rest.empty(); }

    char kind()
    {
        if (rest.empty()) {
            // The zero returned here matches no tag, so read ends in its default case.
            ok = false;
            return 0;
        }
        const char c = rest.front();
        rest.remove_prefix(1);
        return c;
    }

    std::int64_t integer(std::int64_t least, std::int64_t most)
    {
        std::int64_t v = 0;
        const auto found = std::from_chars(rest.data(), rest.data() + rest.size(), v);
        // The end test must precede the look at *found.ptr, since the number may be the last thing
        // in the form. Overflow, a missing ';' and a value out of range fail alike, and `least` is
        // returned so that casts to enums stay in range.
        if (found.ec != std::errc() || found.ptr == rest.data() + rest.size() || *found.ptr != ';' || v < least ||
            v > most) {
            ok = false;
            return least;
        }
        rest.remove_prefix(static_cast<std::size_t>(found.ptr - rest.data()) + 1);
        return v;
    }

    double real()
    {
        double v = 0;
        const auto found = std::from_chars(rest.data(), rest.data() + rest.size(), v);
        if (found.ec != std::errc() || found.ptr == rest.data() + rest.size() || *found.ptr != ';') {
            ok = false;
            return 0;
        }
        rest.remove_prefix(static_cast<std::size_t>(found.ptr - rest.data()) + 1);
        return v;
    }

    std::string bytes()
    {
        std::size_t n = 0;
        const auto found = std::from_chars(rest.data(), rest.data() + rest.size(), n);
        if (found.ec != std::errc() || found.ptr == rest.data() + rest.size() || *found.ptr != ':') {
            ok = false;
            return {};
        }
        rest.remove_prefix(static_cast<std::size_t>(found.ptr - rest.data()) + 1);
        // Checked before anything is copied, so a length larger than the remaining form is refused
        // instead of yielding a shortened text.
        if (n > rest.size()) {
            ok = false;
            return {};
        }
        std::string out(rest.substr(0, n));
        rest.remove_prefix(n);
        return out;
    }
};

Said Said::literal(std::string t)
{
    Said s;
    s.shape = Kind::literal;
    s.bytes = std::move(t);
    return s;
}

Said Said::fact(const text::Fact& f)
{
    auto owned = std::make_shared<OwnedFact>();
    // When the fact cannot be held, its sentence is put into words at once and kept as a literal,
    // which later reads the same in every language.
    if (!owned->assign(f))
        return literal(spoken::fact(f));
    Said s;
    s.shape = Kind::fact;
    s.sentence = std::move(owned);
    return s;
}

Said Said::fact(text::FactId id) { return fact(text::Fact::of(id)); }

// An empty value is kept as such and stored with a flag. `digits` has to be 0 to 9, the range read
// accepts.
Said Said::amount(std::optional<double> value, text::Unit unit, int digits, bool sign)
{
    Said s;
    s.shape = Kind::amount;
    s.number = value;
    s.unit = unit;
    s.digits = static_cast<std::uint8_t>(digits);
    s.sign = sign;
    return s;
}

Said Said::words(std::string_view key, std::vector<Said> arguments) { return wordsOr(key, {}, std::move(arguments)); }

// englishText stands in when the word table gives nothing for the key; words() passes none.
Said Said::wordsOr(std::string_view key, std::string_view englishText, std::vector<Said> arguments)
{
    Said s;
    s.shape = Kind::words;
    s.bytes = std::string(key);
    s.english = std::string(englishText);
    s.parts = std::move(arguments);
    return s;
}

Said Said::join(std::vector<Said> partsInOrder)
{
    Said s;
    s.shape = Kind::join;
    s.parts = std::move(partsInOrder);
    return s;
}

// Adding to a join extends its list, so a + b + c becomes one join of three parts and not a nested
// pair. That keeps long chains clear of the depth limit in read. A join on the right-hand side
// stays nested as a single part.
Said Said::operator+(Said more) const
{
    if (shape == Kind::join) {
        Said s = *this;
        s.parts.push_back(std::move(more));
        return s;
    }
    return join({*this, std::move(more)});
}

Said Said::operator+(std::string_view more) const { return *this + literal(std::string(more)); }

std::string Said::text() const { return in(spoken::language()); }

std::string Said::in(text::Lang lang) const
{
    // A language value outside the table falls back to English before it is used for any lookup.
    if (static_cast<std::size_t>(lang) >= text::kLangCount)
        lang = text::Lang::en;
    switch (shape) {
    case Kind::literal: return bytes;
    case Kind::fact: return text::Text::text(sentence->view(), lang);
    case Kind::amount: return spoken::amountIn(lang, number, unit, digits, sign);
    case Kind::words: {
        std::string words = ShellWords::textIn(text::Text::code(lang), bytes);
        if (words.empty())
            words = english;
        std::vector<std::string> filled;
        filled.reserve(parts.size());
        // The arguments are rendered first and in the same language, then filled into the
        // sentence.
        for (const Said& part : parts)
            filled.push_back(part.in(lang));
        return spoken::fill(std::move(words), filled);
    }
    case Kind::join: {
        std::string out;
        for (const Said& part : parts)
            out += part.in(lang);
        return out;
    }
    case Kind::none: break;
    }
    return {};
}

// Appends the form without the version byte, which encoded() adds once at the front. A join of the
// literals "a" and "b" becomes J2;L1:aL1:b.
void Said::write(std::string& out) const
{
    switch (shape) {
    case Kind::none: return;
    case Kind::literal:
        out += 'L';
        putBytes(out, bytes);
        return;
    case Kind::fact: {
        const text::Fact f = sentence->view();
        out += 'F';
        putInteger(out, f.id);
        putInteger(out, f.count);
        for (std::size_t i = 0; i < f.count; ++i) {
            const text::Arg& a = f.args[i];
            // The kind goes before its payload because read needs it to know which fields follow.
            putInteger(out, static_cast<std::int64_t>(a.kind));
            switch (a.kind) {
            case text::ArgKind::value:
                putInteger(out, static_cast<std::int64_t>(a.unit));
                putInteger(out, a.digits);
                putInteger(out, static_cast<std::int64_t>(a.sign));
                putInteger(out, static_cast<std::int64_t>(a.bound));
                putReal(out, a.number);
                break;
            case text::ArgKind::count:
            case text::ArgKind::midi: putInteger(out, a.integer); break;
            case text::ArgKind::term: putInteger(out, a.termId); break;
            case text::ArgKind::text: putBytes(out, a.textView()); break;
            case text::ArgKind::empty: break;
            }
        }
        return;
    }
    case Kind::amount:
        out += 'A';
        // The flag tells read whether a number follows.
        putInteger(out, number ? 1 : 0);
        if (number)
            putReal(out, *number);
        putInteger(out, static_cast<std::int64_t>(unit));
        putInteger(out, digits);
        putInteger(out, sign ? 1 : 0);
        return;
    case Kind::words:
        out += 'W';
        putBytes(out, bytes);
        putBytes(out, english);
        // Words end in the same part list as a join: the count, then each part. The test below
        // keeps the J tag out of a words form, so the key modeManual without English text or
        // arguments is W10:modeManual0:0;.
        [[fallthrough]];
    case Kind::join:
        if (shape == Kind::join)
            out += 'J';
        putInteger(out, static_cast<std::int64_t>(parts.size()));
        for (const Said& part : parts)
            part.write(out);
        return;
    }
}

// Reads one node and, through recursion, its parts; any failure discards the whole tree. The depth
// limit bounds the recursion, so a deeply nested form cannot exhaust the stack.
std::optional<Said> Said::read(Reader& r, int depth)
{
    if (depth > kDeepest)
        return std::nullopt;
    const char kind = r.kind();
    switch (kind) {
    case 'L': {
        Said s = literal(r.bytes());
        return r.ok ? std::optional<Said>(std::move(s)) : std::nullopt;
    }
    case 'F': {
        text::Fact f;
        f.id = static_cast<text::FactId>(r.integer(0, std::numeric_limits<text::FactId>::max()));
        // Limited to kSlots because the count drives the index into f.args.
        f.count = static_cast<std::uint8_t>(r.integer(0, text::Fact::kSlots));
        // Holds the bytes the text arguments point to. It gets its full size here, so the strings
        // do not move and the pointers stay valid until assign has run.
        std::vector<std::string> texts(f.count);
        for (std::size_t i = 0; r.ok && i < f.count; ++i) {
            text::Arg& a = f.args[i];
            // ArgKind::text is the highest kind accepted, as Unit::bpm is the highest unit; an
            // enumerator added after either needs a new bound here.
            a.kind = static_cast<text::ArgKind>(r.integer(0, static_cast<std::int64_t>(text::ArgKind::text)));
            switch (a.kind) {
            case text::ArgKind::value:
                a.unit = static_cast<text::Unit>(r.integer(0, static_cast<std::int64_t>(text::Unit::bpm)));
                a.digits = static_cast<std::uint8_t>(r.integer(0, 9));
                a.sign = static_cast<text::Sign>(r.integer(0, 1));
                a.bound = static_cast<text::Bound>(r.integer(0, 2));
                a.number = r.real();
                break;
            case text::ArgKind::count:
            case text::ArgKind::midi:
                a.integer = r.integer(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
                break;
            case text::ArgKind::term:
                a.termId = static_cast<text::Term>(r.integer(0, std::numeric_limits<text::Term>::max()));
                break;
            case text::ArgKind::text:
                texts[i] = r.bytes();
                a.textData = texts[i].data();
                a.textSize = texts[i].size();
                break;
            case text::ArgKind::empty: break;
            }
        }
        if (!r.ok)
            return std::nullopt;
        auto owned = std::make_shared<OwnedFact>();
        // Unlike fact(), a refusal here rejects the form, with no fallback to a literal.
        if (!owned->assign(f))
            return std::nullopt;
        Said s;
        s.shape = Kind::fact;
        s.sentence = std::move(owned);
        return s;
    }
    case 'A': {
        const bool has = r.integer(0, 1) == 1;
        std::optional<double> value;
        if (has)
            value = r.real();
        const auto u = static_cast<text::Unit>(r.integer(0, static_cast<std::int64_t>(text::Unit::bpm)));
        const auto d = static_cast<int>(r.integer(0, 9));
        const bool plus = r.integer(0, 1) == 1;
        // One test covers all fields above, since a failed read leaves ok false.
        if (!r.ok)
            return std::nullopt;
        return amount(value, u, d, plus);
    }
    case 'W':
    case 'J': {
        Said s;
        if (kind == 'W') {
            s.shape = Kind::words;
            s.bytes = r.bytes();
            s.english = r.bytes();
        } else {
            s.shape = Kind::join;
        }
        // Parts are appended as they are read and no room is reserved from the count, so a short
        // form that claims thousands of parts costs no memory for them.
        const std::int64_t n = r.integer(0, kMostParts);
        for (std::int64_t i = 0; r.ok && i < n; ++i) {
            auto part = read(r, depth + 1);
            if (!part)
                return std::nullopt;
            s.parts.push_back(std::move(*part));
        }
        if (!r.ok)
            return std::nullopt;
        return s;
    }
    default: return std::nullopt;
    }
}

std::string Said::encoded() const
{
    // An empty Said is stored as an empty string, which decoded() answers with nullopt.
    if (empty())
        return {};
    std::string out(1, kForm);
    write(out);
    return out;
}

std::optional<Said> Said::decoded(std::string_view form)
{
    if (form.empty() || form.front() != kForm)
        return std::nullopt;
    // The reader views the caller's bytes, and texts are copied out of them, so the result does
    // not depend on `form` afterwards.
    Reader r{form.substr(1)};
    auto s = read(r, 0);
    // The form must be used up completely: 1L1:ax is refused because x remains after the literal.
    if (!s || !r.ok || !r.atEnd())
        return std::nullopt;
    return s;
}

// Lines are stored as the parts of one join, which is why decodedLines insists on a join at the
// top.
std::string Said::encodedLines(const std::vector<Said>& lines) { return join(lines).encoded(); }

std::optional<std::vector<Said>> Said::decodedLines(std::string_view form)
{
    auto s = decoded(form);
    if (!s || s->shape != Kind::join)
        return std::nullopt;
    return std::move(s->parts);
}

std::string Said::linesIn(const std::vector<Said>& lines, text::Lang lang)
{
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The newline goes between lines, so the text does not end in one.
        if (i != 0)
            out += '\n';
        out += lines[i].in(lang);
    }
    return out;
}

namespace saying {

Said reason(MeasurementReason r)
{
    // Indexed by the number of the MeasurementReason, so the order here must follow that enum. A
    // number past the end is shown as is: 11 gives "reason 11".
    static constexpr std::array<text::FactId, 11> kSentences{
        text::facts::measurementReady,       text::facts::measurementPending,  text::facts::measurementStopped,
        text::facts::measurementUnsupported, text::facts::measurementTooShort, text::facts::measurementNonFinite,
        text::facts::measurementCapacity,    text::facts::measurementNoSignal, text::facts::measurementUnavailable,
        text::facts::needlesSkipped,         text::facts::sessionMemory};
    const auto n = static_cast<std::size_t>(r);
    if (n < kSentences.size())
        return Said::fact(kSentences[n]);
    return Said::literal("reason " + std::to_string(n));
}

// The max and curve4 variants share a name, so a name cannot be turned back into its mode. Names
// are literals and stay the same in every language; any other mode goes through the word table.
Said modeName(LoudnessMode mode)
{
    switch (mode) {
    case LoudnessMode::maxClean:
    case LoudnessMode::curve4Clean: return Said::literal("Clean");
    case LoudnessMode::maxDense:
    case LoudnessMode::curve4Dense: return Said::literal("Dense");
    case LoudnessMode::maxExtreme:
    case LoudnessMode::curve4Extreme: return Said::literal("Extreme");
    case LoudnessMode::maxNuke:
    case LoudnessMode::curve4Nuke: return Said::literal("Nuke");
    case LoudnessMode::curveClean: return Said::literal("Clean 2");
    case LoudnessMode::curveDense: return Said::literal("Dense 2");
    case LoudnessMode::curveExtreme: return Said::literal("Extreme 2");
    case LoudnessMode::curveNuke: return Said::literal("Nuke 2");
    default: return Said::words("modeManual");
    }
}

} // namespace saying

} // namespace orvello::vantrel
