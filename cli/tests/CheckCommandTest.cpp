/*
 * Checks the mix check from its smallest texts up to the command line: number and clock wording,
 * the order findings are told in, one observation turned into a finding, a whole check with
 * progress and cancel, and the command's exit codes and output. The mixes are generated from fixed
 * seeds and quantised to 16 bits, so a mix in memory and its WAV file hold the same samples.
 * Equality between the ways of checking (streamed, held whole, spread over a pool's workers) is
 * judged on the written report, with the streamed text as the reference for the workers. Cancels
 * are raised from inside a feed's read or a progress call, which places them at an exact step
 * without timing.
 */
#include "cli/check/CheckReport.h"
#include "jobs/MasterPool.h"
#include "jobs/SourceLoad.h"
#include "jobs/SourceMeasuring.h"
#include "cli/check/MixCheck.h"
#include "cli/tests/CliRun.h"
#include "tools/testing/RaceBuild.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace orvello::cli {
namespace {

using check::checktext::clock;
using check::checktext::number;
using korvane::session::Observation;
using korvane::session::ObservationKind;
using vantrel::MixFinding;

/** A 12-second stereo 16-bit mix: a tone and noise with a DC offset, and three full-scale clip
    runs at 3, 6 and 9 s. */
vantrel::SourceAudio testMix()
{
    // The fixed seed makes the mix the same on each run. Tone, noise and offset together stay
    // under 0.3 + 0.1 + 0.01 = 0.41, so nothing outside the three runs comes near full scale.
    vantrel::SourceAudio audio;
    audio.sampleRate = 44100;
    audio.bits = 16;
    audio.name = "mix.wav";
    const int frames = 12 * 44100;
    audio.channels.assign(2, std::vector<float>(static_cast<std::size_t>(frames)));
    std::uint32_t seed = 1;
    for (int i = 0; i < frames; ++i)
    {
        // A linear congruential step whose unsigned overflow wraps by definition. The low 8 bits
        // are dropped and the upper 24 divided by 2^24, giving 0 to just under 1, so the noise
        // lies between -0.1 and 0.1.
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.2;
        const double t = i / 44100.0;
        double v = 0.3 * std::sin(2 * M_PI * 220 * t) + noise + 0.01;
        // Each run lasts 200 samples, about 4.5 ms; the one at 3 s covers samples 132300 to
        // 132499.
        for (const int s : {3, 6, 9})
            if (i >= s * 44100 && i < s * 44100 + 200)
                v = 1.0;
        // Rounds to a multiple of 1/32768, which a float holds exactly and writeWav16 gives back
        // unchanged. A clipped 1.0 becomes 32767/32768, the highest 16-bit value; a plain 1.0
        // would scale to 32768 and not fit.
        v = std::round(std::clamp(v, -1.0, 1.0) * 32767.0) / 32768.0;
        audio.channels[0][static_cast<std::size_t>(i)] = static_cast<float>(v);
        // The right channel is the left at 0.9, rounded again to the 16-bit grid, so the two
        // differ and the mix is not dual mono. Its offset is about 0.009, and its clip runs
        // flatten at 29490/32768, below full scale.
        audio.channels[1][static_cast<std::size_t>(i)] = static_cast<float>(std::round(v * 0.9 * 32768.0) / 32768.0);
    }
    return audio;
}

// Writes a plain PCM WAV. The audio must be at 44.1 kHz, since the header states that rate
// whatever sampleRate holds, and needs at least one channel, all of the same length. Samples must
// lie from -1 to 32767/32768, as the generators here make them. Numbers go out in the machine's
// own byte order, so a little-endian machine is assumed.
void writeWav16(const std::filesystem::path& file, const vantrel::SourceAudio& audio)
{
    const auto frames = static_cast<std::uint32_t>(audio.channels[0].size());
    const std::uint32_t channels = static_cast<std::uint32_t>(audio.channels.size());
    // Two bytes a sample: testMix gives 529200 frames x 2 channels x 2 = 2,116,800 bytes.
    const std::uint32_t data = frames * channels * 2;
    std::ofstream out(file, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk and the data
    // chunk's 8-byte head make 36, then the samples.
    u32(36 + data);
    out << "WAVEfmt ";
    u32(16);
    // Format 1 is integer PCM. The byte rate and the frame size below must agree with the channel
    // count: 176400 and 4 for stereo.
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(44100);
    u32(44100 * channels * 2);
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    out << "data";
    u32(data);
    // Frames outside, channels inside: WAV stores the samples interleaved, left then right for
    // each frame.
    for (std::uint32_t i = 0; i < frames; ++i)
        for (const auto& channel : audio.channels)
            u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(channel[i] * 32768.0f))));
}

