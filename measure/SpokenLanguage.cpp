/*
 * Turns facts, numbers and keyed short texts into finished strings in one process-wide language.
 * SpokenLanguage::set stores that language in an atomic, and the spoken functions and ShellWords
 * read it at each call, so a change affects the next text and not those already built. Amounts
 * meet in renderAmount, whichever language is asked for. Keyed texts pass through textIn, which
 * tries the installed lookup before the English table, and then through spoken::fill, which puts
 * in the arguments.
 */
#include "measure/SpokenLanguage.h"

#include "measure/Said.h"

#include "core/text/Facts.h"
#include "core/text/Terms.h"
#include "core/text/Text.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace orvello::vantrel {

namespace text = korvane::session::text;
using korvane::session::LoudnessMode;
using korvane::session::MeasurementReason;

namespace {

// Holds the numeric value of a text::Lang. Relaxed order is enough because no other data is
// published through it: a reader needs one whole value, old or new.
std::atomic<std::uint8_t> currentLanguage{0};

// A function-local static is built on first use, so the lookup can be installed or read even while
// other static objects are being initialised. Only that construction is synchronised, not a later
// assignment through the reference.
ShellWords::Lookup& installedLookup()
{
    static ShellWords::Lookup lookup;
    return lookup;
}

struct Words {
    std::string_view key;
    std::string_view english;
};

// The extent is written out, so it must grow with the table: too many rows fail to compile, while
// too few leave rows with empty keys that keys() would also return. Placeholders go by number, not
// by position: helpCurveLimiter shows argument 1 before argument 0. Keys must stay unique, since
// english() stops at the first match.
constexpr std::array<Words, 43> kEnglish{{
    {"helpCeiling", "Ceiling: {0}"},
    {"helpTarget", "Target: {0}"},
    {"helpLoudnessMode", "Loudness mode: {0}"},
    {"helpPasses", "Passes: {0}"},
    {"helpLargestShift", "Largest section shift: {0} at {1}\u2013{2}"},
    {"helpSectionsCompared", "Sections compared: {0}"},
    {"helpLimiterReduction", "Limiter reduction over active windows: median {0}, p95 {1}"},
    {"helpLimiterActive", "Limiter active in {0} of the windows; {1} of the windows are active"},
    {"helpImpactByBand", "Impact loss by band \u2014 low {0}, low-mid {1}, high-mid {2}, high {3}"},
    {"maxModeNote", "Not a number but a promise: as loud as the limiter budget and the damage check allow \u2014 "
                    "about {0} LUFS on a wide mix"},
    {"modeManual", "Manual"},
    {"failCancelled", "cancelled"},
    {"failNoTarget", "No target is named {0}"},
    {"failSessionFlushes", "The worker thread flushes subnormal numbers to zero: the session refuses it"},
    {"failSessionNotCreated", "The mastering session could not be created"},
    {"failSourceNotMeasured", "The source could not be measured"},
    {"failFloatEnvironment",
     "The worker thread's floating-point environment is not the default: the session refuses it"},
    {"failRefused", "The session refused the command (code {0})"},
    {"failNoSamples", "no samples"},
    {"failCannotWrite", "cannot write {0}"},
    {"failDiskRefused", "the disk refused {0}"},
    {"failCannotRead", "cannot read {0}"},
    {"curveStopReached", "on plan"},
    {"curveStopMissed", "missed"},
    {"curveStopDriveCeiling", "saturation at its ceiling"},
    {"curveStopAtZero", "saturation off"},
    {"curveStopNoLever", "no lever"},
    {"curveStopRenders", "renders spent"},
    {"curveStopNoPush", "no push"},
    {"curveStopFallback", "fallback landing"},
    {"helpCurveLimiter",
     "Planned from the limiter budget of {1}, {0}. Taken: its P95 over the active windows, its own clipper inside it"},
    {"helpCurveClipper", "Its own clipper alone: {0}"},
    {"helpCurveCut", "Planned from the source's rare peaks, {0}. Taken: the start clipper's cut under the peak it measured"},
    {"helpCurveGlue", "Planned as a share of the limiter budget of {0}. Taken: its P95 through its mix"},
    {"helpCurveSaturation", "Steered so that the limiter takes its plan. Taken: its usual cut"},
    {"helpCurveDrive", "Drive on the knob: {0}"},
    {"helpCurveEnded", "Ended: {0}"},
    {"helpCurveRenders", "Whole renders: {0}; replayed: {1}"},
    {"pumpingCapNote", "limiter cut to {0}"},
    {"helpPumpingMeasured", "Measured: the RMS of the limiter's gain reduction in 1\u20138 Hz, its swing heard as pumping"},
    {"helpPumpingMode", "{0} pushes the limiter {1}; the pumping predicted at that push: {2}; its cap: {3}"},
    {"helpPumpingCapped", "The push lowered to {0} so that the predicted pumping, {1}, stays under the cap"},
    {"helpPumpingSaturation", "Saturation: \u03bb {0} LU per dB of push; character: {1}"},
}};

// The check for a missing or non-finite value comes first, so the core is handed finite numbers
// only. The digits are narrowed to eight bits, so callers must keep them within 0 to 255.
std::string renderAmount(std::optional<double> value, text::Unit unit, int digits, bool sign, text::Lang lang)
{
    if (!value || !std::isfinite(*value))
        return "\u2014";
    const auto arg = text::Arg::value(*value, unit, static_cast<std::uint8_t>(digits),
                                      sign ? text::Sign::plus : text::Sign::plain, text::Bound::exact);
    return text::Text::text(text::Fact::of(text::facts::value, arg), lang);
}

} // namespace

