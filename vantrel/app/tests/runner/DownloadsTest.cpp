/*
 * Checks how `downloads` names, offers and writes a finished master in a chosen format. The
 * fixture's `made()` puts such a master on the desk, with a real kept WAV in a temporary folder,
 * and returns its number; the tests then ask `downloads` by that number for a file name, a menu,
 * an offer or a writer. The format choice is one value shared by all masters, and a choice with
 * bits 0 is resolved against each master's own depth when asked. Errors surface as a notice in the
 * shared `dialog`, so tests put it away between steps.
 */
#include "vantrel/app/runner/Downloads.h"

#include "vantrel/app/MenuIcon.h"
#include "vantrel/app/tests/fixtures/DeskWordsTest.h"
#include "vantrel/app/tests/fixtures/RunnerFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/ServiceCatalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;
using files::Delivery;
using files::Format;
using test_words::utf8;

// Registered during static initialisation, before the tests run. GoogleTest owns the environment
// from here on and deletes it itself.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

ServiceCatalog const& services()
{
    // Built on the first call and alive until the program ends, so the reference handed to each
    // fixture's track model cannot dangle.
    static ServiceCatalog const catalogue = ServiceCatalog::standard();
    return catalogue;
}

/** Half a second of a stereo sine as float channels. */
files::Channels sine()
{
    // 22050 frames are half a second only at 44100 Hz, the rate `made()` writes them at; it
    // matches the 0.5 seconds given to the track in `SetUp()`.
    files::Channels channels(2, std::vector<float>(22050));
    for (size_t i = 0; i < channels[0].size(); ++i)
        channels[0][i] = channels[1][i] = 0.25f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    return channels;
}

/** A desk with one master made for a key: its kept file written at a depth. */
struct DownloadsTest : test_words::DeskWordsTest
{
    // The track needs no real file: only its name matters, as "Song" is what the suggested file
    // names begin with.
    void SetUp() override
    {
        test_words::DeskWordsTest::SetUp();
        Measured source;
        source.file = "/music/Song.flac";
        source.report.seconds = 0.5;
        track.setTrack(source);
    }

    // Adds a finished master and returns its number. The master is added with number 0 and the
    // number it really got is read back from it, so repeated calls in one test give separate
    // masters even for the same key.
    int made(std::string const& key, int depth, std::string const& name)
    {
        Master& m = desk.add(key, name, 0);
        // The number in the name keeps two masters of one key, such as the two "club" ones below,
        // from sharing a file.
        m.file = juce::File(juce::String((folder / ("#" + std::to_string(m.number) + " " + key + ".wav")).string()));
        // An empty string means the write succeeded; otherwise it is the error text, which the
        // failed check prints.
        EXPECT_EQ(files::write(m.file, sine(), 44100, Delivery{Format::wav, depth}), "");
        m.state = code(MasterState::done);
        m.measured = Measured{};
        m.measured->file = m.file.getFullPathName().toStdString();
        // The recorded depth is separate from the depth of the file on disk, so a test can change
        // one without the other.
        m.facts = MasterResult{};
        m.facts->bitDepth = depth;
        return m.number;
    }

    // Collects the texts of the Format sub-menu in order. A top-level item without a sub-menu is
    // taken for the download item and its text goes to `download`; `ticks` gets one flag per
    // returned text. Both pointers may be null, and `ticks` is appended to, not cleared.
    std::vector<juce::String> formatTexts(Downloads& downloads, int n, juce::String* download = nullptr,
                                          std::vector<bool>* ticks = nullptr)
    {
        juce::PopupMenu menu;
        downloads.addTo(menu, n);
        std::vector<juce::String> texts;
        // This iterator stays on the top level, so the sub-menu is walked by a second one.
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            auto& item = it.getItem();
            if (item.subMenu == nullptr)
            {
                if (download != nullptr)
                    *download = item.text;
                continue;
            }
            EXPECT_EQ(item.text, "Format");
            EXPECT_NE(dynamic_cast<MenuIcon*>(item.image.get()), nullptr);
            for (juce::PopupMenu::MenuItemIterator sub(*item.subMenu); sub.next();)
            {
                texts.push_back(sub.getItem().text);
                if (ticks != nullptr)
                    ticks->push_back(sub.getItem().isTicked);
            }
        }
        return texts;
    }

    testing::TempFolder folder;
    Desk desk;
    meter::TrackModel track{services()};
    MasterRunner runner{desk};
    meter::ConfirmDialog dialog;
    juce::Component host;
    // Declared last because it is built from the members above: they are constructed before it and
    // destroyed after it.
    Downloads downloads{desk, track, runner, nullptr, dialog, [this]() -> juce::Component& { return host; }};
};