TEST(CheckText, NumbersAndClockTimes)
{
    struct Case
    {
        vantrel::ObservationNumber n;
        const char* text;
    };
    // A share is told in percent, so 0.0002 reads 0.02 %. An empty unit leaves no trailing space,
    // and 16 is told without decimals while 15.5 keeps its one.
    const Case cases[] = {
        {{"clipped share", "share", 0.0002}, "clipped share 0.02 %"},
        {{"offset", "of full scale", 0.0012}, "offset 0.0012 of full scale"},
        {{"bits in use", "bits", 16}, "bits in use 16 bits"},
        {{"bits in use", "bits", 15.5}, "bits in use 15.5 bits"},
        {{"clips", "", 14}, "clips 14"},
        {{"per minute", "/min", 4.1}, "per minute 4.1 /min"},
        {{"correlation", "", -0.3}, "correlation -0.3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(number(c.n), c.text);

    // Negative and NaN times fall back to the start instead of printing a sign or garbage.
    EXPECT_EQ(clock(-3), "0:00");
    EXPECT_EQ(clock(std::nan("")), "0:00");
    // The seconds are rounded before they are split into minutes: 59.5 becomes 60 and reads 1:00,
    // not 0:60.
    EXPECT_EQ(clock(59.49), "0:59");
    EXPECT_EQ(clock(59.5), "1:00");
    // Minutes run on past the hour: 3725 s is 62 x 60 + 5.
    EXPECT_EQ(clock(3725), "62:05");
    // For infinity just a text is asked for; its wording is left open.
    EXPECT_FALSE(clock(std::numeric_limits<double>::infinity()).empty());
}

TEST(CheckText, LoudnessLineWithAnAbsentReading)
{
    // Integrated loudness and PLR are left unset at first. Each must show as a dash (the three
    // UTF-8 bytes) without its unit, while the readings beside it are still told.
    LoudnessReport report;
    report.truePeak = 0.44;
    report.lra = 5.1;
    EXPECT_EQ(check::checktext::loudnessLine(report), "\xe2\x80\x94, true peak 0.4 dBTP, LRA 5.1 LU, PLR \xe2\x80\x94");
    report.integrated = -9.84;
    report.plr = 10.2;
    EXPECT_EQ(check::checktext::loudnessLine(report), "-9.8 LUFS, true peak 0.4 dBTP, LRA 5.1 LU, PLR 10.2 dB");
}

// The kind serves as the name too, so one letter identifies a finding in each line of the report.
// Confidence is fixed at 0.9, and numbers and places stay empty, which keeps each found finding to
// two lines.
MixFinding finding(const char* kind, MixFinding::Status status, const char* style, double severity)
{
    MixFinding f;
    f.kind = kind;
    f.name = kind;
    f.status = status;
    f.style = style;
    f.severity = severity;
    f.confidence = 0.9;
    f.words = std::string("words of ") + kind;
    return f;
}

TEST(CheckText, FindingsAreToldErrorsFirstThenBySeverity)
{
    // Style ranks before severity: error d comes first with 0.1 and reading a last with 0.9.
    // Between them stand the warnings e, h and b, then note f. The warnings e and h tie at 0.7 and
    // keep their given order, so the whole is "dehbfa".
    vantrel::MixCheck mix;
    mix.findings = {finding("a", MixFinding::Status::found, "reading", 0.9), finding("b", MixFinding::Status::found, "warning", 0.4),
                    finding("c", MixFinding::Status::notFound, "note", 0), finding("d", MixFinding::Status::found, "error", 0.1),
                    finding("e", MixFinding::Status::found, "warning", 0.7), finding("f", MixFinding::Status::found, "note", 0.2),
                    finding("g", MixFinding::Status::notMeasured, "note", 0), finding("h", MixFinding::Status::found, "warning", 0.7)};
    const auto told = check::told(mix);
    std::string order;
    for (const auto* f : told.found)
        order += f->kind;
    EXPECT_EQ(order, "dehbfa");
    ASSERT_EQ(told.notMeasured.size(), 1u);
    ASSERT_EQ(told.notFound.size(), 1u);

    check::CheckedMix checked;
    checked.file = "mix.wav";
    checked.check = mix;
    std::ostringstream out;
    check::checktext::write(out, checked);
    const auto lines = testing::linesOf(out.str());
    // One line for the file, two for each of the six found, one for what was not measured and one
    // for what was not found: 15. No loudness line appears, as this check holds no report. The
    // sixth finding therefore starts at index 1 + 5 x 2 = 11.
    ASSERT_EQ(lines.size(), 1u + 6 * 2 + 1 + 1);
    EXPECT_EQ(lines[1], "  Error           words of d");
    EXPECT_EQ(lines[2], "                  severity 0.10, confidence 0.90");
    EXPECT_EQ(lines[11], "  Reading         words of a");
    EXPECT_EQ(lines[13], "  Not measured    words of g");
    EXPECT_EQ(lines[14], "  Not found       c");

    // With nothing found the report says so in a line of its own, so a clean mix is not mistaken
    // for an empty report.
    checked.check.findings = {finding("c", MixFinding::Status::notFound, "note", 0)};
    std::ostringstream empty;
    check::checktext::write(empty, checked);
    EXPECT_EQ(empty.str(), "mix.wav\n  Found           nothing\n  Not found       c\n");
}

TEST(MixCheck, FindingsTellNumbersPlacesAndStylesByKind)
{
    // The place count (5) is larger than the list of places (3): the finding passes on the three
    // it has and invents none.
    Observation clips;
    clips.state = korvane::session::ObservationState::observed;
    clips.values = {14, 4.1, 0.0002};
    clips.placeCount = 5;
    clips.places = {42, 73, 125};
    const auto clipping = vantrel::mixFinding(ObservationKind::clipping, clips);
    EXPECT_EQ(clipping.kind, "clipping");
    EXPECT_EQ(clipping.name, "Clipping");
    ASSERT_EQ(clipping.numbers.size(), 3u);
    EXPECT_EQ(clipping.places, (std::vector<double>{42, 73, 125}));

    // For a DC offset the place count picks the form of the numbers: 2 gives three of them, 1
    // gives a single one named "offset".
    Observation offset;
    offset.state = korvane::session::ObservationState::observed;
    offset.placeCount = 2;
    EXPECT_EQ(vantrel::mixFinding(ObservationKind::dcOffset, offset).numbers.size(), 3u);
    offset.placeCount = 1;
    const auto one = vantrel::mixFinding(ObservationKind::dcOffset, offset);
    ASSERT_EQ(one.numbers.size(), 1u);
    EXPECT_EQ(one.numbers[0].name, "offset");
    EXPECT_EQ(one.name, "DC offset");

    Observation odd;
    odd.state = korvane::session::ObservationState::absent;
    // The cast puts in a level of 7 to show that an absent observation still gets the style
    // "note", with no words, no numbers and nothing named as handling it.
    odd.level = static_cast<korvane::session::ObservationLevel>(7);
    const auto notFound = vantrel::mixFinding(ObservationKind::dualMono, odd);
    EXPECT_EQ(notFound.style, "note");
    EXPECT_EQ(notFound.handledBy, "nothing");
    EXPECT_TRUE(notFound.words.empty());
    EXPECT_TRUE(notFound.numbers.empty());

    // A default observation counts as not measured, which differs from absent: the finding must
    // carry words and a reason.
    const auto unmeasured = vantrel::mixFinding(ObservationKind::hum, Observation{});
    EXPECT_EQ(unmeasured.status, MixFinding::Status::notMeasured);
    EXPECT_FALSE(unmeasured.words.empty());
    EXPECT_FALSE(unmeasured.reason.empty());
    EXPECT_EQ(unmeasured.name, "Hum");
}

TEST(MixCheck, AGeneratedMixGivesSeventeenFindingsWithRisingProgress)
{
    const auto audio = testMix();
    const std::atomic<bool> cancel{false};
    std::vector<double> progress;
    // Each progress value is kept in the order told, so the rise can be checked step by step
    // afterwards.
    const auto mix = vantrel::checkMix(audio, cancel, [&](double x) { progress.push_back(x); });
    ASSERT_EQ(mix.failure, "");
    ASSERT_EQ(mix.findings.size(), 17u);

    // The findings come in this fixed order whether found or not, which is what lets the checks
    // below address clipping as 0 and the offset as 1.
    const char* keys[] = {"clipping", "dcOffset", "bitsUnused", "dualMono", "edgeSilence", "tooQuiet", "tooShort", "alreadyLimited",
                          "spectralWall", "loudestLowNote", "lowestLowBand", "infraLow", "wideBass", "polarity", "sibilance", "hum",
                          "humWandered"};
    for (std::size_t i = 0; i < 17; ++i)
        EXPECT_EQ(mix.findings[i].kind, keys[i]);
    EXPECT_EQ(mix.findings[0].status, MixFinding::Status::found);
    // Three places for three runs: a run present in both channels at the same time is one place.
    EXPECT_EQ(mix.findings[0].places.size(), 3u);
    EXPECT_EQ(mix.findings[1].status, MixFinding::Status::found);
    EXPECT_EQ(mix.findings[1].numbers.size(), 3u) << "a stereo offset tells both channels";

    ASSERT_FALSE(progress.empty());
    // Strictly greater, so a repeated value fails too; 1.0 can then be told once, at the very end.
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_GT(progress[i], progress[i - 1]);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 1.0), 1);
}

