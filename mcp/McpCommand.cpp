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

#include <istream>
#include <memory>
#include <mutex>
#include <ostream>

namespace orvello::mcp {

namespace {

/** The server's output channel over one stream: every message is one whole line, also when the
    reading thread and the worker send at the same time. */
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
    }

private:
    std::ostream& out;
    std::mutex mutex;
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
                       std::string version)
    : input(input), factory(factory), catalog(catalog), version(std::move(version))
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
