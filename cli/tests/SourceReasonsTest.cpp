// Every command that cannot take a source says why: the file is missing or not audio, holds a sample
// that is not a finite number, or has more channels than the engine takes.
#include "cli/MemoryBudget.h"
#include "cli/tests/CliRun.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "measure/tests/CutShortWav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace orvello::cli::testing;

/** A 32-bit float stereo WAV of clicks at 120 BPM, one sample of it replaced by `odd`. */
void writeClicks(std::filesystem::path const& file, float odd)
{
    double const rate = 44100;
    int const frames = static_cast<int>(rate * 12);
    juce::AudioBuffer<float> buffer(2, frames);
    buffer.clear();
    for (int i = 0; i < frames; ++i)
    {
        double const sinceBeat = std::fmod(i / rate, 0.5);
        float const v = sinceBeat < 0.01 ? static_cast<float>(0.8 * std::sin(2 * M_PI * 1000 * sinceBeat)) : 0.0f;
        buffer.setSample(0, i, v);
        buffer.setSample(1, i, v);
    }
    buffer.setSample(0, frames / 2, odd);
    juce::File const target(file.string());
    auto stream = std::make_unique<juce::FileOutputStream>(target);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
    ASSERT_NE(writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer(buffer, 0, frames);
}

TEST(SourceReasons, EachCommandSaysWhyItCannotTakeTheSource)
{
    TempFolder folder;
    writeClicks(folder / "nan.wav", std::numeric_limits<float>::quiet_NaN());
    writeClicks(folder / "inf.wav", std::numeric_limits<float>::infinity());
    writeSine(folder / "six.wav", 48000, 6, 3.0, 0.1);
    std::ofstream(folder / "text.wav") << "not audio at all";
    std::string const notFinite = "Audio: not a number — only a finite value is taken.";
    std::string const infinite = "Audio: an infinite sample — only a finite value is taken.";
    auto const missing = folder.file("missing.wav");
    auto const text = folder.file("text.wav");
    auto const out = (folder / "out").string();

    struct Case
    {
        std::vector<std::string> words;
        std::string said;
    };
    for (Case const& c : std::vector<Case>{
             {{"check", folder.file("nan.wav")}, notFinite},
             {{"check", folder.file("inf.wav")}, infinite},
             {{"check", folder.file("six.wav")}, "one or two channels"},
             {{"tempo", folder.file("inf.wav")}, infinite},
             {{"tempo", folder.file("nan.wav")}, notFinite},
             {{"check", missing}, "cannot read " + missing + ": no such file"},
             {{"check", text}, "cannot read " + text + ": not audio this build can read"},
             {{"master", "--target", "spotify", "--out", out, missing}, "cannot read " + missing + ": no such file"},
             {{"master", "--target", "spotify", "--out", out, text}, "cannot read " + text + ": not audio this build can read"},
             {{"master", "--reference", missing, "--out", out, folder.file("six.wav")}, "cannot read " + missing + ": no such file"},
         })
    {
        auto const result = runCli(c.words, folder.path());
        SCOPED_TRACE(c.words.front() + " " + c.words.back());
        EXPECT_EQ(result.code, 1) << result.out << result.err;
        EXPECT_NE((result.out + result.err).find(c.said), std::string::npos) << result.out << result.err;
        if (c.said == infinite)
            EXPECT_EQ((result.out + result.err).find("not a number"), std::string::npos) << result.out << result.err;
    }
    // The same clicks, finite throughout, have their beat.
    writeClicks(folder / "fine.wav", 0.0f);
    auto const fine = runCli({"tempo", folder.file("fine.wav")}, folder.path());
    EXPECT_EQ(fine.code, 0) << fine.err;
    EXPECT_NE(fine.out.find("120"), std::string::npos) << fine.out;
}

} // namespace