TEST(MixCheck, ACancelSetBeforehandStillLoadsThenGivesNoFindings)
{
    const auto audio = testMix();
    const std::atomic<bool> cancel{true};
    const auto mix = vantrel::checkMix(audio, cancel, {});
    // A cancel comes back as the failure text "cancelled" with no findings, not as an exception.
    EXPECT_EQ(mix.failure, "cancelled");
    EXPECT_TRUE(mix.findings.empty());

    // A source with a rate but no channels is refused with a sentence meant for people, and with
    // no cancel raised.
    vantrel::SourceAudio none;
    none.sampleRate = 44100;
    EXPECT_EQ(vantrel::checkMix(none, std::atomic<bool>{false}, {}).failure,
              "The engine takes audio in one or two channels; this file has another number of them.");
}

/** A fed source over held channels that counts the session's reads, tells each to `onRead`
    (reader, count so far) before it answers, and counts those made after `cancel` was set. */
struct CountingFeed final : korvane::session::SourceFeed
{
    // Both are borrowed, so the audio and the cancel flag must outlive the feed; the tests declare
    // them before it.
    const vantrel::SourceAudio& audio;
    const std::atomic<bool>& cancel;
    std::function<void(std::uint32_t, int)> onRead;
    // The counters are plain ints, so the reads must come from one thread at a time.
    int reads = 0;
    int afterCancel = 0;

