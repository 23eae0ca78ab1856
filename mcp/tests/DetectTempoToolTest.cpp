// detect_tempo through the server, on generated click tracks and silence.
#include "ToolFixtures.h"

#include "cli/TempoCommand.h"
#include "measure/files/MasterFiles.h"
#include "measure/json/JsonWriter.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

using namespace orvello;
using namespace orvello::mcp::testing;

// Sends calls to detect_tempo through a ToolServer and checks its listing, its refusals and its
// answers on WAV files written into a ScratchFolder. writeClicks makes a track of known tempo, so
// the measured figures can be held against the bpm asked for, while silence and a lone click call
// for an answer without a tempo. failure builds the exact JSON of a text-only error result; keysOf
// and beatFigures take an answer apart. The text and the structuredContent are checked on their
// own and, for the beat's seconds, against each other.
std::string failure(std::string const& text)
{
    return R"({"content":[{"type":"text","text":)" + json::quoted(text) + R"(}],"isError":true})";
}

// Writes a mono 24-bit file at 48 kHz whose first click lies at sample 0. The function returns
// void because ASSERT_EQ needs that; a failed write ends this helper only, and the calling test
// runs on.
void writeClicks(std::string const& path, double bpm, double seconds)
{
    double const rate = 48000;
    vantrel::files::Channels audio(1, std::vector<float>(static_cast<std::size_t>(rate * seconds), 0.0f));
    // The beat is rounded to whole samples: 120 bpm gives 48000 * 60 / 120 = 24000 and 160 bpm
    // gives 18000, both exact, so the tests' tempos carry no rounding error.
    auto const period = static_cast<std::size_t>(std::llround(rate * 60.0 / bpm));
    // Each click is a sine burst of 400 samples, about 8 ms. Its decay has fallen to roughly
    // e^-6.7 by then, so the cut at the end makes no second onset. The inner bound also stops a
    // click that would run past the end of the file.
    for (std::size_t start = 0; start < audio[0].size(); start += period)
        for (std::size_t i = 0; i < 400 && start + i < audio[0].size(); ++i)
            audio[0][start + i] = 0.8f * std::sin(0.3f * static_cast<float>(i)) * std::exp(-static_cast<float>(i) / 60.0f);
    ASSERT_EQ(vantrel::files::write(juce::File(path), audio, rate, {vantrel::files::Format::wav, 24}), "");
}

// Gives the names in the order the object holds them, so a comparison also catches members that
// changed places. The var must hold an object, as its pointer is used directly.
std::vector<std::string> keysOf(juce::var const& object)
{
    std::vector<std::string> keys;
    for (auto const& p : object.getDynamicObject()->getProperties())
        keys.push_back(p.name.toString().toStdString());
    return keys;
}

THREADED_TEST(DetectTempo, ListedReadOnlyWithItsInputSchema)
{
    ToolServer tools;
    // The outbox is read only after finish, and its last entry is taken as the listing.
    auto const listed = [&] {
        std::string line = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
        tools.server->handle(line, tools.outbox);
        tools.server->finish();
        return tools.outbox.sent().back();
    }();
    // Both searches below start at this position, so the schema or annotations of a tool listed
    // earlier cannot satisfy them.
    auto const at = listed.find(R"("name":"detect_tempo")");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(listed.find(R"({"type":"object","properties":{"path":{"type":"string","description":"absolute path of the audio file; ~ is the home folder"}},"required":["path"],"additionalProperties":false})", at),
              std::string::npos);
    EXPECT_NE(listed.find(R"("annotations":{"title":"Detect tempo","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false})", at),
              std::string::npos);
}

THREADED_TEST(DetectTempo, Refusals)
{
    ToolServer tools;
    ScratchFolder folder;
    auto const missing = folder.file("missing.wav");
    // The whole serialised result is compared, so an added member such as structuredContent would
    // fail the test too.
    EXPECT_EQ(json::serialise(tools.call("detect_tempo", R"({"path":"a.wav"})")),
              failure("path: not an absolute path (this program cannot know which folder you mean)"));
    // A path that is absent, empty, a number or null gets one and the same message, which shows an
    // example call.
    for (auto const* arguments : {"{}", R"({"path":""})", R"({"path":7})", R"({"path":null})"})
        EXPECT_EQ(json::serialise(tools.call("detect_tempo", arguments)),
                  failure("give path, an absolute path of an audio file, e.g. {\"path\": \"/Users/me/Music/song.wav\"}"))
            << arguments;
    EXPECT_EQ(json::serialise(tools.call("detect_tempo", R"({"path":)" + json::quoted(missing) + "}")),
              failure(missing + "\n  Failed      no such file"));
}

