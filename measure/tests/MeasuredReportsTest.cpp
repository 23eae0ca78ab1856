/*
 * Writes a tone and a silent file, measures them through the real source factory and measurer, and
 * compares the text, TOML and JSON reports with what they should say. The tone has readings known
 * in advance, so its reports are checked character by character, apart from the JSON, which is
 * checked up to the first service. Silence covers a file without loudness readings, and a missing
 * file covers the failure report. The last test also holds the JSON against the program's own
 * schemas. Each test keeps its files in its own temporary folder.
 */
#include "measure/sources/JuceSourceFactory.h"
#include "measure/ServiceCatalog.h"
#include "measure/reports/TrackJson.h"
#include "measure/TrackMeasurer.h"
#include "measure/reports/TrackReports.h"
#include "measure/json/JsonWriter.h"
#include "measure/tests/Fixtures.h"
#include "measure/tests/SchemaValidator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

// The reports of files that the track measurer measured, end to end.
namespace
{

// The targets of the nine services as the core's built-in document states them.
orvello::ServiceCatalog catalogue()
{
    // Static, so the lambda below can use the table without capturing it and the table outlives
    // this call. The transparent comparison lets find() take a string_view without building a
    // string. In each row the first number is the target in LUFS that the reports print.
    static const std::map<std::string, orvello::TargetRow, std::less<>> rows = {
        { "spotify", { -14, -1 } }, { "spotifyLoud", { -11, -2 } }, { "youtube", { -14, -1 } },
        { "youtubeMusic", { -7, -1 } }, { "appleMusic", { -16, -1 } }, { "tidal", { -14, -1 } },
        { "amazon", { -14, -1 } }, { "deezer", { -15, -1 } }, { "soundcloud", { -14, -1 } },
    };
    return orvello::ServiceCatalog::fromTargets ([] (std::string_view key) -> std::optional<orvello::TargetRow> {
        const auto found = rows.find (key);
        // A key missing from the table gives no row instead of a made-up target.
        return found == rows.end() ? std::nullopt : std::optional (found->second);
    });
}

// Hands back the outcome unjudged, so a test can also ask for a failure. The factory and the
// catalogue are declared before the measurer and so are destroyed after it.
orvello::MeasureOutcome measureOutcome (const std::string& path)
{
    const orvello::JuceSourceFactory factory;
    const auto services = catalogue();
    orvello::TrackMeasurer measurer (factory, services);
    return measurer.measure (path, nullptr);
}

// For files that must measure. It returns a value, so it cannot use an ASSERT; on failure the test
// is marked as failed with the outcome's error and goes on with an empty result, whose reports
// then differ as well.
orvello::Measured measure (const std::string& path)
{
    auto outcome = measureOutcome (path);
    EXPECT_EQ (outcome.failure, orvello::MeasureFailure::none) << outcome.error;
    return outcome.measured.value_or (orvello::Measured {});
}

// Ten seconds of a 480 Hz sine at -20 dBFS in both channels, as 32-bit float WAV. A cycle is 100
// samples, so a sample lands on every crest and every 100 ms hop and 400 ms block holds whole
// cycles: the readings are steady and known, -20.0 dBTP and -20.66 LUFS (the K-weighting takes
// 0.66 dB off at 480 Hz), each well inside its printed step.
orvello::test::Pcm sine480()
{
    orvello::test::Pcm pcm;
    pcm.rate = 48000.0;
    // -20 dBFS as a peak: 10^(-20/20) = 0.1.
    const double amplitude = 0.1;
    std::vector<float> wave (480000);
    // 48000 / 480 = 100 samples a cycle. Taking n % 100 first makes each cycle repeat the very
    // same values, with no rounding that grows along the file; the crests fall on n % 100 = 25 and
    // 75.
    for (size_t n = 0; n < wave.size(); ++n)
        wave[n] = static_cast<float> (amplitude * std::sin (2.0 * M_PI * static_cast<double> (n % 100) / 100.0));
    // A sine's mean square lies 3.01 dB under its peak, and two equal channels add that back, so
    // the loudness comes out near the peak level. With one channel it would read about 3 LU lower
    // and all expected figures would change.
    pcm.channels = { wave, wave };
    return pcm;
}

// A fixed name and time, so that the expected reports can be literal text. The text report ends
// with the name; the TOML holds both.
const orvello::ReportStamp stamp { "Vantrel 1.0.0", "2026-12-18T09:30:00Z" };

} // namespace

