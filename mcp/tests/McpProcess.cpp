/*
 * Runs vantrel-cli with pipes on its standard streams and a home folder of its own, from spawn
 * until it is reaped. Output goes from the pipe through fill() into pending, where readLine() cuts
 * whole lines and restOfOutput() takes what is left; waitEnd() fills the same buffer, so output
 * that came during the wait can still be read. exitCode stays empty until waitpid has reaped the
 * program, and pid is signalled only while it is empty, since a reaped pid may belong to another
 * process.
 */
#include "McpProcess.h"

#include "measure/json/JsonWriter.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace orvello::mcp::testing {

namespace {

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // With -1 a second close does nothing, as when wait() follows closeInput(); the old number
    // could by then be another open file.
    fd = -1;
}

std::string makeHome()
{
    // The pid is the test's own, so a second server alive in the same test finds the name taken
    // and gets another.
    auto const folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("mcp-home-" + juce::String(::getpid()), "", false);
    folder.createDirectory();
    return folder.getFullPathName().toStdString();
}

} // namespace

McpProcess::McpProcess(std::vector<std::string> const& words)
    : homeFolder(makeHome())
{
    int input[2], output[2], error[2];
    // Close-on-exec keeps the child from inheriting the test's ends: holding the write end of its
    // own input, it would never see that input end. The dup2 copies on 0, 1 and 2 stay open.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, error[1], 2);

    std::string const program = VANTREL_CLI_PATH;
    std::vector<std::string> argvText { program };
    argvText.insert(argvText.end(), words.begin(), words.end());
    // The pointers lead into argvText, which must not grow from here on; envText below is likewise
    // complete before its pointers are taken.
    std::vector<char*> argv;
    for (auto& word : argvText)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<std::string> envText { "HOME=" + homeFolder, "LC_ALL=C.UTF-8" };
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "LC_ALL=", 7) != 0)
            envText.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& entry : envText)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int const spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The child has its copies now. While the test kept output[1] open, reading the output would
    // never come to an end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    ::close(error[1]);
    inputFd = input[1];
    outputFd = output[0];
    errorFd = error[0];
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program);
    // Writing to a program that has ended then fails with EPIPE, which write() throws, instead of
    // killing the test.
    std::signal(SIGPIPE, SIG_IGN);
}

McpProcess::~McpProcess()
{
    closeFd(inputFd);
    // Killed and reaped before its home is deleted, so the program cannot write there any more.
    if (! exitCode && pid > 0)
    {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    closeFd(outputFd);
    closeFd(errorFd);
    juce::File(homeFolder).deleteRecursively();
}

void McpProcess::write(std::string const& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size())
    {
        // A pipe may take only part of a long text, so the loop goes on from the first byte not
        // yet written.
        auto const n = ::write(inputFd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("cannot write to the program");
        done += static_cast<std::size_t>(n);
    }
}

void McpProcess::writeLine(std::string const& text)
{
    write(text + "\n");
}

bool McpProcess::fill(std::chrono::milliseconds timeout)
{
    pollfd fd { outputFd, POLLIN, 0 };
    int const ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
    if (ready <= 0)
        return false;
    char buffer[65536];
    auto const n = ::read(outputFd, buffer, sizeof buffer);
    if (n <= 0)
    {
        outputEnded = true;
        return false;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::optional<std::string> McpProcess::readLine(std::chrono::milliseconds timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        if (auto const end = pending.find('\n'); end != std::string::npos)
        {
            auto line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return line;
        }
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // An unfinished last line is not returned; it stays in pending for restOfOutput().
        if (outputEnded || left.count() <= 0 || ! fill(left))
            return std::nullopt;
    }
}

void McpProcess::closeInput()
{
    closeFd(inputFd);
}

void McpProcess::closeOutput()
{
    closeFd(outputFd);
    // Without this a later read would poll descriptor -1, which poll skips, and sit out its
    // timeout.
    outputEnded = true;
}

void McpProcess::signal(int number)
{
    if (pid > 0 && ! exitCode)
        ::kill(pid, number);
}

int McpProcess::wait(std::chrono::milliseconds timeout)
{
    closeInput();
    return waitEnd(timeout);
}

int McpProcess::waitEnd(std::chrono::milliseconds timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    while (! exitCode)
    {
        int status = 0;
        auto const done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
        {
            // Exit code 2 gives 2 and signal 0; an end by SIGTERM gives -1 and SIGTERM.
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
        else if (std::chrono::steady_clock::now() > deadline)
            return -1;
        else if (outputFd >= 0)
        {
            // Keep the pipes drained so that a chatty program cannot block on a full pipe.
            fill(std::chrono::milliseconds(10));
        }
        else
            ::poll(nullptr, 0, 10);
    }
    return *exitCode;
}

std::string McpProcess::restOfOutput()
{
    // Stops at the end of the output or after 20 seconds of silence.
    while (! outputEnded && fill(std::chrono::seconds(20)))
    {
    }
    return std::exchange(pending, {});
}

std::string McpProcess::errorText()
{
    std::string text;
    char buffer[4096];
    pollfd fd { errorFd, POLLIN, 0 };
    while (::poll(&fd, 1, 1000) > 0)
    {
        auto const n = ::read(errorFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::string compact(std::string const& json)
{
    return orvello::json::serialise(juce::JSON::parse(juce::String::fromUTF8(json.c_str())));
}

} // namespace orvello::mcp::testing