namespace {

using orvello::vantrel::testing::writeCutShortWav;
using orvello::vantrel::testing::writeHeaderWav;

TEST(SourceReasons, AFolderIsCalledAFolderByEveryCommand)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "songs.wav");
    auto const songs = folder.file("songs.wav");
    auto const out = (folder / "out").string();
    for (auto const& words : std::vector<std::vector<std::string>>{
             {"check", songs}, {"tempo", songs}, {"measure", songs}, {"master", "--target", "cd", "--out", out, songs}})
    {
        auto const result = runCli(words, folder.path());
        SCOPED_TRACE(words.front());
        EXPECT_EQ(result.code, 1) << result.out << result.err;
        EXPECT_NE((result.out + result.err).find("a folder, not a file"), std::string::npos) << result.out << result.err;
        EXPECT_EQ((result.out + result.err).find("no such file"), std::string::npos) << result.out << result.err;
    }
}

TEST(SourceReasons, ACheckOfAFileTooShortToMeasureFindsItTooShort)
{
    TempFolder folder;
    writeCutShortWav(folder / "short.wav", 13230, 13230);
    writeCutShortWav(folder / "one.wav", 1, 1);
    for (auto const* name : {"short.wav", "one.wav"})
    {
        auto const result = runCli({"check", folder.file(name)}, folder.path());
        SCOPED_TRACE(name);
        EXPECT_EQ(result.code, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("The recording is short ("), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("lowest note sought from 10.0 s"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("Failed"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("stopped before its end"), std::string::npos) << result.out;
    }
}

TEST(SourceReasons, AFileCutShortIsSaidSoByEveryCommandThatReadsIt)
{
    // Ten hours claimed by the header of a 3 MB file: one sentence, not a decoding failure, a read
    // that stopped short or a memory figure for the claimed length.
    TempFolder folder;
    writeCutShortWav(folder / "ten hours.wav", 10u * 3600u * 44100u, 1500000u);
    auto const cut = folder.file("ten hours.wav");
    auto const out = (folder / "out").string();
    std::string const cutShort = "the file is cut short: its header claims 600:00 of audio, it holds 34.0 s";
    for (auto const& words : std::vector<std::vector<std::string>>{
             {"check", cut}, {"tempo", cut}, {"master", "--target", "cd", "--out", out, cut},
             {"master", "--target", "dense,spotify,cd", "--out", out, cut}})
    {
        auto const result = runCli(words, folder.path());
        SCOPED_TRACE(words.front() + " " + words.back());
        EXPECT_EQ(result.code, 1) << result.out << result.err;
        EXPECT_NE((result.out + result.err).find(cutShort), std::string::npos) << result.out << result.err;
        for (auto const* other : {"cannot decode", "read to its end", "needs about"})
            EXPECT_EQ((result.out + result.err).find(other), std::string::npos) << other << ": " << result.out << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "out")) << "nothing is written";
    EXPECT_DOUBLE_EQ(orvello::cli::MemoryBudget::decodedBytes(cut), 0.0) << "no length is estimated from the claim";
}

TEST(SourceReasons, CraftedHeadersAndAShortFileAreSaidSoByEveryCommand)
{
    TempFolder folder;
    writeHeaderWav(folder / "rate max.wav", 4294967295u, 4800);
    writeHeaderWav(folder / "rate zero.wav", 0, 4800);
    // 19 KB on disk, 2^62 bytes claimed.
    writeHeaderWav(folder / "claims.wav", 48000, 4800, true, std::uint64_t{1} << 62);
    writeHeaderWav(folder / "short.wav", 48000, 14400);
    auto const out = (folder / "out").string();
    std::string const rate = "4294967295 Hz, 2 channel(s): the meters take 8000 to 768000 Hz and 1 to 16 channels";
    std::string const noRate = "the header gives no valid sample rate";
    std::string const cutShort = "the file is cut short: its header claims ";
    std::string const tooShort = "The source could not be measured. There is not enough audio for this measurement: "
                                 "a master takes at least 0.4\u00a0s and the source has 0.3\u00a0s";

    struct Case
    {
        std::string command;
        std::string file;
        int code;
        std::string said;
    };
    for (Case const& c : std::vector<Case>{
             {"measure", "rate max.wav", 1, rate},
             {"check", "rate max.wav", 1, rate},
             {"master", "rate max.wav", 1, rate},
             {"measure", "rate zero.wav", 1, noRate},
             {"check", "rate zero.wav", 1, noRate},
             {"master", "rate zero.wav", 1, noRate},
             {"measure", "claims.wav", 1, cutShort},
             {"check", "claims.wav", 1, cutShort},
             {"master", "claims.wav", 1, cutShort},
             {"measure", "short.wav", 0, "Nothing to judge: the file is shorter than 0.4 s."},
             {"check", "short.wav", 0, "The recording is short (0.3\u00a0s)"},
             {"master", "short.wav", 1, tooShort},
         })
    {
        std::vector<std::string> words{c.command};
        if (c.command == "master")
            words.insert(words.end(), {"--target", "cd", "--out", out});
        words.push_back(folder.file(c.file));
        auto const result = runCli(words, folder.path());
        auto const said = result.out + result.err;
        SCOPED_TRACE(c.command + " " + c.file);
        EXPECT_EQ(result.code, c.code) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        for (auto const* other : {"too long", "cannot hold", "unsupported audio parameters"})
            EXPECT_EQ(said.find(other), std::string::npos) << other << ": " << said;
        if (c.file == "claims.wav")
            EXPECT_NE(said.find(", it holds 0.1 s"), std::string::npos) << said;
        if (c.file == "rate zero.wav")
            EXPECT_EQ(said.find("cannot decode " + folder.file(c.file) + "\n"), std::string::npos) << said;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "out")) << "nothing is written";
}

