/*
 * Writes small masters through the public `write` calls and checks the result by reading it back:
 * samples through JUCE readers, headers as raw bytes, and the folder listing for leftovers. The
 * fixture gives each test an empty folder, and the free helpers build the signal and undo the file
 * encoding. Each test asserts that a write returned an empty string before it reads the file,
 * since the read helpers don't report a failed open themselves. One test also runs the `sox`
 * command, which must be on the path.
 */
#include "measure/files/MasterFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace files = orvello::vantrel::files;
using files::Delivery;
using files::Format;

/** A scratch folder of this process, removed afterwards. */
class MasterFiles : public ::testing::Test
{
protected:
    // The process id and test name keep concurrently running test processes apart. Clearing first
    // matters because a killed run skips `TearDown` and its process id can come round again.
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path()
            / ("vantrel-masterfiles-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    juce::File at(const std::string& name) const { return juce::File((folder / name).string()); }

    std::filesystem::path folder;
};

// Null when none of the registered formats opens the file.
std::unique_ptr<juce::AudioFormatReader> readerOf(const juce::File& file)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader>(manager.createReaderFor(file));
}

/** The integers a 16- or 24-bit file holds, read raw from its data. */
std::vector<int> integersOf(const juce::File& file, int bits)
{
    auto reader = readerOf(file);
    std::vector<int> samples(static_cast<std::size_t>(reader->lengthInSamples));
    // One destination channel is passed, so only the file's first channel is read.
    int* channels[] = {samples.data(), nullptr};
    reader->readSamples(channels, 1, 0, 0, static_cast<int>(samples.size()));
    // JUCE hands integer samples over left-justified in 32 bits, so the shift brings them back to
    // file units with their sign: 0x7FFF0000 >> 16 is 32767.
    for (int& s : samples)
        s >>= (32 - bits);
    return samples;
}