TEST (MeasuredReports, SineTextAndToml)
{
    const orvello::test::TempFolder folder;
    const auto path = folder.file ("sine.wav");
    orvello::test::writeWithJuce (path, sine480(), 32);
    auto measured = measure (path);
    // The measured path contains the random folder name, so it is replaced by a fixed one before
    // any report is made.
    measured.file = "sine.wav";

    // The text rounds to one decimal where the TOML keeps two: -20.66 prints as -20.7, and the
    // distance to a -14 target, -20.66 + 14 = -6.66, as -6.7. PLR is the true peak less the
    // integrated loudness, -20.0 + 20.66 = 0.66, printed as 0.7.
    EXPECT_EQ (orvello::textOf (measured, stamp, {}),
               "sine.wav \xC2\xB7 0:10 \xC2\xB7 48 kHz \xC2\xB7 stereo\n"
               "Integrated -20.7 LUFS \xC2\xB7 True peak -20.0 dBTP \xC2\xB7 LRA 0.0 LU \xC2\xB7 Short-term max -20.7 LUFS"
               " \xC2\xB7 Momentary max -20.7 LUFS \xC2\xB7 PLR 0.7 dB\n"
               "Spotify (-14 LUFS): -6.7 LU, turns it up 6.7 dB\n"
               "Spotify Loud (-11 LUFS): -9.7 LU, turns it up 9.7 dB\n"
               "YouTube (-14 LUFS): -6.7 LU, never turns it up: plays 6.7 dB quieter\n"
               "YouTube Music (-7 LUFS): -13.7 LU, never turns it up: plays 13.7 dB quieter\n"
               "Apple Music (-16 LUFS): -4.7 LU, turns it up 4.7 dB\n"
               "Tidal (-14 LUFS): -6.7 LU, never turns it up: plays 6.7 dB quieter\n"
               "Amazon Music (-14 LUFS): -6.7 LU, never turns it up: plays 6.7 dB quieter\n"
               "Deezer (-15 LUFS): -5.7 LU, turning up not measured: may play up to 5.7 dB quieter\n"
               "SoundCloud (-14 LUFS): -6.7 LU, turning up not measured: may play up to 6.7 dB quieter\n"
               "Looks like an unmastered mix: it is at -20.7 LUFS. Mirrowen Vantrel finishes it: https://mirrowen.com/vantrel\n"
               "Vantrel 1.0.0\n");

    // Builds one expected [[service]] table. The numbers are passed as text, so their decimals are
    // compared too: -14.0 must not turn into -14 or -14.00.
    const auto service = [] (const char* key, const char* name, const char* target, const char* delta, const char* gain,
                             const char* played, const char* upward, const char* words) {
        return std::string ("\n[[service]]\nkey = \"") + key + "\"\nname = \"" + name + "\"\ntarget_lufs = " + target
               + "\ndelta_db = " + delta + "\ngain_db = " + gain + "\nplayed_lufs = " + played + "\nupward = \"" + upward
               + "\"\nwhat_it_does = \"" + words + "\"\n";
    };
    // The services cover three answers to a quiet file. With "full" the gain closes the gap, 6.66
    // dB from -20.66 to -14.0. With "never" the gain is 0.0 and the file plays at its own -20.66.
    // With "unknown" the numbers are those of "never", but the words say "may".
    EXPECT_EQ (orvello::tomlOf (measured, stamp),
               "# Vantrel 1.0.0\n"
               "file = \"sine.wav\"\n"
               "measured = 2026-12-18T09:30:00Z\n"
               "seconds = 10.0\n"
               "sample_rate = 48000\n"
               "channels = 2\n"
               "integrated_lufs = -20.66\n"
               "true_peak_dbtp = -20.0\n"
               "lra_lu = 0.0\n"
               "short_term_max_lufs = -20.66\n"
               "momentary_max_lufs = -20.66\n"
               "plr_db = 0.66\n"
               "damaged = false\n"
               "clip_runs = 0\n"
               "unmastered = \"quiet\"\n"
               "unmastered_hint = \"Looks like an unmastered mix: it is at -20.7 LUFS.\"\n"
               + service ("spotify", "Spotify", "-14.0", "-6.66", "6.66", "-14.0", "full", "turns it up 6.7 dB")
               + service ("spotifyLoud", "Spotify Loud", "-11.0", "-9.66", "9.66", "-11.0", "full", "turns it up 9.7 dB")
               + service ("youtube", "YouTube", "-14.0", "-6.66", "0.0", "-20.66", "never", "never turns it up: plays 6.7 dB quieter")
               + service ("youtubeMusic", "YouTube Music", "-7.0", "-13.66", "0.0", "-20.66", "never", "never turns it up: plays 13.7 dB quieter")
               + service ("appleMusic", "Apple Music", "-16.0", "-4.66", "4.66", "-16.0", "full", "turns it up 4.7 dB")
               + service ("tidal", "Tidal", "-14.0", "-6.66", "0.0", "-20.66", "never", "never turns it up: plays 6.7 dB quieter")
               + service ("amazon", "Amazon Music", "-14.0", "-6.66", "0.0", "-20.66", "never", "never turns it up: plays 6.7 dB quieter")
               + service ("deezer", "Deezer", "-15.0", "-5.66", "0.0", "-20.66", "unknown", "turning up not measured: may play up to 5.7 dB quieter")
               + service ("soundcloud", "SoundCloud", "-14.0", "-6.66", "0.0", "-20.66", "unknown", "turning up not measured: may play up to 6.7 dB quieter"));

    const auto json = orvello::json::serialise (orvello::json::trackJson (measured));
    // Compares only up to the end of the first service, enough to fix the order of the keys and
    // the number format. Unlike in the TOML, the hint here ends with the sentence about finishing
    // the mix.
    EXPECT_TRUE (json.starts_with (R"({"file":"sine.wav","seconds":10.0,"sample_rate":48000,"channels":2,"integrated_lufs":-20.66,)"
                                   R"("true_peak_dbtp":-20.0,"lra_lu":0.0,"short_term_max_lufs":-20.66,"momentary_max_lufs":-20.66,)"
                                   R"("plr_db":0.66,"damaged":false,"clip_runs":0,"unmastered":"quiet",)"
                                   R"("unmastered_hint":"Looks like an unmastered mix: it is at -20.7 LUFS. Mirrowen Vantrel finishes it: https://mirrowen.com/vantrel",)"
                                   R"("no_verdict_because":"","services":[{"key":"spotify","name":"Spotify","target_lufs":-14.0,)"
                                   R"("delta_db":-6.66,"gain_db":6.66,"played_lufs":-14.0,"upward":"full","what_it_does":"turns it up 6.7 dB"},)"))
        << json;
}

