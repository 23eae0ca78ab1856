// The MCP TypeScript SDK's client drives vantrel-cli mcp (sdk_client.cjs). The SDK is the version
// that mcp-sdk/package-lock.json pins, which setup.sh installs there; VANTREL_MCP_SDK_PATH may name
// another node_modules folder that holds it, and a global install is the last resort. Skipped when
// node or the SDK is missing, except under CI (the variable CI set), where that is a failure.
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

bool holdsSdk(juce::String const& modules)
{
    return modules.isNotEmpty() && juce::File(modules).getChildFile("@modelcontextprotocol/sdk/package.json").existsAsFile();
}

juce::String sdkModules(juce::File const& npm)
{
    juce::String const pinned = VANTREL_SOURCE_DIR "/mcp-sdk/node_modules";
    if (holdsSdk(pinned))
        return pinned;
    auto const given = juce::SystemStats::getEnvironmentVariable("VANTREL_MCP_SDK_PATH", "");
    if (given.isNotEmpty())
        return given;
    if (! npm.existsAsFile())
        return {};
    juce::ChildProcess root;
    if (! root.start(juce::StringArray { npm.getFullPathName(), "root", "-g" }))
        return {};
    auto const folder = root.readAllProcessOutput().trim();
    root.waitForProcessToFinish(60000);
    return folder;
}

bool underCi()
{
    return juce::SystemStats::getEnvironmentVariable("CI", "").isNotEmpty();
}

TEST(McpSdk, TheTypeScriptSdkClientSpeaksWithTheServer)
{
    auto const node = onPath("node");
    if (! node.existsAsFile())
    {
        if (underCi())
            FAIL() << "node is not installed (setup.sh installs it)";
        GTEST_SKIP() << "node is not installed (setup.sh installs it)";
    }
    auto const modules = sdkModules(onPath("npm"));
    if (! holdsSdk(modules))
    {
        if (underCi())
            FAIL() << "@modelcontextprotocol/sdk is not installed in mcp-sdk/node_modules (setup.sh runs npm ci there)";
        GTEST_SKIP() << "@modelcontextprotocol/sdk is not installed in mcp-sdk/node_modules (setup.sh runs npm ci there)";
    }

    ScratchFolder scratch;
    ::setenv("NODE_PATH", modules.toRawUTF8(), 1);
    juce::ChildProcess client;
    ASSERT_TRUE(client.start(juce::StringArray { node.getFullPathName(), VANTREL_SOURCE_DIR "/mcp/tests/sdk_client.cjs",
                                                 VANTREL_CLI_PATH, juce::String(scratch.file("")) }));
    // Read to the end of its output: the client ends itself once every check has passed or one failed.
    auto const output = client.readAllProcessOutput();
    ASSERT_TRUE(client.waitForProcessToFinish(120000)) << output;
    EXPECT_EQ(client.getExitCode(), 0u) << output;
    EXPECT_TRUE(output.contains("every check passed")) << output;
}

} // namespace
} // namespace orvello::mcp::testing
