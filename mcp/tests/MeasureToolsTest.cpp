// measure_loudness and streaming_targets through the server, on generated WAV files.
#include "ToolFixtures.h"

#include "cli/ReportWriter.h"
#include "cli/TargetsCommand.h"
#include "measure/reports/TrackJson.h"
#include "measure/TrackMeasurer.h"
#include "measure/json/JsonWriter.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>

namespace orvello::mcp::testing {
namespace {

// The exact refusal text for a bad list of paths. It holds bare quotes, so it passes through
// json::quoted before it is compared with a whole serialised answer.
std::string const pathsRefusal =
    R"(paths: give one or more absolute paths of audio files, e.g. {"paths": ["/Users/me/Music/track.wav"]})";

std::string serialised(juce::var const& v)
{
    return json::serialise(v);
}

// Googletest builds a new fixture object for each test, so the server, its recorded progress and
// the folder start fresh and no test sees another's files.
struct MeasureLoudness : ::testing::Test
{
    ToolServer tools;
    ScratchFolder folder;
};

THREADED_TEST_F(MeasureLoudness, GoodFilesAreTracksAndTheOthersAreListedApart)
{
    auto const song = folder.file("song.wav");
    writeSine(song, 44100.0, 2, 5.0);
    auto const missing = folder.file("missing.wav");

    // The three paths take three routes: one is measured, one is refused because it is relative,
    // and one is absolute but cannot be opened. The paths are spliced in without escaping, which
    // relies on the scratch folder's path having no quote or backslash.
    auto const result = tools.call("measure_loudness", R"({"paths":[")" + song + R"(","a.wav",")" + missing + R"("]})");
    ASSERT_TRUE(result.isObject());
    // One measured track is enough for the call to count as a success, even with two failures
    // beside it.
    EXPECT_EQ(result["isError"], juce::var(false));

    // The same table as the measure command writes, then one line per failure.
    TrackMeasurer measurer(tools.factory, tools.catalog);
    auto const measured = measurer.measure(song, nullptr);
    ASSERT_TRUE(measured.measured);
    std::ostringstream expected;
    // The expected text comes from the command's own writer, so this pins that both agree, not how
    // the table looks. A change to the table layout needs no edit here.
    cli::ReportWriter::forFormat("table")->write(expected, *measured.measured);
    // Failures follow in the order of the request, with a blank line before each and no newline
    // after the last.
    expected << "\na.wav: not an absolute path (this program cannot know which folder you mean)\n\n"
             << missing << ": " << tools.factory.open(missing).error;
    EXPECT_EQ(textOf(result), expected.str());

    auto const& structured = result["structuredContent"];
    // Comparing the serialised text rather than the values also pins the order of the members and
    // the way numbers are printed.
    EXPECT_EQ(serialised(structured["tracks"]), "[" + serialised(json::trackJson(*measured.measured)) + "]");
    EXPECT_EQ(serialised(structured["failed"]),
              "[" + serialised(json::failureJson("a.wav", "not an absolute path (this program cannot know which folder you mean)"))
                  + "," + serialised(json::failureJson(missing, tools.factory.open(missing).error)) + "]");
}

THREADED_TEST_F(MeasureLoudness, OnlyFailuresMakeAnError)
{
    // With no track measured the call is an error, yet it still carries structuredContent, and
    // tracks is an empty array rather than absent. That sets it apart from a refused list, whose
    // answer has text only.
    auto const result = tools.call("measure_loudness", R"({"paths":["a.wav"]})");
    EXPECT_EQ(result["isError"], juce::var(true));
    EXPECT_EQ(textOf(result), "a.wav: not an absolute path (this program cannot know which folder you mean)");
    EXPECT_EQ(serialised(result["structuredContent"]),
              R"x({"tracks":[],"failed":[{"file":"a.wav","problem":"not an absolute path (this program cannot know which folder you mean)"}]})x");
}

THREADED_TEST_F(MeasureLoudness, BadPathListsAreRefusedWhole)
{
    // One bad entry refuses the whole list: in ["/a.wav",1] the good path is not tried or
    // reported. The last case has a valid list, so only the extra argument can cause its refusal.
    std::vector<std::pair<std::string, std::string>> const cases {
        { "", pathsRefusal },
        { "{}", pathsRefusal },
        { R"({"paths":[]})", pathsRefusal },
        { R"({"paths":[""]})", pathsRefusal },
        { R"({"paths":["/a.wav",1]})", pathsRefusal },
        { R"({"paths":"/a.wav"})", pathsRefusal },
        { R"({"paths":null})", pathsRefusal },
        { R"({"paths":["/a"],"x":1})", "unknown argument x: measure_loudness takes paths" },
    };
    for (auto const& [arguments, text] : cases)
    {
        auto const result = tools.call("measure_loudness", arguments);
        // The whole answer is compared, which also proves that a refusal has no structuredContent.
        EXPECT_EQ(serialised(result), R"({"content":[{"type":"text","text":)" + json::quoted(text) + R"(}],"isError":true})")
            << arguments;
    }
}

// Writes the arguments for the same path repeated count times: "/n" and 2 give
// {"paths":["/n","/n"]}. The comma goes before every entry but the first, and the path is not
// escaped.
std::string manyPaths(std::string const& path, int count)
{
    std::string list = R"({"paths":[)";
    for (int i = 0; i < count; ++i)
        list += (i == 0 ? "\"" : ",\"") + path + "\"";
    return list + "]}";
}

THREADED_TEST_F(MeasureLoudness, AThousandFilesAreTakenAndOneMoreIsRefused)
{
    // A missing file keeps a thousand entries quick, as there is no audio to analyse. Getting 1000
    // failures back also shows that repeated paths are not merged.
    auto const missing = folder.file("none.wav");
    auto const thousand = tools.call("measure_loudness", manyPaths(missing, 1000));
    EXPECT_EQ(thousand["structuredContent"]["failed"].size(), 1000);

    auto const more = tools.call("measure_loudness", manyPaths(missing, 1001));
    EXPECT_EQ(textOf(more), "at most 1000 files a call: split them over several calls");
    EXPECT_EQ(more["isError"], juce::var(true));
    // Asks for the member itself, because reading an absent member would give the same void value
    // as one that is present but empty.
    EXPECT_FALSE(more.getDynamicObject()->hasProperty("structuredContent"));
}

THREADED_TEST_F(MeasureLoudness, OneProgressNotificationPerFileWhenAsked)
{
    auto const song = folder.file("song.wav");
    writeSine(song, 8000.0, 1, 1.0);
    // The second path is bound to fail, to show that failing files count in the total and get a
    // notification too.
    auto const arguments = R"({"paths":[")" + song + R"(","rel.wav"]})";

    tools.call("measure_loudness", arguments, R"({"progressToken":"p"})");
    ASSERT_EQ(tools.progress.size(), 2u);
    // The progress value is the number of files already dealt with, so two files give 0 and then
    // 1, and 2 of 2 is not sent. The message is the path as the caller wrote it.
    EXPECT_EQ(serialised(tools.progress[0]), R"({"progressToken":"p","progress":0,"total":2,"message":)" + json::quoted(song) + "}");
    EXPECT_EQ(serialised(tools.progress[1]), R"({"progressToken":"p","progress":1,"total":2,"message":"rel.wav"})");

    tools.call("measure_loudness", arguments);
    // The first call left two entries, so this also relies on tools.call starting each call with
    // an empty list.
    EXPECT_TRUE(tools.progress.empty());
}

THREADED_TEST_F(MeasureLoudness, CancellingARunningMeasurementStopsItWithoutAnAnswer)
{
    auto const longSong = folder.file("long.wav");
    // 900 s at 8000 Hz is 7.2 million samples: long enough for the analysis to be still running
    // when the cancel arrives, while the low rate and single channel keep the file small.
    writeSine(longSong, 8000.0, 1, 900.0);

    // The message goes to the server directly instead of through tools.call, because the test has
    // to act while the call is running. The id 5 is what the cancel below refers to.
    std::string const line = R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"measure_loudness",)"
                             R"("arguments":{"paths":[")" + longSong + R"(",")" + longSong + R"("]},"_meta":{"progressToken":1}}})";
    auto const started = std::chrono::steady_clock::now();
    tools.server->handle(line, tools.outbox);
    // The first message is the progress of the first file, which shows that the call is under way
    // before anything is cancelled.
    ASSERT_TRUE(tools.outbox.waitFor(1));
    // A cancel that comes before the analysis has started is not seen by it, so the client's cancel
    // is sent again until the call has ended.
    auto finished = std::async(std::launch::async, [&] { tools.server->finish(); });
    do
        tools.server->handle(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})", tools.outbox);
    while (finished.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready);
    auto const took = std::chrono::steady_clock::now() - started;

