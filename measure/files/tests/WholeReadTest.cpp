/*
 * Writes small audio files and hand-made WAV headers into a fresh folder and checks what comes
 * back through files::readWhole, files::formOf, files::convert and the path and stream forms of
 * SourceReader::read. Sound files are made with files::write, so a round trip tests writer and
 * reader together, while wavHeader builds headers whose claims need not match the bytes behind
 * them. A refusal shows as an error text with empty channels, as a form of 0 channels, or as a
 * null source with its reason in the caller's string. The memory test also uses the program-wide
 * peak counter, which has to be reset before each measured read.
 */
#include "measure/files/MasterFiles.h"
#include "measure/files/tests/PeakBytes.h"
#include "measure/sources/SourceReader.h"

#include <gtest/gtest.h>

#include <map>

#include <cmath>
#include <filesystem>
#include <utility>
#include <fstream>
#include <unistd.h>

namespace {

namespace files = orvello::vantrel::files;
using orvello::vantrel::shell::SourceReader;

// Gives each test its own folder, named after the process and the test, so that test programs
// running side by side do not delete each other's files.
class WholeRead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path()
            / ("vantrel-wholeread-" + std::to_string(::getpid()) + "-"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run may have left a folder under the same process number; the tests need to
        // start from an empty one.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    juce::File at(const std::string& name) const { return juce::File((folder / name).string()); }

    // Writes the same sine to both channels at 48000 Hz and returns its file. The extension picks
    // the format, and a name that ends in neither .aiff nor .flac becomes a WAV. The default 4800
    // frames last 0.1 s.
    juce::File written(const std::string& name, int bits, int frames = 4800)
    {
        files::Channels channels(2, std::vector<float>(static_cast<std::size_t>(frames)));
        for (int i = 0; i < frames; ++i)
            channels[0][i] = channels[1][i] = 0.5f * std::sin(0.05f * i);
        const juce::File file = at(name);
        const std::string ext = file.getFileExtension().toStdString();
        const files::Format format = ext == ".aiff" ? files::Format::aiff
            : ext == ".flac"                        ? files::Format::flac
                                                    : files::Format::wav;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns one.
        EXPECT_EQ(files::write(file, channels, 48000, {format, bits}), "");
        return file;
    }

    std::filesystem::path folder;
};

/** A 16-bit WAV header of `channels` channels (stereo by default) that announces `frames` frames,
    followed by `dataBytes` bytes. */
std::string wavHeader(std::uint32_t frames, std::uint32_t rate, std::size_t dataBytes, std::uint16_t channels = 2)
{
    // WAV numbers are little-endian, so the low byte goes first: 48000 is 0xBB80 and becomes 80 BB
    // 00 00.
    auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const std::uint32_t frameBytes = 2u * channels;
    // This is 32-bit arithmetic: a billion stereo frames make 4,000,000,000 bytes, still below
    // 4,294,967,296. A larger claim would wrap round and announce less than was asked for.
    const std::uint32_t dataSize = frames * frameBytes;
    // The 36 counts what follows the RIFF size field before the samples: 4 for WAVE, 8 + 16 for
    // the fmt chunk and 8 for the head of the data chunk.
    std::string h = "RIFF" + u32(36 + dataSize) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(channels) + u32(rate)
        + u32(rate * frameBytes) + u16(static_cast<std::uint16_t>(frameBytes)) + u16(16) + "data" + u32(dataSize);
    // The bytes appended are independent of the size announced above; tests pass a dataBytes that
    // disagrees to make a header that lies.
    return h + std::string(dataBytes, '\0');
}

TEST_F(WholeRead, ReadsBackWhatWasWrittenWithItsForm)
{
    const juce::File wav = written("m.wav", 24);
    const files::WholeFile whole = files::readWhole(wav);
    ASSERT_EQ(whole.error, "");
    ASSERT_EQ(whole.channels.size(), 2u);
    EXPECT_EQ(whole.channels[0].size(), 4800u);
    EXPECT_EQ(whole.sampleRate, 48000);
    EXPECT_EQ(whole.bits, 24);
    // Frame 10 of the sine is sin(0.05 * 10). The tolerance suits 24 bits, whose step is about
    // 1.2e-7; a detour through 16 bits, with steps of about 3e-5, could miss it.
    EXPECT_NEAR(whole.channels[0][10], 0.5f * std::sin(0.5f), 1e-6);

    const files::Form form = files::formOf(written("f.wav", 32));
    EXPECT_EQ(form.channels, 2);
    EXPECT_EQ(form.bits, 32);
    EXPECT_TRUE(form.isFloat);
    // Integer words read as floats are still integer files.
    for (const auto& [name, bits] : {std::pair{"i16.wav", 16}, {"i24.wav", 24}, {"i24.aiff", 24}, {"i16.flac", 16}}) {
        const files::Form integer = files::formOf(written(name, bits));
        EXPECT_EQ(integer.bits, bits) << name;
        EXPECT_FALSE(integer.isFloat) << name;
    }
    // formOf has no error text, so 0 channels is how a caller learns that there is no form to be
    // had.
    EXPECT_EQ(files::formOf(at("missing.wav")).channels, 0);

    ASSERT_EQ(files::convert(wav, at("m.flac"), {files::Format::flac, 16}), "");
    EXPECT_EQ(files::formOf(at("m.flac")).bits, 16);
}

// The cut file is one second long before it is halved, so its header promises twice what is left.
TEST_F(WholeRead, DamagedAndForeignFilesAreReadErrors)
{
    const juce::File wav = written("cut.wav", 16, 48000);
    const auto size = std::filesystem::file_size(wav.getFullPathName().toStdString());
    std::filesystem::resize_file(wav.getFullPathName().toStdString(), size / 2);
    // Half the audio is still there, but readWhole gives none of it: a short file is an error, not
    // a shorter master.
    EXPECT_EQ(files::readWhole(wav).error, "cannot read cut.wav");
    EXPECT_TRUE(files::readWhole(wav).channels.empty());

    const juce::File text = at("x.txt");
    ASSERT_TRUE(text.replaceWithText("not audio"));
    // The error names the input, and the output must not appear at all when the input cannot be
    // read.
    EXPECT_EQ(files::convert(text, at("out.wav"), {files::Format::wav, 16}), "cannot read x.txt");
    EXPECT_FALSE(at("out.wav").exists());

    std::string error;
    EXPECT_EQ(SourceReader::read(wav.getFullPathName().toStdString(), error), nullptr);
    // Half the file less its header is just under 0.5 s, and the text shows 0.4: the tenths are
    // cut off, not rounded up.
    EXPECT_EQ(error, "the file is cut short: its header claims 1.0 s of audio, it holds 0.4 s")
        << "a file shorter than its header says is said so, not a decoding failure";
}

// readWhole gives the same short text for each of these files, with the bare file name, while
// SourceReader gives the full path and the reason. Both are compared word for word, so a change of
// wording has to be made here too.
TEST_F(WholeRead, FilesThatAreNotAudioGetTheirText)
{
    ASSERT_TRUE(at("folder.wav").createDirectory());
    ASSERT_TRUE(at("words.wav").replaceWithText("RIFF, but only in words"));
    const std::string header = wavHeader(48000, 48000, 0);
    // Twenty bytes end right after the length of the fmt chunk, so the file starts like a WAV but
    // never says what its form is.
    ASSERT_TRUE(at("header.wav").replaceWithData(header.data(), 20));
    ASSERT_TRUE(at("empty.wav").create());
    const std::string notAudio = ": not audio this build can read (WAV, AIFF, FLAC, MP3, Ogg Vorbis, Opus (.opus))";
    const std::map<std::string, std::string> why = {{"missing.wav", ": no such file"}, {"folder.wav", ": a folder, not a file"},
                                                    {"words.wav", notAudio}, {"header.wav", notAudio}, {"empty.wav", notAudio}};
    for (const char* name : {"missing.wav", "folder.wav", "words.wav", "header.wav", "empty.wav"}) {
        const files::WholeFile whole = files::readWhole(at(name));
        EXPECT_EQ(whole.error, std::string("cannot read ") + name);
        EXPECT_TRUE(whole.channels.empty()) << name;
        EXPECT_EQ(files::formOf(at(name)).channels, 0) << name;

        const std::string path = at(name).getFullPathName().toStdString();
        std::string error;
        EXPECT_EQ(SourceReader::read(path, error), nullptr) << name;
        EXPECT_EQ(error, "cannot read " + path + why.at(name));
    }
}

// A relative path is resolved against the working directory, and the source takes its name from
// the file.
TEST_F(WholeRead, SourceReaderPathForm)
{
    written("song.wav", 24);
    const auto previous = std::filesystem::current_path();
    // The working directory belongs to the whole process. It is put back before the first ASSERT,
    // since a failed one returns at once and would leave the process in a folder that TearDown
    // deletes.
    std::filesystem::current_path(folder);
    std::string error;
    const auto source = SourceReader::read("song.wav", error);
    // The same error string serves both reads; the check at the end sees what this second one left
    // in it.
    const auto missing = SourceReader::read("nothing/here.wav", error);
    std::filesystem::current_path(previous);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->name, "song.wav");
    EXPECT_EQ(source->bits, 24u);
    EXPECT_EQ(source->channels.size(), 2u);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(error, "cannot read nothing/here.wav: no such file");
}

