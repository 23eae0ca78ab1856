/*
 * Drives Sharing through the ways a measured track leaves the program: JSON, TOML and picture
 * files, text on the clipboard, and the menu that offers them. The file tests set a track on the
 * model, ask for the writer of one item, call it with a path and read the file back; an empty
 * string from the writer means success, any other is the error message. The clipboard and the
 * phrasebook are shared by the tests, so they put a marker text in the first and return the second
 * to English.
 */
#include "meter/view/Sharing.h"

#include "ShellFixture.h"
#include "meter/i18n/Phrasebook.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

namespace orvello::meter
{
namespace
{

using namespace shelltest;

/** A folder of the test's own under the system's temporary folder. */
struct Folder
{
    // createTempFile only picks an unused name, so the folder has to be made here.
    Folder() { root.createDirectory(); }
    ~Folder() { root.deleteRecursively(); }
    juce::File root = juce::File::createTempFile ("sharing");
};

struct Shared
{
    // The size decides the picture: the default 1440 by 900 gives one of 2880 by 1800, and 0 by 0
    // gives one that cannot be encoded.
    explicit Shared (int width = 1440, int height = 900)
    {
        pictured.setSize (width, height);
        host.setSize (width, height);
    }

    TrackModel model { catalogue() };
    juce::Component pictured, host;
    ConfirmDialog dialog;
    // Declared last because it is built from the other members, which have to exist before it and
    // outlive it.
    Sharing sharing { model, pictured, kVantrelCard, dialog, host };
};

// Gives the track one verdict for each service in the catalogue, since trackOf adds none. They are
// all alike: 0.02 is 0.0 dB at one decimal, so they read as playing the song as it is.
Measured songWithVerdicts (const std::string& path)
{
    auto m = trackOf (path);
    for (const auto& service : catalogue().services())
        m.verdicts.push_back ({ service.key, service.name, { -14.0, 0.02, -0.02, -14.02, Upward::notNeeded } });
    return m;
}

TEST (Sharing, JsonReportNamesTheFileAloneAndEndsWithTheProgramAndTheMoment)
{
    Shared s;
    s.model.setTrack (songWithVerdicts ("/a/b/song.aiff"));
    // The suggestion stays in the song's folder and swaps the extension for " loudness" plus the
    // new one.
    EXPECT_EQ (s.sharing.suggested (".json").getFullPathName(), "/a/b/song loudness.json");
    EXPECT_EQ (s.sharing.shared().file, "song.aiff");

    Folder folder;
    const auto file = folder.root.getChildFile ("song loudness.json");
    ASSERT_TRUE (file.replaceWithText ("old"));
    const auto write = s.sharing.writer (ReportItem::json);
    ASSERT_TRUE (write);
    EXPECT_TRUE (write (file).isEmpty());

    // Read as raw bytes, because loading as a string would drop a byte order mark before it could
    // be seen.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    ASSERT_FALSE (text.empty());
    EXPECT_EQ (text.back(), '\n');
    EXPECT_EQ (text.find ('\r'), std::string::npos);
    EXPECT_NE (text.substr (0, 3), "\xef\xbb\xbf");

    // ordered_json keeps the keys in file order; the plain json type sorts them, and the last key
    // would say nothing about the file.
    const auto json = nlohmann::ordered_json::parse (text);
    EXPECT_EQ (json["file"], "song.aiff");
    // Two steps back from the end follow, and with fewer than two entries the second would leave
    // the container.
    ASSERT_GE (json.size(), 2u);
    auto last = json.end();
    --last;
    EXPECT_EQ (last.key(), "measured");
    EXPECT_TRUE (std::regex_match (last.value().get<std::string>(),
                                   std::regex (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d))")))
        << last.value();
    --last;
    EXPECT_EQ (last.key(), "app");
    EXPECT_EQ (last.value(), "Mirrowen Vantrel 1.0.0");
}

TEST (Sharing, TomlReportIsStampedAndWrittenWhole)
{
    Shared s;
    s.model.setTrack (songWithVerdicts ("/a/b/song.aiff"));
    EXPECT_EQ (s.sharing.suggested (".toml").getFullPathName(), "/a/b/song loudness.toml");
    const auto stamp = s.sharing.stampNow();
    EXPECT_EQ (stamp.heading, "Mirrowen Vantrel 1.0.0");

    Folder folder;
    const auto file = folder.root.getChildFile ("song loudness.toml");
    EXPECT_TRUE (s.sharing.writer (ReportItem::toml) (file).isEmpty());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("# Mirrowen Vantrel 1.0.0\n")) << text;
    EXPECT_TRUE (text.contains ("\"song.aiff\""));
    EXPECT_FALSE (text.contains ("/a/b"));
    // Items that save no file give an empty std::function, so a writer has to be tested before it
    // is called; calling an empty one throws.
    EXPECT_FALSE (s.sharing.writer (ReportItem::copyText));
    EXPECT_FALSE (s.sharing.writer (ReportItem::none));
}

TEST (Sharing, UnwritablePlacesAreNamedInFullAndKeepWhatWasThere)
{
    Shared s;
    s.model.setTrack (songWithVerdicts ("/a/b/song.aiff"));
    Folder folder;

    const auto missing = folder.root.getChildFile ("no such folder").getChildFile ("song loudness.json");
    EXPECT_EQ (s.sharing.writer (ReportItem::json) (missing), "Cannot write " + missing.getFullPathName());
    EXPECT_EQ (s.sharing.writer (ReportItem::picture) (missing), "Cannot write " + missing.getFullPathName());
    EXPECT_FALSE (missing.exists());

    // A picture that cannot be encoded leaves the earlier file as it was.
    Shared empty (0, 0);
    empty.model.setTrack (songWithVerdicts ("/a/b/song.aiff"));
    const auto earlier = folder.root.getChildFile ("song loudness.png");
    ASSERT_TRUE (earlier.replaceWithText ("earlier picture"));
    EXPECT_EQ (empty.sharing.writer (ReportItem::picture) (earlier), "Cannot write " + earlier.getFullPathName());
    EXPECT_EQ (earlier.loadFileAsString(), "earlier picture");
    // One entry means the earlier picture is all there is: neither a visible leftover of the
    // failed write nor the missing folder asked for above was created.
    EXPECT_EQ (folder.root.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
}

TEST (Sharing, PictureIsTwiceTheContentsSize)
{
    Shared s;
    s.model.setTrack (songWithVerdicts ("/a/b/song.aiff"));
    Folder folder;
    const auto file = folder.root.getChildFile ("song loudness.png");
    // Plain text cannot load as an image, so the sizes below can only come from a replaced file.
    ASSERT_TRUE (file.replaceWithText ("earlier picture"));
    EXPECT_TRUE (s.sharing.writer (ReportItem::picture) (file).isEmpty());
    const auto image = juce::ImageFileFormat::loadFrom (file);
    // 1440 x 2 and 900 x 2. A file that does not load gives a null image of width 0, which fails
    // here too.
    EXPECT_EQ (image.getWidth(), 2880);
    EXPECT_EQ (image.getHeight(), 1800);
}

TEST (Sharing, CopiedTextFollowsTheLanguageAndNothingRunsWithoutATrack)
{
    Shared s;
    // A marker text: if a run without a track wrote to the clipboard, it would be gone.
    juce::SystemClipboard::copyTextToClipboard ("before");
    s.sharing.run (ReportItem::copyText);
    s.sharing.run (ReportItem::toml);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "before");
    EXPECT_EQ (s.sharing.saver.chooser, nullptr);

    auto song = songWithVerdicts ("/a/b/song.aiff");
    song.report.integrated = -18.0;
    s.model.setTrack (song);
    auto& book = i18n::Phrasebook::shared();
    // German is set only around the run. The phrasebook is shared, so it goes back to English
    // before anything is checked, and later tests find the language they expect.
    book.setLanguage (i18n::Lang::de);
    s.sharing.run (ReportItem::copyText);
    book.setLanguage (i18n::Lang::en);
    const auto text = juce::SystemClipboard::getTextFromClipboard();
    for (const char* key : { "readingIntegrated", "readingTruePeak", "vantrelFinishesIt", "verdictAsIs" })
    {
        const auto german = book.textIn (i18n::Lang::de, key);
        // Without this check a phrase that was the same in both languages would let an English
        // report pass as German.
        EXPECT_NE (german, book.textIn (i18n::Lang::en, key)) << key;
        EXPECT_TRUE (text.contains (german)) << key << "\n" << text;
    }
    EXPECT_TRUE (text.contains ("song.aiff"));
    EXPECT_FALSE (text.contains ("/a/b"));
}

TEST (Sharing, ShareMenuOffersItsItemsOnlyWithATrack)
{
    Shared s;
    // Flattens a menu to one string per entry, with its ID, its text and " [off]" when disabled,
    // or a dash for a separator, so that a mismatch prints readably.
    const auto linesOf = [] (const juce::PopupMenu& menu) {
        std::vector<std::string> lines;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            lines.push_back (item.isSeparator ? "—" : std::to_string (item.itemID) + " " + item.text.toStdString() + (item.isEnabled ? "" : " [off]"));
        }
        return lines;
    };
    using Lines = std::vector<std::string>;
    EXPECT_EQ (linesOf (s.sharing.shareMenu()),
               (Lines { "1 Copy the report as text [off]", "—", "2 Save the report as TOML… [off]",
                        "3 Save the report as JSON… [off]", "4 Save a picture (PNG)… [off]" }));
    s.model.setTrack (songWithVerdicts ("/a/b/song.aiff"));
    EXPECT_EQ (linesOf (s.sharing.shareMenu()),
               (Lines { "1 Copy the report as text", "—", "2 Save the report as TOML…", "3 Save the report as JSON…",
                        "4 Save a picture (PNG)…" }));

