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
#include <iostream>
#include <random>
#include <set>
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

    explicit MasterCall(double seconds = 60)
    {
        music.createDirectory();
        writeProgramme(music.getChildFile("song.wav").getFullPathName().toStdString(), seconds);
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

    /** Reads the output until both calls of a pair are answered or the program ends. */
    void readUntilAnswered(int answers, std::chrono::steady_clock::time_point deadline)
    {
        while (std::chrono::steady_clock::now() < deadline && answered() < answers)
            if (auto const line = server.readLine(std::chrono::milliseconds(50)))
                output += *line + "\n";
    }

    /** How many answers the output read so far holds. */
    int answered() const
    {
        int count = 0;
        for (std::size_t at = output.find(R"("result")"); at != std::string::npos; at = output.find(R"("result")", at + 1))
            ++count;
        return count;
    }

    /** The names of the files that the answers among `lines` name. */
    static std::set<std::string> named(std::string const& lines)
    {
        std::set<std::string> names;
        juce::StringArray all;
        all.addLines(juce::String(lines));
        for (auto const& line : all)
        {
            auto const message = juce::JSON::parse(line);
            auto const masters = message["result"]["structuredContent"]["masters"];
            for (int i = 0; masters.isArray() && i < masters.size(); ++i)
                if (masters[i]["file"].isString())
                    names.insert(juce::File(masters[i]["file"].toString()).getFileName().toStdString());
        }
        return names;
    }

    /** The names of every file in the out folder, hidden ones too. */
    std::set<std::string> held() const
    {
        std::set<std::string> names;
        for (auto const& entry : juce::RangedDirectoryIterator(out, false, "*", juce::File::findFilesAndDirectories))
            names.insert(entry.getFile().getFileName().toStdString());
        return names;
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

TEST(McpEndProcess, ASignalAtAnyMomentOfTwoMultiMasterCallsLeavesOnlyWhatTheirAnswersName)
{
    // How long the two calls take when nothing stops them: the moments are drawn within it, one
    // in each tenth of it, so that every stretch of the calls (reading, mastering, temporaries,
    // the first answer, the second call) meets a signal. A short programme has every one of
    // them and keeps the eleven pairs of calls short on a loaded machine.
    auto const programme = 6.0;
    std::chrono::milliseconds span {};
    {
        MasterCall call(programme);
        auto const start = std::chrono::steady_clock::now();
        call.ask(1, true);
        call.ask(2, true);
        call.readUntilAnswered(2, start + patience(std::chrono::seconds(600)));
        span = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        ASSERT_EQ(call.answered(), 2) << call.output;
        EXPECT_EQ(call.held(), MasterCall::named(call.output));
        EXPECT_GE(call.held().size(), 3u);
    }
    auto const seed = std::random_device {}();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", calls of " + std::to_string(span.count()) + " ms");
    std::mt19937 draw(seed);
    int const signals[] { SIGTERM, SIGINT, SIGHUP };
    for (int run = 0; run < 10; ++run)
    {
        int const signal = signals[run % 3];
        std::uniform_int_distribution<long> moment(span.count() * run / 10, span.count() * (run + 1) / 10);
        auto const after = std::chrono::milliseconds(moment(draw));
        SCOPED_TRACE("signal " + std::to_string(signal) + " " + std::to_string(after.count()) + " ms into the calls");
        MasterCall call(programme);
        auto const start = std::chrono::steady_clock::now();
        call.ask(1, true);
        call.ask(2, true);
        call.readUntilAnswered(2, start + after);
        call.server.signal(signal);
        call.server.waitEnd(patience(std::chrono::seconds(60)));
        auto const all = call.output + call.server.restOfOutput();
        EXPECT_EQ(call.server.endSignal(), signal);
        // A call answered before the signal keeps what its answer names; nothing else stays, not
        // even a temporary.
        EXPECT_EQ(call.held(), MasterCall::named(all)) << all;
        std::string beside;
        for (auto const& entry : juce::RangedDirectoryIterator(call.music, false, "*", juce::File::findFilesAndDirectories))
            if (entry.getFile().getFileName() != "song.wav" && entry.getFile() != call.out)
                beside += entry.getFile().getFileName().toStdString() + " ";
        EXPECT_EQ(beside, "") << "beside the song and the out folder";
        std::cout << "[ signal " << signal << " at " << after.count() << " of " << span.count() << " ms (seed " << seed
                  << "): " << call.held().size() << " file(s) in the out folder ]\n";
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

TEST(McpEndProcess, AThousandFileCallGoesOnAfterTheEndOfInputUntilTheClientIsGone)
{
    for (bool const progress : { true, false })
    {
        SCOPED_TRACE(progress ? "with progress" : "without progress");
        MasterCall call(4);
        std::string files;
        for (int i = 0; i < 1000; ++i)
        {
            auto const link = call.music.getChildFile("song " + juce::String(i) + ".wav");
            ASSERT_TRUE(call.music.getChildFile("song.wav").createSymbolicLink(link, true));
            files += (i > 0 ? "," : "") + juce::JSON::toString(link.getFullPathName()).toStdString();
        }
        call.server.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"master_audio",)"
                              R"("arguments":{"files":[)" + files + R"(],"targets":["dense"],"out_dir":"~/Music/out"})"
                              + std::string(progress ? R"(,"_meta":{"progressToken":"m"})" : "") + "}}");
        ASSERT_TRUE(call.waitFor(Moment::placed)) << call.output;
        // The end of input alone: the call goes on, to be answered.
        call.server.closeInput();
        auto const more = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < more)
            if (auto const line = call.server.readLine(std::chrono::milliseconds(50)))
                call.output += *line + "\n";
        ASSERT_EQ(call.answered(), 0) << "a thousand masters done in seconds";
        ASSERT_EQ(call.server.waitEnd(std::chrono::milliseconds(1)), -1) << "the server ended at the end of input";
        // Then the client is gone: the call stops as a cancel, the server ends, nothing stays.
        auto const gone = std::chrono::steady_clock::now();
        call.server.closeOutput();
        EXPECT_EQ(call.server.waitEnd(patience(std::chrono::seconds(60))), 1);
        std::cout << "[ ended " << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - gone).count()
                  << " ms after the client left ]\n";
        EXPECT_EQ(call.server.endSignal(), 0);
        EXPECT_NE(call.server.errorText().find("cannot write to standard output"), std::string::npos);
        EXPECT_EQ(call.held(), std::set<std::string> {});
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
