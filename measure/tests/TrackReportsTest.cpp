/*
 * Holds the two written forms of a measurement, TOML for programs and text for people, against
 * exact expected strings. Both are made from the same fixtures and a stamp naming the program and
 * the time. The fixtures cover a loud song, a silent file and a quiet mix, so that services
 * turning down, no verdicts at all and limited raises each appear. Further tests change single
 * fields of a fixture to reach escaping, number rounding and replaced words. As whole outputs are
 * compared, a change of wording, order or spacing in the writers shows up here.
 */
#include "measure/reports/TrackReports.h"

#include "measure/tests/TrackFixtures.h"

#include <gtest/gtest.h>

namespace fixtures = orvello::fixtures;

namespace
{

// The first part heads the TOML as a comment and closes the text as its last line. The time
// appears only in the TOML, unquoted, as a TOML date-time.
const orvello::ReportStamp stamp { "Vantrel 1.0.0", "2026-12-18T12:00:00+01:00" };

} // namespace

TEST (TrackReports, TomlOfALoudSong)
{
    // Numbers here keep up to two decimals and at least one, while the sentences in what_it_does
    // round to one: a delta of 4.18 reads as 4.2 dB. The gain is the delta reversed, and the
    // played level is the sum: -9.82 - 4.18 = -14.0.
    EXPECT_EQ (orvello::tomlOf (fixtures::loudSong(), stamp),
               "# Vantrel 1.0.0\n"
               "file = \"song.wav\"\n"
               "measured = 2026-12-18T12:00:00+01:00\n"
               "seconds = 187.2\n"
               "sample_rate = 44100\n"
               "channels = 2\n"
               "integrated_lufs = -9.82\n"
               "true_peak_dbtp = 0.44\n"
               "lra_lu = 5.2\n"
               "short_term_max_lufs = -7.13\n"
               "momentary_max_lufs = -5.9\n"
               "plr_db = 10.27\n"
               "damaged = false\n"
               "clip_runs = 0\n"
               "unmastered = \"none\"\n"
               "\n"
               "[[service]]\n"
               "key = \"spotify\"\n"
               "name = \"Spotify\"\n"
               "target_lufs = -14.0\n"
               "delta_db = 4.18\n"
               "gain_db = -4.18\n"
               "played_lufs = -14.0\n"
               "upward = \"not_needed\"\n"
               "what_it_does = \"turns it down 4.2 dB\"\n"
               "\n"
               "[[service]]\n"
               "key = \"appleMusic\"\n"
               "name = \"Apple Music\"\n"
               "target_lufs = -16.0\n"
               "delta_db = 6.18\n"
               "gain_db = -6.18\n"
               "played_lufs = -16.0\n"
               "upward = \"not_needed\"\n"
               "what_it_does = \"turns it down 6.2 dB\"\n");
}

TEST (TrackReports, TextOfALoudSong)
{
    // The two escaped bytes are the middle dot in UTF-8. A hex escape runs on as long as hex
    // digits follow, so the character after it must not be one; here it is a space. The empty
    // braces leave all words at their defaults. A length of 187.2 s reads as 3:07.
    EXPECT_EQ (orvello::textOf (fixtures::loudSong(), stamp, {}),
               "song.wav \xC2\xB7 3:07 \xC2\xB7 44.1 kHz \xC2\xB7 stereo\n"
               "Integrated -9.8 LUFS \xC2\xB7 True peak 0.4 dBTP \xC2\xB7 LRA 5.2 LU \xC2\xB7 Short-term max -7.1 LUFS"
               " \xC2\xB7 Momentary max -5.9 LUFS \xC2\xB7 PLR 10.3 dB\n"
               "Spotify (-14 LUFS): +4.2 LU, turns it down 4.2 dB\n"
               "Apple Music (-16 LUFS): +6.2 LU, turns it down 6.2 dB\n"
               "Vantrel 1.0.0\n");
}

