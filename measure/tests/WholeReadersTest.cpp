// The master engine's two whole-file readers over every format, whole and randomly damaged:
// either the whole source or a failure with its text, never a crash, a stall or a source that
// is not whole.
#include "measure/files/MasterFiles.h"
#include "measure/sources/SourceReader.h"
#include "measure/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace orvello {
namespace {

using vantrel::shell::SourceReader;

// Channels of one length, at least one of them.
bool wholeChannels(const std::vector<std::vector<float>>& channels)
{
    // Without this check front() below would be called on an empty vector. Channels that are all
    // of length zero still pass, since only equal lengths are asked for.
    if (channels.empty())
        return false;
    for (const auto& channel : channels)
        if (channel.size() != channels.front().size())
            return false;
    return true;
}

// GoogleTest builds a new fixture object for each test, so every test writes its own set of files
// and cannot see those damaged by another.
class WholeReaders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto pcm = test::sine(48000.0, 2, 0.6, 1000.0, -10.0);
        test::writeEveryFormat(folder, pcm);
    }

    test::TempFolder folder;
};

TEST_F(WholeReaders, WordLengthOnlyForLosslessFormats)
{
    struct Case
    {
        const char* extension;
        std::uint32_t bits;
    };
    // The lossy formats expect 0, meaning no word length is reported; the lossless ones expect the
    // length their file was written with, 24 for wav and 16 for aiff and flac.
    for (const Case& c : {Case{"wav", 24}, Case{"aiff", 16}, Case{"flac", 16}, Case{"ogg", 0}, Case{"mp3", 0}})
    {
        std::string error;
        const auto source = SourceReader::read(folder.file(std::string("o.") + c.extension), error);
        // An assertion rather than an expectation, because the next lines dereference the source.
        // It ends the test, so the formats after a failed one are not tried.
        ASSERT_NE(source, nullptr) << c.extension << ": " << error;
        EXPECT_EQ(source->bits, c.bits) << c.extension;
        EXPECT_EQ(source->channels.size(), 2u) << c.extension;
        EXPECT_EQ(source->sampleRate, 48000.0) << c.extension;
    }
}

TEST_F(WholeReaders, DamagedFilesGiveTheWholeSourceOrTheirText)
{
    // The fixed seed starts the same number sequence in every run. One generator serves all 6
    // formats times 12 runs, 72 files, so adding a format or changing the run count also changes
    // the damage done to the files after it.
    std::mt19937 random(20261219u);
    for (const char* extension : {"wav", "aiff", "flac", "ogg", "opus", "mp3"})
    {
        const auto original = test::readBytes(folder.file(std::string("o.") + extension));
        // Guards against a file that was hardly written: damaging a nearly empty one would prove
        // little about the readers.
        ASSERT_GT(original.size(), 200u);
        for (int run = 0; run < 12; ++run)
        {
            // Damage starts from the intact bytes each time and does not pile up over the runs.
            const auto bytes = test::damaged(original, random);
            const std::string name = std::string("damaged.") + extension;
            const std::string path = folder.file(name);
            test::writeBytes(path, bytes);

            const auto whole = vantrel::files::readWhole(juce::File(path));
            // For this reader an empty error text is the mark of success, and the channels must
            // then be whole.
            if (whole.error.empty())
                EXPECT_TRUE(wholeChannels(whole.channels)) << extension << " run " << run;
            else
            {
                // The text carries the bare file name, while most of the SourceReader texts below
                // carry the full path. A failure must also leave no channels behind, so a caller
                // cannot take half a file for a result.
                EXPECT_EQ(whole.error, "cannot read " + name) << extension << " run " << run;
                EXPECT_TRUE(whole.channels.empty()) << extension << " run " << run;
            }

            std::string error;
            const auto source = SourceReader::read(path, error);
            // Here a null pointer marks failure. Its text must match one of the listed forms, some
            // compared only by their start or end because the rest varies with the file.
            if (source != nullptr)
            {
                EXPECT_TRUE(wholeChannels(source->channels)) << extension << " run " << run;
                EXPECT_GT(source->sampleRate, 0.0) << extension << " run " << run;
            }
            else
                EXPECT_TRUE(error.starts_with("cannot read " + path + ": not audio this build can read (")
                            || error == "cannot decode " + path
                            || error.starts_with("cannot decode " + path + ": the header gives no valid ")
                            || error.ends_with(" channel(s): the meters take 8000 to 768000 Hz and 1 to 16 channels")
                            || error.starts_with(name + " is too long to master here: ")
                            || error.starts_with("the file is cut short: its header claims "))
                    << extension << " run " << run << ": " << error;
        }
    }
}

TEST_F(WholeReaders, AHeaderClaimingMoreSecondsThanAnIntegerHoldsIsRefusedWithAPlainLength)
{
    // An AIFF whose rate is near zero: its frames last longer than a 64-bit count of seconds.
    const std::vector<unsigned char> bytes {
        0x46, 0x4f, 0x52, 0x4d, 0x00, 0x00, 0x06, 0x90, 0x41, 0x49, 0x46, 0x46, 0x43, 0x4f, 0x4d, 0x4d,
        0x00, 0x00, 0x00, 0x12, 0x00, 0x02, 0x00, 0x01, 0x6f, 0x90, 0x00, 0x10, 0x40, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x94, 0x00, 0x53, 0x53, 0x4e, 0x44, 0x00, 0x58, 0x1b, 0x86, 0x00, 0x52,
        0x49, 0x46, 0x46, 0x72, 0x6f, 0x21, 0x65, 0x73, 0x73, 0x65, 0x64, 0x03, 0x00, 0x79, 0x00, 0x06,
        0x48, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x42,
        0x00, 0x02, 0x01, 0x02, 0x55, 0xc7, 0x15, 0x5c, 0x15, 0x5a, 0x29, 0x16, 0x44, 0x5e, 0x22, 0x5f,
        0x30, 0xb2, 0x32, 0xb2, 0x3d, 0xf6, 0x0d, 0xff, 0x0f, 0x3b, 0xa6, 0x30, 0x1f, 0x30, 0x1f, 0x1e,
        0xe8, 0x33
    };
    // Read from memory, as a stream: the form is checked after the length is said.
    std::string error;
    // The false tells the stream not to copy the data, so it reads straight from the vector, which
    // has to outlive the read.
    auto stream = std::make_unique<juce::MemoryInputStream>(bytes.data(), bytes.size(), false);
    EXPECT_EQ(SourceReader::read(std::move(stream), "rate.aiff", 1LL << 30, error), nullptr);
    EXPECT_FALSE(error.empty());
    // This looks for a hyphen anywhere in the text, so it relies on the given name "rate.aiff"
    // having none.
    EXPECT_EQ(error.find('-'), std::string::npos) << error; // no overflowed, negative minutes
}

} // namespace
} // namespace orvello
