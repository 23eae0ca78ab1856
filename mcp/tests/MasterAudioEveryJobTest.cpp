// master_audio answers every job it made, however many fail: one block in the text and one object
// in "masters" per job, in job order, each with its own reason, and every path the user gave said
// cut, so that each job adds at most a bounded size to the answer.
#include "ToolFixtures.h"

#include "cli/Echoed.h"
#include "measure/files/MasterFiles.h"
#include "measure/json/JsonWriter.h"

#include "measure/tests/CutShortWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>
#include "tools/testing/ThreadedTest.h"

namespace orvello::mcp::testing {
namespace {

using orvello::vantrel::testing::writeCutShortWav;

/** The most bytes one failed job adds to the answer: its block in the text and its object in
    "masters", as the server sends them. A path of any length is said in 200 characters at most,
    so this holds for a path of 100,000 characters as for a short one. */
constexpr std::size_t kBytesPerFailedJob = 1200;

/** The most bytes an answer holds besides its jobs: the result's frame and the one closing line of
    sources that clip. */
constexpr std::size_t kBytesBesideTheJobs = 200;

std::string const kClips = "the source clips; louder would make its clipped peaks louder";

/** A job that cannot be mastered: its source and the problem it is answered with. */
struct Failing
{
    std::string source;
    std::string problem;
};

/** Sources of six kinds of failure, the kind of job i being i % 6; every second missing file has a
    name of 100,000 characters. */
class FailingSources
{
public:
    explicit FailingSources(ScratchFolder const& folder)
        : folder(folder)
    {
        // A quiet tone with a run of full-scale samples: louder would raise its clipped peaks.
        double const rate = 44100;
        vantrel::files::Channels audio(2, std::vector<float>(static_cast<std::size_t>(rate * 2)));
        for (std::size_t i = 0; i < audio[0].size(); ++i)
        {
            bool const clipped = i >= 44100 && i < 44400;
            audio[0][i] = audio[1][i] = clipped ? 1.0f : 0.05f * std::sin(0.0313f * static_cast<float>(i));
        }
        EXPECT_EQ(vantrel::files::write(juce::File(clips), audio, rate, { vantrel::files::Format::wav, 16 }), "");
    }

    Failing make(std::size_t i)
    {
        auto const n = std::to_string(i);
        switch (i % 6)
        {
        case 0:
        {
            auto const path = (i / 6) % 2 == 0 ? folder.file("gone " + n + ".wav")
                                               : folder.file(std::string(100000, 'g') + n + ".wav");
            return { path, "cannot read " + cli::echoed(path) + ": no such file" };
        }
        case 1:
        {
            auto const path = folder.file("folder " + n + ".wav");
            juce::File(path).createDirectory();
            return { path, "cannot read " + path + ": a folder, not a file" };
        }
        case 2:
        {
            auto const path = folder.file("words " + n + ".wav");
            std::ofstream(path) << "these are words, not audio\n";
            return { path, "cannot read " + path + ": not audio this build can read (" };
        }
        case 3:
        {
            auto const path = folder.file("empty " + n + ".wav");
            std::ofstream { path };
            return { path, "cannot read " + path + ": not audio this build can read (" };
        }
        case 4:
        {
            auto const path = folder.file("cut " + n + ".wav");
            writeCutShortWav(path, 10u * 44100u, 4410u);
            return { path, "the file is cut short: its header claims 10.0 s of audio, it holds 0.1 s" };
        }
        default: return { clips, kClips };
        }
    }

private:
    ScratchFolder const& folder;
    std::string const clips = folder.file("clips.wav");
};

/** The text cut into its pieces at its empty lines. */
std::vector<std::string> piecesOf(std::string const& text)
{
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (auto at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", from))
    {
        pieces.push_back(text.substr(from, at - from));
        from = at + 2;
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

THREADED_TEST(MasterAudioEveryJob, EveryFailingJobHasItsBlockAndItsObjectWithItsReason)
{
    ToolServer tools;
    for (std::size_t const jobs : { 1u, 5u, 6u, 1000u })
    {
        SCOPED_TRACE(std::to_string(jobs) + " jobs");
        ScratchFolder folder;
        FailingSources sources(folder);
        std::vector<Failing> failing;
        std::string files;
        for (std::size_t i = 0; i < jobs; ++i)
        {
            failing.push_back(sources.make(i));
            files += (i > 0 ? "," : "") + json::quoted(failing.back().source);
        }
        auto const result = tools.call("master_audio", R"({"files":[)" + files + R"(],"targets":["spotify"]})");
        auto const text = textOf(result);
        auto const& masters = result["structuredContent"]["masters"];
        EXPECT_EQ(result["isError"], juce::var(true));
        ASSERT_NE(masters.getArray(), nullptr);
        ASSERT_EQ(static_cast<std::size_t>(masters.size()), jobs);
        EXPECT_EQ(result["structuredContent"].getDynamicObject()->getProperties().size(), 1) << "masters alone";

        bool const clipped = jobs >= 6;
        auto const pieces = piecesOf(text);
        ASSERT_EQ(pieces.size(), jobs + (clipped ? 1 : 0)) << text.substr(0, 2000);
        if (clipped)
            EXPECT_EQ(pieces.back(), kClips + ": force true masters it anyway");

        for (std::size_t i = 0; i < jobs; ++i)
        {
            SCOPED_TRACE("job " + std::to_string(i));
            auto const& job = failing[i];
            auto const block = pieces[i];
            auto const head = cli::echoed(job.source) + " -> Spotify\n  Failed      ";
            EXPECT_EQ(block.substr(0, head.size()), head);
            EXPECT_EQ(block.substr(head.size(), job.problem.size()), job.problem);
            EXPECT_EQ(block.find('\n', head.size()), std::string::npos) << "one Failed line";

            auto const object = json::serialise(masters[static_cast<int>(i)]);
            auto const start = R"({"source":)" + json::quoted(cli::echoed(job.source))
                             + R"(,"target":"spotify","name":"Spotify","file":null,"problem":)";
            EXPECT_EQ(object.substr(0, start.size()), start);
            EXPECT_EQ(masters[static_cast<int>(i)]["problem"].toString().toStdString(), block.substr(head.size()));
            if (job.source.size() > 200)
                EXPECT_EQ((block + object).find(job.source.substr(0, 201)), std::string::npos) << "said cut";

            EXPECT_LE(block.size() + object.size(), kBytesPerFailedJob);

        }
        auto const answer = json::serialise(result);
        EXPECT_LE(answer.size(), kBytesBesideTheJobs + jobs * kBytesPerFailedJob);
    }
}

} // namespace
} // namespace orvello::mcp::testing
