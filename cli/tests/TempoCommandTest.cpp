/*
 * Runs the tempo command on audio files made on the spot and checks the printed lines, the error
 * stream and the exit code: 0 when every file was measured, 1 when one failed, 2 for a refused
 * command line. The later tests go below the command, to measureTempo and TempoAnalyzer, for
 * progress, cancelling and a source of unknown length. The clicks are the same on each run, so
 * tempo and confidence can be compared closely.
 */
#include "cli/TempoCommand.h"
#include "cli/tests/CliRun.h"

#include "measure/files/MasterFiles.h"
#include "measure/sources/JuceSourceFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sstream>
#include <thread>

namespace {

using namespace orvello;
using orvello::cli::testing::CliResult;
using orvello::cli::testing::linesOf;
using orvello::cli::testing::runCli;
using orvello::cli::testing::TempFolder;

/** A click track: a short decaying noise burst on every beat, in every channel. */
void writeClicks(const std::filesystem::path& file, double bpm, double seconds, int channels = 1,
                 double rate = 48000)
{
    // At least one channel is needed, as the loops below take their length from audio[0].
    vantrel::files::Channels audio(static_cast<std::size_t>(channels),
                                   std::vector<float>(static_cast<std::size_t>(rate * seconds), 0.0f));
    // The beat is rounded to whole samples: 120 BPM at 48000 Hz gives 24000, and 100 BPM at 44100
    // Hz gives 26460, both without remainder.
    const auto period = static_cast<std::size_t>(std::llround(rate * 60.0 / bpm));
    // A fixed seed makes the file the same on each run. It is not set again at a beat, so the
    // bursts differ in their samples but share their envelope.
    std::uint32_t noise = 99;
    for (std::size_t start = 0; start < audio[0].size(); start += period)
        for (std::size_t i = 0; i < 480 && start + i < audio[0].size(); ++i)
        {
            // The generator relies on unsigned 32-bit wrap-around.
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^23 give 0 to just under 2, so the noise lies in [-1, 1)
            // before scaling. After 480 samples the envelope is down to about e^-6, or 0.0025, and
            // the cut-off makes no second onset.
            const float v = 0.8f * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f) * std::exp(-static_cast<float>(i) / 80.0f);
            for (auto& channel : audio)
                channel[start + i] = v;
        }
    // ASSERT_EQ returns from the function it stands in, which therefore has to be void.
    ASSERT_EQ(vantrel::files::write(juce::File(file.string()), audio, rate, {vantrel::files::Format::wav, 24}), "");
}

TEST(TempoCommand, ClickTrackAt120)
{
    TempFolder folder;
    writeClicks(folder / "click.wav", 120, 30);
    const CliResult r = runCli({"tempo", "click.wav"}, folder.path());
    EXPECT_EQ(r.code, 0) << r.err;
    const auto lines = linesOf(r.out);
    // Fatal, because the lines are indexed below.
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0], "click.wav");
    // The onset grid of 512 frames and the parabolic lag refinement land a click track within a
    // few tenths of its tempo.
    ASSERT_EQ(lines[1].rfind("  Tempo       1", 0), 0u) << lines[1];
    // The value starts at character 14, after the label and its padding; stod stops at the blank
    // before BPM.
    EXPECT_NEAR(std::stod(lines[1].substr(14)), 120.0, 0.5) << lines[1];
    EXPECT_NE(lines[1].find(" BPM, confidence 1.00 (high)"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "  Or          60 BPM (half or double time)");
    // The prefix is stricter than the tolerance that follows: a beat printed as 0.499 would fail
    // here although it is within 0.002 of 0.5.
    ASSERT_EQ(lines[3].rfind("  Beat        every 0.50", 0), 0u) << lines[3];
    // Character 20 is the first after "every ". The beat is 60 / 120 = 0.5 s.
    EXPECT_NEAR(std::stod(lines[3].substr(20)), 0.5, 0.002) << lines[3];
    EXPECT_NE(lines[3].find(" s, the first at "), std::string::npos);
    EXPECT_EQ(lines[4].rfind("  Range       ", 0), 0u);
    EXPECT_NE(lines[4].find(" BPM: steady"), std::string::npos) << lines[4];
}

TEST(TempoCommand, NoOrLineAt100)
{
    TempFolder folder;
    // Two channels at 44100 Hz, so the other common rate and a mix of channels are covered as
    // well.
    writeClicks(folder / "slow.wav", 100, 30, 2, 44100);
    const CliResult r = runCli({"tempo", "slow.wav"}, folder.path());
    EXPECT_EQ(r.code, 0);
    const auto at = r.out.find("  Tempo       ");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_NEAR(std::stod(r.out.substr(at + 14)), 100.0, 0.5) << r.out;
    // A tempo of 100 gets no alternative, whereas 120 above is offered with 60.
    EXPECT_EQ(r.out.find("  Or "), std::string::npos) << r.out;
}