TEST (TrackReports, SilentFile)
{
    // An empty time drops the "measured" line, and every value that silence cannot give drops its
    // line too, instead of being written as zero. In place of the service tables stands one
    // reason.
    EXPECT_EQ (orvello::tomlOf (fixtures::silence(), { "Vantrel 1.0.0", "" }),
               "# Vantrel 1.0.0\n"
               "file = \"silence.wav\"\n"
               "seconds = 2.0\n"
               "sample_rate = 48000\n"
               "channels = 2\n"
               "damaged = false\n"
               "clip_runs = 0\n"
               "unmastered = \"none\"\n"
               "no_verdict_because = \"the file is silent or quieter than -70 LUFS\"\n");

    // The text keeps its full line of figures and puts n/a for each absent one, where the TOML
    // leaves the key out.
    EXPECT_EQ (orvello::textOf (fixtures::silence(), stamp, {}),
               "silence.wav \xC2\xB7 0:02 \xC2\xB7 48 kHz \xC2\xB7 stereo\n"
               "Integrated n/a LUFS \xC2\xB7 True peak n/a dBTP \xC2\xB7 LRA n/a LU \xC2\xB7 Short-term max n/a LUFS"
               " \xC2\xB7 Momentary max n/a LUFS \xC2\xB7 PLR n/a dB\n"
               "Nothing to judge: the file is silent or quieter than -70 LUFS.\n"
               "Vantrel 1.0.0\n");
}

TEST (TrackReports, QuietMixHintAndPartialRaise)
{
    const auto mix = fixtures::quietMix();
    // With the peak at -3.0 and a ceiling of -1, Spotify can raise by 2.0 of the 4.04 dB wanted,
    // so the song plays 2.0 dB quieter than the target. YouTube does not raise at all, so the
    // whole 4.0 remains.
    EXPECT_EQ (orvello::textOf (mix, stamp, {}),
               "mix.wav \xC2\xB7 1:05 \xC2\xB7 48 kHz \xC2\xB7 mono\n"
               "Integrated -18.0 LUFS \xC2\xB7 True peak -3.0 dBTP \xC2\xB7 LRA n/a LU \xC2\xB7 Short-term max n/a LUFS"
               " \xC2\xB7 Momentary max -12.5 LUFS \xC2\xB7 PLR 15.0 dB\n"
               "Spotify (-14 LUFS): -4.0 LU, turns it up 2.0 dB, the peaks stop it: plays 2.0 dB quieter\n"
               "YouTube (-14 LUFS): -4.0 LU, never turns it up: plays 4.0 dB quieter\n"
               "Looks like an unmastered mix: it is at -18.0 LUFS. Mirrowen Vantrel finishes it: https://mirrowen.com/vantrel\n"
               "Vantrel 1.0.0\n");

    const auto toml = orvello::tomlOf (mix, stamp);
    // The newline in front ties the first key to the start of a line. Loudness range and
    // short-term maximum are absent in this fixture, so the momentary maximum follows the true
    // peak directly.
    EXPECT_NE (toml.find ("\nintegrated_lufs = -18.04\ntrue_peak_dbtp = -3.0\nmomentary_max_lufs = -12.5\nplr_db = 15.04\n"),
               std::string::npos) << toml;
    // The hint ends before the blank line that precedes the service tables. In TOML a key written
    // after a table header would belong to that table, so it has to stand above them.
    EXPECT_NE (toml.find ("\nunmastered = \"quiet\"\nunmastered_hint = \"Looks like an unmastered mix: it is at -18.0 LUFS.\"\n\n"),
               std::string::npos) << toml;
    EXPECT_NE (toml.find ("upward = \"partly_by_peaks\"\nwhat_it_does = \"turns it up 2.0 dB, the peaks stop it: plays 2.0 dB quieter\"\n"),
               std::string::npos) << toml;
}

