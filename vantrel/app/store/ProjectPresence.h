#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace orvello::vantrel {

/**
    This process's presence on a project: a shared lock on the project folder's ".project.lock"
    held while the project is open, so that a window opening the project can tell whether it is
    the only one there. A window that is alone may take back what a killed run left half done
    (reserved master numbers never written, ".part" files): no other window can be writing them.
*/
class ProjectPresence
{
public:
    /** Enters the project of `folder`. When no other process is present the presence starts
        alone, held exclusively until `share`; otherwise it waits for a shared hold. Empty when the
        lock file cannot be made or locked (a read-only folder): nothing is then known alone. */
    static std::unique_ptr<ProjectPresence> enter(const juce::File& folder);

    ~ProjectPresence();
    ProjectPresence(const ProjectPresence&) = delete;
    ProjectPresence& operator=(const ProjectPresence&) = delete;

    /** No other process was present when this one entered, and none has entered since. */
    bool alone() const { return exclusive; }

    /** Lets other processes enter beside this one. */
    void share();

private:
    ProjectPresence(int fd, bool exclusive) : fd(fd), exclusive(exclusive) {}

    int fd = -1;
    bool exclusive = false;
};

} // namespace orvello::vantrel
