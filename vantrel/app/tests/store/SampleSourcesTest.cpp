/*
 * Checks that decoded audio in memory (SourceSamples) and a WAV file on disk (FileSamples) answer
 * the same questions through meter::SampleSource. The helpers write the same channels to both
 * forms, and Both holds the pair so that a test can run one set of expectations over each. The two
 * agree on reading and clipping but differ in how range joins two channels. The FileSamples tests
 * then cover which files are refused and what happens when a file shrinks after it was mapped.
 */
#include "vantrel/app/store/FileSamples.h"
#include "vantrel/app/store/SourceSamples.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"

#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>

namespace orvello::vantrel
{
namespace
{

using testing::TempFolder;
using Channels = std::vector<std::vector<float>>;
using Range = std::pair<float, float>;

// The path bytes are taken as UTF-8, because juce::String's plain char constructor is meant for
// ASCII.
juce::File fileOf(const std::filesystem::path& path)
{
    return juce::File(juce::String::fromUTF8(path.c_str()));
}

// Needs at least one channel, and all as long as the first, whose size gives the frame count. A
// failed ASSERT leaves just this helper, so the calling test goes on.
void writeAudio(juce::AudioFormat& format, const std::filesystem::path& path, const Channels& channels, int bits)
{
    // juce::FileOutputStream appends to an existing file, so an old one has to go first.
    std::filesystem::remove(path);
    auto stream = std::make_unique<juce::FileOutputStream>(fileOf(path));
    ASSERT_TRUE(stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), 48000.0, static_cast<unsigned>(channels.size()), bits, {}, 0));
    ASSERT_NE(writer, nullptr);
    // The writer owns the stream once it has been created. Releasing before the null check would
    // leak the stream on failure, and not releasing would delete it twice.
    stream.release();
    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back(channel.data());
    ASSERT_TRUE(writer->writeFromFloatArrays(pointers.data(), static_cast<int>(pointers.size()),
                                             static_cast<int>(channels.front().size())));
}

void writeWav(const std::filesystem::path& path, const Channels& channels)
{
    juce::WavAudioFormat wav;
    writeAudio(wav, path, channels, 32);
}

std::shared_ptr<SourceSamples> sourceOf(const Channels& channels)
{
    auto audio = std::make_shared<SourceAudio>();
    audio->channels = channels;
    audio->sampleRate = 48000.0;
    return std::make_shared<SourceSamples>(std::move(audio));
}

// The same audio as a decoded source and as a master file.
struct Both
{
    // Declared first so that it is destroyed last, after file has let go of the WAV inside it.
    TempFolder folder;
    std::shared_ptr<meter::SampleSource> source;
    std::shared_ptr<meter::SampleSource> file;

    // file stays null if mapping fails. A constructor can't use ASSERT, so the tests check it
    // before use.
    explicit Both(const Channels& channels) : source(sourceOf(channels))
    {
        writeWav(folder / "#1 Master.wav", channels);
        file = FileSamples::map(fileOf(folder / "#1 Master.wav"));
    }
};

// The first channel climbs from 0 towards 1 and the others fall at half that slope: with 100
// frames the last values are 0.99 and -0.495.
Channels ramp(int frames, int channelCount)
{
    Channels channels(static_cast<std::size_t>(channelCount));
    for (int c = 0; c < channelCount; ++c)
        for (int i = 0; i < frames; ++i)
            channels[static_cast<std::size_t>(c)].push_back(static_cast<float>(i) / static_cast<float>(frames) * (c == 0 ? 1.0f : -0.5f));
    return channels;
}

TEST(SampleSources, SpansAreCutAtTheEndsOfTheAudio)
{
    for (int channelCount : {1, 2})
    {
        Both both(ramp(100, channelCount));
        ASSERT_NE(both.file, nullptr);
        for (const auto* samples : {both.source.get(), both.file.get()})
        {
            SCOPED_TRACE(samples == both.source.get() ? "source" : "file");
            EXPECT_EQ(samples->frames(), 100);
            EXPECT_EQ(samples->channels(), channelCount);
            EXPECT_EQ(samples->sampleRate(), 48000.0);
            // 9.0 lies outside the audio's values, so an element that read left alone can be
            // recognised.
            std::vector<float> left(10, 9.0f);
            std::vector<float> right(10, 9.0f);
            EXPECT_EQ(samples->read(-1, 10, left.data(), right.data()), 0);
            EXPECT_EQ(samples->read(100, 10, left.data(), right.data()), 0);
            EXPECT_EQ(samples->read(5, 0, left.data(), right.data()), 0);
            // Frames 97 to 99 are left, hence 3. One channel is copied to both outputs, so right
            // also ends on 0.99.
            EXPECT_EQ(samples->read(97, 10, left.data(), right.data()), 3);
            EXPECT_FLOAT_EQ(left[2], 0.99f);
            EXPECT_FLOAT_EQ(right[2], channelCount == 1 ? 0.99f : -0.495f);
            EXPECT_EQ(left[3], 9.0f) << "nothing written past the end";
            // A negative start gives nothing at all, even where the span would reach into the
            // audio.
            for (const auto& [from, count] : std::vector<std::pair<std::int64_t, std::int64_t>>{
                     {-1, 10}, {100, 5}, {250, 5}, {10, 0}, {10, -3}})
                EXPECT_EQ(samples->range(from, count), Range(0.0f, 0.0f)) << from << ", " << count;
            // Starting at 1 makes from + count exceed the 64-bit range. For two channels the
            // source takes the highest mid, (0.99 - 0.495) / 2 = 0.2475. The file averages the
            // channels' separate maxima, 0.99 and -0.005 at frame 1, which gives 0.4925.
            const auto whole = samples->range(1, std::numeric_limits<std::int64_t>::max());
            const float highest = channelCount == 1 ? 0.99f : samples == both.source.get() ? 0.2475f : 0.4925f;
            EXPECT_FLOAT_EQ(whole.second, highest) << "no overflow in from + count";
        }
    }
}

