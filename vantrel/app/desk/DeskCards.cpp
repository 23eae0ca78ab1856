/*
 * Builds the desk's questions and notices as plain values: no card is shown here, the caller hands
 * it to a dialog and attaches what a yes does. Sentences are looked up by key in the shared
 * phrasebook at each call, with file names, paths or the system's own words filled in. Small local
 * helpers assemble the yes-or-no cards and the reason that follows a failed move or delete, so
 * cards of one kind read alike. The rows of the shortcuts card and the first step of deleting a
 * project are settled here too, apart from any view.
 */
#include "vantrel/app/desk/DeskCards.h"

#include "meter/i18n/Phrasebook.h"
#include "vantrel/app/store/ProjectStore.h"

#include <cerrno>
#include <cstring>

namespace orvello::vantrel::deskcards
{
namespace
{

juce::String phrase(std::string_view key) { return i18n::Phrasebook::shared().text(key); }

juce::String filled(std::string_view key, const juce::String& value)
{
    return i18n::Phrasebook::shared().textWith(key, value);
}

// juce::String's plain `const char*` constructor is meant for ASCII, so the arrows and dashes go
// through CharPointer_UTF8 to be decoded as UTF-8.
juce::String utf8(const char* text) { return juce::String(juce::CharPointer_UTF8(text)); }

// `title` and `act` are phrasebook keys, while `text` is the finished sentence, because callers
// fill names and paths into it in different ways.
Question confirm(std::string_view title, juce::String text, std::string_view act)
{
    Question q;
    q.kind = meter::ConfirmDialog::Kind::confirm;
    q.title = phrase(title);
    q.text = std::move(text);
    q.actText = phrase(act);
    return q;
}

// Why a file stays where it lay, after the notice's own sentence: nothing for 0.
juce::String because(int error)
{
    // EXDEV is non-zero as well, so it has to be tested before the general case; otherwise the
    // user would read the system's words about a cross-device link instead of learning that no
    // Trash takes the file.
    if (error == EXDEV)
        return " " + phrase("trashNoneTakes");
    if (error != 0)
        return " " + filled("trashSystemSaid", juce::String(std::strerror(error)));
    // The joining space belongs to the branches that give a reason, so an error of 0 leaves the
    // notice's sentence without a trailing blank.
    return {};
}

} // namespace

Question usage()
{
    return meter::ConfirmDialog::choice(phrase("usageTitle"), phrase("usageMessage"), phrase("usageSend"),
                                        phrase("usageDontSend"));
}

Question clearProject(const juce::String& sourceName, bool keepsOpened)
{
    juce::String text = filled("clearProjectMessage", sourceName);
    if (keepsOpened)
        text << " " << filled("clearKeepsOpened", sourceName);
    return confirm("clearProjectTitle", text, "clearProject");
}

Question masterKeptOpened(const juce::String& fileName)
{
    return meter::ConfirmDialog::notice(phrase("masterKeptTitle"), filled("masterKeptOpened", fileName));
}

Question noOutput() { return meter::ConfirmDialog::notice(phrase("noOutputTitle"), phrase("noOutputMessage")); }

Question masterNotTrashed(const juce::String& fileFullPath, int error)
{
    return meter::ConfirmDialog::notice(phrase("masterKeptTitle"), filled("masterKeptTrash", fileFullPath) + because(error));
}

Question masterForGood(const juce::String& fileFullPath)
{
    return confirm("masterForGoodTitle", filled("masterForGoodMessage", fileFullPath), "deleteForGood");
}

Question masterNotDeleted(const juce::String& fileFullPath, int error)
{
    return meter::ConfirmDialog::notice(phrase("masterKeptTitle"), filled("masterKeptDelete", fileFullPath) + because(error));
}

Question storeRefused(const juce::File& database, const juce::String& reason)
{
    // The reason without the path the card names already.
    const juce::String path = database.getFullPathName();
    // The prefix is cut only when it matches in full: for the database /a/p.db, "cannot open
    // /a/p.db: disk full" becomes "disk full", and a reason worded in another way is shown
    // unchanged.
    juce::String why = reason;
    if (why.startsWith("cannot open " + path + ": "))
        why = why.fromFirstOccurrenceOf(path + ": ", false, false);
    // The advice that stays for a damaged or foreign database; the other refusals replace it
    // below.
    std::string_view advice = "storeAdviceMoveAway";
    // The whole `reason` is classed here, not the shortened `why`. The switch names each case it
    // handles and has no default, so a compiler can warn when a new refusal is added without a
    // decision about its advice.
    switch (ProjectStore::refusalOf(reason))
    {
    case ProjectStore::Refusal::newer: advice = "storeAdviceNewer"; break;
    case ProjectStore::Refusal::locked: advice = "storeAdviceLocked"; break;
    case ProjectStore::Refusal::unwritable: advice = "storeAdviceWritable"; break;
    case ProjectStore::Refusal::damaged:
    case ProjectStore::Refusal::foreign: break;
    }
    auto const text = i18n::Phrasebook::shared().textWith("storeRefusedMessage", path, why);
    return meter::ConfirmDialog::notice(phrase("storeRefusedTitle"), text + " " + phrase(advice));
}

Question clipped() { return confirm("clippedTitle", phrase("clippedMessage"), "clippedMaster"); }

Question deleteProject(const juce::String& sourceName, bool trashGivesBack)
{
    // Filled field by field because `confirm` sets neither the danger kind nor a second label.
    // Only title and text depend on `trashGivesBack`; both button labels are the same either way.
    Question q;
    q.kind = meter::ConfirmDialog::Kind::danger;
    q.title = phrase(trashGivesBack ? "deleteProjectTitle" : "deleteForGoodTitle");
    q.text = filled(trashGivesBack ? "deleteProjectMessage" : "deleteForGoodMessage", sourceName);
    q.actText = phrase("deleteProject");
    q.otherText = phrase("deleteProjectAgain");
    return q;
}

Question notDeletedTrash(const juce::String& folderFullPath, int error)
{
    return meter::ConfirmDialog::notice(phrase("notDeletedTitle"), filled("notDeletedTrash", folderFullPath) + because(error));
}

Question notDeletedBusy(const juce::String& folderFullPath)
{
    // Opens with the same sentence as notDeletedTrash, but the reason is a fixed phrase, since no
    // errno stands behind this case.
    return meter::ConfirmDialog::notice(phrase("notDeletedTitle"),
                                        filled("notDeletedTrash", folderFullPath) + " " + phrase("trashStillWriting"));
}

Question projectForGood(const juce::String& folderFullPath)
{
    return confirm("deleteForGoodTitle", filled("projectForGoodMessage", folderFullPath), "deleteForGood");
}

Question notDeletedForGood(const juce::String& folderFullPath, int error)
{
    return meter::ConfirmDialog::notice(phrase("notDeletedTitle"), filled("notDeletedRemove", folderFullPath) + because(error));
}

Question notDeletedInside(const juce::String& sourceName)
{
    return meter::ConfirmDialog::notice(phrase("notDeletedTitle"), filled("notDeletedInside", sourceName));
}

Question fitOutcome(int outcome)
{
    // Any value but `kept` reads as "not found", so an outcome added later would get that sentence
    // too.
    return meter::ConfirmDialog::notice(phrase("fitPrecisely"),
                                        phrase(outcome == FitOutcome::kept ? "fitNotNeeded" : "fitNotFound"));
}

std::vector<KeyRow> deskKeys()
{
    // The key labels other than Space are the keys' own names, the same in every language.
    auto const arrows = utf8("\xe2\x86\x90 \xe2\x86\x92"); // ← →
    // The digit 9 stands in a literal of its own because a hex escape takes in every hex digit
    // that follows: written together, \x93 and 9 would be read as one number too large for a char.
    return {
        { phrase("keySpace"), phrase("keyPlay") },
        { utf8("0\xe2\x80\x93" "9"), phrase("keyBlock") }, // 0–9
        { arrows, phrase("keyStep") },
        { "Shift " + arrows, phrase("keyStepFive") },
        { utf8("+ \xe2\x88\x92"), phrase("keyZoom") }, // + −
        { "Home", phrase("keyHome") },
        { "Esc", phrase("keyEsc") },
    };
}

Question keys(std::vector<KeyRow> shellRows)
{
    auto q = meter::ConfirmDialog::notice(phrase("keysTitle"), {});
    // The shell's rows become the list itself and the desk's are appended, which gives the order
    // on the card. The vector from deskKeys() lives until the loop ends, so its rows can be moved
    // out.
    q.keys = std::move(shellRows);
    for (auto& row : deskKeys())
        q.keys.push_back(std::move(row));
    return q;
}

DeleteStep deleteStep(bool isProject, bool mayTrash)
{
    // Tested first, so a folder that is no project folder gives `folderKept` whatever `mayTrash`
    // says: (false, false) gives folderKept, (true, false) holdsSource and (true, true) ask.
    if (!isProject)
        return DeleteStep::folderKept;
    if (!mayTrash)
        return DeleteStep::holdsSource;
    return DeleteStep::ask;
}

} // namespace orvello::vantrel::deskcards
