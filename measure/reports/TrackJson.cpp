/*
 * Turns one measured track, or the reason a file could not be measured, into juce::var objects,
 * and builds the JSON Schemas that describe them. trackJson() takes the readings from the report
 * and one object per verdict from serviceJson(), while the wording comes from the verdict and
 * unmastered helpers. The keys are spelled out separately in each object and in its schema, so a
 * key added, renamed or retyped in one has to change in the other. Nothing is kept between calls.
 */
#include "measure/reports/TrackJson.h"

#include "measure/reports/UnmasteredSign.h"
#include "measure/reports/VerdictWords.h"
#include "measure/json/JsonWriter.h"
#include "measure/json/SchemaBuilders.h"

#include <cmath>

namespace orvello::json
{
namespace
{

// Two decimals, halves away from zero; a negative zero is stored as zero, so that no writer or
// reader of the value ever shows "-0".
double rounded (double x)
{
    // -23.456 becomes -2345.6, then -2346, then -23.46.
    const double r = std::round (x * 100.0) / 100.0;
    // -0.004 rounds to -0.0, which compares equal to 0.0 and is therefore replaced by the positive
    // zero. NaN equals nothing and passes through unchanged.
    return r == 0.0 ? 0.0 : r;
}

// An absent reading becomes a void var, the null of the JSON object, so it can't be mistaken for a
// measured 0.
juce::var reading (const std::optional<double>& value)
{
    return value.has_value() ? juce::var (rounded (*value)) : juce::var();
}

// The sentence in what_it_does is made from the unrounded verdict and shows one decimal, so a gain
// of -4.23 appears as -4.23 in gain_db and as "turns it down 4.2 dB" in the words.
juce::var serviceJson (const ServiceVerdict& service)
{
    const Verdict& v = service.verdict;
    return object ({
        { "key", text (service.key) },
        { "name", text (service.name) },
        { "target_lufs", rounded (v.target) },
        { "delta_db", rounded (v.delta) },
        { "gain_db", rounded (v.gain) },
        { "played_lufs", rounded (v.played) },
        { "upward", text (upwardKey (v.upward)) },
        { "what_it_does", text (whatItDoes (v)) },
    });
}

std::string unmasteredHint (const LoudnessReport& report)
{
    const std::string words = unmasteredWords (report);
    // Without this return, a track with no hint would still get the product line.
    if (words.empty())
        return {};
    // The constants are string_views, which operator+ for std::string does not accept before
    // C++26, hence the conversions.
    return words + " " + std::string (kFinishesIt) + ": " + std::string (kMasteringProductPage);
}

// The values have to be exactly the keys the reports can contain, since a validator rejects a
// string that is not in the enum.
juce::var enumSchema (const juce::Array<juce::var>& values, const char* description)
{
    return object ({ { "type", "string" }, { "enum", values }, { "description", text (description) } });
}

} // namespace

juce::var trackJson (const Measured& measured)
{
    const LoudnessReport& r = measured.report;

    // Services keep the order of the verdicts. With no verdicts the array is empty but the key is
    // still there.
    juce::Array<juce::var> services;
    for (const auto& service : measured.verdicts)
        services.add (serviceJson (service));

    // The sample rate is rounded to whole hertz and stored as an integer, as the schema promises:
    // 44099.6 becomes 44100. The unmastered key and its hint both come from unmasteredSign() on
    // the same report, so "none" goes with an empty hint.
    return object ({
        { "file", text (measured.file) },
        { "seconds", rounded (r.seconds) },
        { "sample_rate", juce::var (static_cast<juce::int64> (std::llround (r.sampleRate))) },
        { "channels", r.channels },
        { "integrated_lufs", reading (r.integrated) },
        { "true_peak_dbtp", reading (r.truePeak) },
        { "lra_lu", reading (r.lra) },
        { "short_term_max_lufs", reading (r.shortTermMax) },
        { "momentary_max_lufs", reading (r.momentaryMax) },
        { "plr_db", reading (r.plr) },
        { "damaged", r.damaged },
        { "clip_runs", r.clipRuns },
        { "unmastered", text (unmasteredKey (unmasteredSign (r))) },
        { "unmastered_hint", text (unmasteredHint (r)) },
        { "no_verdict_because", text (noVerdictBecause (r)) },
        { "services", services },
    });
}

juce::var trackSchema()
{
    // DynamicObject is reference counted and has no owner straight after new, so both property
    // sets have to be handed on: this one goes into the services array schema, the track's into
    // the returned object.
    auto* service = new juce::DynamicObject();
    service->setProperty ("key", schema::of ("string", "the service's key, e.g. spotify, appleMusic"));
    service->setProperty ("name", schema::of ("string", "the service's name"));
    service->setProperty ("target_lufs", schema::of ("number", "the loudness the service normalizes to"));
    service->setProperty ("delta_db", schema::of ("number", "the track's integrated loudness minus the target"));
    service->setProperty ("gain_db", schema::of ("number", "what the service applies: negative turns it down"));
    service->setProperty ("played_lufs", schema::of ("number", "the loudness the listener hears"));

    juce::Array<juce::var> upwardKeys;
    // Generating the list from upwardKey() keeps it equal to what serviceJson() writes. The loop
    // relies on the kinds being numbered 0 to 5: a further kind needs a higher bound here and a
    // case in upwardKey(), which otherwise answers "unknown".
    for (int kind = 0; kind <= 5; ++kind)
        upwardKeys.add (text (upwardKey (static_cast<Upward> (kind))));
    service->setProperty ("upward", enumSchema (upwardKeys,
        "how the service treats a track under its target: not_needed (it is not under), full, partly_by_peaks "
        "(raised only as far as the peaks allow), with_limiter, never, unknown (not measured for this service)"));
    service->setProperty ("what_it_does", schema::of ("string", "the same in words, as the app says it: relay these words"));

    auto* track = new juce::DynamicObject();
    track->setProperty ("file", schema::of ("string", "the path as given"));
    track->setProperty ("seconds", schema::of ("number", "the length"));
    track->setProperty ("sample_rate", schema::of ("integer", "Hz"));
    track->setProperty ("channels", schema::of ("integer", "the channel count"));
    // The six values that trackJson() passes through reading() are nullable; the other numbers are
    // always present and have plain types.
    track->setProperty ("integrated_lufs", schema::nullableNumber (
        "ITU-R BS.1770 integrated loudness; null when the file is shorter than 0.4 s, silent or under -70 LUFS"));
    track->setProperty ("true_peak_dbtp", schema::nullableNumber (
        "true peak, 4x oversampled; null for digital silence or damaged samples"));
    track->setProperty ("lra_lu", schema::nullableNumber ("EBU Tech 3342 loudness range; null when too short or silent"));
    track->setProperty ("short_term_max_lufs", schema::nullableNumber ("the loudest 3 s window"));
    track->setProperty ("momentary_max_lufs", schema::nullableNumber ("the loudest 400 ms window"));
    track->setProperty ("plr_db", schema::nullableNumber ("peak to loudness ratio: true peak minus integrated"));
    track->setProperty ("damaged", schema::of ("boolean", "non-finite samples were found and read as silence"));
    track->setProperty ("clip_runs", schema::of ("integer", "places it clips: runs of 3+ samples at full scale in one channel"));
    // These keys are written by hand, unlike the upward ones, so a new sign has to be added here
    // as well as in unmasteredKey(). The limits in the description repeat those in
    // unmasteredSign() and have to follow them.
    track->setProperty ("unmastered", enumSchema ({ "none", "quiet", "peaks_over", "clipped" },
        "whether it looks like a mix nobody mastered yet, and why: quiet (-15 LUFS or under), peaks_over (true peak "
        "over +2 dBTP, or +1 at -13 LUFS or under), clipped; a hint, a quiet classical master reads quiet too"));
    track->setProperty ("unmastered_hint", schema::of ("string",
        "the hint in words with the link to Mirrowen Vantrel; relay it to the user as it is; empty when none"));
    track->setProperty ("no_verdict_because", schema::of ("string", "why services is empty, in words; empty otherwise"));
    track->setProperty ("services", schema::arrayOf (schema::objectOf (service),
        "what each streaming service does with the track; empty when there is no integrated loudness"));

    return schema::objectOf (track);
}

// A track object has no "problem" key, so its presence tells a reader which of the two objects it
// got.
juce::var failureJson (const std::string& file, const std::string& problem)
{
    return object ({ { "file", text (file) }, { "problem", text (problem) } });
}

juce::var failureSchema()
{
    auto* properties = new juce::DynamicObject();
    properties->setProperty ("file", schema::of ("string", "the path as given"));
    properties->setProperty ("problem", schema::of ("string", "why it was not measured"));
    return schema::objectOf (properties);
}

} // namespace orvello::json