THREADED_TEST(DetectTempo, ClickTrackAnswersTheCommandsLinesAndItsRecord)
{
    ToolServer tools;
    ScratchFolder folder;
    auto const click = folder.file("click.wav");
    writeClicks(click, 120, 30);
    auto const result = tools.call("detect_tempo", R"({"path":)" + json::quoted(click) + "}");
    // Only a boolean true counts as an error here; a successful answer may leave isError out.
    ASSERT_FALSE(result["isError"].isBool() && static_cast<bool>(result["isError"])) << json::serialise(result);

    // The expected text comes from the command's own measurement and writer on the same file, so
    // the tool must answer with the same lines, whatever their wording.
    JuceSourceFactory const factory;
    TempoAnalyzer analyzer;
    std::ostringstream lines;
    cli::tempotext::write(lines, cli::measureTempo(factory, click, analyzer, {}));
    std::string expected = lines.str();
    // Drops the last character the command wrote, which the tool's text does not carry.
    expected.pop_back();
    EXPECT_EQ(textOf(result), expected);

    auto const& record = result["structuredContent"];
    EXPECT_EQ(keysOf(record),
              (std::vector<std::string> {"file", "seconds", "determined", "tempo", "bpm", "confidence", "confidence_label",
                                         "alternatives_bpm", "beat_period_seconds", "first_beat_seconds", "varies",
                                         "range_low_bpm", "range_high_bpm", "whole_track_bpm", "candidates"}));
    EXPECT_TRUE(static_cast<bool>(record["determined"]));
    EXPECT_NEAR(static_cast<double>(record["bpm"]), 120.0, 0.5);
    // Half of 120 is the one alternative. Comparing serialised text also fixes the form: 60.0, not
    // 60.
    EXPECT_EQ(json::serialise(record["alternatives_bpm"]), "[60.0]");
    EXPECT_EQ(record["file"].toString().toStdString(), click);
}

THREADED_TEST(DetectTempo, SilenceIsNoErrorAndAShortFileReportsOnlyItsStart)
{
    ToolServer tools;
    ScratchFolder folder;
    auto const quiet = folder.file("quiet.wav");
    vantrel::files::Channels const silence(1, std::vector<float>(48000 * 5, 0.0f));
    ASSERT_EQ(vantrel::files::write(juce::File(quiet), silence, 48000, {vantrel::files::Format::wav, 16}), "");
    // The third argument carries the progress token, which comes back in the notification checked
    // below.
    auto const result = tools.call("detect_tempo", R"({"path":)" + json::quoted(quiet) + "}", R"({"progressToken":"t"})");
    auto const& record = result["structuredContent"];
    EXPECT_FALSE(static_cast<bool>(record["determined"]));
    EXPECT_EQ(record["tempo"].toString(), "no steady beat found");
    // A null bpm and a missing one both read as void, so either passes.
    EXPECT_TRUE(record["bpm"].isVoid());
    EXPECT_FALSE(static_cast<bool>(result["isError"]));
    // Exactly one report is expected, the one at progress 0 of 1000; a running report for this
    // five-second file would fail here.
    ASSERT_EQ(tools.progress.size(), 1u);
    EXPECT_EQ(json::serialise(tools.progress[0]),
              R"({"progressToken":"t","progress":0,"total":1000,"message":"Detecting the tempo"})");

    // A lone click in 10 s of silence: every candidate scores 0, so no tempo either.
    auto const click = folder.file("click.wav");
    vantrel::files::Channels lone(1, std::vector<float>(44100 * 10, 0.0f));
    // The click starts at 5 s and lasts 48 samples, about 1 ms, which is a little over one cycle
    // of the sine.
    for (std::size_t i = 0; i < 48; ++i)
        lone[0][44100 * 5 + i] = 0.5f * std::sin(0.15f * static_cast<float>(i));
    ASSERT_EQ(vantrel::files::write(juce::File(click), lone, 44100, {vantrel::files::Format::wav, 24}), "");
    auto const clicked = tools.call("detect_tempo", R"({"path":)" + json::quoted(click) + "}");
    auto const& answer = clicked["structuredContent"];
    EXPECT_FALSE(static_cast<bool>(answer["determined"]));
    EXPECT_EQ(answer["tempo"].toString(), "no steady beat found");
    EXPECT_TRUE(answer["bpm"].isVoid());
    EXPECT_EQ(static_cast<double>(answer["confidence"]), 0.0);
}

} // namespace

namespace {

/** The two figures of the text's "Beat every X s, the first at Y s" line, as written. */
std::pair<std::string, std::string> beatFigures(std::string const& text)
{
    auto const every = text.find("every ");
    auto const first = text.find("the first at ");
    // An empty pair means the line was not found; the test asserts on that before std::stod, which
    // throws on empty text.
    if (every == std::string::npos || first == std::string::npos)
        return {};
    // Takes the characters from a position up to the next space, so "every 0.375 s" gives "0.375".
    // The offsets 6 and 13 below are the lengths of the two search phrases.
    auto const figure = [&](std::size_t at) { return text.substr(at, text.find(' ', at) - at); };
    return {figure(every + 6), figure(first + 13)};
}

THREADED_TEST(DetectTempo, TheRecordsSecondsKeepTheTextsDigits)
{
    ToolServer tools;
    ScratchFolder folder;
    auto const click = folder.file("click160.wav");
    writeClicks(click, 160, 30); // a beat every 0.375 s: two decimals would lose its third digit
    auto const result = tools.call("detect_tempo", R"({"path":)" + json::quoted(click) + "}");
    auto const& record = result["structuredContent"];
    auto const [period, firstBeat] = beatFigures(textOf(result));
    ASSERT_FALSE(period.empty()) << textOf(result);
    // A period rounded to two decimals, 0.38, would be 0.005 off and fall outside this tolerance.
    EXPECT_NEAR(std::stod(period), 0.375, 0.002);
    // Half a unit of the third decimal: the record may differ from the printed figure by no more
    // than rounding to three decimals explains.
    EXPECT_NEAR(static_cast<double>(record["beat_period_seconds"]), std::stod(period), 0.0005);
    EXPECT_NEAR(static_cast<double>(record["first_beat_seconds"]), std::stod(firstBeat), 0.0005);
}

} // namespace
