#include "mcp/McpCommand.h"

#include "mcp/CheckMixTool.h"
#include "mcp/DetectTempoTool.h"
#include "mcp/LoudnessCurveTool.h"
#include "mcp/LoudnessPictureTool.h"
#include "mcp/MasterAudioTool.h"
#include "mcp/MasterTargetsTool.h"
#include "mcp/MatchReferenceTool.h"
#include "mcp/McpServer.h"
#include "mcp/MeasureLoudnessTool.h"
#include "mcp/Outbox.h"
#include "mcp/StreamingTargetsTool.h"
#include "measure/json/JsonWriter.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace orvello::mcp {

namespace {

/** The write end of the pipe that wakes the end watch (below), -1 while none watches. A signal
    handler writes the signal's number into it, a failed write of the output `kOutputFailed`. */
std::atomic<int> wakeFd { -1 };

constexpr unsigned char kQuit = 0;
constexpr unsigned char kOutputFailed = 255;

void wake(unsigned char why)
{
    int const fd = wakeFd.load();
    if (fd >= 0)
    {
        [[maybe_unused]] auto const written = ::write(fd, &why, 1);
    }
}

extern "C" void wakeOnSignal(int number)
{
    int const saved = errno;
    wake(static_cast<unsigned char>(number));
    errno = saved;
}

/** The server's output channel over one stream: every message is one whole line, also when the
    reading thread and the worker send at the same time. A message that cannot be written (the
    client closed its end) wakes the end watch. */
class StreamOutbox : public Outbox
{
public:
    explicit StreamOutbox(std::ostream& out)
        : out(out)
    {
    }

    void send(juce::var const& message) override
    {
        auto const text = json::serialise(message);
        std::lock_guard lock(mutex);
        out << text << '\n';
        out.flush();
        if (! out.good() && ! failed)
        {
            failed = true;
            wake(kOutputFailed);
        }
    }

private:
    std::ostream& out;
    std::mutex mutex;
    bool failed = false;
};

/** Ends the server when the program is told to end or its client is gone: on SIGTERM, SIGINT or
    SIGHUP, on a message that could not be written, or when the reader of the output descriptor
    has closed it. Every call is then stopped as the client's cancel would stop it (a master run
    takes back its temporaries and the masters it had written), and once none runs the program
    ends: by the signal it got, as it would have without the watch, or with exit code 1 when the
    client is gone. While it lives, those signals only wake it. */
class EndWatch
{
public:
    EndWatch(McpServer& server, std::ostream& err, int outputFd)
        : server(server), err(err), outputFd(outputFd)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        readFd = ends[0];
        wakeFd = ends[1];
        struct sigaction note {};
        note.sa_handler = wakeOnSignal;
        note.sa_flags = SA_RESTART;
        sigemptyset(&note.sa_mask);
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            sigaction(kSignals[i], &note, &before[i]);
        thread = std::thread([this] { watch(); });
    }

    /** Stops watching; a signal or a failure that woke the watch already ends the program here. */
    ~EndWatch()
    {
        if (readFd < 0)
            return;
        wake(kQuit);
        thread.join();
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            sigaction(kSignals[i], &before[i], nullptr);
        ::close(wakeFd.exchange(-1));
        ::close(readFd);
    }

    EndWatch(EndWatch const&) = delete;
    EndWatch& operator=(EndWatch const&) = delete;

private:
    static constexpr std::array<int, 3> kSignals { SIGTERM, SIGINT, SIGHUP };

