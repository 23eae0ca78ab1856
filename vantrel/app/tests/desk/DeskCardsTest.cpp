/*
 * Pins the words of the desk's question and notice cards, the table of keyboard shortcuts and the
 * decision whether a project may be deleted at all. A card is built as a finished value in the
 * language set at that moment, so the tests compare whole texts in English and then build the same
 * cards again in German. The language lives in a phrasebook shared by the whole process, which is
 * why the fixture puts it back after each test.
 */
#include "vantrel/app/desk/DeskCards.h"

#include "jobs/MasterRecords.h"

#include "vantrel/app/tests/fixtures/DeskWordsTest.h"

#include "meter/i18n/Phrasebook.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace orvello::vantrel
{
namespace
{

using test_words::utf8;
using Kind = meter::ConfirmDialog::Kind;
using deskcards::DeleteStep;
using deskcards::KeyRow;
using deskcards::Question;

struct Cards : test_words::DeskWordsTest
{
    // Runs even when a test stops at a failed assertion. Without it the German set by the last
    // test would stay in the shared phrasebook and break every later test that expects English.
    void TearDown() override { i18n::Phrasebook::shared().setLanguage(i18n::Lang::en); }
};

TEST_F(Cards, EveryCardsKindTitleTextAndButtonsInEnglish)
{
    // One row for each card, compared field by field with the full text a user reads. An empty act
    // or other text is a claim as well: the card has no such words. The name serves only to tell
    // the rows apart in a failure message.
    struct Case
    {
        char const* name;
        Question question;
        Kind kind;
        char const* title;
        char const* text;
        char const* act;
        char const* other;
    };
    // The cards are made while this table is filled, in English. Where a call takes an error
    // number, the number picks the ending: EXDEV becomes the plain sentence that no Trash on the
    // volume can take the file, while others such as EACCES and EROFS quote the system's own
    // wording. Without a number the text ends after its first sentence. A file or folder name is
    // set into the text as given, with spaces and the # sign kept.
    Case const cases[] = {
        { "usage", deskcards::usage(), Kind::choice, "Help improve Vantrel?",
          "Send anonymous technical data: which modes you use, how long mastering takes, the file's loudness numbers "
          "and its name, errors. The sound is never sent. You can change this in Setup and in About.",
          "Send", "Don't send" },
        { "clear", deskcards::clearProject("Song.wav"), Kind::confirm, "Clear the project?",
          "Every master of Song.wav is stopped and deleted, with its files and what was measured. The original stays.",
          "Clear", "" },
        { "clipped", deskcards::clipped(), Kind::confirm, "The original clips",
          "The original's peaks are cut off: its waveform has flat tops. Made louder, what was cut off gets louder "
          "and easier to hear. Master it anyway?",
          "Master", "" },
        { "delete to the Trash", deskcards::deleteProject("Song.wav", true), Kind::danger, "Delete the project?",
          "The project Song.wav goes to the Trash whole: its masters, its notes, what it remembers and its copy of "
          "the original. The original file stays where it is.",
          "Delete project", "Really delete? This can't be undone" },
        { "delete for good", deskcards::deleteProject("Song.wav", false), Kind::danger,
          "Delete the project for good?",
          "The project Song.wav, its copy of the original and its masters are deleted for good.", "Delete project",
          "Really delete? This can't be undone" },
        { "folder kept", deskcards::notDeletedTrash("/home/me/Music/Mirrowen/Vantrel/Song"), Kind::notice,
          "The project was not deleted", "Its folder /home/me/Music/Mirrowen/Vantrel/Song was not moved to the Trash.",
          "OK", "" },
        { "master kept, no Trash", deskcards::masterNotTrashed("/media/usb/Song/#1 Song.wav", EXDEV), Kind::notice,
          "The master was not deleted",
          "Its file /media/usb/Song/#1 Song.wav was not moved to the Trash. No Trash on its volume can take it.", "OK",
          "" },
        { "master kept, a failure", deskcards::masterNotTrashed("/media/usb/#1 Song.wav", EACCES), Kind::notice,
          "The master was not deleted",
          "Its file /media/usb/#1 Song.wav was not moved to the Trash. The system said: Permission denied.", "OK",
          "" },
        { "master for good", deskcards::masterForGood("/media/usb/#1 Song.wav"), Kind::confirm,
          "Delete the master for good?",
          "No Trash on its volume can take /media/usb/#1 Song.wav. Deleted, it cannot be brought back.",
          "Delete for good", "" },
        { "master not deleted", deskcards::masterNotDeleted("/media/usb/#1 Song.wav", EROFS), Kind::notice,
          "The master was not deleted",
          "Its file /media/usb/#1 Song.wav was not deleted. The system said: Read-only file system.", "OK", "" },
        { "folder kept, a failure", deskcards::notDeletedTrash("/media/usb/Song", EACCES), Kind::notice,
          "The project was not deleted",
          "Its folder /media/usb/Song was not moved to the Trash. The system said: Permission denied.", "OK", "" },
        { "folder kept, still written", deskcards::notDeletedBusy("/media/usb/Song"), Kind::notice,
          "The project was not deleted",
          "Its folder /media/usb/Song was not moved to the Trash. Files were still being written into it.", "OK", "" },
        { "project for good", deskcards::projectForGood("/media/usb/Song"), Kind::confirm,
          "Delete the project for good?",
          "No Trash on its volume can take the project's folder /media/usb/Song. Deleted, the project, its copy of the "
          "original and its masters cannot be brought back. The original file stays where it is.",
          "Delete for good", "" },
        { "project not deleted", deskcards::notDeletedForGood("/media/usb/Song", EROFS), Kind::notice,
          "The project was not deleted",
          "Its folder /media/usb/Song was not deleted whole: what is left of it stays. The system said: Read-only file "
          "system.",
          "OK", "" },
        { "holds source", deskcards::notDeletedInside("Song.wav"), Kind::notice, "The project was not deleted",
          "Its folder holds Song.wav, the file it was opened from: deleting the project would take that file with it.",
          "OK", "" },
        { "fit not needed", deskcards::fitOutcome(code(FitOutcome::kept)), Kind::notice, "Optimize loudness/damage more precisely",
          "This master is already as gentle as it needs to be", "OK", "" },
        { "fit not found", deskcards::fitOutcome(code(FitOutcome::none)), Kind::notice, "Optimize loudness/damage more precisely",
          "No more careful master was found", "OK", "" },
        { "fit, another outcome", deskcards::fitOutcome(code(FitOutcome::steppedBack)), Kind::notice, "Optimize loudness/damage more precisely",
          "No more careful master was found", "OK", "" },
        { "shortcuts", deskcards::keys({}), Kind::notice, "Keyboard shortcuts", "", "OK", "" },
    };
    // Literals go through utf8 so that both sides are compared as the same decoded text. The trace
    // adds the row's name to each failure, as several cards share one title.
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.question.kind, c.kind);
        EXPECT_EQ(c.question.title, utf8(c.title));
        EXPECT_EQ(c.question.text, utf8(c.text));
        EXPECT_EQ(c.question.actText, utf8(c.act));
        EXPECT_EQ(c.question.otherText, utf8(c.other));
        // Only the shortcuts card carries key rows; on any other card they would be a mistake. The
        // rows themselves are checked in the next test.
        if (std::string(c.name) != "shortcuts")
            EXPECT_TRUE(c.question.keys.empty());
    }
}