    // Only the first file's progress: the second file was never started, and nothing answered.
    EXPECT_EQ(tools.outbox.sent().size(), 1u);
    EXPECT_LT(took, std::chrono::seconds(5));
}

THREADED_TEST(StreamingTargets, NineRowsInCatalogueOrderWithTheTableAsText)
{
    ToolServer tools;
    auto const result = tools.call("streaming_targets", "{}");
    EXPECT_EQ(result["isError"], juce::var(false));

    std::ostringstream table;
    cli::writeTargets(table, tools.catalog);
    // Only the expected side is trimmed, so the tool's text must itself end without the table's
    // last newline.
    EXPECT_EQ(juce::String(textOf(result)), juce::String(table.str()).trimEnd());

    auto const& structured = result["structuredContent"];
    EXPECT_EQ(structured["louder_track"].toString(), "Every service turns a louder track down to its target (LUFS, integrated).");
    auto const* rows = structured["services"].getArray();
    // getArray gives null when the value is not an array, so this has to stop the test before the
    // rows are dereferenced.
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->size(), 9);
    std::vector<std::string> keys;
    for (auto const& row : *rows)
        keys.push_back(row["key"].toString().toStdString());
    EXPECT_EQ(keys, (std::vector<std::string> { "spotify", "spotifyLoud", "youtube", "youtubeMusic", "appleMusic",
                                                 "tidal", "amazon", "deezer", "soundcloud" }));
    for (auto const& row : *rows)
    {
        auto const kind = row["quieter_track"].toString();
        // These two kinds raise a quieter track up to a peak limit, so only their rows have a peak
        // value.
        bool const ceiling = kind == "within_headroom" || kind == "with_limiter";
        EXPECT_EQ(row["peak_dbtp"].isVoid(), ! ceiling) << row["key"].toString();
        // Every row has all seven members, so a row without a peak writes it as null instead of
        // leaving it out. The isVoid check alone could not tell the two apart.
        EXPECT_EQ(row.getDynamicObject()->getProperties().size(), 7);
    }
    EXPECT_EQ(serialised((*rows)[0]),
              R"({"key":"spotify","name":"Spotify","target_lufs":-14.0,"master_true_peak_dbtp":-1.0,)"
              R"("quieter_track":"within_headroom","peak_dbtp":-1.0,)"
              R"("rule":"raised only until its true peak reaches -1.0 dBTP, no limiter"})");
}