bool SpokenLanguage::set(std::string_view code)
{
    const auto lang = text::Text::langOf(code);
    if (!lang)
        return false;
    currentLanguage.store(static_cast<std::uint8_t>(*lang), std::memory_order_relaxed);
    return true;
}

std::string_view SpokenLanguage::code()
{
    // The remainder keeps the index inside the table of codes whatever number is stored.
    return text::detail::kLangCodes[currentLanguage.load(std::memory_order_relaxed) % text::kLangCount];
}

namespace spoken {

text::Lang language()
{
    return static_cast<text::Lang>(currentLanguage.load(std::memory_order_relaxed));
}

std::string fact(const text::Fact& f) { return text::Text::text(f, language()); }

std::string fact(text::FactId id) { return fact(text::Fact::of(id)); }

std::string amount(std::optional<double> value, text::Unit unit, int digits, bool sign)
{
    return renderAmount(value, unit, digits, sign, language());
}

std::string amountIn(text::Lang lang, std::optional<double> value, text::Unit unit, int digits, bool sign)
{
    return renderAmount(value, unit, digits, sign, lang);
}

std::string logFact(const text::Fact& f) { return text::Text::text(f, text::Lang::en); }

std::string logAmount(std::optional<double> value, text::Unit unit, int digits, bool sign)
{
    return renderAmount(value, unit, digits, sign, text::Lang::en);
}

// Expects a sample already known not to be finite. The 0 that firstNotFinite returns for clean
// audio would also get the core's sentence, so test its result before calling this.
std::string notFiniteAudio(float first)
{
    if (std::isinf(first))
        return "Audio: an infinite sample — only a finite value is taken.";
    return fact(text::Fact::of(text::facts::rejectedNotFinite, text::Arg::term(text::terms::fieldAudio)));
}

float firstNotFinite(const float* const* channels, std::size_t channelCount, std::size_t frames)
{
    // The null tests stand in the inner loop's condition, before the sample is read, so a null
    // channel counts as one without frames and the search goes on with the next.
    for (std::size_t c = 0; c < channelCount; ++c)
        for (std::size_t i = 0; channels != nullptr && channels[c] != nullptr && i < frames; ++i)
            if (!std::isfinite(channels[c][i]))
                return channels[c][i];
    return 0.0f;
}

// Worded through Said, so the finished string and the text kept for later translation come from
// one source.
std::string reason(MeasurementReason r) { return saying::reason(r).text(); }

std::string damageGrade(std::uint32_t grade)
{
    // Indexed by the grade itself; the empty entry at 0 keeps grade 1 at index 1 and gives grade 0
    // the same empty answer as grades above 5.
    static constexpr std::array<std::string_view, 6> kWords{
        "", "very annoying", "annoying", "slightly annoying", "perceptible but not annoying", "imperceptible"};
    return grade < kWords.size() ? std::string(kWords[grade]) : std::string();
}

std::string modeName(LoudnessMode mode) { return saying::modeName(mode).text(); }

std::string clock(double seconds)
{
    // Written as a negated comparison because every comparison with NaN is false; seconds < 0
    // would let NaN through to the conversion below.
    if (!(seconds >= 0))
        seconds = 0;
    // Beyond what a long holds the clock stops at its largest value instead of overflowing.
    const double rounded = std::round(seconds);
    const long whole = rounded >= 9.2e18 ? std::numeric_limits<long>::max() : static_cast<long>(rounded);
    char buffer[48];
    // Rounding is done before the split, so the seconds part cannot show 60: 59.5 becomes 60 and
    // prints 1:00, and 125.6 becomes 126 and prints 2:06.
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld", whole / 60, whole % 60);
    return buffer;
}

std::string fill(std::string text, std::initializer_list<std::string> arguments)
{
    // The explicit vector selects the other overload; passing the list on as it is would call this
    // function again without end.
    return fill(std::move(text), std::vector<std::string>(arguments));
}

std::string fill(std::string text, const std::vector<std::string>& arguments)
{
    std::size_t i = 0;
    for (const std::string& argument : arguments) {
        const std::string placeholder = "{" + std::to_string(i++) + "}";
        // An argument whose placeholder is absent is dropped, and a placeholder without an
        // argument stays in the text. Because each search runs over the text filled so far, "{0}
        // {1}" with the arguments "{1}" and "x" becomes "{1} {1}" and then "x {1}".
        const std::size_t at = text.find(placeholder);
        if (at != std::string::npos)
            text.replace(at, placeholder.size(), argument);
    }
    return text;
}

} // namespace spoken