std::vector<char> bytesOf(const juce::File& file)
{
    std::ifstream in(file.getFullPathName().toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Two different sines, peaking at 0.5 and 0.25, so nothing clamps. Nearly all samples fall between
// 16-bit steps (frame 1 on the left is about 163.84 steps), which makes 16-bit writes dither.
files::Channels music(int frames)
{
    files::Channels channels(2, std::vector<float>(static_cast<std::size_t>(frames)));
    for (int i = 0; i < frames; ++i) {
        channels[0][i] = 0.5f * std::sin(0.01f * i);
        channels[1][i] = 0.25f * std::sin(0.013f * i + 1.0f);
    }
    return channels;
}

TEST_F(MasterFiles, DeliveryWords)
{
    EXPECT_EQ((Delivery{Format::wav, 24}).words(), "WAV 24-bit");
    EXPECT_EQ((Delivery{Format::wav, 32}).words(), "WAV 32-bit float");
    EXPECT_EQ((Delivery{Format::flac, 16}).words(), "FLAC 16-bit");
    EXPECT_EQ((Delivery{Format::aiff, 24}).extension(), ".aiff");
    EXPECT_EQ((Delivery{Format::aiff, 32}).effectiveBits(), 24);
    EXPECT_EQ((Delivery{Format::wav, 32}).effectiveBits(), 0);
}

TEST_F(MasterFiles, SixteenBitsRoundAndClampOnTheGrid)
{
    const files::Channels channels{{1.0f, -1.0f, 1.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f}};
    // Being on the grid concerns steps, not range: 1.5 scales to 49152, a whole number, so it
    // counts as on the grid and is only clamped later.
    EXPECT_FALSE(files::dithers({{1.0f, -1.0f, 1.5f, 0.5f}}, {Format::wav, 16}));
    const juce::File file = at("grid.wav");
    ASSERT_EQ(files::write(file, channels, 48000, {Format::wav, 16}), "");
    // NaN is off the grid, so this write dithers: the on-grid extremes still clamp exactly.
    const auto ints = integersOf(file, 16);
    ASSERT_EQ(ints.size(), 5u);
    EXPECT_EQ(ints[0], 32767);
    // Dither above half a step would round this sample to -32767, so the value also rests on the
    // fixed seed and on two draws per sample.
    EXPECT_EQ(ints[1], -32768);
    EXPECT_EQ(ints[2], 32767);
    // The fifth sample, 0.5, is left unchecked here because dither may move it a step from 16384;
    // the undithered write below pins it.
    EXPECT_EQ(ints[3], 0);

    const juce::File plain = at("plain.wav");
    ASSERT_EQ(files::write(plain, {{1.0f, -1.0f, 1.5f, 0.5f}}, 48000, {Format::wav, 16}), "");
    EXPECT_EQ(integersOf(plain, 16), (std::vector<int>{32767, -32768, 32767, 16384}));
}

TEST_F(MasterFiles, DitheredWritesAreRepeatable)
{
    // More than the 65536 frames of one block, so a second block of 4464 frames must carry on the
    // same dither sequence.
    const auto channels = music(70000);
    EXPECT_TRUE(files::dithers(channels, {Format::wav, 16}));
    ASSERT_EQ(files::write(at("a.wav"), channels, 44100, {Format::wav, 16}), "");
    ASSERT_EQ(files::write(at("b.wav"), channels, 44100, {Format::wav, 16}), "");
    EXPECT_EQ(bytesOf(at("a.wav")), bytesOf(at("b.wav")));

    juce::MemoryBlock block;
    ASSERT_EQ(files::write(block, channels, 44100, {Format::wav, 16}), "");
    const auto onDisk = bytesOf(at("a.wav"));
    // Sizes must match before the comparison, or `memcmp` could read past the shorter buffer.
    ASSERT_EQ(block.getSize(), onDisk.size());
    EXPECT_EQ(std::memcmp(block.getData(), onDisk.data(), onDisk.size()), 0);
}

TEST_F(MasterFiles, OnGridTwentyFourBitsAreWrittenExactly)
{
    files::Channels channels{std::vector<float>(1000)};
    // Each value is a whole number of 24-bit steps, which a float holds exactly. The product peaks
    // at 7911081, so the samples run from -8388608 to -477527 steps.
    for (int i = 0; i < 1000; ++i)
        channels[0][i] = static_cast<float>((i * 7919 % 16777216) - 8388608) / 8388608.0f;
    EXPECT_FALSE(files::dithers(channels, {Format::wav, 24}));
    ASSERT_EQ(files::write(at("exact.wav"), channels, 96000, {Format::wav, 24}), "");
    const auto ints = integersOf(at("exact.wav"), 24);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(ints[i], static_cast<int>(std::lround(channels[0][i] * 8388608.0))) << i;
}

TEST_F(MasterFiles, FloatWavIsBitExactAndAiffFlacStopAt24Bits)
{
    // Values an integer format would lose: -1.75 would clamp, and 3.0e-8 is about a quarter of a
    // 24-bit step and would round to 0.
    const files::Channels channels{{0.1f, -1.75f, 3.0e-8f, 1.0f}};
    ASSERT_EQ(files::write(at("float.wav"), channels, 48000, {Format::wav, 32}), "");
    auto reader = readerOf(at("float.wav"));
    ASSERT_TRUE(reader->usesFloatingPointData);
    juce::AudioBuffer<float> buffer(1, 4);
    reader->read(&buffer, 0, 4, 0, true, false);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(buffer.getSample(0, i), channels[0][i]);

    for (const Format format : {Format::aiff, Format::flac}) {
        const juce::File file = at(format == Format::aiff ? "deep.aiff" : "deep.flac");
        ASSERT_EQ(files::write(file, music(100), 48000, {format, 32}), "");
        EXPECT_EQ(readerOf(file)->bitsPerSample, 24u);
    }
}

TEST_F(MasterFiles, FloatWavHasTheExtendedFmtAndAFactChunkThatSoxReadsWithoutWarning)
{
    const files::Channels channels{{0.5f, -0.25f, 0.125f}, {0.75f, 0.0f, -1.0f}};
    ASSERT_EQ(files::write(at("float.wav"), channels, 44100, {Format::wav, 32}), "");
    const std::vector<char> bytes = bytesOf(at("float.wav"));
    // 58 header bytes are 12 for RIFF/WAVE, 26 for `fmt `, 12 for `fact` and 8 for the `data`
    // header; 3 frames of 2 four-byte samples add 24.
    ASSERT_EQ(bytes.size(), 58u + 3 * 2 * 4);
    const auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        // Little-endian, built from the highest byte down; the unsigned cast stops bytes of 0x80
        // and above from sign-extending into the result.
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        return v;
    };
    const auto u16 = [&](std::size_t at) { return u32(at) & 0xFFFFu; };
    const auto text = [&](std::size_t at) { return std::string(bytes.data() + at, 4); };
    EXPECT_EQ(text(0), "RIFF");
    // The RIFF size leaves out its own tag and size field: 82 - 8 = 74.
    EXPECT_EQ(u32(4), bytes.size() - 8);
    EXPECT_EQ(text(8), "WAVE");
    EXPECT_EQ(text(12), "fmt ");
    EXPECT_EQ(u32(16), 18u) << "the fmt chunk of non-PCM data has its cbSize";
    EXPECT_EQ(u16(20), 3u) << "IEEE float";
    EXPECT_EQ(u16(22), 2u);
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(28), 44100u * 8);
    EXPECT_EQ(u16(32), 8u);
    EXPECT_EQ(u16(34), 32u);
    EXPECT_EQ(u16(36), 0u) << "cbSize 0";
    EXPECT_EQ(text(38), "fact");
    EXPECT_EQ(u32(42), 4u);
    EXPECT_EQ(u32(46), 3u) << "the frames";
    EXPECT_EQ(text(50), "data");
    EXPECT_EQ(u32(54), 24u);

    auto reader = readerOf(at("float.wav"));
    ASSERT_TRUE(reader->usesFloatingPointData);
    juce::AudioBuffer<float> buffer(2, 3);
    reader->read(&buffer, 0, 3, 0, true, true);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(buffer.getSample(c, i), channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)]);

    const std::string log = (folder / "sox.txt").string();
    // Standard error is redirected after standard output so that warnings land in the same log.
    const std::string command = "sox -V3 '" + at("float.wav").getFullPathName().toStdString() + "' -n stat >'" + log
        + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(log);
    const std::string said{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(said.find("WARN"), std::string::npos) << said;
    EXPECT_EQ(said.find("missing"), std::string::npos) << said;
}