TEST(MemoryBudget, TheEstimateNamesFewerMastersAtOnceOnlyWhereTheyWouldFit)
{
    using orvello::cli::MemoryBudget;
    double const tenMinutes = 600.0 * 44100 * 2 * 4;
    double const threeHours = 3 * 3600.0 * 44100 * 2 * 4;
    EXPECT_LT(MemoryBudget::masteringBytes(tenMinutes, 0, 4), MemoryBudget::masteringBytes(tenMinutes, 4, 0));
    // A service lands in one render: it is not counted as a master landed in passes with its
    // best try's copy. Its damage stop's gentler tries, which land in passes, are counted from
    // the stop's search on, at one such master beside the first.
    EXPECT_LT(MemoryBudget::masteringBytes(tenMinutes, 0, 1),
              MemoryBudget::masteringBytes(tenMinutes, 1, 0) - 1.05 * tenMinutes);
    EXPECT_GT(MemoryBudget::searchingBytes(tenMinutes, 1), MemoryBudget::masteringBytes(tenMinutes, 1, 0));
    // Four masters at once make no tries ahead (none has the pool alone), so theirs is the peak.
    EXPECT_GT(MemoryBudget::peakBytes(tenMinutes, 1, 0), MemoryBudget::masteringBytes(tenMinutes, 1, 0));
    EXPECT_DOUBLE_EQ(MemoryBudget::peakBytes(tenMinutes, 3, 1), MemoryBudget::masteringBytes(tenMinutes, 3, 1));

    struct Case
    {
        double decoded;
        std::size_t landed, plain;
        double available;
        bool workersOption;
        std::string said;
    };
    std::string const head = "mastering a.wav needs about ";
    for (Case const& c : std::vector<Case>{
             {tenMinutes, 4, 0, 2e9, true, head + "2.6 GB of memory, more than the 2.0 GB this computer has free; make fewer masters at once: --workers 3"},
             {tenMinutes, 4, 0, 2e9, false, head + "2.6 GB of memory, more than the 2.0 GB this computer has free; ask for fewer targets at once: 3 fit"},
             {tenMinutes, 4, 0, 0.5e9, true, head + "2.6 GB of memory, more than the 0.5 GB this computer has free; master a shorter file"},
             {tenMinutes, 1, 0, 0.5e9, true, head + "1.0 GB of memory, more than the 0.5 GB this computer has free; master a shorter file"},
             {tenMinutes, 4, 0, 3e9, true, ""},
             {threeHours, 1, 0, 16.7e9, true, ""},
             {threeHours, 1, 0, 1e9, false, head + "16.6 GB of memory, more than the 1.0 GB this computer has free; master a shorter file"},
         })
    {
        SCOPED_TRACE(std::to_string(c.landed) + " at " + std::to_string(c.available));
        EXPECT_EQ(MemoryBudget::masteringRefusal("a.wav", c.decoded, c.landed, c.plain, c.available, c.workersOption), c.said);
    }
}