    CountingFeed(const vantrel::SourceAudio& a, const std::atomic<bool>& c) : audio(a), cancel(c) {}

    bool read(std::uint32_t reader, std::uint64_t from, std::uint64_t frames, float* const* into) override
    {
        // The flag is looked at before onRead runs, so the read that raises the cancel is not
        // itself counted as made after it.
        afterCancel += cancel.load() ? 1 : 0;
        ++reads;
        if (onRead)
            onRead(reader, reads);
        // A range past the end is refused whole, with nothing copied. Otherwise each channel's
        // frames go to its own pointer, so `into` needs as many pointers as the audio has
        // channels.
        if (from + frames > audio.channels[0].size())
            return false;
        for (std::size_t c = 0; c < audio.channels.size(); ++c)
            std::copy_n(audio.channels[c].begin() + static_cast<std::ptrdiff_t>(from), frames, into[c]);
        return true;
    }
};

TEST(MixCheck, ACancelInAFedSourcesLoadOrMeasurementStopsItsPassesAtOnce)
{
    // 12 s of stereo: 9 blocks a pass. The load reads a finite scan and a key pass for each
    // channel (reads 1 to 27, reader 0); the measurement's passes follow on readers 1 and 2.
    const auto audio = testMix();
    const vantrel::SourceLoad held(audio);
    // Three passes of 9 blocks make the load's 27 reads, so 1, 5, 12 and 22 fall in its first,
    // first, second and third pass. 27 is its last read, 28 the measurement's first, and 40 lies
    // well inside the measurement.
    for (const int cancelAt : {1, 5, 12, 22, 27, 28, 40})
    {
        SCOPED_TRACE("cancelled at read " + std::to_string(cancelAt));
        std::atomic<bool> cancel{false};
        CountingFeed feed(audio, cancel);
        feed.onRead = [&](std::uint32_t, int count) {
            if (count == cancelAt)
                cancel = true;
        };
        auto load = held.borrowing(1);
        // With the held samples taken away, the check can get its audio from the feed alone, so
        // the read count covers all its access.
        load.pcm.channels = nullptr;
        load.feed = &feed;
        const auto mix = vantrel::checkMix(load, cancel, {});
        EXPECT_EQ(mix.failure, "cancelled");
        EXPECT_TRUE(mix.findings.empty());
        // The read that raises the cancel is still answered and must be the last: a cancel at read
        // 12 ends with exactly 12 reads.
        EXPECT_EQ(feed.reads, cancelAt) << "the feed was read after the cancel";
    }

    // Uncancelled, the load's passes move the progress block by block (through which a caller
    // also hears of its own cancel), within the load's small share, before the measurement reads.
    const std::atomic<bool> cancel{false};
    CountingFeed feed(audio, cancel);
    std::vector<double> progress;
    // For each read of the load, how many progress values had been told by then. A strict rise
    // from entry to entry proves at least one was told between two reads.
    std::vector<std::size_t> toldAtRead;
    // Takes the progress at the first read of the measurement and keeps it. The negative start
    // marks "not reached", and fails the check below if no such read comes.
    double atMeasurement = -1.0;
    feed.onRead = [&](std::uint32_t reader, int) {
        if (reader == 0)
            toldAtRead.push_back(progress.size());
        else if (atMeasurement < 0.0)
            atMeasurement = progress.empty() ? 0.0 : progress.back();
    };
    auto load = held.borrowing(1);
    load.pcm.channels = nullptr;
    load.feed = &feed;
    const auto mix = vantrel::checkMix(load, cancel, [&](double x) { progress.push_back(x); });
    ASSERT_EQ(mix.failure, "");
    ASSERT_EQ(toldAtRead.size(), 27u);
    for (std::size_t i = 1; i < toldAtRead.size(); ++i)
        EXPECT_GT(toldAtRead[i], toldAtRead[i - 1]) << "no progress told between the load's reads " << i << " and " << i + 1;
    EXPECT_GT(atMeasurement, 0.0);
    EXPECT_LT(atMeasurement, 0.05);
    // Equal neighbours are allowed here; a step backwards is not.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);
}