TEST_F(DownloadsTest, TheSuggestedFileNamesTheSourceAndTheTargetInTheMusicFolder)
{
    int const club = made("club", 24, "Club / DJ");
    juce::File const music(juce::String((testing::testHome() / "Music").string()));
    EXPECT_EQ(Downloads::musicFolder(), music);
    // A slash cannot stand in a file name, so "Club / DJ" gets U+2215, a division slash that looks
    // the same.
    EXPECT_EQ(downloads.suggested(club, Delivery{Format::wav, 24}),
              music.getChildFile(utf8("Song (Club \xe2\x88\x95 DJ master).wav")));

    int const precise = made("club", 24, "Club / DJ");
    // Pointing `fitOf` at another master is what adds "(precise)" to the name.
    desk.find(precise)->fitOf = club;
    EXPECT_EQ(downloads.suggested(precise, Delivery{Format::flac, 16}).getFileName(),
              utf8("Song (Club \xe2\x88\x95 DJ (precise) master).flac"));
    // Slashes are replaced but the colon is dropped. The expected literal is split because "b" and
    // "c" are hex digits and would otherwise be read as part of the \x95 escape.
    EXPECT_EQ(Downloads::legalTarget("a/b/c: d"), utf8("a\xe2\x88\x95" "b\xe2\x88\x95" "c d"));

    track.clear();
    // With no track the source part is empty and the rest stays, hence the leading space.
    EXPECT_EQ(downloads.suggested(club, Delivery{Format::aiff, 24}).getFileName(),
              utf8(" (Club \xe2\x88\x95 DJ master).aiff"));
    EXPECT_EQ(downloads.suggested(99, Delivery{}), juce::File());
}

TEST_F(DownloadsTest, TheFormatMenuResolvesAsTheMasterForEachMaster)
{
    int const deep = made("club", 24, "Club / DJ");
    juce::String download;
    std::vector<bool> ticks;
    // An "as the master" entry shows the depth it resolves to, here 24. Only the first is ticked,
    // as the untouched choice is WAV as the master.
    EXPECT_EQ(formatTexts(downloads, deep, &download, &ticks),
              (std::vector<juce::String>{"WAV 24-bit (as the master)", "WAV 16-bit", "WAV 32-bit float",
                                         "AIFF 24-bit (as the master)", "FLAC 24-bit (as the master)", "FLAC 16-bit"}));
    EXPECT_EQ(download, utf8("Download \xc2\xb7 WAV 24-bit"));
    EXPECT_EQ(ticks, (std::vector<bool>{true, false, false, false, false, false}));

    int const floating = made("cd", 32, "CD");
    // For a float master only WAV follows to 32-bit float; AIFF and FLAC resolve to 24. "WAV
    // 32-bit float" stands twice, once following the master and once fixed.
    EXPECT_EQ(formatTexts(downloads, floating),
              (std::vector<juce::String>{"WAV 32-bit float (as the master)", "WAV 16-bit", "WAV 32-bit float",
                                         "AIFF 24-bit (as the master)", "FLAC 24-bit (as the master)", "FLAC 16-bit"}));

    struct Case
    {
        int depth;
        Delivery choice;
        char const* words;
        char const* extension;
    };
    // Bits 0 take the master's depth: 16 gives 16, an unrecorded 0 gives 24, and 32 gives 24 for
    // AIFF. Bits set in the choice win, so a 16-bit master with 32 chosen is offered as 32-bit
    // float.
    for (Case const c : std::initializer_list<Case>{{16, {Format::wav, 0}, "WAV 16-bit", ".wav"},
                                                    {0, {Format::wav, 0}, "WAV 24-bit", ".wav"},
                                                    {24, {Format::flac, 0}, "FLAC 24-bit", ".flac"},
                                                    {32, {Format::aiff, 0}, "AIFF 24-bit", ".aiff"},
                                                    {16, {Format::wav, 32}, "WAV 32-bit float", ".wav"}})
    {
        // The row with depth 0 still needs a real file, so it is written at 24 and only the
        // recorded depth is set to 0 afterwards.
        int const n = made("lp", c.depth == 0 ? 24 : c.depth, "Vinyl (LP)");
        desk.find(n)->facts->bitDepth = c.depth;
        downloads.choice = c.choice;
        auto const offered = downloads.offered(n);
        ASSERT_TRUE(offered.has_value());
        EXPECT_EQ(wordsOf(*offered), juce::String(c.words)) << c.depth;
        EXPECT_EQ(offered->extension(), std::string(c.extension));
    }

    // Choosing a sub-menu item sets the choice for every master; as the master stays bits 0.
    juce::PopupMenu menu;
    downloads.addTo(menu, deep);
    std::vector<std::function<void()>> actions;
    // The iterator is recursive this time, so the Format item itself and the download item have to
    // be filtered out. What remains is in the order of the texts checked above: index 1 is WAV
    // 16-bit, index 4 FLAC as the master.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().subMenu == nullptr && it.getItem().action && !it.getItem().text.startsWith("Download"))
            actions.push_back(it.getItem().action);
    ASSERT_EQ(actions.size(), 6u);
    actions[4]();
    // The choice keeps bits 0, not the 24 shown for this master, so another master resolves it by
    // its own depth.
    EXPECT_TRUE(sameDelivery(downloads.choice, Delivery{Format::flac, 0}));
    actions[1]();
    EXPECT_TRUE(sameDelivery(downloads.choice, Delivery{Format::wav, 16}));

    // The phrasebook is shared by the whole process, so English is set again below; the check
    // between does not leave the test on failure, which would skip that.
    i18n::Phrasebook::shared().setLanguage(i18n::Lang::de);
    EXPECT_EQ(wordsOf(Delivery{Format::flac, 24}), "FLAC 24-Bit");
    i18n::Phrasebook::shared().setLanguage(i18n::Lang::en);
}

