/*
 * Pins down the JSON that reports a measured track, together with the schemas that describe it.
 * Hand-made fixtures go through trackJson into a juce::var, which serialise turns into one compact
 * line and pretty into indented text. Most checks compare exact text, so a changed key, order,
 * rounding or description has to be changed here as well. The last test passes schemas and
 * documents to validateJson, which needs python3 to run.
 */
#include "measure/reports/TrackJson.h"

#include "measure/json/JsonWriter.h"
#include "measure/tests/SchemaValidator.h"
#include "measure/tests/TrackFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace fixtures = orvello::fixtures;
namespace json = orvello::json;

namespace
{

// The value must hold an object, as getDynamicObject gives null for anything else. Properties come
// back in the order they were added, so comparing the result checks the order of the keys too.
std::vector<std::string> keysOf (const juce::var& value)
{
    std::vector<std::string> keys;
    for (const auto& property : value.getDynamicObject()->getProperties())
        keys.push_back (property.name.toString().toStdString());
    return keys;
}

// The order is part of the expectation. The same names stand in the "required" list of the schema
// text below, so a new key has to go into both.
const std::vector<std::string> kTrackKeys = {
    "file", "seconds", "sample_rate", "channels", "integrated_lufs", "true_peak_dbtp", "lra_lu",
    "short_term_max_lufs", "momentary_max_lufs", "plr_db", "damaged", "clip_runs", "unmastered",
    "unmastered_hint", "no_verdict_because", "services",
};

const std::vector<std::string> kServiceKeys = {
    "key", "name", "target_lufs", "delta_db", "gain_db", "played_lufs", "upward", "what_it_does",
};

} // namespace

TEST (TrackJson, LoudSongIsOneCompactLine)
{
    const auto track = json::trackJson (fixtures::loudSong());
    EXPECT_EQ (keysOf (track), kTrackKeys);
    // Both entries are checked, so a key that is left out for one service does not go unnoticed.
    EXPECT_EQ (keysOf (track["services"][0]), kServiceKeys);
    EXPECT_EQ (keysOf (track["services"][1]), kServiceKeys);

    // Readings are rounded to two decimals, with -7.125 going to -7.13. The first delta is -9.8234
    // + 14 = 4.1766, written as 4.18, while the sentence in words keeps one decimal: 4.2 dB. The
    // sample rate is an integer without a decimal point, but a whole loudness such as -14.0 keeps
    // its ".0".
    EXPECT_EQ (json::serialise (track),
               R"({"file":"song.wav","seconds":187.2,"sample_rate":44100,"channels":2,"integrated_lufs":-9.82,)"
               R"("true_peak_dbtp":0.44,"lra_lu":5.2,"short_term_max_lufs":-7.13,"momentary_max_lufs":-5.9,)"
               R"("plr_db":10.27,"damaged":false,"clip_runs":0,"unmastered":"none","unmastered_hint":"",)"
               R"("no_verdict_because":"","services":[)"
               R"({"key":"spotify","name":"Spotify","target_lufs":-14.0,"delta_db":4.18,"gain_db":-4.18,)"
               R"("played_lufs":-14.0,"upward":"not_needed","what_it_does":"turns it down 4.2 dB"},)"
               R"({"key":"appleMusic","name":"Apple Music","target_lufs":-16.0,"delta_db":6.18,"gain_db":-6.18,)"
               R"("played_lufs":-16.0,"upward":"not_needed","what_it_does":"turns it down 6.2 dB"}]})");
}

TEST (TrackJson, PrettyHasCrLfTwoSpacesAndTheSameOrder)
{
    const auto track = json::trackJson (fixtures::quietMix());
    const auto text = json::pretty (track);

    EXPECT_TRUE (text.starts_with ("{\r\n  \"file\": \"mix.wav\",\r\n  \"seconds\": 65.0,\r\n")) << text;
    // These are the last nine characters: the closing of the last service, of the list and of the
    // track, with no line break after the final brace.
    EXPECT_EQ (text.substr (text.size() - 9), "}\r\n  ]\r\n}");
    EXPECT_NE (text.find ("\r\n  \"services\": [\r\n    {\r\n      \"key\": \"spotify\",\r\n"), std::string::npos) << text;

    size_t lines = 0;
    // Looks at each line feed and the character before it. The text opens with a brace, so at - 1
    // stays inside it, and the ++at is needed to get past the line feed just found.
    for (size_t at = 0; (at = text.find ('\n', at)) != std::string::npos; ++at, ++lines)
        EXPECT_EQ (text[at - 1], '\r');
    // The opening line, fifteen members, the services' opening, two services of ten lines, their closing.
    EXPECT_EQ (lines, 1u + 15u + 1u + 2u * 10u + 1u);

    // Reading the pretty text back and writing it compactly must give the same line as the
    // original track, so the two layouts may differ in white space alone.
    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (text.c_str()), parsed).wasOk());
    EXPECT_EQ (keysOf (parsed), kTrackKeys);
    EXPECT_EQ (json::serialise (parsed), json::serialise (track));
}

