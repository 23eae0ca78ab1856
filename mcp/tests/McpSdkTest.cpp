// The MCP TypeScript SDK's client drives vantrel-cli mcp (sdk_client.cjs). Skipped unless node
// and the package @modelcontextprotocol/sdk are installed, e.g. npm install -g @modelcontextprotocol/sdk;
// VANTREL_MCP_SDK_PATH may name the node_modules folder that holds it.
#include "ToolFixtures.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>

namespace orvello::mcp::testing {
namespace {

juce::File onPath(juce::String const& program)
{
    for (auto const& folder : juce::StringArray::fromTokens(juce::SystemStats::getEnvironmentVariable("PATH", ""), ":", ""))
        if (auto const file = juce::File::isAbsolutePath(folder) ? juce::File(folder).getChildFile(program) : juce::File();
            file.existsAsFile())
            return file;
    return {};
}

juce::String sdkModules(juce::File const& npm)
{
    auto const given = juce::SystemStats::getEnvironmentVariable("VANTREL_MCP_SDK_PATH", "");
    if (given.isNotEmpty())
        return given;
    if (! npm.existsAsFile())
        return {};
    juce::ChildProcess root;
    if (! root.start(juce::StringArray { npm.getFullPathName(), "root", "-g" }))
        return {};
    auto const folder = root.readAllProcessOutput().trim();
    root.waitForProcessToFinish(10000);
    return folder;
}

TEST(McpSdk, TheTypeScriptSdkClientSpeaksWithTheServer)
{
    auto const node = onPath("node");
    if (! node.existsAsFile())
        GTEST_SKIP() << "node is not installed";
    auto const modules = sdkModules(onPath("npm"));
    if (modules.isEmpty() || ! juce::File(modules).getChildFile("@modelcontextprotocol/sdk/package.json").existsAsFile())
        GTEST_SKIP() << "@modelcontextprotocol/sdk is not installed (npm install -g @modelcontextprotocol/sdk)";

    ScratchFolder scratch;
    ::setenv("NODE_PATH", modules.toRawUTF8(), 1);
    juce::ChildProcess client;
    ASSERT_TRUE(client.start(juce::StringArray { node.getFullPathName(), VANTREL_SOURCE_DIR "/mcp/tests/sdk_client.cjs",
                                                 VANTREL_CLI_PATH, juce::String(scratch.file("")) }));
    auto const output = client.readAllProcessOutput();
    client.waitForProcessToFinish(60000);
    EXPECT_EQ(client.getExitCode(), 0u) << output;
    EXPECT_TRUE(output.contains("every check passed")) << output;
}

} // namespace
} // namespace orvello::mcp::testing