TEST(CheckCommand, RefusesBadArgumentsAndReportsEachFile)
{
    testing::TempFolder folder;
    writeWav16(folder / "mix.wav", testMix());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // command runs.
    std::ofstream(folder / "x.txt") << "not audio";

    // Exit code 2 stands for arguments that are refused, 1 for a run in which a file failed.
    const auto none = testing::runCli({"check"}, folder.path());
    EXPECT_EQ(none.code, 2);
    EXPECT_EQ(testing::linesOf(none.err).front(), "vantrel-cli check: no file named");

    // A lone dash is an unknown option, not standard input. The output stays empty although
    // mix.wav comes first: the arguments are judged before a file is checked.
    const auto dash = testing::runCli({"check", "mix.wav", "-"}, folder.path());
    EXPECT_EQ(dash.code, 2);
    EXPECT_EQ(testing::linesOf(dash.err).front(), "vantrel-cli check: unknown option -");
    EXPECT_EQ(dash.out, "");

    // A bad file in the middle does not stop the rest, and a file named twice is reported twice.
    // The failure is told on both streams: in the report in its place, and on the error stream
    // with the command's name.
    const auto both = testing::runCli({"check", "mix.wav", "x.txt", "mix.wav"}, folder.path());
    EXPECT_EQ(both.code, 1);
    EXPECT_EQ(both.err, "vantrel-cli check: x.txt: cannot read x.txt: not audio this build can read (WAV, AIFF, FLAC, MP3, Ogg Vorbis, Opus (.opus))\n");
    const auto lines = testing::linesOf(both.out);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "mix.wav");
    // Labels fill a column of 18 characters, two of indent and sixteen of padded text.
    EXPECT_EQ(lines[1].substr(0, 18), "  Loudness        ");
    EXPECT_NE(lines[1].find(" LUFS, true peak "), std::string::npos);
    EXPECT_EQ(lines[2].substr(0, 18), "  Error           ");
    // One search pins the order of the reports and the single blank line between them; the search
    // for three line breaks below excludes a double one.
    const auto reports = both.out.find("\n\nx.txt\n  Failed          cannot read x.txt: not audio this build can read (WAV, AIFF, FLAC, MP3, Ogg Vorbis, Opus (.opus))\n\nmix.wav\n");
    EXPECT_NE(reports, std::string::npos) << both.out;
    EXPECT_EQ(both.out.find("\n\n\n"), std::string::npos);
    EXPECT_NE(both.out.find("  Not found       "), std::string::npos);
    // The report speaks to people, so the internal key of a finding must not leak into it.
    EXPECT_EQ(both.out.find("dcOffset"), std::string::npos);
    // The 16-bit mix's figure is the bits it uses.
    EXPECT_NE(both.out.find("\n                  bits in use 16 bits; "), std::string::npos) << both.out;
}