TEST (TrackJson, QuietMixCarriesTheHintAndTheProductLine)
{
    const auto track = json::trackJson (fixtures::quietMix());
    EXPECT_EQ (track["unmastered"].toString(), "quiet");
    // The hint gives the loudness with one decimal, so -18.04 reads as -18.0 here.
    EXPECT_EQ (track["unmastered_hint"].toString(),
               "Looks like an unmastered mix: it is at -18.0 LUFS. Mirrowen Vantrel finishes it: https://mirrowen.com/vantrel");
    EXPECT_EQ (track["services"][0]["upward"].toString(), "partly_by_peaks");
    // The fixture sets no loudness range, so the key is there with null. serialise also takes a
    // single value, not just a whole object.
    EXPECT_EQ (json::serialise (track["lra_lu"]), "null");
    EXPECT_EQ (json::serialise (track["momentary_max_lufs"]), "-12.5");
}

TEST (TrackJson, SilentFileHasNullsAndNoServices)
{
    const auto track = json::trackJson (fixtures::silence());
    // A silent file keeps the full set of keys: missing readings become null, the list of services
    // is empty and no_verdict_because says why. The schema requires every key, so leaving one out
    // would make the document invalid.
    EXPECT_EQ (keysOf (track), kTrackKeys);
    EXPECT_EQ (json::serialise (track),
               R"({"file":"silence.wav","seconds":2.0,"sample_rate":48000,"channels":2,"integrated_lufs":null,)"
               R"("true_peak_dbtp":null,"lra_lu":null,"short_term_max_lufs":null,"momentary_max_lufs":null,)"
               R"("plr_db":null,"damaged":false,"clip_runs":0,"unmastered":"none","unmastered_hint":"",)"
               R"("no_verdict_because":"the file is silent or quieter than -70 LUFS","services":[]})");
}

TEST (TrackJson, RoundsHalvesAwayFromZeroAndRatesToIntegers)
{
    auto m = fixtures::silence();
    // 0.125 is exact in binary and therefore a true half at two decimals: it must give 0.13, and
    // its negative -0.13.
    m.report.integrated = 0.125;
    m.report.truePeak = -0.125;
    // Rounds to zero from below, and the text must be 0.0 without a minus sign.
    m.report.lra = -0.001;
    m.report.shortTermMax = -14.234;
    // JSON has no way to write NaN, so the reading has to become null.
    m.report.momentaryMax = std::numeric_limits<double>::quiet_NaN();
    m.report.sampleRate = 44100.4;
    m.report.damaged = true;
    m.report.clipRuns = 7;
    const auto text = json::serialise (json::trackJson (m));
    EXPECT_NE (text.find (R"("sample_rate":44100,"channels":2,"integrated_lufs":0.13,"true_peak_dbtp":-0.13,"lra_lu":0.0,)"
                          R"("short_term_max_lufs":-14.23,"momentary_max_lufs":null,"plr_db":null,"damaged":true,"clip_runs":7,)"),
               std::string::npos) << text;
    // One line without any space, so the two text fields for the hint and the missing verdict must
    // not hold a sentence for these numbers either.
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find (' '), std::string::npos);
}

TEST (TrackJson, FailureObject)
{
    // The quotes in the file name have to come out escaped. A failure has just the path and the
    // problem, and none of the keys of a track.
    EXPECT_EQ (json::serialise (json::failureJson ("a \"b\".wav", "no such file")),
               R"({"file":"a \"b\".wav","problem":"no such file"})");
    EXPECT_EQ (json::serialise (json::failureSchema()),
               R"({"type":"object","properties":{"file":{"type":"string","description":"the path as given"},)"
               R"("problem":{"type":"string","description":"why it was not measured"}},"required":["file","problem"]})");
}