TEST(TempoCommand, SilenceEmptyFilesAndFailures)
{
    TempFolder folder;
    const vantrel::files::Channels silence(2, std::vector<float>(48000 * 10, 0.0f));
    ASSERT_EQ(vantrel::files::write(juce::File(folder.file("quiet.wav")), silence, 48000, {vantrel::files::Format::wav, 16}), "");
    // Two channels of no frames: a valid file without audio, which must read as undetermined and
    // not as a failure.
    ASSERT_EQ(vantrel::files::write(juce::File(folder.file("empty.wav")), {{}, {}}, 48000, {vantrel::files::Format::wav, 16}), "");
    // The missing file stands in the middle to show that the run goes on after a failure. The exit
    // code is still 1, and the failure appears both in the report and on the error stream.
    const CliResult r = runCli({"tempo", "quiet.wav", "missing.wav", "empty.wav"}, folder.path());
    EXPECT_EQ(r.code, 1);
    // A blank line separates two files; none follows the last one.
    EXPECT_EQ(linesOf(r.out), (std::vector<std::string>{"quiet.wav", "  Tempo       no steady beat found, confidence 0.00 (undetermined)",
                                                         "", "missing.wav", "  Failed      no such file", "",
                                                         "empty.wav", "  Tempo       no steady beat found, confidence 0.00 (undetermined)"}));
    EXPECT_EQ(r.err, "vantrel-cli tempo: missing.wav: no such file\n");
}

TEST(TempoCommand, ALoneClickHasNoBeat)
{
    TempFolder folder;
    vantrel::files::Channels click(2, std::vector<float>(44100 * 10, 0.0f));
    // About one cycle of a sine, 48 samples long, five seconds into ten seconds of silence. A
    // single onset has nothing to repeat against, so no beat may be reported.
    for (auto& channel : click)
        for (std::size_t i = 0; i < 48; ++i)
            channel[44100 * 5 + i] = 0.5f * std::sin(0.15f * static_cast<float>(i));
    ASSERT_EQ(vantrel::files::write(juce::File(folder.file("click.wav")), click, 44100, {vantrel::files::Format::wav, 24}), "");
    const CliResult r = runCli({"tempo", "click.wav"}, folder.path());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(linesOf(r.out), (std::vector<std::string>{"click.wav", "  Tempo       no steady beat found, confidence 0.00 (undetermined)"}));
}

