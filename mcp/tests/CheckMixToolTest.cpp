// check_mix through the server and through vantrel-cli mcp, on a generated mix.
#include "McpProcess.h"
#include "ToolFixtures.h"

#include "cli/check/CheckReport.h"
#include "mcp/CheckMixTool.h"
#include "measure/files/MasterFiles.h"
#include "measure/json/JsonWriter.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

using namespace orvello;
using namespace orvello::mcp::testing;

// The whole serialised result of a failed call. Comparing against it also proves the member order
// and that no structuredContent is sent with a failure.
std::string failure(std::string const& text)
{
    return R"({"content":[{"type":"text","text":)" + json::quoted(text) + R"(}],"isError":true})";
}

/** Ten seconds of a tone with a DC offset and two full-scale clip runs, 16 bits. */
void writeMix(std::string const& path)
{
    double const rate = 44100;
    vantrel::files::Channels audio(2, std::vector<float>(static_cast<std::size_t>(rate * 10), 0.0f));
    for (std::size_t i = 0; i < audio[0].size(); ++i)
    {
        // 0.0314 radians a sample at 44100 samples a second is a tone of about 220 Hz; the added
        // 0.01 is the DC offset.
        float v = 0.3f * std::sin(0.0314f * static_cast<float>(i)) + 0.01f;
        // Each run is 200 samples long. They begin at 88200 / 44100 = 2 s and 264600 / 44100 = 6
        // s, which are the places "0:02" and "0:06" the clipping finding has to name.
        if ((i >= 88200 && i < 88400) || (i >= 264600 && i < 264800))
            v = 1.0f;
        audio[0][i] = v;
        // The second channel is scaled down, so it reaches only 0.9 in the runs and full scale is
        // met in the first channel alone.
        audio[1][i] = 0.9f * v;
    }
    // A failed ASSERT returns from this function only, so the calling test would carry on without
    // its mix. It also needs the function to return void.
    ASSERT_EQ(vantrel::files::write(juce::File(path), audio, rate, {vantrel::files::Format::wav, 16}), "");
}

// Gives the member names in the order they were set, so the comparisons below fix the order as
// well as the names. The value has to be an object, since getDynamicObject() gives null for
// anything else.
std::vector<std::string> keysOf(juce::var const& object)
{
    std::vector<std::string> keys;
    for (auto const& p : object.getDynamicObject()->getProperties())
        keys.push_back(p.name.toString().toStdString());
    return keys;
}

THREADED_TEST(CheckMix, ListedReadOnlyWithItsInputSchema)
{
    ToolServer tools;
    std::string line = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    tools.server->handle(line, tools.outbox);
    tools.server->finish();
    auto const listed = tools.outbox.sent().back();
    auto const at = listed.find(R"("name":"check_mix")");
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(at, listed.find(R"("name":"detect_tempo")"));
    // This search and the next begin at the tool's own name: other tools that take one path share
    // the same schema text, and a match in an entry listed earlier would prove nothing.
    EXPECT_NE(listed.find(R"({"type":"object","properties":{"path":{"type":"string","description":"absolute path of the audio file; ~ is the home folder"}},"required":["path"],"additionalProperties":false})", at),
              std::string::npos);
    EXPECT_NE(listed.find(R"("annotations":{"title":"Check a mix","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false})", at),
              std::string::npos);
}

THREADED_TEST(CheckMix, RefusalsAndAnUnreadableFile)
{
    ToolServer tools;
    ScratchFolder folder;
    EXPECT_EQ(json::serialise(tools.call("check_mix", R"({"path":"mix.wav"})")),
              failure("path: not an absolute path (this program cannot know which folder you mean)"));
    // A path that is missing, empty, a number or null gets one common text with an example. The
    // relative path above is a usable string and so gets as far as the test for an absolute path.
    for (auto const* arguments : {"{}", R"({"path":""})", R"({"path":7})", R"({"path":null})"})
        EXPECT_EQ(json::serialise(tools.call("check_mix", arguments)),
                  failure("give path, an absolute path of an audio file, e.g. {\"path\": \"/Users/me/Music/mix.wav\"}"))
            << arguments;

    // The file exists and its path is absolute, so only the reading can fail. The failure then has
    // the layout of the command's report: the path, then an indented "Failed" line.
    auto const text = folder.file("x.txt");
    juce::File(text).replaceWithText("not audio");
    EXPECT_EQ(json::serialise(tools.call("check_mix", R"({"path":)" + json::quoted(text) + "}")),
              failure(text + "\n  Failed          cannot read " + text
                      + ": not audio this build can read (WAV, AIFF, FLAC, MP3, Ogg Vorbis, Opus (.opus))"));
}