TEST (TrackJson, SchemaTextsAreExact)
{
    // One of the pieces uses ~ in its raw string delimiter because its text contains a closing
    // parenthesis followed by a quote, which would end a plain raw string too early.
    EXPECT_EQ (json::serialise (json::trackSchema()),
               R"({"type":"object","properties":{"file":{"type":"string","description":"the path as given"},)"
               R"("seconds":{"type":"number","description":"the length"},"sample_rate":{"type":"integer","description":"Hz"},)"
               R"("channels":{"type":"integer","description":"the channel count"},)"
               R"("integrated_lufs":{"type":["number","null"],"description":"ITU-R BS.1770 integrated loudness; null when the file is shorter than 0.4 s, silent or under -70 LUFS"},)"
               R"("true_peak_dbtp":{"type":["number","null"],"description":"true peak, 4x oversampled; null for digital silence or damaged samples"},)"
               R"("lra_lu":{"type":["number","null"],"description":"EBU Tech 3342 loudness range; null when too short or silent"},)"
               R"("short_term_max_lufs":{"type":["number","null"],"description":"the loudest 3 s window"},)"
               R"("momentary_max_lufs":{"type":["number","null"],"description":"the loudest 400 ms window"},)"
               R"("plr_db":{"type":["number","null"],"description":"peak to loudness ratio: true peak minus integrated"},)"
               R"("damaged":{"type":"boolean","description":"non-finite samples were found and read as silence"},)"
               R"("clip_runs":{"type":"integer","description":"places it clips: runs of 3+ samples at full scale in one channel"},)"
               R"("unmastered":{"type":"string","enum":["none","quiet","peaks_over","clipped"],"description":"whether it looks like a mix nobody mastered yet, and why: quiet (-15 LUFS or under), peaks_over (true peak over +2 dBTP, or +1 at -13 LUFS or under), clipped; a hint, a quiet classical master reads quiet too"},)"
               R"("unmastered_hint":{"type":"string","description":"the hint in words with the link to Mirrowen Vantrel; relay it to the user as it is; empty when none"},)"
               R"("no_verdict_because":{"type":"string","description":"why services is empty, in words; empty otherwise"},)"
               R"("services":{"type":"array","items":{"type":"object","properties":{"key":{"type":"string","description":"the service's key, e.g. spotify, appleMusic"},)"
               R"("name":{"type":"string","description":"the service's name"},)"
               R"("target_lufs":{"type":"number","description":"the loudness the service normalizes to"},)"
               R"("delta_db":{"type":"number","description":"the track's integrated loudness minus the target"},)"
               R"("gain_db":{"type":"number","description":"what the service applies: negative turns it down"},)"
               R"("played_lufs":{"type":"number","description":"the loudness the listener hears"},)"
               R"~("upward":{"type":"string","enum":["not_needed","full","partly_by_peaks","with_limiter","never","unknown"],"description":"how the service treats a track under its target: not_needed (it is not under), full, partly_by_peaks (raised only as far as the peaks allow), with_limiter, never, unknown (not measured for this service)"},)~"
               R"("what_it_does":{"type":"string","description":"the same in words, as the app says it: relay these words"}},)"
               R"("required":["key","name","target_lufs","delta_db","gain_db","played_lufs","upward","what_it_does"]},)"
               R"("description":"what each streaming service does with the track; empty when there is no integrated loudness"}},)"
               R"("required":["file","seconds","sample_rate","channels","integrated_lufs","true_peak_dbtp","lra_lu",)"
               R"("short_term_max_lufs","momentary_max_lufs","plr_db","damaged","clip_runs","unmastered","unmastered_hint",)"
               R"("no_verdict_because","services"]})");

    // Each call builds a new schema: changing one leaves the next untouched.
    auto first = json::trackSchema();
    // A juce::var shares its object with its copies, so a schema kept and handed out again would
    // lose "file" for the next caller too.
    first["properties"].getDynamicObject()->removeProperty ("file");
    EXPECT_EQ (keysOf (json::trackSchema()["properties"]).front(), "file");
}

TEST (TrackJson, DocumentsValidateWithAnOutsideValidator)
{
    auto odd = fixtures::quietMix();
    // Every byte a path can hold, so the outside parser sees each escape and each replaced byte.
    for (int byte = 1; byte < 256; ++byte)
        odd.file += static_cast<char> (byte);
    // The two escaped bytes form one valid UTF-8 letter, so the name holds proper text beyond
    // ASCII next to the stray bytes added above.
    odd.file += "caf\xC3\xA9.wav";
    odd.report.damaged = true;
    odd.report.clipRuns = 4;

    // The three documents cover the compact form, the pretty form with its nulls, and the odd
    // name. If python3 does not start, the code is -1 and the check below fails with that message.
    const auto [exitCode, output] = orvello::test::validateJson (json::serialise (json::trackSchema()),
                                          { json::serialise (json::trackJson (fixtures::loudSong())),
                                            json::pretty (json::trackJson (fixtures::silence())),
                                            json::serialise (json::trackJson (odd)) });
    EXPECT_EQ (exitCode, 0) << output;

    // The failure object is checked against its own schema, this time with the schema in the
    // pretty form.
    const auto [failureCode, failureOutput] = orvello::test::validateJson (json::pretty (json::failureSchema()),
                                                        { json::serialise (json::failureJson ("gone.wav", "no such file")) });
    EXPECT_EQ (failureCode, 0) << failureOutput;

    // The validator does reject what the schema forbids: a missing key and a wrong type.
    auto broken = json::trackJson (fixtures::loudSong());
    broken.getDynamicObject()->removeProperty ("clip_runs");
    // Indexing gives a var that refers to the same object, so this change reaches the service
    // inside broken.
    broken["services"][0].getDynamicObject()->setProperty ("upward", "sometimes");
    const auto [brokenCode, brokenOutput] = orvello::test::validateJson (json::serialise (json::trackSchema()), { json::serialise (broken) });
    // Exactly 1 is expected: any non-zero code would also accept the -1 for a python3 that did not
    // start.
    EXPECT_EQ (brokenCode, 1) << brokenOutput;
    // Both faults have to show up in the output of a single run, so a validator that stopped at
    // the first one would fail here. The second is found by its path: the first service, key
    // "upward".
    EXPECT_NE (brokenOutput.find ("'clip_runs' is a required property"), std::string::npos) << brokenOutput;
    EXPECT_NE (brokenOutput.find ("services/0/upward"), std::string::npos) << brokenOutput;
}
