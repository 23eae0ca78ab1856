/*
 * Checks the two report writers, the table for people and the key=value form for scripts, without
 * reading audio. Reports are filled in by hand, judged by the standard service catalogue and
 * written to a string, which is compared whole or searched for passages. The loudness figures are
 * picked so that rounding, signs and service verdicts can be recomputed by hand.
 */
#include "cli/KeyValueWriter.h"
#include "cli/ReportWriter.h"
#include "cli/TableWriter.h"
#include "measure/ServiceCatalog.h"
#include "measure/TrackMeasurer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orvello::cli {
namespace {

/** A measured track made from readings, judged by the standard catalogue. */
Measured measuredOf(LoudnessReport report, std::string file = "song.wav")
{
    // Built on the first call and shared by the later ones, as it does not depend on the report.
    static auto const catalog = ServiceCatalog::standard();
    Measured measured;
    measured.file = std::move(file);
    // The verdicts must be taken before the next line moves the report away.
    measured.verdicts = catalog.judge(report);
    measured.report = std::move(report);
    return measured;
}

// Derives the remaining readings from two figures, so a test states only what it is about. With
// -9.8 and -0.04 the PLR is -0.04 + 9.8 = 9.76, printed as 9.8; the 205.3 seconds print as 3:25.
LoudnessReport readings(double integrated, double truePeak)
{
    LoudnessReport report;
    report.sampleRate = 44100;
    report.channels = 2;
    report.seconds = 205.3;
    report.integrated = integrated;
    report.truePeak = truePeak;
    report.lra = 6.44;
    report.shortTermMax = integrated + 3;
    report.momentaryMax = integrated + 5;
    report.plr = truePeak - integrated;
    return report;
}

std::string table(Measured const& measured)
{
    std::ostringstream out;
    TableWriter().write(out, measured);
    return out.str();
}

TEST(ReportWriter, FormatsAreNamedExactly)
{
    // The dynamic type tells which writer was made. The temporary owner lives until the end of the
    // whole statement, so the raw pointer is still valid while it is being cast.
    EXPECT_NE(dynamic_cast<TableWriter*>(ReportWriter::forFormat("table").get()), nullptr);
    EXPECT_NE(dynamic_cast<KeyValueWriter*>(ReportWriter::forFormat("kv").get()), nullptr);
    // Names are matched exactly: other capitals, a trailing space or an empty name give a null
    // pointer, not a default writer.
    for (auto const* name : { "TABLE", "Kv", "", "json", "table " })
        EXPECT_EQ(ReportWriter::forFormat(name), nullptr) << name;
}

TEST(ReportWriter, TableOfALoudTrack)
{
    // The Track column is integrated loudness less target: -9.8 + 14.0 = +4.2 is turned down,
    // while -9.8 + 7.0 = -2.8 leaves the track quieter. The peak of -0.04 prints as 0.0 without a
    // minus sign.
    auto const text = table(measuredOf(readings(-9.8, -0.04)));
    EXPECT_EQ(text, "song.wav  (3:25, 44.1 kHz, stereo)\n"
                    "  Integrated        -9.8 LUFS\n"
                    "  True peak          0.0 dBTP\n"
                    "  LRA                6.4 LU\n"
                    "  Short-term max    -6.8 LUFS\n"
                    "  Momentary max     -4.8 LUFS\n"
                    "  PLR                9.8 dB\n"
                    "\n"
                    "  Service         Target   Track   What the service does\n"
                    "  Spotify          -14.0    +4.2   turns it down 4.2 dB\n"
                    "  Spotify Loud     -11.0    +1.2   turns it down 1.2 dB\n"
                    "  YouTube          -14.0    +4.2   turns it down 4.2 dB\n"
                    "  YouTube Music     -7.0    -2.8   never turns it up: plays 2.8 dB quieter\n"
                    "  Apple Music      -16.0    +6.2   turns it down 6.2 dB\n"
                    "  Tidal            -14.0    +4.2   turns it down 4.2 dB\n"
                    "  Amazon Music     -14.0    +4.2   turns it down 4.2 dB\n"
                    "  Deezer           -15.0    +5.2   turns it down 5.2 dB\n"
                    "  SoundCloud       -14.0    +4.2   turns it down 4.2 dB\n");
}

TEST(ReportWriter, TableTitleWordsChannelsAndLongDurations)
{
    auto report = readings(-13.98, -1.0);
    report.channels = 6;
    // Must be rounded to 3600 whole seconds before it is split into hours, minutes and seconds;
    // rounding only the seconds would give 59:60.
    report.seconds = 3599.6;
    report.sampleRate = 48000;
    // An empty reading keeps its row and shows n/a, so the table has the same rows for every
    // track.
    report.lra.reset();
    report.damaged = true;
    auto const text = table(measuredOf(report, "dir/5.1 mix.wav"));
    EXPECT_EQ(text.substr(0, text.find('\n')), "dir/5.1 mix.wav  (1:00:00, 48 kHz, 6 channels)");
    EXPECT_NE(text.find("\n  LRA                n/a\n"), std::string::npos);
    EXPECT_NE(text.find("  PLR               13.0 dB\n  Warning: non-finite samples were read as silence.\n\n"),
              std::string::npos);
    // 0.02 over the target rounds to zero: no sign, and the service plays it as it is.
    EXPECT_NE(text.find("\n  Spotify          -14.0     0.0   plays it as it is\n"), std::string::npos) << text;

    report.channels = 1;
    // Thirty characters end after "mo", enough to tell mono from stereo and from a channel count.
    EXPECT_EQ(table(measuredOf(report)).substr(0, 30), "song.wav  (1:00:00, 48 kHz, mo");
}

TEST(ReportWriter, UnmasteredTrackEndsWithTheProductLine)
{
    auto report = readings(-12.0, 2.4);
    auto const text = table(measuredOf(report));
    // The match starts at the line break that ends the last service row, so it also proves the
    // blank line before the hint.
    auto const hint = text.find("\n\n  Looks like an unmastered mix: peaks at +2.4 dBTP, no limiter.\n"
                                "  Mirrowen Vantrel finishes it: ");
    ASSERT_NE(hint, std::string::npos) << text;
    EXPECT_NE(text.find("  SoundCloud       -14.0    +2.0   turns it down 2.0 dB\n\n"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    // Counted from the match: two breaks before the hint, one after its first line and one after
    // the product line. Nothing may follow that.
    EXPECT_EQ(std::count(text.begin() + static_cast<long>(hint), text.end(), '\n'), 4);
}

TEST(ReportWriter, SilenceHasNoVerdictsInEitherForm)
{
    // The loudness readings are left unset, which is how silence reaches the writers: n/a
    // throughout and a reason in place of the service table.
    LoudnessReport silence;
    silence.sampleRate = 44100;
    silence.channels = 2;
    silence.seconds = 12.0;
    auto const measured = measuredOf(silence, "silence.wav");
    EXPECT_EQ(table(measured), "silence.wav  (0:12, 44.1 kHz, stereo)\n"
                               "  Integrated         n/a\n"
                               "  True peak          n/a\n"
                               "  LRA                n/a\n"
                               "  Short-term max     n/a\n"
                               "  Momentary max      n/a\n"
                               "  PLR                n/a\n"
                               "\n"
                               "  Nothing to judge: the file is silent or quieter than -70 LUFS.\n");

    std::ostringstream kv;
    // Keys stay present when there is nothing to say, with n/a or an empty value, so a script
    // finds the same names for a silent file. Only the service lines drop out.
    KeyValueWriter().write(kv, measured);
    EXPECT_EQ(kv.str(), "file=silence.wav\n"
                        "seconds=12.00\n"
                        "sample_rate=44100\n"
                        "channels=2\n"
                        "integrated_lufs=n/a\n"
                        "true_peak_dbtp=n/a\n"
                        "lra_lu=n/a\n"
                        "short_term_max_lufs=n/a\n"
                        "momentary_max_lufs=n/a\n"
                        "plr_db=n/a\n"
                        "damaged=0\n"
                        "clip_runs=0\n"
                        "unmastered=none\n"
                        "unmastered_hint=\n"
                        "no_verdict_because=the file is silent or quieter than -70 LUFS\n");
}

TEST(ReportWriter, KeyValueServiceLines)
{
    auto report = readings(-14.0, -0.5);
    // The peak of -0.5 is below full scale, so the clipped verdict here comes from the four clip
    // runs and not from the peak.
    report.clipRuns = 4;
    report.damaged = true;
    std::ostringstream kv;
    KeyValueWriter().write(kv, measuredOf(report, "a b=c.wav"));
    auto const text = kv.str();
    // Spaces and equals signs in a name are written as they are, so a reader has to split a line
    // at its first equals sign only.
    EXPECT_EQ(text.substr(0, 15), "file=a b=c.wav\n");
    EXPECT_NE(text.find("\ndamaged=1\nclip_runs=4\nunmastered=clipped\n"
                        "unmastered_hint=Looks like an unmastered mix: it clips in 4 places.\nno_verdict_because=\n"
                        "service.spotify.target_lufs=-14.00\nservice.spotify.delta_db=0.00\n"
                        "service.spotify.gain_db=0.00\nservice.spotify.played_lufs=-14.00\n"
                        "service.spotify.upward=not_needed\nservice.spotify.what_it_does=plays it as it is\n"
                        "service.spotifyLoud.target_lufs=-11.00\n"),
              std::string::npos)
        << text;
    // The target is -7 and the track is at -14, so it would need 7 dB of gain, which this service
    // never adds.
    EXPECT_NE(text.find("\nservice.youtubeMusic.upward=never\n"), std::string::npos);
}

TEST(ReportWriter, KeyValueLineBreaksInANameAreEscaped)
{
    std::ostringstream kv;
    // Written raw, this name would put a second seconds line into the output, and a script would
    // read a length that was never measured.
    KeyValueWriter().write(kv, measuredOf(readings(-14.0, -0.5), "a\nseconds=1\r\nb.wav"));
    auto const text = kv.str();
    // The pattern runs on into the real seconds key, which shows that the escaped name takes up
    // exactly one line.
    std::string const expected = "file=a\\nseconds=1\\r\\nb.wav\nseconds=";
    EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

} // namespace
} // namespace orvello::cli