TEST(MemoryBudget, TheEstimateIsNeverUnderAMeasuredPeak)
{
    // The peaks bench/master_memory_bench measured (MiB; 44.1 kHz stereo), each with the number of
    // gentler tries held ahead at once, and the peak of four 10-minute masters of real music at
    // once that a run was once accepted under and could have died over. Without tries ahead (memory
    // short, or a stop that keeps its first master and so makes none): the estimate a run is
    // refused by is at or over the peak and within 1.5 times it, for stops that fire (noise hits,
    // music under them; four at once, several of whose stops fire together) and for stops that do
    // not (the music-like programme). With a try held ahead (memory to spare), the estimate with
    // tries ahead is at or over the peak and within 1.5 times it where the stop fires. Where it
    // does not, no try is made and the peak is a third to a half lower: that estimate knows only
    // the length and the targets, not which kind a stop will be, and stays at most 3 times such a
    // peak. The run counts itself to the first until its stop makes a try ahead (only once it is
    // sure to search) and to the second from then on (MemoryAccount): within 1 to 1.5 times every
    // peak.
    using orvello::cli::MemoryBudget;
    constexpr double kMiB = 1024.0 * 1024.0;
    enum class Stop { keeps, firesAlone, firesAhead };
    struct Peak
    {
        const char* what;
        double minutes;
        double landed, plain;
        double peak;
        Stop stop;
    };
    for (Peak const& p : std::vector<Peak>{
             {"music cd", 1, 1, 0, 124.9, Stop::keeps},
             {"music dense", 1, 1, 0, 124.3, Stop::keeps},
             {"music cd", 3, 1, 0, 245.7, Stop::keeps},
             {"music extreme", 3, 1, 0, 242.7, Stop::keeps},
             {"music cd", 10, 1, 0, 696.9, Stop::keeps},
             {"sine cd", 3, 1, 0, 299.1, Stop::keeps},
             {"sine cd", 5, 1, 0, 474.4, Stop::keeps},
             {"sine cd", 10, 1, 0, 896.4, Stop::keeps},
             {"music spotify", 1, 0, 1, 107.6, Stop::keeps},
             {"music spotify", 3, 0, 1, 198.4, Stop::keeps},
             {"music spotify", 10, 0, 1, 492.3, Stop::keeps},
             {"hits spotify", 1, 0, 1, 93.4, Stop::keeps},
             {"hits spotify", 3, 0, 1, 201.5, Stop::keeps},
             {"music four", 1, 3, 1, 254.6, Stop::keeps},
             {"music four", 3, 3, 1, 563.4, Stop::keeps},
             {"music four", 10, 3, 1, 1630.7, Stop::keeps},
             {"real music four, as the issue measured them", 10, 3, 1, 2232.0, Stop::keeps},
             {"hits extreme, no try ahead", 1, 1, 0, 124.1, Stop::firesAlone},
             {"hits extreme, no try ahead", 3, 1, 0, 253.9, Stop::firesAlone},
             {"hits four", 1, 3, 1, 280.2, Stop::firesAlone},
             {"hits four", 3, 3, 1, 655.4, Stop::firesAlone},
             {"music under hits four", 1, 3, 1, 292.8, Stop::firesAlone},
             {"music under hits four", 3, 3, 1, 560.3, Stop::firesAlone},
             {"hits extreme", 1, 1, 0, 205.6, Stop::firesAhead},
             {"hits extreme, its try more over the first grading", 1, 1, 0, 225.3, Stop::firesAhead},
             {"music under hits extreme", 1, 1, 0, 216.5, Stop::firesAhead},
             {"hits extreme", 3, 1, 0, 459.0, Stop::firesAhead},
             {"music under hits extreme", 3, 1, 0, 461.3, Stop::firesAhead},
             {"hits extreme", 10, 1, 0, 1378.7, Stop::firesAhead},
             {"hits Spotify Loud", 1, 0, 1, 206.5, Stop::firesAhead},
             {"hits Spotify Loud", 3, 0, 1, 459.2, Stop::firesAhead},
             {"music under hits extreme", 10, 1, 0, 1188.7, Stop::firesAhead},
             {"hits Spotify Loud", 10, 0, 1, 1356.0, Stop::firesAhead},
             {"hits four", 10, 3, 1, 1662.3, Stop::firesAlone},
             {"music under hits four", 10, 3, 1, 1632.0, Stop::firesAlone},
         })
    {
        SCOPED_TRACE(std::string(p.what) + ", " + std::to_string(p.minutes) + " min");
        double const decoded = p.minutes * 60.0 * 44100 * 2 * 4;
        double const peak = p.peak * kMiB;
        double const refusedBy = MemoryBudget::masteringBytes(decoded, p.landed, p.plain);
        double const withAhead = MemoryBudget::peakBytes(decoded, p.landed, p.plain);
        EXPECT_GE(withAhead, peak);
        if (p.stop == Stop::firesAhead)
            EXPECT_LE(withAhead, 1.5 * peak);
        else
        {
            EXPECT_GE(refusedBy, peak);
            EXPECT_LE(refusedBy, 1.5 * peak);
            EXPECT_LE(withAhead, 3.0 * peak);
        }
    }
}