TEST_F(Cards, TheDeskKeyRowsInOrderAfterTheShellsRows)
{
    // Some literals are split in the middle of a range of digits: a hex escape takes in every hex
    // digit that follows it, so the dash's last byte would otherwise swallow the 9 and no longer
    // fit a char.
    std::pair<char const*, char const*> const desk[] = {
        { "Space", "Play, pause" },
        { "0\xe2\x80\x93" "9", "The block that plays: 0 the original, 1\xe2\x80\x93" "9 the masters" },
        { "\xe2\x86\x90 \xe2\x86\x92", "A second back, forward" },
        { "Shift \xe2\x86\x90 \xe2\x86\x92", "Five seconds back, forward" },
        { "+ \xe2\x88\x92", "Zoom in, out" },
        { "Home", "Back to the start" },
        { "Esc", "Close what is open; nothing open: stop, back to the start" },
    };
    auto const rows = deskcards::deskKeys();
    // Must stop the test when the counts differ, since the loop below indexes both lists by the
    // same number.
    ASSERT_EQ(rows.size(), std::size(desk));
    for (size_t i = 0; i < std::size(desk); ++i)
    {
        EXPECT_EQ(rows[i].first, utf8(desk[i].first)) << i;
        EXPECT_EQ(rows[i].second, utf8(desk[i].second)) << i;
    }

    // Two made-up rows stand for what the shell passes in. They must come first and unchanged,
    // followed by the desk's rows in their own order: shell rows at 0 and 1, the first desk row at
    // 2. With no shell rows the card holds the desk's rows alone.
    std::vector<KeyRow> const shell = { { "Ctrl+O", "Open..." }, { "Ctrl+Q", "Quit" } };
    auto const card = deskcards::keys(shell);
    ASSERT_EQ(card.keys.size(), shell.size() + rows.size());
    EXPECT_EQ(card.keys[0], shell[0]);
    EXPECT_EQ(card.keys[1], shell[1]);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(card.keys[shell.size() + i], rows[i]) << i;
    EXPECT_EQ(deskcards::keys({}).keys, rows);
}

// Needs no fixture, because the decision rests on two flags and no phrase. Whether the folder is a
// project is asked first: if it is not, the folder is kept whatever the second flag says. Only a
// project that may go to the Trash leads to the question; one that may not is reported as holding
// its source.
TEST(DeleteSteps, NoProjectFolderKeptAFolderHoldingItsSourceNeverAsked)
{
    struct Case
    {
        bool isProject;
        bool mayTrash;
        DeleteStep step;
    };
    Case const cases[] = {
        { false, false, DeleteStep::folderKept },
        { false, true, DeleteStep::folderKept },
        { true, false, DeleteStep::holdsSource },
        { true, true, DeleteStep::ask },
    };
    for (auto const& c : cases)
        EXPECT_EQ(deskcards::deleteStep(c.isProject, c.mayTrash), c.step) << c.isProject << " " << c.mayTrash;
}