TEST_F(WholeRead, SourceReaderStreamForm)
{
    std::string error;
    // 30:00 of stereo 48 kHz announced, only the header there: refused before anything is read.
    const std::string header = wavHeader(48000u * 1800u, 48000, 0);
    auto stream = std::make_unique<juce::MemoryInputStream>(header.data(), header.size(), true);
    // The limit counts samples over all channels: 100000000 / (2 * 48000) is 1041.67 s, which is
    // the 17:21 of the message. The 30:00 announced would be 172,800,000 samples.
    EXPECT_EQ(SourceReader::read(std::move(stream), "x", 100000000, error), nullptr);
    EXPECT_EQ(error, "x is too long to master here: 30:00; at its rate and channels it can be 17:21 at most");

    const std::string empty = wavHeader(0, 48000, 0);
    // A well-formed header with no frames is refused with a text of its own, apart from data that
    // is not audio.
    EXPECT_EQ(SourceReader::read(std::make_unique<juce::MemoryInputStream>(empty.data(), empty.size(), true), "e", 0,
                                 error),
              nullptr);
    EXPECT_EQ(error, "cannot read e: no samples");

    const std::string text = "plain words, no audio";
    EXPECT_EQ(SourceReader::read(std::make_unique<juce::MemoryInputStream>(text.data(), text.size(), true), "t", 0,
                                 error),
              nullptr);
    // A stream has no path, so the message uses the name passed in; its list of formats also
    // differs from the path form's.
    EXPECT_EQ(error, "cannot read t: not WAV, AIFF, FLAC, MP3 or Ogg Vorbis");

    // A header claiming a billion frames over one second of data is refused, not allocated.
    const std::string liar = wavHeader(1000000000u, 48000, 48000 * 4);
    EXPECT_EQ(SourceReader::read(std::make_unique<juce::MemoryInputStream>(liar.data(), liar.size(), true), "l", 0,
                                 error),
              nullptr);

    // The limit of 0 used here does not refuse these 9600 samples, so 0 must not be treated as
    // room for nothing.
    const juce::File wav = written("s.wav", 16);
    const auto source = SourceReader::read(wav.createInputStream(), "s", 0, error);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->channels[0].size(), 4800u);
    EXPECT_EQ(source->bits, 16u);
    EXPECT_EQ(source->name, "s");
}