TEST(MemoryBudget, AnHourLongMastersEstimateIsNeverUnderItsPeak)
{
    // The peaks bench/master_memory_bench measured of masters of an hour of the music-like
    // programme (MiB; 44.1 kHz stereo), whose damage stops keep the first master: the estimate
    // a run is refused by is at or over each and within 1.5 times it. A service, which lands in
    // one render, is not counted as a master landed in passes.
    using orvello::cli::MemoryBudget;
    constexpr double kMiB = 1024.0 * 1024.0;
    struct Peak
    {
        const char* what;
        double landed, plain;
        double peak;
    };
    for (Peak const& p : std::vector<Peak>{
             {"cd", 1, 0, 3851.6},
             {"dense", 1, 0, 3845.7},
             {"extreme", 1, 0, 3845.5},
             {"spotify", 0, 1, 2521.9},
         })
    {
        SCOPED_TRACE(p.what);
        double const decoded = 3600.0 * 44100 * 2 * 4;
        double const refusedBy = MemoryBudget::masteringBytes(decoded, p.landed, p.plain);
        EXPECT_GE(refusedBy, p.peak * kMiB);
        EXPECT_LE(refusedBy, 1.5 * p.peak * kMiB);
    }
}

TEST(MemoryBudget, ARunsCountOfStopsThatSearchIsNeverUnderAMeasuredPeak)
{
    // The peaks bench/master_memory_bench measured of runs whose damage stops search (MiB; 44.1
    // kHz stereo noise hits, music under them, and real music: Debian's asc-music, its three
    // tracks in a row, decoded to 16 bits), with whether the run could make tries ahead, how
    // many stops searched and whether their gradings kept their renderings or rendered them
    // twice. What the run counts by its peak: the estimate (with tries ahead where it could make
    // them) or, where larger, what its searching stops hold at once, and each keeping stop's
    // raise. At or over each peak, and within 1.5 times it: several stops searching at once are
    // not counted as each holding its whole kept renderings at the peak, which they seldom do.
    using orvello::cli::MemoryBudget;
    constexpr double kMiB = 1024.0 * 1024.0;
    struct Peak
    {
        const char* what;
        double minutes;
        double landed, plain;
        bool ahead;
        int searching;
        bool kept;
        double peak;
    };
    for (Peak const& p : std::vector<Peak>{
             {"hits extreme, club, Spotify Loud", 1, 2, 1, true, 3, true, 382.4},
             {"hits extreme, club, Spotify Loud, another run", 1, 2, 1, true, 3, true, 411.7},
             {"hits extreme, club, Spotify Loud", 3, 2, 1, true, 3, true, 821.3},
             {"hits extreme, club, Spotify Loud, another run", 3, 2, 1, true, 3, true, 875.3},
             {"hits extreme, club, Spotify Loud", 10, 2, 1, true, 3, true, 2285.1},
             {"hits extreme, club, Spotify Loud, rendering twice", 1, 2, 1, true, 3, false, 269.2},
             {"hits extreme, club, Spotify Loud, rendering twice", 3, 2, 1, true, 3, false, 633.2},
             {"hits four", 1, 3, 1, true, 3, true, 356.3},
             {"hits four", 3, 3, 1, true, 3, true, 885.9},
             {"hits four", 10, 3, 1, true, 3, true, 2193.4},
             {"music under hits four", 1, 3, 1, true, 1, true, 254.5},
             {"music under hits four", 10, 3, 1, true, 1, true, 1628.4},
             {"hits extreme", 1, 1, 0, true, 1, true, 246.3},
             {"hits extreme", 3, 1, 0, true, 1, true, 522.5},
             {"hits extreme", 10, 1, 0, true, 1, true, 1432.4},
             {"music under hits extreme", 10, 1, 0, true, 1, true, 1439.9},
             {"hits Spotify Loud", 10, 0, 1, true, 1, true, 1450.7},
             {"hits extreme, no try ahead", 1, 1, 0, false, 1, true, 170.7},
             {"hits extreme, no try ahead", 3, 1, 0, false, 1, true, 376.1},
             {"real music four", 10, 3, 1, true, 3, true, 2976.9},
             {"real music four, rendering twice", 10, 3, 1, true, 3, false, 2272.8},
             {"real music four", 60, 3, 1, true, 3, true, 16679.8},
         })
    {
        SCOPED_TRACE(std::string(p.what) + ", " + std::to_string(p.minutes) + " min");
        double const decoded = p.minutes * 60.0 * 44100 * 2 * 4;
        double const peak = p.peak * kMiB;
        double const estimate = p.ahead ? MemoryBudget::peakBytes(decoded, p.landed, p.plain)
                                        : MemoryBudget::masteringBytes(decoded, p.landed, p.plain);
        double const counted = std::max(estimate, MemoryBudget::searchingBytes(decoded, p.searching))
            + (p.kept ? p.searching * MemoryBudget::keepingBytes(decoded) : 0.0);
        EXPECT_GE(counted, peak);
        EXPECT_LE(counted, 1.5 * peak);
    }
}

