// The long tools on a long source, as a client reaches them through vantrel-cli mcp: a cancel at
// any moment frees the server for the next call at once, and the progress starts while the
// source is still being read.
#include "MasterProgramme.h"
#include "McpProcess.h"

#include "jobs/tests/OneProcessor.h"
#include "jobs/tests/Patience.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <optional>

namespace orvello::mcp::testing {
namespace {

using Clock = std::chrono::steady_clock;
using vantrel::testing::patience;

juce::var parsed(std::optional<std::string> const& line)
{
    return juce::JSON::parse(juce::String::fromUTF8(line.value_or("").c_str()));
}

double msSince(Clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

/** A ten-minute programme, written once for every test of this file and removed at its end. */
std::string const& longSource()
{
    struct Written {
        juce::File file = juce::File::createTempFile(".wav");
        std::string path = file.getFullPathName().toStdString();
        Written() { writeProgramme(path, 600); }
        ~Written() { file.deleteFile(); }
    };
    static Written const written;
    return written.path;
}

std::string callLine(std::string const& tool, std::string const& path, std::string const& outDir)
{
    std::string const quoted = "\"" + path + "\"";
    std::string const arguments = tool == "check_mix" ? "{\"path\":" + quoted + "}"
                                : tool == "match_reference"
                                    ? "{\"path\":" + quoted + ",\"reference\":" + quoted + ",\"out_dir\":\"" + outDir + "\"}"
                                    : "{\"path\":" + quoted + ",\"targets\":[\"spotify\",\"cd\"],\"out_dir\":\"" + outDir + "\"}";
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments
        + R"(,"_meta":{"progressToken":"long"}}})";
}

TEST(LongSourceProcess, ACancelAtAnyMomentOfALongSourceFreesTheServerWithinASecond)
{
    // The moments: at the start text, while the source is read; at the first running report,
    // while it is measured.
    struct Case {
        char const* tool;
        int reportsBefore; ///< running reports awaited before the cancel
    };
    Case const cases[] = {
        { "master_audio", 0 }, { "master_audio", 1 },
        { "check_mix", 0 },    { "check_mix", 1 },
        { "match_reference", 0 }, { "match_reference", 1 },
    };
    std::string const& source = longSource();
    for (auto const& c : cases)
    {
        SCOPED_TRACE(std::string(c.tool) + " after " + std::to_string(c.reportsBefore) + " running reports");
        McpProcess server;
        auto const out = juce::File(server.home()).getChildFile("out");
        server.writeLine(callLine(c.tool, source, out.getFullPathName().toStdString()));
        auto const start = parsed(server.readLine());
        ASSERT_EQ(start["method"], juce::var("notifications/progress"));
        for (int seen = 0; seen < c.reportsBefore;)
        {
            auto const next = parsed(server.readLine(patience(std::chrono::seconds(30))));
            ASSERT_EQ(next["method"], juce::var("notifications/progress")) << "the call ended before the cancel";
            if (static_cast<int>(next["params"]["progress"]) > 0)
                ++seen;
        }
        server.writeLine(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
        auto const cancelled = Clock::now();
        server.writeLine(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"master_targets"}})");
        juce::var answer;
        do
            answer = parsed(server.readLine(patience(std::chrono::seconds(30))));
        while (answer.hasProperty("method"));
        double const latency = msSince(cancelled);
        EXPECT_EQ(answer["id"], juce::var(2)) << "the cancelled call was answered";
        EXPECT_LE(latency, patience(std::chrono::seconds(1)).count());
        ::testing::Test::RecordProperty(std::string(c.tool) + "_" + std::to_string(c.reportsBefore) + "_ms",
                                        static_cast<int>(latency));
        EXPECT_EQ(server.wait(), 0);
        EXPECT_FALSE(out.exists() && out.getNumberOfChildFiles(juce::File::findFilesAndDirectories) > 0)
            << "a cancelled call left a file";
    }
}

TEST(LongSourceProcess, AMasterOfALongSourceReportsRunningWithinTwoSeconds)
{
    std::string const& source = longSource();
    // On one processor the pool has one worker: the source is measured before its masters begin,
    // and only the run's own reading and measurement can move the call's progress meanwhile.
    std::optional<McpProcess> started;
    {
        vantrel::testing::OneProcessor const one;
        ASSERT_TRUE(one.holds());
        started.emplace();
    }
    McpProcess& server = *started;
    auto const out = juce::File(server.home()).getChildFile("out");
    auto const sent = Clock::now();
    server.writeLine(callLine("master_audio", source, out.getFullPathName().toStdString()));
    for (;;)
    {
        auto const next = parsed(server.readLine(patience(std::chrono::seconds(30))));
        ASSERT_EQ(next["method"], juce::var("notifications/progress")) << "the call ended before a running report";
        if (static_cast<int>(next["params"]["progress"]) > 0)
            break;
    }
    EXPECT_LE(msSince(sent), patience(std::chrono::seconds(2)).count()) << "the first running report came late";
    server.writeLine(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
    EXPECT_EQ(server.wait(), 0);
}

} // namespace
} // namespace orvello::mcp::testing
