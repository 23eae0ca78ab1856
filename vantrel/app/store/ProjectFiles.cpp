/*
 * Places, trashes and deletes project files and tells one listener about each success, after the
 * file system has changed. The work itself lies in moveWithoutReplacing, HomeTrash and the
 * standard library; a failed step returns false without a call to the listener.
 */
#include "vantrel/app/store/ProjectFiles.h"

#include "vantrel/app/store/HomeTrash.h"
#include "vantrel/app/store/MoveWithoutReplacing.h"

#include <atomic>
#include <cerrno>
#include <filesystem>

namespace orvello::vantrel
{

namespace
{

// Atomic because file work on pool threads, such as KeptAnalysis::keep, reads it too. The listener
// is called on the thread that did the work; null means nobody is told, and the pointer is not
// owned.
std::atomic<ProjectFiles::Listener*> listener{nullptr};

std::filesystem::path pathOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

} // namespace

bool ProjectFiles::place(const juce::File& from, const juce::File& to)
{
    if (from == juce::File() || to == juce::File() || !moveWithoutReplacing(pathOf(from), pathOf(to)))
        return false;
    written(to);
    return true;
}

void ProjectFiles::written(const juce::File& file)
{
    if (auto* l = listener.load())
        l->fileWritten(file);
}

bool ProjectFiles::remove(const juce::File& file)
{
    if (file == juce::File() || !file.deleteFile())
        return false;
    if (auto* l = listener.load())
        l->fileGone(file);
    return true;
}

bool ProjectFiles::trash(const juce::File& file, int* error)
{
    const int refused = file == juce::File() ? EINVAL : HomeTrash::take(pathOf(file));
    if (error != nullptr)
        *error = refused;
    if (refused != 0)
        return false;
    if (auto* l = listener.load())
        l->fileGone(file);
    return true;
}

bool ProjectFiles::removeForGood(const juce::File& file, int* error)
{
    int failed = EINVAL;
    if (file != juce::File())
    {
        std::error_code code;
        const auto path = pathOf(file);
        // symlink_status looks at a link itself, so a dangling link counts as there and can be
        // removed without touching a target.
        const bool there = std::filesystem::exists(std::filesystem::symlink_status(path, code));
        // remove_all reports no error for a missing path, so absence is tested first and becomes a
        // failure, with ENOENT when the query gave no code.
        if (!there)
            failed = code ? code.value() : ENOENT;
        else if (std::filesystem::remove_all(path, code); code)
            failed = code.value();
        else
            failed = 0;
    }
    if (error != nullptr)
        *error = failed;
    if (failed != 0)
        return false;
    if (auto* l = listener.load())
        l->fileGone(file);
    return true;
}

bool ProjectFiles::trashGivesBack()
{
    return true;
}

void ProjectFiles::listen(Listener* given)
{
    listener.exchange(given);
}

} // namespace orvello::vantrel