TEST(CheckCommand, SilenceAndAMixUnderTheGateAreFindingsNotFailures)
{
    struct Case
    {
        const char* name;
        double amplitude; // a 997 Hz sine, mono, 24-bit
        const char* words;
    };
    // 2.7e-4 reads about -75 LUFS, under the -70 LUFS gate.
    const Case cases[] = {
        {"silent.wav", 0.0, "  Warning         Silent: the file holds only digital silence, so there is nothing to check."},
        {"quiet.wav", 2.7e-4, "  Warning         Too quiet to check: the mix lies under -70 LUFS, where loudness is not "
                              "measured; please send it at its mix level."},
    };
    for (const auto& c : cases)
    {
        testing::TempFolder folder;
        testing::writeSine(folder / c.name, 44100, 1, 8.0, c.amplitude);
        const auto run = testing::runCli({"check", c.name}, folder.path());
        // The file was read and judged, so the run succeeds with exit code 0 and a silent error
        // stream, unlike the unreadable file that gives 1.
        EXPECT_EQ(run.code, 0) << c.name << ": " << run.err;
        EXPECT_EQ(run.err, "") << c.name;
        const auto lines = testing::linesOf(run.out);
        ASSERT_GE(lines.size(), 3u) << run.out;
        EXPECT_EQ(lines[0], c.name);
        EXPECT_EQ(lines[1].substr(0, 18), "  Loudness        ");
        // The warning follows the loudness line directly: it is the first finding told.
        EXPECT_EQ(lines[2], c.words) << run.out;
        EXPECT_EQ(run.out.find("Failed"), std::string::npos) << run.out;
    }
}

/** A mix of `seconds` at 44.1 kHz 16-bit: a hum at 50 Hz and its harmonics over noise, with the
    right channel either the left inverted (a polarity fault) or a wide copy of it. */
vantrel::SourceAudio humMix(double seconds, int channels, bool inverted)
{
    vantrel::SourceAudio audio;
    audio.sampleRate = 44100;
    audio.bits = 16;
    const auto frames = static_cast<std::size_t>(seconds * 44100);
    audio.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(frames));
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < frames; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.05;
        const double t = static_cast<double>(i) / 44100.0;
        const double hum = 0.2 * std::sin(2 * M_PI * 50 * t) + 0.05 * std::sin(2 * M_PI * 150 * t);
        // The 440 Hz tone is at 0.06 for the first half and 0.3 for the second, so the level
        // changes midway. The sum stays under 0.2 + 0.05 + 0.025 + 0.3 = 0.575 and needs no clamp.
        const double v = hum + noise + 0.3 * std::sin(2 * M_PI * 440 * t) * (t > seconds / 2 ? 1.0 : 0.2);
        audio.channels[0][i] = static_cast<float>(std::round(v * 32767.0) / 32768.0);
        // The wide copy adds the same noise again to 0.8 of the left, so the sides differ by more
        // than level. With one channel `inverted` has no effect.
        if (channels > 1)
            audio.channels[1][i] = static_cast<float>(std::round((inverted ? -v : 0.8 * v + noise) * 32767.0) / 32768.0);
    }
    return audio;
}

// Comparing this text compares what a user would read, figures, places and order included.
std::string reportText(const check::CheckedMix& mix)
{
    std::ostringstream text;
    check::checktext::write(text, mix);
    return text.str();
}