    void watch()
    {
        for (;;)
        {
            pollfd fds[2] { { readFd, POLLIN, 0 }, { outputFd, 0, 0 } };
            if (::poll(fds, outputFd >= 0 ? 2 : 1, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            if ((fds[0].revents & POLLIN) != 0)
            {
                unsigned char why = kQuit;
                if (::read(readFd, &why, 1) == 1)
                {
                    if (why == kQuit)
                        return;
                    end(why == kOutputFailed ? 0 : why);
                }
            }
            if (outputFd >= 0 && (fds[1].revents & POLLNVAL) != 0)
                outputFd = -1; // not open: its writes tell
            else if (outputFd >= 0 && (fds[1].revents & (POLLERR | POLLHUP)) != 0)
                end(0);
        }
    }

    /** Stops every call, waits until none runs, and ends the program by `signal`, or with exit
        code 1 for 0 (the client is gone). Never returns. */
    [[noreturn]] void end(int signal)
    {
        server.halt();
        server.finish();
        if (signal != 0)
        {
            struct sigaction fallback {};
            fallback.sa_handler = SIG_DFL;
            sigemptyset(&fallback.sa_mask);
            sigaction(signal, &fallback, nullptr);
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, signal);
            pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
            std::raise(signal);
        }
        else
        {
            err << "cannot write to standard output (the client is gone): every call was stopped\n";
            err.flush();
        }
        std::_Exit(signal != 0 ? 128 + signal : 1);
    }

    McpServer& server;
    std::ostream& err;
    int outputFd;
    int readFd = -1;
    std::array<struct sigaction, kSignals.size()> before {};
    std::thread thread;
};

char const* const instructions =
    "Mirrowen Vantrel, on this computer. When the user asks how loud an audio file is (LUFS, true peak, LRA, PLR), "
    "or what Spotify, YouTube, Apple Music, Tidal, Amazon Music, Deezer or SoundCloud do with its loudness, call "
    "measure_loudness with the files' absolute paths instead of using ffmpeg or other tools. The files are read on "
    "this computer and nothing is uploaded. For what loudness a service wants or how it normalizes, with no file, "
    "call streaming_targets instead of answering from memory. For where a track gets loud or quiet over time, call "
    "loudness_curve; to see it, call loudness_picture. To master a track (make it louder, maximize it, or master it "
    "for Spotify, Apple Music, YouTube, CD, club or vinyl), call master_audio: it writes each master as a new file "
    "beside the source; master_targets lists the targets. To make a track as loud as another, call match_reference. "
    "For what is wrong with a mix (clipping, DC offset, sibilance, hum, ...), call check_mix; for its tempo or BPM, "
    "detect_tempo. Relay the tools' words as they are.";

} // namespace

McpCommand::McpCommand(std::istream& input, SourceFactory const& factory, ServiceCatalog const& catalog,
                       std::string version, int outputFd)
    : input(input), factory(factory), catalog(catalog), version(std::move(version)), outputFd(outputFd)
{
}

std::string_view McpCommand::name() const
{
    return "mcp";
}

std::string_view McpCommand::summary() const
{
    return "Let an AI assistant use these tools through MCP.";
}

cli::CommandHelp McpCommand::help() const
{
    cli::CommandHelp page;
    page.usage = { "" };
    page.description = { "These tools for an AI assistant through MCP (the Model Context Protocol), on stdin and "
                         "stdout: an AI assistant (Claude, Codex, Cursor) starts it and calls its tools to measure, "
                         "check and master files on this computer. It runs until the assistant closes stdin. A "
                         "person does not run it: mcp-register adds it to the assistants." };
    page.examples = { "mcp   (as an AI client's config runs it)", "mcp-register   (adds it to the AI clients)" };
    page.output = "JSON-RPC messages, one a line, on stdout.";
    return page;
}

ServerInfo McpCommand::serverInfo(std::string const& version)
{
    return { "vantrel", "Mirrowen Vantrel", juce::String::fromUTF8(version.c_str()), instructions };
}

int McpCommand::execute(std::vector<std::string> const& args, std::ostream& out, std::ostream& err)
{
    if (! args.empty())
    {
        err << "it takes no arguments: the client sends the files\n";
        return 2;
    }

    // Reading a tied input flushes its output stream on the reading thread, outside the outbox's
    // lock, while the worker may be writing: every message is flushed anyway, so the tie goes.
    auto* const tied = input.tie(nullptr);
    StreamOutbox outbox(out);
    {
        McpServer server(serverInfo(version));
        addTools(server, factory, catalog);
        EndWatch const watch(server, err, outputFd);

        std::string line;
        while (std::getline(input, line))
            server.handle(line, outbox);
        server.finish();
    }
    input.tie(tied);
    return 0;
}

void McpCommand::addTools(McpServer& server, SourceFactory const& factory, ServiceCatalog const& catalog)
{
    server.add(std::make_unique<MeasureLoudnessTool>(factory, catalog));
    server.add(std::make_unique<StreamingTargetsTool>(catalog));
    server.add(std::make_unique<LoudnessCurveTool>(factory, catalog));
    server.add(std::make_unique<LoudnessPictureTool>(factory, catalog));
    server.add(std::make_unique<MasterAudioTool>());
    server.add(std::make_unique<MasterTargetsTool>());
    server.add(std::make_unique<CheckMixTool>());
    server.add(std::make_unique<DetectTempoTool>(factory));
    server.add(std::make_unique<MatchReferenceTool>());
}

} // namespace orvello::mcp
