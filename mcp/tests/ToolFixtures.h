#pragma once

#include "ScriptedTool.h"

#include "mcp/McpServer.h"
#include "measure/sources/JuceSourceFactory.h"
#include "measure/ServiceCatalog.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

namespace orvello::mcp::testing {

/** A fresh folder under the system's temporary folder, removed with its files at the end. */
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    /** The absolute path of name inside the folder. */
    std::string file(std::string const& name) const;

private:
    juce::File root;
};

/** Writes a 16-bit WAV of a sine of hz at dbfs peak (silence for dbfs below -200) on every channel. */
void writeSine(std::string const& path, double rate, int channels, double seconds, double hz = 997.0, double dbfs = -12.0);

/** The server as vantrel-cli mcp builds it, with the product's tools over the standard catalogue,
    driven in this process. */
class ToolServer
{
public:
    ToolServer();

    /** Sends a tools/call of tool with the arguments' JSON text and waits for its answer. Gives the
        "result" member of the answer; the progress notifications sent before it land in progress. */
    juce::var call(std::string const& tool, std::string const& arguments, std::string const& meta = "");

    /** The params of each progress notification of the last call. */
    std::vector<juce::var> progress;

    JuceSourceFactory factory;
    ServiceCatalog catalog;
    std::unique_ptr<McpServer> server;
    RecordingOutbox outbox;
};

/** The text of a result's first content item. */
std::string textOf(juce::var const& result);

} // namespace orvello::mcp::testing
