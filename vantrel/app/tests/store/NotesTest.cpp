/*
 * These tests drive Notes in memory and read its effects from one shared log. The fixture sets a
 * Recorder as both keeper and listener, so the log shows what was to be stored, what was announced
 * and in which order. Notes and drafts belong to an owner, which is a number or, with nullopt, the
 * project. Many tests clear the log after their set-up, so that only the calls under test remain
 * in it.
 */
#include "vantrel/app/store/Notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvello::vantrel;

namespace
{
/** Writes every keeper and listener call into one log, so that their order shows. */
struct Recorder : Notes::Keeper, Notes::Listener
{
    std::vector<std::string> log;
    void keepNote(Note const& n) override { log.push_back("keep " + std::to_string(n.id) + " " + n.body); }
    void forgetNote(long long id) override { log.push_back("forget " + std::to_string(id)); }
    void keepDraft(Draft const& d) override { log.push_back("draft " + std::to_string(d.note) + " " + d.body); }
    void forgetDraft(std::optional<int> owner) override
    {
        // Owner 0 and no owner are different, so the missing one is logged as a word and cannot be
        // taken for 0.
        log.push_back("dropDraft " + (owner ? std::to_string(*owner) : std::string("project")));
    }
    void notesChanged() override { log.push_back("changed"); }
};

struct NotesTest : ::testing::Test
{
    Notes notes;
    Recorder rec;
    void SetUp() override
    {
        notes.setKeeper(&rec);
        notes.addListener(&rec);
    }
};
} // namespace

TEST_F(NotesTest, AddTrimsRefusesBlanksAndTellsTheKeeperBeforeListeners)
{
    // 0 is the answer to a refused text, which is why the first real id is 1.
    EXPECT_EQ(notes.add(std::nullopt, "  ", 5), 0);
    EXPECT_EQ(notes.add(0, "\t\r\n", 5), 0);
    EXPECT_TRUE(rec.log.empty());

    EXPECT_EQ(notes.add(0, " word\n", 5), 1);
    ASSERT_NE(notes.find(1), nullptr);
    EXPECT_EQ(notes.find(1)->body, "word");
    EXPECT_EQ(notes.find(1)->editedMs, 0);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"keep 1 word", "changed"}));
    EXPECT_TRUE(notes.any(0));
    // Owner 0 has a note now, but the project and owner 1 must not be counted along with it.
    EXPECT_FALSE(notes.any(std::nullopt));
    EXPECT_FALSE(notes.any(1));
}

TEST_F(NotesTest, NewestFirstAndSameMillisecondByDescendingId)
{
    notes.add(2, "a", 100);
    notes.add(2, "b", 300);
    notes.add(2, "c", 100);
    // With 999 this would be the newest of all, so it would come first if the owner were not
    // filtered.
    notes.add(3, "other", 999);
    auto const of = notes.of(2);
    ASSERT_EQ(of.size(), 3u);
    EXPECT_EQ(of[0].body, "b");
    // c and a share 100 ms. c has id 3 and a has id 1, so c comes first.
    EXPECT_EQ(of[1].body, "c");
    EXPECT_EQ(of[2].body, "a");
}

TEST_F(NotesTest, EditRefusesUnknownBlankAndUnchangedTexts)
{
    auto const id = notes.add(std::nullopt, "first", 1);
    rec.log.clear();
    EXPECT_FALSE(notes.edit(id + 1, "x", 2));
    EXPECT_FALSE(notes.edit(id, "   ", 2));
    // Trimmed, this is the text already there, so it is no edit and the keeper hears nothing.
    EXPECT_FALSE(notes.edit(id, " first ", 2));
    EXPECT_TRUE(rec.log.empty());
    EXPECT_EQ(notes.find(id)->body, "first");

    EXPECT_TRUE(notes.edit(id, "second ", 7));
    EXPECT_EQ(notes.find(id)->body, "second");
    EXPECT_EQ(notes.find(id)->editedMs, 7);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"keep 1 second", "changed"}));
}