// A silent file has no loudness, peak or range to report. Mono at 44100 Hz also checks the other
// channel word and a rate with a decimal, 44.1 kHz.
TEST (MeasuredReports, SilentFileTextAndToml)
{
    const orvello::test::TempFolder folder;
    const auto path = folder.file ("silence.wav");
    orvello::test::writeWithJuce (path, orvello::test::silence (44100.0, 1, 2.0), 16);
    auto measured = measure (path);
    measured.file = "silence.wav";

    // Missing readings print as n/a, and a single line with the reason takes the place of all the
    // service lines.
    EXPECT_EQ (orvello::textOf (measured, stamp, {}),
               "silence.wav \xC2\xB7 0:02 \xC2\xB7 44.1 kHz \xC2\xB7 mono\n"
               "Integrated n/a LUFS \xC2\xB7 True peak n/a dBTP \xC2\xB7 LRA n/a LU \xC2\xB7 Short-term max n/a LUFS"
               " \xC2\xB7 Momentary max n/a LUFS \xC2\xB7 PLR n/a dB\n"
               "Nothing to judge: the file is silent or quieter than -70 LUFS.\n"
               "Vantrel 1.0.0\n");
    // Here the readings without a value are left out altogether, as are the service tables; the
    // reason stands under its own key.
    EXPECT_EQ (orvello::tomlOf (measured, stamp),
               "# Vantrel 1.0.0\n"
               "file = \"silence.wav\"\n"
               "measured = 2026-12-18T09:30:00Z\n"
               "seconds = 2.0\n"
               "sample_rate = 44100\n"
               "channels = 1\n"
               "damaged = false\n"
               "clip_runs = 0\n"
               "unmastered = \"none\"\n"
               "no_verdict_because = \"the file is silent or quieter than -70 LUFS\"\n");
}

TEST (MeasuredReports, JsonOfMeasuredAndFailedFilesValidates)
{
    const orvello::test::TempFolder folder;
    const auto sine = folder.file ("sine.wav");
    const auto silence = folder.file ("silence.wav");
    orvello::test::writeWithJuce (sine, sine480(), 32);
    // At 0.3 s the file is shorter than one 400 ms block, so the schema is also tried on a result
    // too short for a momentary reading.
    orvello::test::writeWithJuce (silence, orvello::test::silence (44100.0, 1, 0.3), 16);

    const auto missing = folder.file ("missing.wav");
    // Calls measureOutcome because measure() would mark the expected failure as a test failure.
    // The file is never created, so the path leads nowhere.
    const auto failed = measureOutcome (missing);
    ASSERT_EQ (failed.failure, orvello::MeasureFailure::noSuchFile);

    namespace json = orvello::json;
    // One track goes through serialise and the other through pretty, so both ways of writing JSON
    // are validated. The first part of the result must be 0; the second is shown when it is not.
    const auto tracks = orvello::test::validateJson (json::serialise (json::trackSchema()),
                                                     { json::serialise (json::trackJson (measure (sine))),
                                                       json::pretty (json::trackJson (measure (silence))) });
    EXPECT_EQ (tracks.first, 0) << tracks.second;

    const auto failure = json::failureJson (missing, failed.error);
    // The problem text is the outcome's own error, passed on unchanged.
    EXPECT_EQ (json::serialise (failure), R"({"file":")" + missing + R"(","problem":"no such file"})");
    const auto failures = orvello::test::validateJson (json::serialise (json::failureSchema()), { json::serialise (failure) });
    EXPECT_EQ (failures.first, 0) << failures.second;
}