THREADED_TEST(StreamingTargets, AnyArgumentIsRefusedBeforeTheToolRuns)
{
    ToolServer tools;
    EXPECT_EQ(textOf(tools.call("streaming_targets", R"({"service":"spotify"})")),
              "unknown argument service: streaming_targets takes none");
    // Empty arguments are accepted here although measure_loudness refuses them, as this tool
    // requires none.
    EXPECT_EQ(tools.call("streaming_targets", "")["isError"], juce::var(false));
}

THREADED_TEST(ToolList, TheToolsAreListedInTheCommandsOrder)
{
    ToolServer tools;
    RecordingOutbox box;
    tools.server->handle(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", box);
    // The answer is read straight after handle() without waiting, so tools/list has to be answered
    // before handle() returns. If nothing was sent, at(0) throws instead of reading past the end.
    auto const list = juce::JSON::parse(juce::String(box.sent().at(0)))["result"]["tools"];
    std::vector<std::string> names;
    for (auto const& tool : *list.getArray())
        names.push_back(tool["name"].toString().toStdString());
    // The checks below pick tools by position, 0 and 1, and so depend on this order.
    EXPECT_EQ(names, (std::vector<std::string> { "measure_loudness", "streaming_targets", "loudness_curve", "loudness_picture", "master_audio",
                                                  "master_targets", "check_mix", "detect_tempo", "match_reference" }));
    // The bounds in the schema, 1 and 1000, are the ones the call itself enforces in the tests
    // above. Change them together.
    EXPECT_EQ(serialised(list[0]["inputSchema"]),
              R"({"type":"object","properties":{"paths":{"type":"array","items":{"type":"string"},"minItems":1,)"
              R"("maxItems":1000,"description":"absolute paths of the audio files; ~ is the home folder"}},)"
              R"("required":["paths"],"additionalProperties":false})");
    // The formats are asked of the factory instead of being spelled out, so the description has to
    // follow what the factory reports.
    EXPECT_TRUE(list[0]["description"].toString().contains(". Reads " + juce::String(tools.factory.formatsBySystem()) + ". The files"));
    EXPECT_EQ(serialised(list[1]["outputSchema"]["properties"]["services"]["items"]["properties"]["quieter_track"]["enum"]),
              R"(["within_headroom","with_limiter","never","unknown"])");
    EXPECT_EQ(serialised(list[1]["outputSchema"]["required"]), R"(["louder_track","services"])");
}

} // namespace
} // namespace orvello::mcp::testing