TEST_F(MasterFiles, NothingIsReplacedOrLeftBehind)
{
    const juce::File file = at("x.wav");
    ASSERT_TRUE(file.replaceWithText("keep me"));
    struct stat before;
    ::stat(file.getFullPathName().toRawUTF8(), &before);
    // The exact match also shows that a taken name adds no system reason to the sentence.
    EXPECT_EQ(files::write(file, music(10), 48000, {Format::wav, 24}), "cannot write " + file.getFullPathName().toStdString());
    EXPECT_EQ(file.loadFileAsString(), "keep me");
    struct stat after;
    ::stat(file.getFullPathName().toRawUTF8(), &after);
    EXPECT_EQ(before.st_mtime, after.st_mtime);

    const juce::File folderAtName = at("folder.wav");
    ASSERT_TRUE(folderAtName.createDirectory());
    EXPECT_NE(files::write(folderAtName, music(10), 48000, {Format::wav, 24}), "");
    EXPECT_TRUE(folderAtName.isDirectory());

    EXPECT_EQ(files::write(at("none.wav"), {}, 48000, {Format::wav, 24}), "no samples");
    EXPECT_FALSE(at("none.wav").exists());

    // Two channels without frames differ from no channels at all: the block loop never runs and
    // the result is a valid file of zero length.
    ASSERT_EQ(files::write(at("empty.wav"), {{}, {}}, 48000, {Format::wav, 24}), "");
    EXPECT_EQ(readerOf(at("empty.wav"))->lengthInSamples, 0);

    // Only the written files stand in the folder: no temporary survives.
    int entries = 0;
    // The iterator lists dot files too, so a leftover hidden temporary would raise the count above
    // `x.wav`, `folder.wav` and `empty.wav`.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 3);
}

} // namespace