TEST(TempoCommand, CommandLineRefusals)
{
    TempFolder folder;
    struct Case { std::vector<std::string> words; std::string err; };
    // No a.wav is created, yet the code is 2 and not the 1 of a file that fails: the words are
    // judged first. Here a lone "-" counts as an unknown option.
    for (const Case& c : {Case{{"tempo"}, "no file named"}, Case{{"tempo", "-x", "a.wav"}, "unknown option -x"},
                          Case{{"tempo", "-"}, "unknown option -"}})
    {
        const CliResult r = runCli(c.words, folder.path());
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(TempoCommand, ChannelLimits)
{
    TempFolder folder;
    writeClicks(folder / "wide.wav", 120, 12, 16);
    // Sixteen channels are measured and the file with seventeen is refused. The refusal is a
    // failure of that file, so the first report is still printed and the code is 1.
    writeClicks(folder / "wider.wav", 120, 2, 17);
    const CliResult r = runCli({"tempo", "wide.wav", "wider.wav"}, folder.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("wide.wav\n  Tempo       1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  Or          60 BPM"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("wider.wav\n  Failed      the tempo detector does not take this file's rate or length"),
              std::string::npos) << r.out;
}

TEST(TempoAnalyzer, ProgressCancelAndCandidates)
{
    TempFolder folder;
    writeClicks(folder / "c.wav", 120, 20);
    const JuceSourceFactory factory;
    TempoAnalyzer analyzer;
    std::vector<double> fractions;
    const auto outcome = cli::measureTempo(factory, folder.file("c.wav"), analyzer,
                                           [&](double f) { fractions.push_back(f); });
    ASSERT_EQ(outcome.problem, "");
    ASSERT_FALSE(fractions.empty());
    // Exact equality is meant: the last report has to be 1.0 itself, not a value just short of it.
    EXPECT_EQ(fractions.back(), 1.0);
    // One report for each block of 8192 frames, the last one partial: 960000 / 8192 is 117.2, so
    // 118 reports.
    EXPECT_EQ(fractions.size(), static_cast<std::size_t>(std::ceil(20.0 * 48000 / 8192)));
    // Without this check an empty list would let the loop below pass without testing a thing.
    ASSERT_FALSE(outcome.report.candidates.empty());
    // Candidates come rounded to a tenth of a BPM: 119.96 becomes floor(1200.1) / 10 = 120.0. The
    // same formula is applied again, so the doubles can be compared exactly.
    for (const auto& c : outcome.report.candidates)
        EXPECT_EQ(c.bpm, std::floor(c.bpm * 10.0 + 0.5) / 10.0);

    TempoAnalyzer stopped;
    // The cancel comes from inside the progress callback, on the analyzer that is running, and
    // must end the measurement with a problem text instead of a report.
    const auto cancelled = cli::measureTempo(factory, folder.file("c.wav"), stopped, [&](double) { stopped.cancel(); });
    EXPECT_EQ(cancelled.problem, "cancelled");
}

/** Clicks at 120 BPM in memory, served as a stream that cannot tell its length in frames but
    tells the part of its bytes read. */
class UnknownLengthClicks : public AudioSource
{
public:
    // A step of 24000 samples at 48000 Hz is 120 BPM; seed and envelope are those of writeClicks.
    explicit UnknownLengthClicks(double seconds) : samples(static_cast<std::size_t>(48000 * seconds), 0.0f)
    {
        std::uint32_t noise = 99;
        for (std::size_t start = 0; start < samples.size(); start += 24000)
            for (std::size_t i = 0; i < 480 && start + i < samples.size(); ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                samples[start + i] = 0.8f * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f)
                                     * std::exp(-static_cast<float>(i) / 80.0f);
            }
    }
    // The -1 is the length in frames: unknown.
    SourceFormat format() const override { return {48000.0, 1, -1, {}}; }
    int read(float* const* channels, int frames) override
    {
        // The position never passes the end, so the unsigned subtraction cannot wrap. Near the end
        // the count is shorter than asked, and after it 0.
        const auto k = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(frames), samples.size() - position));
        std::copy_n(samples.data() + position, k, channels[0]);
        position += static_cast<std::size_t>(k);
        return k;
    }
    // Goes from 0 to 1 with the position; the samples must not be empty, or this would divide zero
    // by zero.
    double bytesRead() const override { return static_cast<double>(position) / static_cast<double>(samples.size()); }

private:
    std::vector<float> samples;
    std::size_t position = 0;
};

TEST(TempoAnalyzer, ASourceOfUnknownLengthReportsItsReadingByTheBytesRead)
{
    UnknownLengthClicks source(20);
    TempoAnalyzer analyzer;
    std::vector<double> fractions;
    const TempoAnalysis analysis = analyzer.analyse(source, [&](double f) { fractions.push_back(f); });
    ASSERT_EQ(analysis.status, TempoAnalysis::Status::done);
    ASSERT_TRUE(analysis.report.bpm.has_value());
    EXPECT_NEAR(*analysis.report.bpm, 120.0, 0.5);

    const std::size_t blocks = static_cast<std::size_t>(std::ceil(20.0 * 48000 / 8192));
    // With no length to go by, the source is read to its end before the blocks are fed, so 118
    // blocks give 236 reports.
    ASSERT_EQ(fractions.size(), 2 * blocks) << "one report a block read, one a block fed";
    // 0.5 * 8192 / 960000 is about 0.0043: the byte fraction, halved.
    EXPECT_NEAR(fractions[0], 0.5 * 8192 / (20.0 * 48000), 1e-12) << "the reading's first block";
    EXPECT_EQ(fractions[blocks - 1], 0.5) << "the reading is the first half";
    EXPECT_EQ(fractions.back(), 1.0);
    // Strictly rising, also across the change from reading to feeding.
    for (std::size_t i = 1; i < fractions.size(); ++i)
        EXPECT_GT(fractions[i], fractions[i - 1]) << i;
}

TEST(TempoCommand, HelpEndsWithTheFormats)
{
    const JuceSourceFactory factory;
    const cli::TempoCommand command(factory);
    const auto page = command.help();
    ASSERT_EQ(page.description.size(), 1u);
    const std::string tail = factory.formatsBySystem() + ".";
    // The description must be at least as long as the tail, otherwise the subtraction wraps and
    // substr throws.
    EXPECT_EQ(page.description[0].substr(page.description[0].size() - tail.size()), tail);
}

} // namespace
