/*
 * Checks how the desk's scroll mode and its own pair of loudness numbers pass between a Desk and a
 * juce::PropertiesFile. Each test opens a file in a temporary folder through Kept, then lets
 * desksettings::read fill a Desk or lets keepScroll and keepOwn write one back. The second test
 * also reads the written file into a new Desk, so both directions have to agree.
 */
#include "vantrel/app/desk/DeskScreenSettings.h"

#include "vantrel/app/tests/fixtures/TestFolders.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

using namespace orvello::vantrel;

namespace
{
/** A settings file in a fresh temporary folder. */
struct Kept
{
    orvello::vantrel::testing::TempFolder folder;
    // Built from folder, so folder has to stay declared above it: members are initialised in the
    // order of their declaration.
    juce::File path{juce::String((folder / "Vantrel.settings").string())};

    std::unique_ptr<juce::PropertiesFile> open() const
    {
        juce::PropertiesFile::Options options;
        // A negative delay turns timed saving off, so what onDisk finds while the file is open was
        // saved by the function under test.
        options.millisecondsBeforeSaving = -1;
        return std::make_unique<juce::PropertiesFile>(path, options);
    }
    juce::String onDisk() const { return path.existsAsFile() ? path.loadFileAsString() : juce::String(); }
};
} // namespace

TEST(DeskScreenSettings, ReadingTakesScrollAndOwnNumbersOnlyAsAPair)
{
    struct Case
    {
        char const* scroll; ///< null: missing
        char const* lufs;
        char const* dbtp;
        Desk::Scroll mode;
        double ownLufs, ownDbtp;
    };
    // Numbers are snapped and held in range: -13.25 becomes -13.5, -40 stops at -20.0, and the 0
    // read from plain text stops at -6.0 and -0.1.
    Case const cases[] = {
        {"pages", "-13.25", "-2.5", Desk::Scroll::pages, -13.5, -3.0},
        {"smooth", "-9", "-1", Desk::Scroll::smooth, -9.0, -1.0},
        {"sideways", nullptr, nullptr, Desk::Scroll::smooth, -14.0, -1.0},
        {nullptr, "-10", nullptr, Desk::Scroll::smooth, -14.0, -1.0},   // one key alone: the defaults
        {nullptr, "loud", "high", Desk::Scroll::smooth, -6.0, -0.1},    // not numbers: 0, snapped
        {nullptr, "nan", "inf", Desk::Scroll::smooth, -6.0, -0.1},      // not finite: 0 as well
        {"PAGES", "-40", "-9", Desk::Scroll::smooth, -20.0, -3.0},
    };
    for (auto const& c : cases)
    {
        Kept kept;
        auto file = kept.open();
        if (c.scroll != nullptr)
            file->setValue("scroll", c.scroll);
        if (c.lufs != nullptr)
            file->setValue("ownLufs", c.lufs);
        if (c.dbtp != nullptr)
            file->setValue("ownDbtp", c.dbtp);
        Desk desk;
        // Starts from the mode that is not the default, so a result of smooth shows that read set
        // it for a missing or unknown word.
        desk.setScroll(Desk::Scroll::pages);
        desksettings::read(*file, desk);
        std::string const name = std::string(c.scroll ? c.scroll : "-") + " " + (c.lufs ? c.lufs : "-");
        EXPECT_EQ(desk.scroll, c.mode) << name;
        EXPECT_DOUBLE_EQ(desk.own.lufs, c.ownLufs) << name;
        EXPECT_DOUBLE_EQ(desk.own.dbtp, c.ownDbtp) << name;
    }
}

TEST(DeskScreenSettings, WritingSavesOnlyWhatChanged)
{
    Kept kept;
    auto file = kept.open();
    Desk desk;

    desksettings::keepScroll(*file, desk);
    EXPECT_FALSE(file->containsKey("scroll")) << "smooth without a word stays unwritten";
    EXPECT_FALSE(kept.path.existsAsFile());

    desk.setScroll(Desk::Scroll::pages);
    desksettings::keepScroll(*file, desk);
    EXPECT_EQ(file->getValue("scroll"), "pages");
    EXPECT_TRUE(kept.onDisk().contains("pages")) << "saved";

    // Own numbers: written as a pair when either is missing or differs.
    file->setValue("ownLufs", -14.0);
    // ownLufs already matches the desk's -14.0, yet the missing ownDbtp alone makes keepOwn write.
    desksettings::keepOwn(*file, desk);
    EXPECT_EQ(file->getDoubleValue("ownLufs"), -14.0);
    EXPECT_EQ(file->getDoubleValue("ownDbtp"), -1.0);
    EXPECT_TRUE(kept.onDisk().contains("ownDbtp"));

    desk.setOwn({-11.5, -2.0});
    desksettings::keepOwn(*file, desk);
    EXPECT_EQ(file->getDoubleValue("ownLufs"), -11.5);
    EXPECT_EQ(file->getDoubleValue("ownDbtp"), -2.0);

    // Read back into a new desk, the same numbers come out, and nothing needs writing again.
    auto again = kept.open();
    Desk other;
    desksettings::read(*again, other);
    EXPECT_EQ(other.scroll, Desk::Scroll::pages);
    EXPECT_DOUBLE_EQ(other.own.lufs, -11.5);
    EXPECT_DOUBLE_EQ(other.own.dbtp, -2.0);
    // An old time stamp makes a save visible, as saving would bring it to the present. Months
    // count from 0 in juce::Time: this is 1 January 2000.
    kept.path.setLastModificationTime(juce::Time(2000, 0, 1, 0, 0));
    desksettings::keepOwn(*again, other);
    desksettings::keepScroll(*again, other);
    EXPECT_EQ(kept.path.getLastModificationTime(), juce::Time(2000, 0, 1, 0, 0)) << "unchanged: not saved";
}