TEST(MemoryBudget, ASteadySinesMasterPeaksWithinItsEstimate)
{
    // A steady sine lands so that its landing writes its best try's copy whole, a decoded
    // source more than material whose copy stays unwritten: two minutes of it for cd peak at
    // about 210 MiB, over an estimate that left the copy out (200 MiB), under the one that
    // counts it (243 MiB). About 30 s of processor time.
    if (kSanitized)
        GTEST_SKIP() << "a sanitizer's allocator and shadow memory are not what the estimate counts";
    TempFolder folder;
    writeSine(folder / "steady.wav", 44100, 2, 120.0, 0.1, 997.0, 16);
    auto const master = runCli({"master", "--target", "cd", "--workers", "8", "--out", folder.file("out"),
                                folder.file("steady.wav")},
                               folder.path());
    ASSERT_EQ(master.code, 0) << master.out << master.err;
    double const decoded = orvello::cli::MemoryBudget::decodedBytes(folder.file("steady.wav"));
    EXPECT_GE(orvello::cli::MemoryBudget::masteringBytes(decoded, 1, 0), master.peakBytes);
    EXPECT_LE(orvello::cli::MemoryBudget::masteringBytes(decoded, 1, 0), 1.5 * master.peakBytes);
}

TEST(MemoryBudget, AJobLargerThanTheFreeMemoryIsRefusedWithBothFigures)
{
    using orvello::cli::MemoryBudget;
    EXPECT_EQ(MemoryBudget::refusal("mastering a.wav", 1e9, 2e9, "x"), "");
    EXPECT_EQ(MemoryBudget::refusal("mastering a.wav", 3e9, std::nullopt, "x"), "") << "unknown memory refuses nothing";
    EXPECT_EQ(MemoryBudget::refusal("mastering a.wav", 26.64e9, 20.1e9, "master a shorter file"),
              "mastering a.wav needs about 26.6 GB of memory, more than the 20.1 GB this computer has free; master a "
              "shorter file");
    EXPECT_GT(MemoryBudget::available().value_or(1.0), 0.0);

    TempFolder folder;
    writeSine(folder / "ten.wav", 48000, 2, 10.0, 0.1);
    EXPECT_DOUBLE_EQ(MemoryBudget::decodedBytes(folder.file("ten.wav")), 480000.0 * 2 * 4);
    EXPECT_DOUBLE_EQ(MemoryBudget::decodedBytes(folder.file("missing.wav")), 0.0);
}