TEST(SampleSources, TwoChannelsGiveTheMidOrTheMeanOfTheirExtremes)
{
    struct Case
    {
        const char* what;
        Channels channels;
        Range source;
        Range file;
    };
    // Opposite steps separate the two methods: each frame's mid is 0, but both channels run from
    // -1 to 1, so the mean of their extremes does too.
    const std::vector<Case> cases = {
        {"left from -1 to 1, right silent", {{-1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}, {-0.5f, 0.5f}, {-0.5f, 0.5f}},
        {"left 1, right -1", {{1.0f, 1.0f}, {-1.0f, -1.0f}}, {0.0f, 0.0f}, {0.0f, 0.0f}},
        {"opposite steps", {{1.0f, -1.0f}, {-1.0f, 1.0f}}, {0.0f, 0.0f}, {-1.0f, 1.0f}},
        {"one channel", {{0.25f, -0.75f, 0.5f}}, {-0.75f, 0.5f}, {-0.75f, 0.5f}},
    };
    for (const auto& c : cases)
    {
        Both both(c.channels);
        ASSERT_NE(both.file, nullptr) << c.what;
        EXPECT_EQ(both.source->range(0, 10), c.source) << c.what;
        EXPECT_EQ(both.file->range(0, 10), c.file) << c.what;
    }
}

TEST(FileSamples, OnlyRegularWavFilesAreMapped)
{
    TempFolder folder;
    const Channels audio = ramp(64, 2);
    juce::AiffAudioFormat aiff;
    writeAudio(aiff, folder / "a.aiff", audio, 16);
    juce::FlacAudioFormat flac;
    writeAudio(flac, folder / "a.flac", audio, 16);
    testing::writeFile(folder / "text.wav", "RIFF but not really");
    // Opening a FIFO for reading normally blocks until a writer comes, so map has to turn it away
    // without waiting or the test would hang.
    ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    std::filesystem::create_directories(folder / "folder.wav");
    for (const char* name : {"a.aiff", "a.flac", "missing.wav", "text.wav", "pipe.wav", "folder.wav"})
        EXPECT_EQ(FileSamples::map(fileOf(folder / name)), nullptr) << name;

    // A third channel doesn't make the file unusable; two are reported.
    Channels three = ramp(64, 3);
    writeWav(folder / "three.wav", three);
    const auto samples = FileSamples::map(fileOf(folder / "three.wav"));
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(samples->channels(), 2);
}

TEST(FileSamples, AMasterCutUnderItReadsNothingPastTheCut)
{
    TempFolder folder;
    const auto path = folder / "#2 Cut.wav";
    Channels audio(2, std::vector<float>(48000, 0.5f));
    writeWav(path, audio);
    const auto samples = FileSamples::map(fileOf(path));
    ASSERT_NE(samples, nullptr);
    const auto size = std::filesystem::file_size(path);
    // The cut falls near frame 24000, so the span at 0 is intact and the one at 40000 is gone. On
    // POSIX, touching a mapped page wholly past the file's end raises SIGBUS, so the length known
    // at mapping time is not enough. frames() still gives the old 48000.
    std::filesystem::resize_file(path, size / 2);

    std::vector<float> left(1000, 9.0f);
    std::vector<float> right(1000, 9.0f);
    EXPECT_EQ(samples->read(0, 1000, left.data(), right.data()), 1000);
    EXPECT_EQ(left[999], 0.5f);
    EXPECT_EQ(samples->read(40000, 1000, left.data(), right.data()), 0);
    EXPECT_EQ(samples->range(40000, 1000), Range(0.0f, 0.0f));
    EXPECT_EQ(samples->range(0, 1000), Range(0.5f, 0.5f));
    EXPECT_EQ(samples->frames(), 48000);
}

} // namespace
} // namespace orvello::vantrel
