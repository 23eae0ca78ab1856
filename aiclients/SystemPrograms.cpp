#include "aiclients/SystemPrograms.h"

#include "aiclients/Places.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvello::mcpclients
{

namespace fs = std::filesystem;

namespace
{

std::string trimmed(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

bool isExecutableFile(const fs::path& p)
{
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

std::string limitText(std::chrono::milliseconds limit)
{
    const auto ms = limit.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

} // namespace

SystemPrograms::SystemPrograms(std::chrono::milliseconds l) : limit(l) {}

fs::path SystemPrograms::find(std::string_view name) const
{
    std::vector<std::string> folders;
    const char* pathVariable = std::getenv("PATH");
    const std::string_view path = pathVariable != nullptr ? pathVariable : "";
    std::size_t from = 0;
    for (;;)
    {
        const std::size_t colon = path.find(':', from);
        folders.emplace_back(path.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
        if (colon == std::string_view::npos)
            break;
        from = colon + 1;
    }
    const fs::path home = Places::accountHome();
    folders.push_back((home / ".local/bin").string());
    folders.push_back((home / ".claude/local").string());
    folders.emplace_back("/opt/homebrew/bin");
    folders.emplace_back("/usr/local/bin");

    for (const std::string& entry : folders)
    {
        std::string folder = trimmed(entry);
        if (!folder.empty() && (folder.front() == '"' || folder.front() == '\''))
            folder.erase(0, 1);
        if (!folder.empty() && (folder.back() == '"' || folder.back() == '\''))
            folder.pop_back();
        if (folder.empty())
            continue;
        if (folder.front() == '~')
            folder = home.string() + folder.substr(1);
        else if (folder.front() != '/')
            continue;
        const fs::path candidate = fs::path(folder) / fs::path(std::string(name));
        if (isExecutableFile(candidate))
            return candidate;
    }
    return {};
}

Programs::Result SystemPrograms::run(const std::vector<std::string>& argv) const
{
    Result result;
    if (argv.empty())
        return result;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    // Its own process group, so that a program killed at the limit takes its
    // children with it. Default signal handling, whatever this process ignores.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigset_t noMask;
    sigemptyset(&noMask);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setsigmask(&attributes, &noMask);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> words;
    for (const std::string& word : argv)
        words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv.front().c_str(), &actions, &attributes, words.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(pipeEnds[1]);
    if (spawned != 0)
    {
        ::close(pipeEnds[0]);
        return result;
    }

    // Output is read while the program runs, so that one that writes a lot can
    // never block on a full pipe. The child's end is not awaited: a program that
    // leaves a background child holding the pipe still counts as ended.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string output;
    bool pipeOpen = true;
    int waitStatus = 0;
    bool ended = false;
    bool lost = false; // reaped elsewhere: its exit code cannot be had
    char buffer[8192];
    while (!ended)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (pipeOpen)
        {
            pollfd readable{pipeEnds[0], POLLIN, 0};
            const int ready = ::poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 20)));
            if (ready > 0)
            {
                const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
                if (n > 0)
                    output.append(buffer, static_cast<std::size_t>(n));
                else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                    pipeOpen = false;
            }
        }
        else
        {
            ::usleep(static_cast<useconds_t>(std::min<long long>(left.count(), 20) * 1000));
        }
        const pid_t done = ::waitpid(pid, &waitStatus, WNOHANG);
        if (done < 0 && errno != EINTR)
            lost = true;
        ended = done == pid || lost;
    }
    if (!ended)
    {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR)
        {
        }
        ::close(pipeEnds[0]);
        result.exitCode = -1;
        result.output = "it did not finish in " + limitText(limit);
        return result;
    }
    // Whatever is still in the pipe was written before the end.
    ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    while (pipeOpen)
    {
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, static_cast<std::size_t>(n));
        else if (!(n < 0 && errno == EINTR))
            pipeOpen = false;
    }
    ::close(pipeEnds[0]);
    result.exitCode = !lost && WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    result.output = std::move(output);
    return result;
}

} // namespace orvello::mcpclients