TEST(MemoryBudget, MasterRefusesASourceTheProcessCannotHoldWhereACheckRunsWhole)
{
    // Under an address-space limit below what the estimate needs, a master refuses at once with
    // the sentence instead of failing part-way; a check, which holds none of the source, runs and
    // measures everything. Six minutes need about 0.49 GB; 900 MB leave a master of eight
    // workers about 0.46 GB once its threads have their stacks, the address space counted at
    // what a master maps a byte. Eight workers on every computer: with three or fewer the
    // threads take so little that the master fits, and runs whole. The check's pass takes about
    // 14 s of processor time.
    if (kSanitized)
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
    TempFolder folder;
    writeSine(folder / "long.wav", 44100, 2, 360.0, 0.1, 997.0, 16);
    auto const master = runCliAfter("ulimit -v 900000", {"master", "--target", "cd", "--workers", "8", "--out",
                                                          folder.file("out"), folder.file("long.wav")},
                                    folder.path());
    EXPECT_NE(master.out.find("needs about"), std::string::npos) << master.out << master.err;
    EXPECT_NE(master.out.find("of memory, more than the"), std::string::npos) << master.out;
    auto const check = runCliAfter("ulimit -v 900000", {"check", folder.file("long.wav")}, folder.path());
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    EXPECT_EQ(check.out.find("needs about"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("not measured"), std::string::npos) << check.out;
}

TEST(MemoryBudget, CheckHoldsLessThanTheDecodedSource)
{
    // Five minutes of stereo decode to 106 MB. The measuring session reads the file in passes a
    // block at a time, so the check runs whole, every analyser measured, in an address space of
    // 80 MB, which the decoded source alone would not fit in (the program itself takes 50-60 MB).
    // Its single pass takes about 11 s of processor time.
    if (kSanitized)
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
    TempFolder folder;
    writeSine(folder / "long.wav", 44100, 2, 300.0, 0.1, 997.0, 16);
    EXPECT_GT(orvello::cli::MemoryBudget::decodedBytes(folder.file("long.wav")), 80000.0 * 1024 * 1.25);
    auto const check = runCliAfter("ulimit -v 80000", {"check", folder.file("long.wav")}, folder.path());
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("LUFS, true peak"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("needs about"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("not measured"), std::string::npos) << check.out;
}

} // namespace
