/*
 * Gives the tool tests a temporary folder, a sine WAV writer and a server that runs in this
 * process. ToolServer wires the tools to its own factory and catalog, and call() wraps a tool name
 * and JSON text into one request line. The answer is then read back from outbox, which still holds
 * the lines of earlier calls.
 */
#include "ToolFixtures.h"

#include "mcp/LoudnessCurveTool.h"
#include "mcp/LoudnessPictureTool.h"
#include "mcp/McpCommand.h"
#include "mcp/MeasureLoudnessTool.h"
#include "mcp/StreamingTargetsTool.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <numbers>

namespace orvello::mcp::testing {

ScratchFolder::ScratchFolder()
    : root(juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("mcp-tools-" + juce::String(::getpid()), "", false))
{
    // Creating the folder at once takes the name: a second ScratchFolder in the same process finds
    // it in use and gets another.
    root.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    root.deleteRecursively();
}

std::string ScratchFolder::file(std::string const& name) const
{
    return root.getChildFile(name).getFullPathName().toStdString();
}

void writeSine(std::string const& path, double rate, int channels, double seconds, double hz, double dbfs)
{
    auto const frames = static_cast<int>(std::llround(rate * seconds));
    juce::AudioBuffer<float> buffer(channels, frames);
    // dBFS to linear peak: -12 gives 10^(-0.6), about 0.251.
    double const amplitude = dbfs < -200.0 ? 0.0 : std::pow(10.0, dbfs / 20.0);
    for (int i = 0; i < frames; ++i)
    {
        auto const sample = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate));
        for (int c = 0; c < channels; ++c)
            buffer.setSample(c, i, sample);
    }
    juce::File const file(path);
    // createOutputStream opens an existing file at its end, so an old file would stay in front of
    // the new WAV.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream(file.createOutputStream().release());
    ASSERT_NE(stream, nullptr) << path;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, static_cast<unsigned>(channels), 16, {}, 0));
    ASSERT_NE(writer, nullptr) << path;
    // The writer owns the stream once it exists. Releasing before the null check would leak the
    // stream on failure; not releasing would delete it twice.
    stream.release();
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, frames));
}

ToolServer::ToolServer()
    : catalog(ServiceCatalog::standard()),
      server(std::make_unique<McpServer>(McpCommand::serverInfo("1.0.0")))
{
    McpCommand::addTools(*server, factory, catalog);
}

juce::var ToolServer::call(std::string const& tool, std::string const& arguments, std::string const& meta)
{
    // Only lines from this index on belong to this call.
    auto const before = outbox.sent().size();
    std::string line = R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":")" + tool + "\"";
    if (! arguments.empty())
        line += R"(,"arguments":)" + arguments;
    if (! meta.empty())
        line += R"(,"_meta":)" + meta;
    line += "}}";
    server->handle(line, outbox);
    server->finish();

    progress.clear();
    juce::var result;
    auto const lines = outbox.sent();
    for (auto i = before; i < lines.size(); ++i)
    {
        auto const message = juce::JSON::parse(juce::String::fromUTF8(lines[i].c_str()));
        if (message["method"] == juce::var("notifications/progress"))
            progress.push_back(message["params"]);
        else
            result = message["result"];
    }
    return result;
}

std::string textOf(juce::var const& result)
{
    return result["content"][0]["text"].toString().toStdString();
}

} // namespace orvello::mcp::testing