TEST_F(Cards, GermanHasItsOwnTextForEveryCardPhraseAndTheCardsFollowTheLanguage)
{
    auto& words = i18n::Phrasebook::shared();
    // The list is kept by hand, so a phrase added to a card has to be added here too, or a missing
    // translation goes unnoticed. Both languages are read by name, without switching the shared
    // one.
    for (char const* key : { "keySpace", "keyPlay", "keyBlock", "keyStep", "keyStepFive", "keyZoom", "keyHome",
                             "keyEsc", "keysTitle", "usageTitle", "usageMessage", "usageSend", "usageDontSend",
                             "clearProjectTitle", "clearProjectMessage", "clearProject", "clippedTitle",
                             "clippedMessage", "clippedMaster", "deleteProjectTitle", "deleteProjectMessage",
                             "deleteProject", "deleteProjectAgain", "notDeletedTitle", "notDeletedTrash",
                             "notDeletedInside", "fitNotNeeded", "fitNotFound", "trashNoneTakes",
                             "trashSystemSaid", "masterForGoodTitle", "masterForGoodMessage",
                             "projectForGoodMessage", "masterKeptDelete", "notDeletedRemove",
                             "trashStillWriting", "deleteForGood" })
    {
        auto const english = words.textIn(i18n::Lang::en, key);
        auto const german = words.textIn(i18n::Lang::de, key);
        // Three ways a phrase can be missing: the English text is just the key, the German is
        // empty, or the German merely repeats the English.
        EXPECT_NE(english, juce::String(key)) << key;
        EXPECT_FALSE(german.isEmpty()) << key;
        EXPECT_NE(german, english) << key;
    }

    // Builds the cards anew on each call, so the same list can be taken once in each language.
    // Positions matter: the checks below pair the lists by index and pick out 0, the usage
    // question, and 3, the deletion to the Trash. A new card belongs at the end, or those two
    // numbers have to move with it.
    auto const all = [] {
        return std::vector<Question>{ deskcards::usage(),
                                      deskcards::clearProject("Song.wav"),
                                      deskcards::clipped(),
                                      deskcards::deleteProject("Song.wav", true),
                                      deskcards::deleteProject("Song.wav", false),
                                      deskcards::notDeletedTrash("/tmp/Song"),
                                      deskcards::notDeletedInside("Song.wav"),
                                      deskcards::masterNotTrashed("/tmp/#1 Song.wav", EXDEV),
                                      deskcards::masterForGood("/tmp/#1 Song.wav"),
                                      deskcards::masterNotDeleted("/tmp/#1 Song.wav", EROFS),
                                      deskcards::notDeletedBusy("/tmp/Song"),
                                      deskcards::projectForGood("/tmp/Song"),
                                      deskcards::notDeletedForGood("/tmp/Song", EROFS),
                                      deskcards::fitOutcome(code(FitOutcome::kept)),
                                      deskcards::fitOutcome(code(FitOutcome::none)),
                                      deskcards::keys({}) };
    };
    // Both English lists have to be taken before the language changes. They keep their words
    // afterwards, because a card holds finished text and not a phrase key.
    auto const english = all();
    auto const englishKeys = deskcards::deskKeys();
    words.setLanguage(i18n::Lang::de);
    auto const german = all();
    auto const germanKeys = deskcards::deskKeys();
    for (size_t i = 0; i < english.size(); ++i)
    {
        EXPECT_NE(german[i].title, english[i].title) << i;
        // The shortcuts card has no text in either language, and two empty strings would fail a
        // test for difference.
        if (english[i].text.isNotEmpty())
            EXPECT_NE(german[i].text, english[i].text) << i;
        // The name handed in must survive translation: a German phrase that dropped its
        // placeholder would lose "Song" where the English has it. Cards that name no file, such as
        // the usage question, must lack it in both.
        EXPECT_EQ(german[i].text.contains("Song"), english[i].text.contains("Song")) << i;
    }
    // The phrasebook now answers in German, so these lines tie single fields to their phrase. A
    // difference from English alone would also pass if two German phrases were mixed up.
    EXPECT_EQ(german[0].otherText, words.text("usageDontSend"));
    EXPECT_EQ(german[3].otherText, words.text("deleteProjectAgain"));
    EXPECT_EQ(germanKeys[0].first, words.text("keySpace"));
    // Only the descriptions have to differ. The key column may read alike in both languages, since
    // a row such as 0 to 9 or plus and minus has no word to translate.
    for (size_t i = 0; i < englishKeys.size(); ++i)
        EXPECT_NE(germanKeys[i].second, englishKeys[i].second) << i;
}

} // namespace
} // namespace orvello::vantrel