TEST_F(NotesTest, RemoveDropsTheDraftsEditingItSilently)
{
    auto const id = notes.add(0, "saved", 1);
    notes.putDraft(0, id, "saved and more");
    ASSERT_NE(notes.draftOf(0), nullptr);
    rec.log.clear();
    notes.remove(id + 5);
    EXPECT_TRUE(rec.log.empty());
    notes.remove(id);
    EXPECT_EQ(notes.draftOf(0), nullptr);
    EXPECT_EQ(notes.find(id), nullptr);
    // No dropDraft appears although the draft went: a keeper has to drop the drafts of a note
    // itself when it is told to forget the note.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"forget 1", "changed"}));
}

TEST_F(NotesTest, DraftsKeepTypedTextAndDropRepeatsOfTheirNote)
{
    auto const id = notes.add(4, "saved", 1);
    rec.log.clear();
    notes.putDraft(4, 0, " new text ");
    // An identical draft is not handed to the keeper a second time. Unlike a note, a draft keeps
    // its outer spaces, hence the two spaces in the expected entry.
    notes.putDraft(4, 0, " new text ");
    EXPECT_EQ(rec.log, (std::vector<std::string>{"draft 0  new text "}));
    ASSERT_NE(notes.draftOf(4), nullptr);
    EXPECT_EQ(notes.draftOf(4)->body, " new text ");

    // Trimmed, the draft equals the saved note, so nothing unsaved is left and the draft is
    // dropped.
    notes.putDraft(4, id, "saved ");
    EXPECT_EQ(notes.draftOf(4), nullptr);
    EXPECT_EQ(rec.log.back(), "dropDraft 4");

    rec.log.clear();
    notes.putDraft(4, 99, "for a note that is gone");
    notes.putDraft(std::nullopt, 0, "  ");
    EXPECT_TRUE(rec.log.empty()) << "no draft was there to drop";
}

TEST_F(NotesTest, SetAllContinuesAfterTheLargestIdWithoutKeeperCalls)
{
    notes.setAll({Note{3, 0, "three", 1, 0}, Note{9, std::nullopt, "nine", 2, 0}}, {Draft{1, 0, "typing"}});
    EXPECT_EQ(rec.log, (std::vector<std::string>{"changed"}));
    // The largest loaded id is 9, so the next is 10. After an empty load the count begins at 1
    // again.
    EXPECT_EQ(notes.add(0, "next", 3), 10);
    notes.setAll({}, {});
    EXPECT_EQ(notes.add(0, "again", 3), 1);
}

TEST_F(NotesTest, DropMasterKeepsTheOriginalsNotesAndTellsOnlyWhenANoteWent)
{
    notes.add(0, "on the original", 1);
    notes.add(2, "on master two", 1);
    notes.putDraft(3, 0, "typed on three");
    rec.log.clear();
    // Owner 0 is the original, whose notes stay whatever is dropped.
    notes.dropMaster(0);
    EXPECT_TRUE(rec.log.empty());
    EXPECT_TRUE(notes.any(0));

    notes.dropMaster(3);
    EXPECT_TRUE(rec.log.empty()) << "only a draft went";
    EXPECT_EQ(notes.draftOf(3), nullptr);

    notes.dropMaster(2);
    // Listeners are told, but the keeper gets no forget call for the notes that went.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"changed"}));
    EXPECT_FALSE(notes.any(2));
    EXPECT_TRUE(notes.any(0));
}

TEST(NotesWithoutKeeper, WorksAndTellsListenersOnly)
{
    Notes notes;
    EXPECT_EQ(notes.add(1, "x", 1), 1);
    // With no keeper set, storing a draft and removing a note must work without one to call.
    notes.putDraft(1, 0, "y");
    notes.remove(1);
    EXPECT_EQ(notes.find(1), nullptr);
}
