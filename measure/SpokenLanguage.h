#pragma once

#include "core/session/records/LoudnessMode.h"
#include "core/session/records/measurement/MeasurementReason.h"
#include "core/text/Fact.h"
#include "core/text/Lang.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvello::vantrel {

/** The one process-wide language of the mastering texts; English at start. Any thread may read
    it while another sets it: a text built meanwhile may come out in either language. */
class SpokenLanguage
{
public:
    /** Sets the language from its two-letter lower-case code; false, and nothing changes, for any
        text that is not one of the twelve codes. */
    static bool set(std::string_view code);
    /** The two-letter code of the current language. */
    static std::string_view code();
};

/** The core's sentences and numbers rendered in the mastering-text language (or, for the log
    forms, in English), and a few values worded here. */
namespace spoken {

/** The current mastering-text language. */
korvane::session::text::Lang language();
/** The sentence in the current language. */
std::string fact(const korvane::session::text::Fact& fact);
/** The refusal of audio whose first sample that is not finite is `first`: the core's sentence for
    a sample that is not a number, and for an infinite one the English "Audio: an infinite sample
    — only a finite value is taken.", which the core has no words for. */
std::string notFiniteAudio(float first);
/** The first sample, channel by channel and frame by frame, that is infinite or not a number, as
    the core looks for it; 0 when every sample is finite. */
float firstNotFinite(const float* const* channels, std::size_t channelCount, std::size_t frames);
/** The sentence without arguments in the current language. */
std::string fact(korvane::session::text::FactId id);
/** The number with its unit in the current language; an em dash when absent or not finite.
    `sign` asks for an explicit plus before a positive non-zero value. */
std::string amount(std::optional<double> value, korvane::session::text::Unit unit, int digits, bool sign);
/** The sentence in English, whatever the current language. */
std::string logFact(const korvane::session::text::Fact& fact);
/** The number with its unit in `lang`, as amount says it in the current language. */
std::string amountIn(korvane::session::text::Lang lang, std::optional<double> value,
                     korvane::session::text::Unit unit, int digits, bool sign);
/** The number in English, whatever the current language. */
std::string logAmount(std::optional<double> value, korvane::session::text::Unit unit, int digits, bool sign);
/** Why a measurement is missing: the core's sentence for reasons 0 to 10, "reason N" beyond. */
std::string reason(korvane::session::MeasurementReason reason);
/** The English impairment words of damage grades 1 to 5; empty for any other grade. */
std::string damageGrade(std::uint32_t grade);
/** The fixed name of a loudness mode; "modeManual" for manual, the curve3 modes and the rest. */
std::string modeName(korvane::session::LoudnessMode mode);
/** Minutes and seconds, rounded to the whole second; negative and NaN read as 0. */
std::string clock(double seconds);
/** Fills "{i}" with the i-th argument: the first occurrence only, in the text as filled so far. */
std::string fill(std::string text, std::initializer_list<std::string> arguments);
/** The same for arguments held in a vector. */
std::string fill(std::string text, const std::vector<std::string>& arguments);

} // namespace spoken

/** The mastering side's own short texts, by key: from the lookup the front end installs, else
    from the built-in English table, then filled with arguments. */
class ShellWords
{
public:
    using Lookup = std::function<std::string(std::string_view languageCode, std::string_view key)>;

    /** Installs the lookup (an empty function removes it). Called once at start, before any other
        thread says anything; the lookup must allow calls from any thread at once. */
    static void use(Lookup lookup);
    /** The built-in English text; empty for an unknown key. */
    static std::string english(std::string_view key);
    /** The 43 keys of the English table in table order. */
    static std::vector<std::string_view> keys();
    /** The text of `key` in the current language, filled with `arguments`; the English text when
        the lookup answers nothing, empty for an unknown key. */
    static std::string say(std::string_view key, std::initializer_list<std::string> arguments = {});
    /** The unfilled text of `key` in the language of `languageCode`: the installed lookup's,
        else the built-in English, else empty. */
    static std::string textIn(std::string_view languageCode, std::string_view key);
    /** The text of `key` in the current language through the installed lookup, else `english`,
        filled with `arguments`: for the words only a front end translates (the device words, the
        landing's lines), which the command line and a job without a front end keep in English. */
    static std::string sayOr(std::string_view key, std::string_view english,
                             std::initializer_list<std::string> arguments = {});
};

} // namespace orvello::vantrel
