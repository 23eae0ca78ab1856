/*
 * Writes one measured track in two forms: tomlOf() for programs and textOf() for people. Both
 * append to a string line by line and take their sentences from the same verdict and unmastered
 * helpers, but textOf() lets the caller replace the wording through ReportWords. Absent readings
 * are left out of the TOML, while the text keeps a place for each.
 */
#include "measure/reports/TrackReports.h"

#include "measure/NumberText.h"
#include "measure/reports/UnmasteredSign.h"

#include <cmath>
#include <cstdio>

namespace orvello
{
namespace
{

// Two decimals at most, halves away from zero, trailing zeros dropped down to one decimal.
std::string tomlNumber (double x)
{
    // Rounding first settles the halves: 0.125 becomes 0.13, where formatting alone could give
    // 0.12.
    std::string text = fixed (std::round (x * 100.0) / 100.0, 2);

    // "12.50" is cut to "12.5", but "12.00" stops at "12.0", because TOML needs a digit after the
    // point and without the fraction would read an integer.
    while (text.size() >= 2 && text.back() == '0' && text[text.size() - 2] != '.')
        text.pop_back();

    return text;
}

// Produces a TOML basic string, quotes included, so callers add none of their own.
std::string tomlString (const std::string& s)
{
    std::string out = "\"";

    for (const char ch : s)
    {
        // Where char is signed, the bytes of a UTF-8 letter are negative and would pass the test
        // for control characters below; as unsigned values they are 0x80 or more.
        const auto byte = static_cast<unsigned char> (ch);

        switch (byte)
        {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (byte < 0x20 || byte == 0x7F)
                {
                    char escaped[8];
                    std::snprintf (escaped, sizeof (escaped), "\\u%04x", static_cast<unsigned> (byte));
                    out += escaped;
                }
                else
                {
                    out += ch;
                }
        }
    }

    return out + "\"";
}

void line (std::string& out, const std::string& text)
{
    out += text;
    out += '\n';
}

} // namespace

std::string tomlOf (const Measured& measured, const ReportStamp& stamp)
{
    const LoudnessReport& r = measured.report;
    std::string out;

    line (out, "# " + stamp.heading);
    line (out, "file = " + tomlString (measured.file));
    if (! stamp.measuredAt.empty())
        line (out, "measured = " + stamp.measuredAt);
    line (out, "seconds = " + tomlNumber (r.seconds));
    line (out, "sample_rate = " + std::to_string (std::llround (r.sampleRate)));
    line (out, "channels = " + std::to_string (r.channels));

    // The pairs refer to the optionals inside the report and copy nothing. TOML has no null, so a
    // missing reading gets no line at all.
    const std::pair<const char*, const std::optional<double>&> readings[] = {
        { "integrated_lufs", r.integrated },       { "true_peak_dbtp", r.truePeak },
        { "lra_lu", r.lra },                       { "short_term_max_lufs", r.shortTermMax },
        { "momentary_max_lufs", r.momentaryMax },  { "plr_db", r.plr },
    };
    for (const auto& [key, value] : readings)
        if (value.has_value())
            line (out, std::string (key) + " = " + tomlNumber (*value));

    line (out, std::string ("damaged = ") + (r.damaged ? "true" : "false"));
    line (out, "clip_runs = " + std::to_string (r.clipRuns));
    line (out, "unmastered = " + tomlString (std::string (unmasteredKey (unmasteredSign (r)))));

    if (const auto hint = unmasteredWords (r); ! hint.empty())
        line (out, "unmastered_hint = " + tomlString (hint));
    if (const auto because = noVerdictBecause (r); ! because.empty())
        line (out, "no_verdict_because = " + tomlString (because));

    // The tables come last because each key after a [[service]] header belongs to that table; a
    // track-wide key written below this loop would end up in the last service. The double brackets
    // append one entry per verdict, in order.
    for (const auto& service : measured.verdicts)
    {
        const Verdict& v = service.verdict;
        line (out, "");
        line (out, "[[service]]");
        line (out, "key = " + tomlString (service.key));
        line (out, "name = " + tomlString (service.name));
        line (out, "target_lufs = " + tomlNumber (v.target));
        line (out, "delta_db = " + tomlNumber (v.delta));
        line (out, "gain_db = " + tomlNumber (v.gain));
        line (out, "played_lufs = " + tomlNumber (v.played));
        line (out, "upward = " + tomlString (std::string (upwardKey (v.upward))));
        line (out, "what_it_does = " + tomlString (whatItDoes (v)));
    }

    return out;
}

std::string textOf (const Measured& measured, const ReportStamp& stamp, const ReportWords& words)
{
    const LoudnessReport& r = measured.report;
    // The middle dot is spelled as its two UTF-8 bytes, so the result doesn't depend on the
    // encoding the compiler assumes for the source.
    const std::string dot = " \xC2\xB7 ";
    std::string out;

    // Calling an empty std::function throws, so each optional wording is tested before use and the
    // built-in one steps in.
    line (out, measured.file + dot + minutes (r.seconds) + dot + kilohertz (r.sampleRate) + dot
                   + (words.channelWords ? words.channelWords (r.channels) : channelWords (r.channels)));

    line (out, words.integrated + " " + fixedOrNa (r.integrated, 1) + " LUFS" + dot
                   + words.truePeak + " " + fixedOrNa (r.truePeak, 1) + " dBTP" + dot
                   + words.lra + " " + fixedOrNa (r.lra, 1) + " LU" + dot
                   + words.shortTermMax + " " + fixedOrNa (r.shortTermMax, 1) + " LUFS" + dot
                   + words.momentaryMax + " " + fixedOrNa (r.momentaryMax, 1) + " LUFS" + dot
                   + words.plr + " " + fixedOrNa (r.plr, 1) + " dB");

    if (measured.verdicts.empty())
        line (out, words.noVerdict ? words.noVerdict (r) : "Nothing to judge: " + noVerdictBecause (r) + ".");

    for (const auto& service : measured.verdicts)
    {
        const Verdict& v = service.verdict;
        // With target -14, delta 4 and gain -4 the name is followed by "(-14 LUFS): +4.0 LU, turns
        // it down 4.0 dB".
        line (out, service.name + " (" + fixed (v.target, 0) + " LUFS): " + signedFixed (v.delta, 1) + " LU, "
                       + (words.whatItDoes ? words.whatItDoes (v) : whatItDoes (v)));
    }

    // An empty hint, from the caller's function or the built-in one, drops the product line along
    // with it.
    if (const auto hint = words.unmastered ? words.unmastered (r) : unmasteredWords (r); ! hint.empty())
        line (out, hint + " " + words.finishesIt + ": " + std::string (kMasteringProductPage));

    line (out, stamp.heading);
    return out;
}

} // namespace orvello