TEST_F(DownloadsTest, AMasterNotDoneOffersNothing)
{
    int const n = made("club", 24, "Club / DJ");
    desk.find(n)->state = 1;
    juce::PopupMenu menu;
    downloads.addTo(menu, n);
    EXPECT_EQ(menu.getNumItems(), 0);
    EXPECT_FALSE(downloads.offered(n).has_value());
    EXPECT_EQ(downloads.offerWords(n), "");
    desk.find(n)->state = 3;
    // A master without its measured result is not offered either.
    desk.find(n)->measured.reset();
    EXPECT_FALSE(downloads.offered(n).has_value());
    EXPECT_FALSE(downloads.offered(42).has_value());
    // An unknown number returns before a file chooser is created.
    downloads.download(42);
    downloads.save(42, Delivery{});
    EXPECT_EQ(downloads.saver.chooser, nullptr);
}

TEST_F(DownloadsTest, ASaveThroughTheSaverWritesTheChosenFormAndRefusesTheKeptFile)
{
    int const n = made("club", 24, "Club / DJ");
    struct Case
    {
        Delivery delivery;
        char const* name;
        int bits;
        bool isFloat;
    };
    for (Case const c : std::initializer_list<Case>{{{Format::wav, 16}, "a.wav", 16, false},
                                                    {{Format::wav, 32}, "b.wav", 32, true},
                                                    {{Format::aiff, 24}, "c.aiff", 24, false},
                                                    {{Format::flac, 16}, "d.flac", 16, false}})
    {
        juce::File const to(juce::String((folder / c.name).string()));
        // Calls the saver as if the user had picked this file, so no chooser opens. The file is
        // read back right after, so the write has to be finished when the call returns.
        downloads.saver.chosen(to, "Save", downloads.writer(n, c.delivery));
        auto const form = files::formOf(to);
        EXPECT_EQ(form.sampleRate, 44100) << c.name;
        EXPECT_EQ(form.channels, 2) << c.name;
        EXPECT_EQ(form.bits, c.bits) << c.name;
        // The form reader calls every WAV and AIFF reader's data floating point, so only the
        // float file's flag says something here; the bits tell the integer files apart.
        if (c.isFloat)
            EXPECT_TRUE(form.isFloat) << c.name;
        EXPECT_FALSE(dialog.isVisible()) << c.name << ": " << dialog.shown().text;
        dialog.putAway();
    }

    juce::File const kept = desk.find(n)->file;
    std::string const before = testing::readFile(kept.getFullPathName().toStdString());
    downloads.saver.systemAsks = true;
    // The target is the very file the writer reads from; writing 16 bits over it would lose the
    // 24-bit master.
    downloads.saver.chosen(kept, "Save", downloads.writer(n, Delivery{Format::wav, 16}));
    EXPECT_EQ(testing::readFile(kept.getFullPathName().toStdString()), before);
    EXPECT_EQ(dialog.shown().kind, meter::ConfirmDialog::Kind::notice);
    EXPECT_TRUE(dialog.shown().text.startsWith("cannot write ")) << dialog.shown().text;
    EXPECT_TRUE(dialog.shown().text.contains(kept.getFullPathName()));
    EXPECT_EQ(dialog.shown().title, "Save");

    // A kept file gone: the runner's notice.
    dialog.putAway();
    // The desk still lists the master as done, so the missing file only shows when the writer
    // needs it.
    kept.deleteFile();
    downloads.saver.chosen(juce::File(juce::String((folder / "e.wav").string())), "Save",
                           downloads.writer(n, Delivery{Format::wav, 24}));
    EXPECT_EQ(dialog.shown().text, "the master is not made yet");
    EXPECT_FALSE(juce::File(juce::String((folder / "e.wav").string())).exists());

    // A cancelled chooser writes nothing.
    dialog.putAway();
    // An empty file stands for a cancelled chooser, which raises no notice either.
    downloads.saver.chosen(juce::File(), "Save", downloads.writer(n, Delivery{Format::wav, 24}));
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
} // namespace orvello::vantrel
