// The server told to end, or left by its client, in the middle of a master: the calls stop as a
// cancel would stop them, nothing is answered, the folder keeps nothing the run made, and the
// program ends by the signal it got, or with exit code 1 when its client is gone.
#include "MasterProgramme.h"
#include "McpProcess.h"

#include "jobs/tests/Patience.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

namespace orvello::mcp::testing {
namespace {

using orvello::vantrel::testing::patience;

/** When in the call the client acts. */
enum class Moment
{
    mastering, ///< the first running progress report came
    temporary, ///< a hidden temporary lies in the out folder
    placed,    ///< a master lies under its final name in the out folder
};

bool holds(juce::File const& folder, Moment moment)
{
    for (auto const& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
    {
        bool const hidden = entry.getFile().getFileName().startsWithChar('.');
        if (moment == Moment::temporary ? hidden : ! hidden)
            return true;
    }
    return false;
}

/** A server on a song of the home's Music folder, its masters going into Music/out. */
struct MasterCall
{
    McpProcess server;
    juce::File music = juce::File(server.home()).getChildFile("Music");
    juce::File out = music.getChildFile("out");
    std::string output;

    MasterCall()
    {
        music.createDirectory();
        writeProgramme(music.getChildFile("song.wav").getFullPathName().toStdString(), 60);
    }

    void ask(int id, bool progress)
    {
        server.writeLine(R"({"jsonrpc":"2.0","id":)" + std::to_string(id)
                         + R"(,"method":"tools/call","params":{"name":"master_audio","arguments":)"
                           R"({"path":"~/Music/song.wav","targets":["spotify","cd","dense"],"out_dir":"~/Music/out"})"
                         + std::string(progress ? R"(,"_meta":{"progressToken":"m"}})" : "}") + "}");
    }

    /** Reads the output until the moment has come; false when the call ended first. */
    bool waitFor(Moment moment)
    {
        auto const deadline = std::chrono::steady_clock::now() + patience(std::chrono::seconds(240));
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (moment != Moment::mastering && holds(out, moment))
                return true;
            auto const line = server.readLine(std::chrono::milliseconds(5));
            if (! line)
                continue;
            output += *line + "\n";
            if (line->find(R"("result")") != std::string::npos)
                return false;
            if (moment == Moment::mastering && line->find("Mastering: ") != std::string::npos)
                return true;
        }
        return false;
    }

    /** What the folder holds besides the source: nothing, when the run took everything back. */
    std::string leftBehind() const
    {
        std::string names;
        for (auto const& entry : juce::RangedDirectoryIterator(music, true, "*", juce::File::findFilesAndDirectories))
            if (entry.getFile().getFileName() != "song.wav" && entry.getFile() != out)
                names += entry.getFile().getRelativePathFrom(music).toStdString() + " ";
        return names;
    }
};

TEST(McpEndProcess, ASignalStopsTheRunningAndQueuedCallsLeavesNothingAndEndsByIt)
{
    struct Case
    {
        int signal;
        Moment moment;
    };
    for (auto const& c : { Case { SIGTERM, Moment::placed }, Case { SIGINT, Moment::temporary },
                           Case { SIGHUP, Moment::mastering }, Case { SIGTERM, Moment::temporary } })
    {
        SCOPED_TRACE("signal " + std::to_string(c.signal) + " at moment " + std::to_string(static_cast<int>(c.moment)));
        MasterCall call;
        call.ask(1, true);
        call.ask(2, true);
        ASSERT_TRUE(call.waitFor(c.moment)) << call.output;
        call.server.signal(c.signal);
        call.server.waitEnd(patience(std::chrono::seconds(60)));
        EXPECT_EQ(call.server.endSignal(), c.signal);
        auto const rest = call.output + call.server.restOfOutput();
        EXPECT_EQ(rest.find(R"("result")"), std::string::npos) << rest;
        EXPECT_EQ(call.leftBehind(), "");
    }
}

TEST(McpEndProcess, AClientThatIsGoneStopsTheCallAndEndsTheServer)
{
    struct Case
    {
        bool progress;
        bool closeInput;
        Moment moment;
    };
    // Without progress nothing is written until the answer: the closed output itself tells.
    for (auto const& c : { Case { true, false, Moment::mastering }, Case { true, true, Moment::placed },
                           Case { false, true, Moment::temporary }, Case { false, false, Moment::placed } })
    {
        SCOPED_TRACE(std::string(c.progress ? "progress, " : "no progress, ")
                     + (c.closeInput ? "both pipes closed" : "output closed"));
        MasterCall call;
        call.ask(1, c.progress);
        ASSERT_TRUE(call.waitFor(c.moment)) << call.output;
        call.server.closeOutput();
        if (c.closeInput)
            call.server.closeInput();
        EXPECT_EQ(call.server.waitEnd(patience(std::chrono::seconds(60))), 1);
        EXPECT_EQ(call.server.endSignal(), 0);
        EXPECT_NE(call.server.errorText().find("cannot write to standard output"), std::string::npos);
        EXPECT_EQ(call.leftBehind(), "");
    }
}

TEST(McpEndProcess, EndOfInputStillFinishesAndAnswersTheRunningCall)
{
    MasterCall call;
    call.ask(1, true);
    ASSERT_TRUE(call.waitFor(Moment::mastering)) << call.output;
    call.server.closeInput();
    auto const rest = call.server.restOfOutput();
    EXPECT_EQ(call.server.waitEnd(patience(std::chrono::seconds(60))), 0);
    EXPECT_NE(rest.find(R"("id":1,"result")"), std::string::npos) << rest;
    EXPECT_NE(rest.find("(Spotify).wav"), std::string::npos);
}

} // namespace
} // namespace orvello::mcp::testing
