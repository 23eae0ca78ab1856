// Ogg Vorbis and Opus files that end before their last page: cut short, damaged near the end,
// or holding no complete audio page at all.
#include "measure/sources/JuceSourceFactory.h"
#include "measure/TrackMeasurer.h"
#include "measure/tests/Fixtures.h"

#include <gtest/gtest.h>

namespace orvello {
namespace {

// The catalog is built on the first call and shared by later ones. Its lambda ignores the name it
// is asked for and gives the same target row each time.
MeasureOutcome measured(const std::string& path)
{
    static const ServiceCatalog catalog = ServiceCatalog::fromTargets([](std::string_view) { return std::optional<TargetRow>(TargetRow {-14, -1}); });
    JuceSourceFactory factory;
    TrackMeasurer measurer(factory, catalog);
    return measurer.measure(path, nullptr);
}

/** The offset of the first page that carries audio (a granule position past 0). */
std::size_t firstAudioPage(const std::vector<unsigned char>& b)
{
    // The bound keeps the 27-byte fixed part of a page header inside the buffer, so reading the
    // granule at bytes 6 to 13 needs no further check.
    for (std::size_t at = 0; at + 27 < b.size(); ++at)
        if (b[at] == 'O' && b[at + 1] == 'g' && b[at + 2] == 'g' && b[at + 3] == 'S')
        {
            std::uint64_t granule = 0;
            // The granule is little-endian: leading bytes 80 bb and six zeros give 0xbb80, which
            // is 48000.
            for (int i = 0; i < 8; ++i)
                granule |= static_cast<std::uint64_t>(b[at + 6 + static_cast<std::size_t>(i)]) << (8 * i);
            if (granule != 0)
                return at;
        }
    // With no such page, the headers-only copy below would grow by 40 bytes, and the size
    // assertion there would stop the test.
    return b.size();
}

TEST(OggEnds, StreamsThatEndBeforeTheirLastPageFailToRead)
{
    test::TempFolder folder;
    const auto pcm = test::sine(48000.0, 2, 4.0, 500.0, -12.0);
    test::writeWithJuce(folder.file("whole.ogg"), pcm);
    test::writeOpus(folder.file("whole.opus"), pcm);
    for (const char* extension : {"ogg", "opus"})
    {
        const std::string whole = folder.file(std::string("whole.") + extension);
        const auto bytes = test::readBytes(whole);
        const auto full = measured(whole);
        // The whole file must measure first, because its frame count is the bound for the damaged
        // copies.
        ASSERT_TRUE(full.measured) << extension << ": " << full.error;

        auto cut = bytes;
        cut.resize(bytes.size() * 2 / 3);
        auto lastPageGone = bytes;
        lastPageGone.resize(bytes.size() - 40);
        auto damagedEnd = bytes;
        // The length stays the same here, so the file size alone does not reveal the damage.
        std::fill(damagedEnd.end() - 300, damagedEnd.end(), 0);
        auto headersOnly = bytes;
        // Forty bytes reach past the fixed header of the first audio page but leave its body
        // incomplete.
        headersOnly.resize(firstAudioPage(bytes) + 40);
        ASSERT_LT(headersOnly.size(), bytes.size()) << extension;

        struct Case
        {
            const char* name;
            const std::vector<unsigned char>* bytes;
        };
        // The cases hold pointers, so the Opus exception below can recognise its case by address.
        for (const Case& c : {Case {"cut", &cut}, Case {"short-of-the-last-page", &lastPageGone},
                              Case {"damaged-end", &damagedEnd}, Case {"headers-only", &headersOnly}})
        {
            const std::string path = folder.file(std::string(c.name) + "." + extension);
            test::writeBytes(path, *c.bytes);
            const auto outcome = measured(path);
            // Without a complete audio page an Opus stream does not even open.
            if (c.bytes == &headersOnly && std::string(extension) == "opus" && outcome.failure == MeasureFailure::notAudio)
                continue;
            EXPECT_EQ(outcome.failure, MeasureFailure::readFailed) << c.name << "." << extension << ": " << outcome.error;
            EXPECT_EQ(outcome.error, "the source failed to read after " + std::to_string(outcome.framesRead) + " frames")
                << c.name << "." << extension;
            // The read must stop short of the whole stream, not deliver every frame and then fail.
            EXPECT_LT(outcome.framesRead, full.frames) << c.name << "." << extension;
        }
    }
}

} // namespace
} // namespace orvello
