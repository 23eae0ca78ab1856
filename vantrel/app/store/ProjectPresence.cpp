/*
 * Holds a flock on the project's lock file: exclusive when nobody else is there, shared otherwise.
 * share() turns the first into the second, and the system drops the lock when the descriptor
 * closes, even for a killed process.
 */
#include "vantrel/app/store/ProjectPresence.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orvello::vantrel {

std::unique_ptr<ProjectPresence> ProjectPresence::enter(const juce::File& folder)
{
    const std::string path = folder.getChildFile(".project.lock").getFullPathName().toStdString();
    // O_NOFOLLOW makes the open fail when the name is a link, so enter() answers null.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return std::unique_ptr<ProjectPresence>(new ProjectPresence(fd, true));
    // Another window is there, or is entering and holds the lock alone for a moment.
    int held;
    do
        held = ::flock(fd, LOCK_SH);
    while (held != 0 && errno == EINTR);
    if (held != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<ProjectPresence>(new ProjectPresence(fd, false));
}

ProjectPresence::~ProjectPresence()
{
    if (fd >= 0)
        ::close(fd);
}

void ProjectPresence::share()
{
    if (!exclusive)
        return;
    ::flock(fd, LOCK_SH);
    exclusive = false;
}

} // namespace orvello::vantrel