    // Shown and dismissed without a choice, it runs nothing.
    juce::SystemClipboard::copyTextToClipboard ("before");
    gui::OnScreen shown (s.host);
    gui::pump();
    s.sharing.showMenu (s.host, nullptr);
    // dismissAllActiveMenus returns true only when a menu was open to dismiss, so this waits for
    // the menu to appear as well as closing it.
    EXPECT_TRUE (gui::pumpUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 20000));
    gui::pump();
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "before");
}

TEST (Sharing, VerdictWords)
{
    struct Case
    {
        Verdict verdict;
        const char* said;
    };
    // Figures are said to one decimal, so 1.26 becomes 1.3. In the fourth case the track is 3 dB
    // low and only 0.02 dB can be added, which is told as no room; the 2.98 dB left are said as
    // 3.0. The cast 9 is none of the values named above it and gives an empty text.
    const Case cases[] = {
        { { -14, 0.04, -0.04, -14.04, Upward::notNeeded }, "plays it as it is" },
        { { -14, 1.26, -1.26, -14, Upward::notNeeded }, "turns it down 1.3 dB" },
        { { -14, -3, 3, -14, Upward::full }, "turns it up 3.0 dB" },
        { { -14, -3, 0.02, -16.98, Upward::partlyByPeaks }, "no room under the peaks: plays 3.0 dB quieter" },
        { { -14, -3, 1.5, -15.5, Upward::partlyByPeaks }, "turns it up 1.5 dB, the peaks stop it: plays 1.5 dB quieter" },
        { { -14, -3, 3, -14, Upward::withLimiter }, "turns it up 3.0 dB, its limiter takes the peaks" },
        { { -14, -3, 0, -17, Upward::never }, "never turns it up: plays 3.0 dB quieter" },
        { { -14, -3, 0, -17, Upward::unknown }, "turning up not measured: may play up to 3.0 dB quieter" },
        { { -14, -3, 0, -17, static_cast<Upward> (9) }, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (verdictSaid (c.verdict, VerdictSaid::kWithinASentence), juce::String::fromUTF8 (c.said)) << c.said;

    EXPECT_EQ (verdictSaid ({ -14, 1.26, -1.26, -14, Upward::notNeeded }, VerdictSaid::kSentence), "Turns it down 1.3 dB.");
}

TEST (Sharing, UnmasteredHintsAndClipCountsInEachLanguage)
{
    LoudnessReport quiet;
    quiet.integrated = -21.04;
    quiet.truePeak = -3.0;
    EXPECT_EQ (unmasteredSaid (quiet), "Looks like an unmastered mix: it is at -21.0 LUFS.");
    LoudnessReport peaks;
    peaks.integrated = -10.0;
    peaks.truePeak = 2.26;
    EXPECT_EQ (unmasteredSaid (peaks), "Looks like an unmastered mix: peaks at +2.3 dBTP, no limiter.");
    LoudnessReport mastered;
    mastered.integrated = -9.0;
    mastered.truePeak = -1.0;
    EXPECT_EQ (unmasteredSaid (mastered), "");

    using i18n::Lang;
    struct Case
    {
        int runs;
        Lang lang;
        const char* key;
    };
    // Chosen where plural rules part ways. 21 takes the singular form in Russian and Ukrainian,
    // but not in Polish or Czech. 12 is Few in Romanian, whose middle form runs on to 19. French
    // and English have two forms, and 3 takes the one stored under Many.
    const Case cases[] = {
        { 21, Lang::ru, "unmasteredClippedOne" },  { 21, Lang::uk, "unmasteredClippedOne" },
        { 21, Lang::pl, "unmasteredClippedMany" }, { 21, Lang::cs, "unmasteredClippedMany" },
        { 21, Lang::ro, "unmasteredClippedMany" }, { 12, Lang::ru, "unmasteredClippedMany" },
        { 12, Lang::pl, "unmasteredClippedMany" }, { 12, Lang::cs, "unmasteredClippedMany" },
        { 12, Lang::ro, "unmasteredClippedFew" },  { 3, Lang::ru, "unmasteredClippedFew" },
        { 3, Lang::fr, "unmasteredClippedMany" },  { 3, Lang::en, "unmasteredClippedMany" },
    };
    auto& book = i18n::Phrasebook::shared();
    LoudnessReport clipped;
    clipped.integrated = -14.0;
    clipped.truePeak = 0.5;
    for (const auto& c : cases)
    {
        clipped.clipRuns = c.runs;
        book.setLanguage (c.lang);
        const auto said = unmasteredSaid (clipped);
        book.setLanguage (Lang::en);
        EXPECT_EQ (said, book.fill (book.textIn (c.lang, c.key), { juce::String (c.runs) }))
            << c.runs << " " << static_cast<int> (c.lang);
    }

    // One clip run is "One" in every language; the hint itself needs three.
    for (const auto lang : i18n::Languages::all())
        EXPECT_EQ (pluralFormOf (lang, 1), 0) << static_cast<int> (lang);
    // 0, 1 and 2 stand for One, Few and Many. French counts 0 as singular, Czech has Few for 2 to
    // 4 only, Polish has it again for 22, and Russian 111 goes with 11, not with 1.
    EXPECT_EQ (pluralFormOf (Lang::fr, 0), 0);
    EXPECT_EQ (pluralFormOf (Lang::ro, 0), 1);
    EXPECT_EQ (pluralFormOf (Lang::cs, 4), 1);
    EXPECT_EQ (pluralFormOf (Lang::cs, 22), 2);
    EXPECT_EQ (pluralFormOf (Lang::pl, 22), 1);
    EXPECT_EQ (pluralFormOf (Lang::ru, 111), 2);
}

} // namespace
} // namespace orvello::meter