TEST(CheckCommand, AStreamedCheckTellsWhatTheWholeSourceCheckTells)
{
    // Each programme spans several of the passes' blocks, and none ends on a block's edge.
    struct Case
    {
        const char* name;
        vantrel::SourceAudio audio;
    };
    const Case cases[] = {
        {"clipped.wav", testMix()},
        {"hum-mono.wav", humMix(7.3, 1, false)},
        {"hum-inverted.wav", humMix(9.1, 2, true)},
        {"hum-wide.wav", humMix(31.7, 2, false)},
    };
    testing::TempFolder folder;
    for (const auto& c : cases)
    {
        writeWav16(folder / c.name, c.audio);
        const std::atomic<bool> cancel{false};
        std::vector<double> progress;
        // Without workers the file is checked as a stream; the call below holds it whole. Both get
        // the same path, so the file name in the two reports cannot differ.
        const auto streamed = check::checkFile(folder.file(c.name), cancel, [&](double x) { progress.push_back(x); });
        const auto whole = check::checkFileWhole(folder.file(c.name), cancel, {});
        ASSERT_EQ(streamed.problem, "") << c.name;
        ASSERT_TRUE(streamed.report.has_value()) << c.name;
        // Asked for before the comparison, so that two equally empty reports cannot pass as equal.
        ASSERT_EQ(streamed.check.findings.size(), 17u) << c.name;
        EXPECT_EQ(reportText(streamed), reportText(whole)) << c.name;
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << c.name;
        EXPECT_EQ(progress.back(), 1.0) << c.name;
    }
    // The findings compared are the mix's own: clip runs with their places, polarity, wide bass.
    const std::atomic<bool> none{false};
    EXPECT_NE(reportText(check::checkFile(folder.file("clipped.wav"), none, {})).find("6 clips"), std::string::npos);
    EXPECT_NE(reportText(check::checkFile(folder.file("hum-inverted.wav"), none, {})).find("Opposite channel polarity"),
              std::string::npos);

    // A file whose data ends before the length its header announces is refused alike.
    {
        // The inner block closes the output before the checks open the file. The header is copied
        // intact and still announces about 5.6 MB of samples, of which about 2.8 MB are there.
        std::ifstream whole(folder / "hum-wide.wav", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
        std::ofstream out(folder / "cut.wav", std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    }
    const std::atomic<bool> cancel{false};
    const auto streamed = check::checkFile(folder.file("cut.wav"), cancel, {});
    const auto whole = check::checkFileWhole(folder.file("cut.wav"), cancel, {});
    // The whole check must fail first; otherwise two empty problems would count as agreement.
    EXPECT_NE(whole.problem, "");
    EXPECT_EQ(streamed.problem, whole.problem);
    EXPECT_EQ(reportText(streamed), reportText(whole));
}

/** A mix the workers check, by its file's name, and the counts of workers that check it. */
struct WorkersMix
{
    const char* name;
    // A function, not the audio itself: the parameters are built when the tests are registered,
    // and the samples are made just in the test that needs them.
    vantrel::SourceAudio (*audio)();
    std::vector<int> workers{1, 2, 8};
};

// GoogleTest finds this by the type's namespace and prints the name; without it a failure would
// show the struct's raw bytes.
void PrintTo(const WorkersMix& mix, std::ostream* out) { *out << mix.name; }

/** The test's name of a mix: its file's name without the extension and the dashes. */
std::string testNameOf(const WorkersMix& mix)
{
    // "hum-mono.wav" becomes "hummono", as GoogleTest takes letters, digits and underscores in a
    // parameter's name. The name must contain a dot, or the erase throws.
    std::string test = mix.name;
    test.erase(test.find('.'));
    test.erase(std::remove(test.begin(), test.end(), '-'), test.end());
    return test;
}

/** One mix a test: each runs alone, so that the race run's slow threads take them side by side.
    The race build gives each count of workers its own test too (clipped_1 ... humwide_8). */
std::vector<WorkersMix> workersMixes()
{
    const std::vector<WorkersMix> mixes{WorkersMix{"clipped.wav", [] { return testMix(); }},
                                        WorkersMix{"hum-mono.wav", [] { return humMix(7.3, 1, false); }},
                                        WorkersMix{"hum-inverted.wav", [] { return humMix(9.1, 2, true); }},
                                        WorkersMix{"hum-wide.wav", [] { return humMix(31.7, 2, false); }}};
    if (!vantrel_testing::raceBuild)
        return mixes;
    // Four mixes by three worker counts give twelve tests, each a copy of its mix with a single
    // count in the list.
    std::vector<WorkersMix> split;
    for (const WorkersMix& mix : mixes)
        for (const int workers : mix.workers)
        {
            WorkersMix one = mix;
            one.workers = {workers};
            split.push_back(one);
        }
    return split;
}

class CheckCommandOn : public ::testing::TestWithParam<WorkersMix>
{
};

THREADED_TEST_P(CheckCommandOn, OneTwoAndEightWorkersTellWhatTheStreamedCheckTells)
{
    const char* const name = GetParam().name;
    testing::TempFolder folder;
    const std::atomic<bool> cancel{false};
    writeWav16(folder / name, GetParam().audio());
    // The reference is made once, without workers, and each worker count is held against it.
    const std::string streamed = reportText(check::checkFile(folder.file(name), cancel, {}));
    for (const int workers : GetParam().workers)
    {
        vantrel::MasterPool pool(workers);
        // The tasks handed to the pool's workers: the analysers ran as units beside this thread.
        std::atomic<int> lent{0};
        const auto loan = pool.lend();
        // Wraps the pool's loan to count each task before handing it on. The counter is atomic, so
        // it stays right even if tasks are handed over from several threads.
        const vantrel::UnitCrew::Spread spread = [&](std::function<void()> task) {
            ++lent;
            loan(std::move(task));
        };
        std::vector<double> progress;
        const auto spreadMix =
            check::checkFileWhole(folder.file(name), cancel, [&](double x) { progress.push_back(x); }, spread);
        EXPECT_EQ(reportText(spreadMix), streamed) << name << " on " << workers << " workers";
        // Equal text alone would also come from a check that never used the pool; a count above
        // zero shows that work was handed over, even with one worker.
        EXPECT_GT(lent.load(), 0) << name << " on " << workers << " workers";
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << name;
        EXPECT_EQ(progress.back(), 1.0) << name;
    }
    // As the command checks it: held whole where the memory allows, on workers of its own (in the
    // race build once a mix, in its test of one worker).
    if (vantrel_testing::raceBuild && GetParam().workers.front() != 1)
        return;
    // Here the check gets its workers through checkFile itself, three of them, a count the loop
    // above does not use.
    check::CheckWorkers workers(3);
    EXPECT_EQ(reportText(check::checkFile(folder.file(name), cancel, {}, &workers)), streamed) << name;
}

INSTANTIATE_TEST_SUITE_P(Mixes, CheckCommandOn, ::testing::ValuesIn(workersMixes()),
                         [](const ::testing::TestParamInfo<WorkersMix>& info) {
                             const WorkersMix& mix = info.param;
                             // Test names must be unique: in the race build each mix appears three
                             // times, so the worker count is added, as in "clipped_8".
                             return vantrel_testing::raceBuild ? testNameOf(mix) + "_" + std::to_string(mix.workers.front())
                                                               : testNameOf(mix);
                         });

TEST(MixCheck, ACancelWhileTheSourcesKeyIsFoundEndsTheCheckBeforeItsLoad)
{
    // Six million samples: the key alone takes several steps, each telling the check's bar; a
    // cancel raised at the first ends the check there, unloaded.
    auto source = std::make_shared<vantrel::SourceAudio>();
    source->channels.assign(2, std::vector<float>(3'000'000, 0.05f));
    source->sampleRate = 48000;
    source->bits = 24;
    source->name = "long.wav";
    struct Case {
        bool cancel;
    };
    for (auto const c : { Case{ true }, Case{ false } })
    {
        SCOPED_TRACE(c.cancel ? "cancelled" : "whole");
        std::atomic<bool> cancel{ false };
        std::vector<double> told;
        // The callback raises the cancel from inside the check, at the first progress value, so
        // the moment does not depend on the machine's speed.
        auto const check = vantrel::checkMix(*source, cancel, [&](double f) {
            told.push_back(f);
            if (c.cancel)
                cancel = true;
        });
        if (c.cancel)
        {
            EXPECT_EQ(check.failure, "cancelled");
            // The value that raised the cancel is the last one told.
            EXPECT_EQ(told.size(), 1u);
            continue;
        }
        EXPECT_EQ(check.failure, "");
        // The key's steps fill the bar up to its share exactly, before the measurement's own.
        auto const keyed = std::find(told.begin(), told.end(), vantrel::SourceMeasuring::kKeyShare);
        ASSERT_NE(keyed, told.end()) << "the key did not fill its share of the check's bar";
        // At least four smaller steps must come before the one that reaches the share, so the bar
        // moves while the key is found instead of jumping there.
        EXPECT_GE(keyed - told.begin(), 4) << "the key moved the check's bar in too few steps";
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        EXPECT_EQ(told.back(), 1.0);
    }
}

} // namespace
} // namespace orvello::cli