TEST (TrackReports, TomlEscapesTheFileName)
{
    auto m = fixtures::silence();
    // One sample of each kind: quote, tab, backslash, newline, carriage return, two control
    // characters without a short escape, and a two-byte UTF-8 letter. TOML forbids the raw control
    // characters in a quoted string, 0x7f included, while the letter must pass through unchanged.
    m.file = std::string ("a \"b\"\tc\\d\n\r\x01\x7f\xC3\xA9.wav");
    const auto toml = orvello::tomlOf (m, stamp);
    EXPECT_NE (toml.find ("file = \"a \\\"b\\\"\\tc\\\\d\\n\\r\\u0001\\u007f\xC3\xA9.wav\"\n"), std::string::npos) << toml;
}

TEST (TrackReports, TomlNumbersRoundHalvesAwayFromZero)
{
    auto m = fixtures::silence();
    // 0.125 and its negative are exact in binary, so they are true halves at the third decimal and
    // show the direction of rounding. -0.003 rounds to zero and must lose its minus sign.
    const std::pair<double, const char*> cases[] = {
        { -14.0, "-14.0" }, { -23.456, "-23.46" }, { 0.5, "0.5" }, { -0.003, "0.0" }, { 0.125, "0.13" },
        { -0.125, "-0.13" }, { 100.0, "100.0" }, { 1.1, "1.1" },
    };
    for (const auto& [value, text] : cases)
    {
        // The length serves as a carrier for any number, negative ones included, because its line
        // is written even for a silent file.
        m.report.seconds = value;
        EXPECT_NE (orvello::tomlOf (m, stamp).find (std::string ("\nseconds = ") + text + "\n"), std::string::npos) << value;
    }
}

TEST (TrackReports, TextTakesTheGivenWords)
{
    auto m = fixtures::quietMix();
    // One and two channels have words of their own, mono and stereo; six falls back to the number.
    m.report.channels = 6;
    EXPECT_NE (orvello::textOf (m, stamp, {}).find (" \xC2\xB7 6 channels\n"), std::string::npos);

    orvello::ReportWords words;
    words.integrated = "Integriert";
    words.truePeak = "Spitze";
    words.lra = "LRA";
    words.shortTermMax = "Kurz";
    words.momentaryMax = "Moment";
    words.plr = "PLR";
    words.finishesIt = "fertig";
    words.channelWords = [] (int n) { return std::to_string (n) + " Kanäle"; };
    // Prints the enumerator's number, so the expected "macht 2" and "macht 4" below depend on the
    // order in which Upward declares its values.
    words.whatItDoes = [] (const orvello::Verdict& v) { return "macht " + std::to_string (static_cast<int> (v.upward)); };
    words.unmastered = [] (const orvello::LoudnessReport&) { return std::string ("leise"); };
    words.noVerdict = [] (const orvello::LoudnessReport&) { return std::string ("nichts"); };

    // Only the words change: figures, units, n/a, service names and targets stay as in the default
    // text.
    EXPECT_EQ (orvello::textOf (m, stamp, words),
               "mix.wav \xC2\xB7 1:05 \xC2\xB7 48 kHz \xC2\xB7 6 Kanäle\n"
               "Integriert -18.0 LUFS \xC2\xB7 Spitze -3.0 dBTP \xC2\xB7 LRA n/a LU \xC2\xB7 Kurz n/a LUFS"
               " \xC2\xB7 Moment -12.5 LUFS \xC2\xB7 PLR 15.0 dB\n"
               "Spotify (-14 LUFS): -4.0 LU, macht 2\n"
               "YouTube (-14 LUFS): -4.0 LU, macht 4\n"
               "leise fertig: https://mirrowen.com/vantrel\n"
               "Vantrel 1.0.0\n");

    // With an empty hint and no verdicts the finishing words must not appear at all. The given
    // reason stands alone on its line, without the default lead-in "Nothing to judge".
    words.unmastered = [] (const orvello::LoudnessReport&) { return std::string(); };
    EXPECT_EQ (orvello::textOf (fixtures::silence(), stamp, words).find ("fertig"), std::string::npos);
    EXPECT_NE (orvello::textOf (fixtures::silence(), stamp, words).find ("\nnichts\n"), std::string::npos);
}