THREADED_TEST(CheckMix, AMixAnswersTheCommandsReportAndItsRecordWithProgress)
{
    ToolServer tools;
    ScratchFolder folder;
    auto const mixFile = folder.file("mix.wav");
    writeMix(mixFile);
    auto const result = tools.call("check_mix", R"({"path":)" + json::quoted(mixFile) + "}", R"({"progressToken":"c"})");
    ASSERT_FALSE(static_cast<bool>(result["isError"])) << json::serialise(result);

    // The expected answer comes from checking the same file again directly, without the server.
    // The test therefore follows the report when its wording changes and compares only what the
    // tool makes of it.
    std::atomic<bool> const cancel{false};
    auto const checked = cli::check::checkFile(mixFile, cancel, {});
    std::ostringstream lines;
    cli::check::checktext::write(lines, checked);
    std::string expected = lines.str();
    // The written report ends in a line break that the tool's text does not have.
    expected.pop_back();
    EXPECT_EQ(textOf(result), expected);

    auto const& record = result["structuredContent"];
    EXPECT_EQ(keysOf(record), (std::vector<std::string>{"file", "found", "not_measured", "not_found", "loudness", "readings",
                                                        "unmastered", "unmastered_hint"}));
    EXPECT_EQ(record["file"].toString().toStdString(), mixFile);
    auto const told = cli::check::told(checked.check);
    auto const* found = record["found"].getArray();
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->size(), static_cast<int>(told.found.size()));
    // With no findings the loop below would pass without having compared anything.
    ASSERT_GT(found->size(), 0);
    bool sawClipping = false;
    for (int i = 0; i < found->size(); ++i)
    {
        auto const& f = (*found)[i];
        EXPECT_EQ(keysOf(f), (std::vector<std::string>{"kind", "name", "words", "style", "severity", "confidence", "handled_by",
                                                       "handled", "numbers", "places", "places_seconds"}));
        EXPECT_EQ(f["kind"].toString().toStdString(), told.found[static_cast<std::size_t>(i)]->kind);
        // Every number keeps the digits the text shows: a share as a percent with two decimals.
        auto const& want = told.found[static_cast<std::size_t>(i)]->numbers;
        auto const* numbers = f["numbers"].getArray();
        ASSERT_NE(numbers, nullptr);
        ASSERT_EQ(numbers->size(), static_cast<int>(want.size()));
        for (int k = 0; k < numbers->size(); ++k)
        {
            auto const& n = want[static_cast<std::size_t>(k)];
            // Half of the last digit shown. A share of 0.1234 reads 12.34 %, so its last digit is
            // worth 0.0001 and rounding moves it by at most 0.00005; a number shown with two
            // decimals moves by at most 0.005.
            double const step = n.unit == "share" || n.unit == "of full scale" ? 0.00005 : 0.005;
            EXPECT_NEAR(static_cast<double>((*numbers)[k]["value"]), n.value, step) << n.name;
        }
        if (f["kind"] == juce::var("clipping"))
        {
            sawClipping = true;
            EXPECT_EQ(json::serialise(f["places"]), R"(["0:02","0:06"])");
            // Only the beginning is compared, which leaves the further decimals of the first place
            // and the whole of the second open.
            EXPECT_EQ(json::serialise(f["places_seconds"]).substr(0, 4), "[2.0");
        }
    }
    EXPECT_TRUE(sawClipping);
    EXPECT_NEAR(static_cast<double>(record["readings"]["integrated_lufs"]), *checked.report->integrated, 0.005);
    // A kind that moves from one list to another leaves the sum as it is, while one that is
    // dropped or told twice changes it.
    EXPECT_EQ(record["not_found"].getArray()->size() + record["not_measured"].getArray()->size() + found->size(), 17);

    ASSERT_GE(tools.progress.size(), 1u);
    EXPECT_EQ(json::serialise(tools.progress[0]),
              R"({"progressToken":"c","progress":0,"total":1000,"message":"Checking the mix"})");
    // How many running reports follow the start text depends on how long the check takes, as they
    // are at least a second apart. There may be none, so only their opening words are tested.
    for (std::size_t i = 1; i < tools.progress.size(); ++i)
        EXPECT_TRUE(tools.progress[i]["message"].toString().startsWith("Checking: "));
}

TEST(CheckMix, AHomePathIsCheckedUnderHome)
{
    // A process of its own has a home folder of its own. Inside the test process
    // absolutePathHere() would keep the home folder it looked up first.
    McpProcess server;
    juce::File(server.home() + "/x").createDirectory();
    writeMix(server.home() + "/x/mix.wav");
    server.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"check_mix","arguments":{"path":"~/x/mix.wav"}}})");
    auto const line = server.readLine(std::chrono::seconds(60));
    ASSERT_TRUE(line);
    auto const answer = juce::JSON::parse(juce::String::fromUTF8(line->c_str()));
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(answer["result"]["isError"], juce::var(false)) << *line;
    // The tilde was sent as it stands, so the full path here shows that the server expanded it
    // before the check.
    EXPECT_EQ(answer["result"]["structuredContent"]["file"].toString().toStdString(), server.home() + "/x/mix.wav");
}

/** A call context whose client cancels after the given number of progress reports. */
struct CancellingContext final : mcp::CallContext
{
    // Each report takes one from left, and the client counts as having cancelled once it reaches
    // 0. With 1, the first report is enough.
    explicit CancellingContext(int reportsBeforeCancel) : left(reportsBeforeCancel) {}
    void progress(int, int, juce::String const&) override { --left; }
    bool cancelled() override { return left <= 0; }
    int left;
};

THREADED_TEST(CheckMix, ACancelledCallStopsAndTheNextRunsInFull)
{
    ScratchFolder folder;
    auto const mixFile = folder.file("mix.wav");
    writeMix(mixFile);
    auto const arguments = juce::JSON::parse(juce::String(R"({"path":)" + json::quoted(mixFile) + "}"));
    // One tool object serves both calls, because a stop request remembered inside it is what could
    // spoil the second.
    mcp::CheckMixTool tool;

    // The first report is the start text, so the client has already cancelled when the work next
    // asks.
    CancellingContext cancelling(1);
    auto const stopped = tool.call(arguments, cancelling);
    EXPECT_TRUE(stopped.isError);
    EXPECT_NE(stopped.text.toStdString().find("Failed          cancelled"), std::string::npos) << stopped.text;

    // A cancel request left over from an earlier call is cleared when the next one starts.
    tool.cancel();
    // Far more reports than a call makes, so this client never cancels.
    CancellingContext patient(1 << 30);
    auto const full = tool.call(arguments, patient);
    EXPECT_FALSE(full.isError) << full.text;
    EXPECT_TRUE(full.structured.isObject());
}

} // namespace
