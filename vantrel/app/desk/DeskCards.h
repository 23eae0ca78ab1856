#pragma once

#include "meter/view/ConfirmDialog.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** The desk screen's cards and its key rows, as questions for the screen's ConfirmDialog.
    Every text is looked up in the current language at each call, so a card asked after a change
    of language speaks the new one. Message thread only. */
namespace orvello::vantrel::deskcards
{

using Question = meter::ConfirmDialog::Question;

/** A key label and what the key does. */
using KeyRow = std::pair<juce::String, juce::String>;

/** Whether anonymous usage data may be sent: a choice between sending and not sending. */
Question usage();

/** Whether every master of the open project is stopped and deleted; sourceName is the source
    file's name. keepsOpened adds that the file the project was opened from, one of its own
    masters, stays. */
Question clearProject(const juce::String& sourceName, bool keepsOpened = false);

/** The notice that a master was not deleted because its file (named) is the one the project was
    opened from. */
Question masterKeptOpened(const juce::String& fileName);
/** Play was asked with no sound output to play through. */
Question noOutput();

/** The notice that a master was not deleted because its file (its full path) could not be moved
    to the Trash, with why (error: the errno of the failure, EXDEV when no Trash can take it; 0
    says no reason). */
Question masterNotTrashed(const juce::String& fileFullPath, int error = 0);

/** Whether a master whose file (its full path) no Trash takes is deleted for good; Cancel keeps
    it. */
Question masterForGood(const juce::String& fileFullPath);

/** The notice that a master's file (its full path) was not deleted for good, with why (error:
    the errno of the failure). */
Question masterNotDeleted(const juce::String& fileFullPath, int error);

/** The notice that the project's database (its file) cannot be used, for the reason open gave:
    the file stays as it is, nothing of the session is stored, and what to do about it. */
Question storeRefused(const juce::File& database, const juce::String& reason);

/** Whether an original that clips is mastered anyway. */
Question clipped();

/** The two-step question before a project is deleted. trashGivesBack tells whether the folder
    goes to a Trash that gives files back, or is deleted for good. */
Question deleteProject(const juce::String& sourceName, bool trashGivesBack);

/** The notice that the project's folder (its full path) was not moved to the Trash, with why
    (error as for masterNotTrashed; 0 says no reason). */
Question notDeletedTrash(const juce::String& folderFullPath, int error = 0);

/** The notice that the project's folder (its full path) was not moved to the Trash because
    files were still being written into it. */
Question notDeletedBusy(const juce::String& folderFullPath);

/** Whether a project whose folder (its full path) no Trash takes is deleted for good; Cancel
    keeps it. */
Question projectForGood(const juce::String& folderFullPath);

/** The notice that the project's folder (its full path) was not deleted for good, or not whole,
    with why (error: the errno of the failure). */
Question notDeletedForGood(const juce::String& folderFullPath, int error);

/** The notice that the project's folder holds the file it was opened from, so it is kept. */
Question notDeletedInside(const juce::String& sourceName);

/** The notice after a precise fit that made no new master: outcome 1 says the master is gentle
    enough already, any other that none more careful was found. */
Question fitOutcome(int outcome);

/** The desk's seven key rows, in the order the shortcuts card lists them. */
std::vector<KeyRow> deskKeys();

/** The keyboard shortcuts card: the shell's rows first, then the desk's. */
Question keys(std::vector<KeyRow> shellRows);

/** What asking to delete a project leads to. */
enum class DeleteStep
{
    folderKept,  ///< the folder is no project folder: the folder-kept notice
    holdsSource, ///< the folder holds the file the project was opened from: the holds-source notice
    ask,         ///< the two-step delete card
};

/** The step for a folder that is or is not a project folder and may or may not be trashed with
    the project's source. */
DeleteStep deleteStep(bool isProject, bool mayTrash);

} // namespace orvello::vantrel::deskcards
