// match_reference: its refusals, a real master as loud as a generated reference, and (over a
// scripted engine) the capped ceiling, the difference of each master and a cancel.
#include "MasterProgramme.h"
#include "ToolFixtures.h"

#include "mcp/MatchReferenceTool.h"
#include "measure/files/MasterFiles.h"
#include "measure/json/JsonWriter.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace orvello::mcp::testing {
namespace {

// The exact serialised form of a refused call, so a comparison with it also proves that no
// structured content came along.
std::string failure(std::string const& text)
{
    return R"({"content":[{"type":"text","text":)" + json::quoted(text) + R"(}],"isError":true})";
}

/** A 100 Hz sine whose peak is peakDb (dBFS, may be above full scale), as 32-bit float WAV. */
void writeLoudSine(std::string const& path, double seconds, double peakDb)
{
    double const rate = 44100;
    auto const frames = static_cast<std::size_t>(rate * seconds);
    // For 0.4 dB this is about 1.047, above the full scale of 1.0.
    float const amplitude = static_cast<float>(std::pow(10.0, peakDb / 20.0));
    vantrel::files::Channels audio(2, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        audio[0][i] = audio[1][i] = amplitude * static_cast<float>(std::sin(2 * M_PI * 100.0 * static_cast<double>(i) / rate));
    // 32-bit float keeps samples above 1.0 as they are, where an integer format could not hold
    // them.
    ASSERT_EQ(vantrel::files::write(juce::File(path), audio, rate, { vantrel::files::Format::wav, 32 }), "");
}

THREADED_TEST(MatchReference, RefusalsWriteNothing)
{
    ToolServer tools;
    ScratchFolder folder;
    // This file is never created. The refusals that name the reference therefore also show that
    // the reference is examined before the song is opened.
    auto const song = folder.file("mix.wav");
    auto const silent = folder.file("silent.wav");
    writeSine(silent, 44100, 2, 2.0, 997.0, -300.0);
    auto const path = R"("path":)" + json::quoted(song);
    // One message answers a missing path and a missing, empty or wrongly typed reference alike.
    std::string const give = "give path (the absolute path of the audio file to master) or files (several), and reference "
                             "(the absolute path of the track to match), e.g. {\"path\": \"/Users/me/Music/mix.wav\", "
                             "\"reference\": \"/Users/me/Music/their-single.wav\"}";
    struct Case {
        std::string arguments;
        std::string refusal;
    };
    // Several cases hold more than one mistake, which fixes the order of the checks. Giving both
    // path and files is refused before the relative "ref.wav" is looked at, and the unknown format
    // is refused before /r.wav is read.
    std::vector<Case> const cases {
        { "{}", give },
        { "{" + path + "}", give },
        { "{" + path + R"(,"reference":""})", give },
        { "{" + path + R"(,"reference":3})", give },
        { "{" + path + R"(,"files":["/a.wav"],"reference":"ref.wav"})", "path or files, not both: files takes the one file too" },
        { "{" + path + R"(,"reference":"ref.wav"})",
          "reference: not an absolute path (this program cannot know which folder you mean)" },
        { "{" + path + R"(,"reference":"/r.wav","format":"ogg"})", "format: wav, aiff or flac" },
        { "{" + path + R"(,"reference":)" + json::quoted(silent) + "}",
          "the reference " + silent + " has no loudness to match (silent, or shorter than 0.4 s)" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(json::serialise(tools.call("match_reference", c.arguments)), failure(c.refusal)) << c.arguments;

    auto const missing = folder.file("missing.wav");
    auto const unread = textOf(tools.call("match_reference", "{" + path + R"(,"reference":)" + json::quoted(missing) + "}"));
    // Only the beginning is compared, because the rest of the message is the reason given for the
    // failed read.
    EXPECT_EQ(unread.rfind("the reference " + missing + ": ", 0), 0u) << unread;
    // Only the silent reference was made by the test.
    EXPECT_EQ(juce::File(folder.file("")).getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

// Runs the real engine, so the figures are held to relations and tolerances and not to fixed
// numbers.
THREADED_TEST(MatchReference, MastersAsLoudAsTheReference)
{
    ToolServer tools;
    ScratchFolder folder;
    auto const song = folder.file("mix.wav");
    auto const reference = folder.file("single.wav");
    writeProgramme(song, 6, 0.08f);
    // The two files differ only in gain: 0.3 over 0.08 is about 11.5 dB, so the song has to be
    // raised clearly to match.
    writeProgramme(reference, 6, 0.3f);

    auto const result = tools.call("match_reference",
                                   R"({"path":)" + json::quoted(song) + R"(,"reference":)" + json::quoted(reference) + "}",
                                   R"({"progressToken":7})");
    ASSERT_FALSE(static_cast<bool>(result["isError"])) << json::serialise(result);
    auto const& s = result["structuredContent"];
    EXPECT_EQ(s["reference"]["file"].toString().toStdString(), reference);
    // Both figures must be identical, since the target is the measured loudness itself and not a
    // separately rounded copy.
    EXPECT_EQ(static_cast<double>(s["target_lufs"]), static_cast<double>(s["reference"]["integrated_lufs"]));
    // The samples of the reference stay within 0.31, far below full scale, so its true peak can
    // serve as the ceiling without being capped.
    EXPECT_FALSE(static_cast<bool>(s["ceiling_capped"]));
    EXPECT_EQ(static_cast<double>(s["ceiling_dbtp"]), static_cast<double>(s["reference"]["true_peak_dbtp"]));
    EXPECT_TRUE(s["ceiling"].toString().endsWith(" dBTP: the reference's true peak")) << s["ceiling"].toString();

    ASSERT_EQ(s["masters"].size(), 1);
    auto const& master = s["masters"][0];
    EXPECT_EQ(master["target"], juce::var("own"));
    EXPECT_TRUE(juce::File(master["file"].toString()).existsAsFile());
    EXPECT_TRUE(master["damage"].isString());
    auto const& difference = master["difference"];
    // Asserted before the members are read, as a master without a file has a null difference.
    ASSERT_TRUE(difference.isObject()) << json::serialise(master);
    EXPECT_LE(std::abs(static_cast<double>(difference["lufs"])), 0.5);
    EXPECT_TRUE(difference["words"].toString().endsWith(" dB (the master less the reference)"));

    auto const text = textOf(result);
    EXPECT_EQ(text.rfind("Reference " + reference + "\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n  Difference  " + difference["words"].toString().toStdString()), std::string::npos) << text;

    // The mastering part starts where the reference's measuring left the bar: at 0, unless the
    // measuring took over a second and reported on the way (a slow run).
    ASSERT_GE(tools.progress.size(), 2u);
    EXPECT_EQ(tools.progress[0]["message"], juce::var("Measuring the reference"));
    // Skips any reports that came during the measuring and remembers the last progress value. On a
    // quick run there are none, so reached stays 0 and the mastering message is entry 1.
    std::size_t part = 1;
    int reached = 0;
    while (part < tools.progress.size() && tools.progress[part]["message"].toString().startsWith("Mastering: "))
        reached = static_cast<int>(tools.progress[part++]["progress"]);
    ASSERT_LT(part, tools.progress.size());
    EXPECT_EQ(tools.progress[part]["message"], juce::var("Mastering to the reference's loudness"));
    // The bar must go on from the value reached: starting again from 0 after a slow measuring
    // would make it jump back.
    EXPECT_EQ(static_cast<int>(tools.progress[part]["progress"]), reached);
}

// A call context that ignores progress and reports a cancel once the test raises the flag. The
// flag is atomic, so the tool may poll it from another thread.
class Context : public CallContext
{
public:
    void progress(int, int, juce::String const&) override {}
    bool cancelled() override { return cancelledNow.load(); }
    std::atomic<bool> cancelledNow { false };
};

/** Makes every "own" master 0.2 LU under the asked loudness and 0.5 dB under the asked ceiling;
    a source whose name holds "clip" is refused because it clips. */
class OwnEngine : public cli::master::MasterRun::Engine
{
public:
    // Reports the complete outcome to the observer before it returns the job's id. The caller must
    // therefore cope with a job that is finished before its id is known, and a test with this
    // engine needs no waiting.
    std::uint64_t enqueue(std::shared_ptr<vantrel::SourceAudio const> source, vantrel::MasterOrder order,
                          std::shared_ptr<vantrel::MasterObserver> observer) override
    {
        if (source->name.find("clip") != std::string::npos)
        {
            // A refused job gets this one callback and no result; the reason code is what marks it
            // as a clipped source.
            observer->failed("refused", vantrel::FailReason::clippedSource);
            return ++id;
        }
        vantrel::MasterResult result;
        result.targetKey = order.target;
        result.targetName = "Own";
        // A loudness or ceiling missing from the order turns into NAN, so a tool that forgot to
        // pass one on would fail the comparisons below.
        result.targetLufs = order.lufs.value_or(NAN);
        result.ceilingDbtp = order.tp.value_or(NAN);
        result.integratedLufs = order.lufs.value_or(NAN) - 0.2;
        result.truePeakDbtp = order.tp.value_or(NAN) - 0.5;
        // The samples pass through unchanged. The loudness and peak above are claimed, not
        // measured, so the expected differences can be worked out by hand.
        result.audio = source->channels;
        result.sampleRate = source->sampleRate;
        result.bitDepth = 24;
        observer->mastered(result);
        observer->settled({});
        observer->damaged({});
        observer->stopped({});
        return ++id;
    }
    // Hands out an id but never calls the observer, so a caller that waits for the outcome of a
    // fit would get none from this engine.
    std::uint64_t fit(std::shared_ptr<vantrel::SourceAudio const>, vantrel::FitOrder,
                      std::shared_ptr<vantrel::MasterObserver>) override
    {
        return ++id;
    }
    // Nothing is left to cancel, since enqueue has finished its job by the time it returns.
    void cancel(std::uint64_t) override {}

private:
    std::uint64_t id = 0;
};

// Goes through fromUTF8 so that paths with characters beyond ASCII survive the parsing.
juce::var arguments(std::string const& json)
{
    return juce::JSON::parse(juce::String::fromUTF8(json.c_str()));
}

TEST(MatchReference, ACappedCeilingAndTheDifferenceOfEachMaster)
{
    ScratchFolder folder;
    auto const reference = folder.file("hot.wav");
    auto const song = folder.file("mix.wav");
    auto const clipping = folder.file("clip.wav");
    // Peaks 0.4 dB above full scale, which is what forces the ceiling down to 0.0.
    writeLoudSine(reference, 3, 0.4);
    writeSine(song, 44100, 2, 1.0);
    writeSine(clipping, 44100, 2, 1.0);
    // The factory ignores its argument and makes a fresh scripted engine whenever the tool asks
    // for one.
    MatchReferenceTool tool([](int) { return std::make_unique<OwnEngine>(); });
    Context context;

    auto const result = tool.call(arguments(R"({"files":[)" + json::quoted(song) + "," + json::quoted(clipping)
                                            + R"(],"reference":)" + json::quoted(reference) + "}"),
                                  context);
    // One of the two sources is refused, yet the call counts as a success because the other master
    // was made.
    EXPECT_FALSE(result.isError);
    auto const& s = result.structured;
    EXPECT_EQ(json::serialise(s["ceiling_dbtp"]), "0.0");
    EXPECT_TRUE(static_cast<bool>(s["ceiling_capped"]));
    EXPECT_EQ(s["ceiling"].toString().toStdString(), "0.0 dBTP: the reference peaks at +0.4 dBTP, over 0.0");
    EXPECT_EQ(static_cast<double>(s["target_lufs"]), static_cast<double>(s["reference"]["integrated_lufs"]));

    ASSERT_EQ(s["masters"].size(), 2);
    auto const& made = s["masters"][0];
    // The engine puts the peak 0.5 dB under the ceiling of 0.0, so at −0.5. Less the reference's
    // +0.4 that gives about −0.9, and the loudness is 0.2 under its target. The peak is taken from
    // the answer because the measured value need not be exactly 0.4.
    double const peak = s["reference"]["true_peak_dbtp"];
    // The numbers use the ASCII minus of JSON, while the words use the typographic one. The j
    // delimiter is needed because the text itself holds a bracket followed by a quote, which would
    // end a plain raw string.
    EXPECT_EQ(json::serialise(made["difference"]),
              R"({"lufs":-0.2,"true_peak_db":)" + json::serialise(juce::var(-0.5 - peak))
                  + R"j(,"words":"−0.2 LU, true peak −0.9 dB (the master less the reference)"})j");
    auto const& refused = s["masters"][1];
    EXPECT_TRUE(refused["file"].isVoid());
    // The key must be there although its value is null, and isVoid alone could not tell that from
    // a missing key.
    EXPECT_TRUE(refused.getDynamicObject()->hasProperty("difference"));
    EXPECT_TRUE(refused["difference"].isVoid());
    EXPECT_TRUE(result.text.endsWith("\n\nthe source clips; louder would make its clipped peaks louder: force true masters it anyway"))
        << result.text;

    // The clipping source alone: an error that still carries its structured answer.
    auto const alone = tool.call(arguments(R"({"path":)" + json::quoted(clipping) + R"(,"reference":)"
                                           + json::quoted(reference) + "}"),
                                 context);
    // With no master made at all the call turns into an error, but the list still holds the
    // refused source so a client can see why.
    EXPECT_TRUE(alone.isError);
    EXPECT_EQ(alone.structured["masters"].size(), 1);

    // Cancelled after the reference was measured: refused, nothing made.
    auto const files = juce::File(folder.file("")).getNumberOfChildFiles(juce::File::findFiles);
    context.cancelledNow = true;
    // A cancelled call has no structured answer: its value stays void and is serialised as null.
    EXPECT_EQ(json::serialise(tool.call(arguments(R"({"path":)" + json::quoted(song) + R"(,"reference":)"
                                                  + json::quoted(reference) + "}"),
                                        context).structured),
              "null");
    // Compared with the count taken just before, because the first call already left a master in
    // this folder.
    EXPECT_EQ(juce::File(folder.file("")).getNumberOfChildFiles(juce::File::findFiles), files);
}

} // namespace
} // namespace orvello::mcp::testing