// Runs each header through all three ways of reading and bounds the memory each may take. A reader
// that sized its buffers from the liar's header would want 8,000,000,000 bytes for two channels of
// floats.
TEST_F(WholeRead, AbsurdHeadersCostNoMemoryFromWhatTheyClaim)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t framesIfRead; ///< 0: refused
        std::size_t channels;
    };
    const Case cases[] = {
        // A billion frames announced over one second of stereo data.
        {"liar", wavHeader(1000000000u, 48000, 48000 * 4), 0, 2},
        // A thousand channels of 100 frames.
        {"wide", wavHeader(100, 48000, 100 * 2 * 1000, 1000), 100, 1000},
    };
    // 104,857,600 bytes. The wide file needs only 400,000 bytes as floats, but a buffer of 65,536
    // frames for its 1000 channels would take 262,144,000 and fail.
    constexpr std::uint64_t kMostBytes = 100u << 20;
    for (const Case& c : cases) {
        const juce::File file = at(std::string(c.name) + ".wav");
        ASSERT_TRUE(file.replaceWithData(c.bytes.data(), c.bytes.size()));

        // The new peak starts at what is held now, including the case's own bytes, and so leaves
        // out the peaks of earlier reads. Later resets in this loop also start above the result of
        // readWhole, which is still alive.
        orvello::test::resetPeakBytes();
        const files::WholeFile whole = files::readWhole(file);
        EXPECT_LT(orvello::test::peakBytes(), kMostBytes) << c.name << " readWhole";
        EXPECT_EQ(whole.error.empty(), c.framesIfRead != 0) << c.name;
        if (c.framesIfRead != 0) {
            // Fatal, because back() on an empty vector is undefined.
            ASSERT_EQ(whole.channels.size(), c.channels) << c.name;
            EXPECT_EQ(whole.channels.back().size(), c.framesIfRead) << c.name;
        }

        std::string error;
        orvello::test::resetPeakBytes();
        const auto byPath = SourceReader::read(file.getFullPathName().toStdString(), error);
        EXPECT_LT(orvello::test::peakBytes(), kMostBytes) << c.name << " path form";
        EXPECT_EQ(byPath != nullptr, c.framesIfRead != 0) << c.name << " " << error;

        orvello::test::resetPeakBytes();
        const auto byStream = SourceReader::read(file.createInputStream(), c.name, 0, error);
        EXPECT_LT(orvello::test::peakBytes(), kMostBytes) << c.name << " stream form";
        ASSERT_EQ(byStream != nullptr, c.framesIfRead != 0) << c.name << " " << error;
        if (byStream != nullptr)
            EXPECT_EQ(byStream->channels.front().size(), c.framesIfRead) << c.name;
    }
}

} // namespace