void ShellWords::use(Lookup lookup) { installedLookup() = std::move(lookup); }

std::string ShellWords::english(std::string_view key)
{
    for (const Words& row : kEnglish)
        if (row.key == key)
            return std::string(row.english);
    return {};
}

std::vector<std::string_view> ShellWords::keys()
{
    std::vector<std::string_view> keys;
    keys.reserve(kEnglish.size());
    // The views point at string literals, so they stay valid for the whole run.
    for (const Words& row : kEnglish)
        keys.push_back(row.key);
    return keys;
}

std::string ShellWords::textIn(std::string_view languageCode, std::string_view key)
{
    std::string text;
    // Calling an empty std::function throws, hence the test before the call. An empty answer means
    // the lookup has no words for the key, and the English table is tried next.
    if (const Lookup& lookup = installedLookup())
        text = lookup(languageCode, key);
    if (text.empty())
        text = english(key);
    return text;
}

std::string ShellWords::say(std::string_view key, std::initializer_list<std::string> arguments)
{
    return spoken::fill(textIn(SpokenLanguage::code(), key), arguments);
}

std::string ShellWords::sayOr(std::string_view key, std::string_view english,
                              std::initializer_list<std::string> arguments)
{
    // Asked for without arguments, so the placeholders survive and are filled once below,
    // whichever source the text came from. The caller's English is used only when both the lookup
    // and the built-in table have nothing.
    std::string text = say(key);
    return spoken::fill(text.empty() ? std::string(english) : std::move(text), arguments);
}

} // namespace orvello::vantrel
