// loudness_curve and loudness_picture through the server, on generated WAV files.
#include "ToolFixtures.h"

#include "mcp/LoudnessCurveTool.h"
#include "measure/json/JsonWriter.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstring>

namespace orvello::mcp::testing {
namespace {

// Answers a path that is missing, empty or not a string. The refusals are written out in full
// here, so a changed word in the tool fails the tests.
std::string const curvePathRefusal =
    R"(path: give the absolute path of one audio file, e.g. {"path": "/Users/me/Music/track.wav", "step_seconds": 1})";
std::string const stepRefusal = "step_seconds: a number of seconds, at least 0.1";
std::string const picturePathRefusal =
    R"(path: give the absolute path of one audio file, e.g. {"path": "/Users/me/Music/track.wav", "target": "spotify"})";
std::string const targetRefusal =
    "target: none, spotify, spotifyLoud, youtube, youtubeMusic, appleMusic, tidal, amazon, deezer, soundcloud";
std::string const sizeRefusal = "width and height: whole points, 640 to 2000 wide and 300 to 1000 high";
// Begins with the colon because the path goes before it, exactly as the client sent it.
std::string const notAbsolute = ": not an absolute path (this program cannot know which folder you mean)";

std::string quoted(std::string const& text)
{
    return json::quoted(text);
}

std::string failure(std::string const& text)
{
    return R"({"content":[{"type":"text","text":)" + quoted(text) + R"(}],"isError":true})";
}

// Readings come every 0.1 s and an answer holds at most 3000 points. A defaulted step is the
// readings divided by 3000 and rounded up, so 9001 readings give 4 tenths. A step the client gave
// is never changed, only accepted or refused by the whole points it yields: 6001 / 2 makes 3000
// and passes, 6002 / 2 makes 3001 and does not.
TEST(LoudnessCurveStep, TheDefaultedStepGrowsToStayWithin3000Points)
{
    struct Case
    {
        std::int64_t readings;
        // The step in tenths of a second, so 1 keeps every reading.
        double tenths;
        bool defaulted;
        // Empty where a step the client gave would make too many points.
        std::optional<double> step;
    };
    // The edges are here too: no readings still give a step of 1, not 0, and a step of 1e301
    // tenths comes through unchanged although no integer type could hold it.
    std::vector<Case> const cases {
        { 3000, 1, true, 1 },   { 3001, 1, true, 2 },  { 9000, 1, true, 3 }, { 9001, 1, true, 4 },
        { 3001, 1, false, {} }, { 4000, 2, false, 2 }, { 4000, 1, false, {} }, { 0, 1, true, 1 },
        { 6001, 2, false, 2 }, { 6002, 2, false, {} }, { 10, 1e301, false, 1e301 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(LoudnessCurveTool::stepFor(c.readings, c.tenths, c.defaulted), c.step) << c.readings << " " << c.tenths;
    // 4000 / 3000 rounded up to whole tenths.
    EXPECT_EQ(LoudnessCurveTool::leastTenths(4000), 2);
}

struct LoudnessCurve : ::testing::Test
{
    ToolServer tools;
    ScratchFolder folder;

    // The text in more goes straight in before the closing brace, so it has to begin with a comma.
    std::string args(std::string const& path, std::string const& more = "")
    {
        return R"({"path":)" + quoted(path) + more + "}";
    }
};

THREADED_TEST_F(LoudnessCurve, EveryReadingWithNullsWhileTheWindowsFill)
{
    auto const path = folder.file("short.wav");
    writeSine(path, 8000.0, 1, 4.0);
    auto const result = tools.call("loudness_curve", args(path));
    ASSERT_EQ(result["isError"], juce::var(false)) << textOf(result);
    auto const& curve = result["structuredContent"];
    EXPECT_EQ(curve["file"].toString().toStdString(), path);
    EXPECT_EQ(json::serialise(curve["step_seconds"]), "0.1");
    auto const& times = *curve["time_s"].getArray();
    auto const& shortTerm = *curve["short_term_lufs"].getArray();
    auto const& momentary = *curve["momentary_lufs"].getArray();
    // 4.0 s of audio with a reading every 0.1 s.
    ASSERT_EQ(times.size(), 40);
    ASSERT_EQ(shortTerm.size(), 40);
    ASSERT_EQ(momentary.size(), 40);
    // A time marks the end of its reading, so the list starts at 0.1 and not at 0, and its last
    // entry is the length of the file.
    EXPECT_EQ(json::serialise(times[0]), "0.1");
    EXPECT_EQ(json::serialise(times[39]), "4.0");
    for (int i = 0; i < 40; ++i)
    {
        // The short-term window is 3 s long: indexes 0 to 28 stand for 0.1 to 2.9 s and are null,
        // and index 29, at 3.0 s, has the first value. The momentary window of 0.4 s fills at
        // index 3.
        EXPECT_EQ(shortTerm[i].isVoid(), i < 29) << i;
        EXPECT_EQ(momentary[i].isVoid(), i < 3) << i;
    }

    auto const text = textOf(result);
    // A window that is not yet full leaves its column empty. In the 0.4 row only the momentary
    // value exists, so its minus sign follows two commas.
    EXPECT_TRUE(text.starts_with(path + "\ntime_s,short_term_lufs,momentary_lufs\n0.1,,\n0.2,,\n0.3,,\n0.4,,-")) << text;
    // The path, the column names and 40 rows make 42 lines, with 41 breaks between them and none
    // at the end.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 41);
    EXPECT_FALSE(text.ends_with("\n"));
}

THREADED_TEST_F(LoudnessCurve, ALongTrackGetsTheLeastStepWithin3000Points)
{
    auto const exact = folder.file("exact.wav");
    auto const longer = folder.file("longer.wav");
    // 300 s gives 3000 readings, exactly the limit, and the 300.1 s of the next file gives 3001,
    // one too many for a step of 0.1.
    writeSine(exact, 8000.0, 1, 300.0);
    writeSine(longer, 8000.0, 1, 300.1);

    auto const three = tools.call("loudness_curve", args(exact));
    EXPECT_EQ(json::serialise(three["structuredContent"]["step_seconds"]), "0.1");
    EXPECT_EQ(three["structuredContent"]["time_s"].size(), 3000);

    auto const fifteen = tools.call("loudness_curve", args(longer));
    EXPECT_EQ(json::serialise(fifteen["structuredContent"]["step_seconds"]), "0.2");
    // 3001 readings taken two at a time make 1500 whole steps. The last point is at 300.0 s, and
    // the single reading left over gets none.
    EXPECT_EQ(fifteen["structuredContent"]["time_s"].size(), 1500);
    EXPECT_EQ(json::serialise(fifteen["structuredContent"]["time_s"][0]), "0.2");

    // 0.1 is also the default, but once the client gives it the step is refused instead of grown,
    // and the text names the least step that would fit.
    EXPECT_EQ(json::serialise(tools.call("loudness_curve", args(longer, R"(,"step_seconds":0.1)"))),
              failure("that is more than 3000 points: give step_seconds 0.2 or more"));
    EXPECT_EQ(tools.call("loudness_curve", args(longer, R"(,"step_seconds":0.2)"))["structuredContent"]["time_s"].size(), 1500);
}

THREADED_TEST_F(LoudnessCurve, StepsAndPathsAreCheckedInOrder)
{
    auto const path = folder.file("a.wav");
    writeSine(path, 8000.0, 1, 2.0);
    struct Case
    {
        std::string arguments;
        std::string expected; // a refusal text, or the step_seconds written
        bool refused;
    };
    // The row with two faults shows the order: rel.wav with 0.05 is refused for its step, so the
    // step is judged before the path is resolved. For the missing file the expected words come
    // from the reader factory itself, so this table does not repeat them.
    std::vector<Case> const cases {
        { "", curvePathRefusal, true },
        { R"({"path":""})", curvePathRefusal, true },
        { R"({"path":7})", curvePathRefusal, true },
        { R"({"path":"rel.wav","step_seconds":0.05})", stepRefusal, true },
        { args(path, R"(,"step_seconds":"0.5")"), stepRefusal, true },
        { args(path, R"(,"step_seconds":true)"), stepRefusal, true },
        { args(path, R"(,"step_seconds":-1)"), stepRefusal, true },
        { R"({"path":"rel.wav"})", "rel.wav" + notAbsolute, true },
        { R"({"path":"~user/a.wav"})", "~user/a.wav" + notAbsolute, true },
        { args(folder.file("none.wav")), folder.file("none.wav") + ": " + tools.factory.open(folder.file("none.wav")).error, true },
        { args(path, R"(,"step_seconds":null)"), "0.1", false },
        { args(path, R"(,"step_seconds":0.099999999)"), "0.1", false },
        { args(path, R"(,"step_seconds":0.25)"), "0.3", false },
        { args(path, R"(,"step_seconds":0.14)"), "0.1", false },
        { args(path, R"(,"step_seconds":1)"), "1.0", false },
    };
    // Accepted steps are rounded to whole tenths: 0.25 becomes 0.3 and 0.14 becomes 0.1. The lower
    // limit allows for that, as 0.099999999 passes and reads 0.1, while 0.05 is refused. A null
    // step counts as not given.
    for (auto const& c : cases)
    {
        auto const result = tools.call("loudness_curve", c.arguments);
        if (c.refused)
            EXPECT_EQ(json::serialise(result), failure(c.expected)) << c.arguments;
        else
            EXPECT_EQ(json::serialise(result["structuredContent"]["step_seconds"]), c.expected) << c.arguments;
    }
}

THREADED_TEST_F(LoudnessCurve, AStepBeyondTheFileAndSilenceGiveNoValues)
{
    auto const path = folder.file("quiet.wav");
    // At -300 dB the tone is silence to the measurement, so the values stay null even after both
    // windows have filled.
    writeSine(path, 8000.0, 1, 4.0, 997.0, -300.0);
    auto const silent = tools.call("loudness_curve", args(path));
    auto const& shortTerm = *silent["structuredContent"]["short_term_lufs"].getArray();
    EXPECT_EQ(shortTerm.size(), 40);
    for (auto const& value : shortTerm)
        EXPECT_TRUE(value.isVoid());
    EXPECT_TRUE(textOf(silent).ends_with("\n4.0,,"));

    // No whole step of this length fits into 4 s. That is not a failure: the call succeeds with
    // three empty lists, and its text stops after the column names.
    auto const beyond = tools.call("loudness_curve", args(path, R"(,"step_seconds":1e300)"));
    auto const& nothing = beyond["structuredContent"];
    // The step is converted to tenths and back, which may cost the last digits; 1e286 allows an
    // error of one part in 1e14.
    EXPECT_NEAR(static_cast<double>(nothing["step_seconds"]), 1e300, 1e286);
    EXPECT_EQ(json::serialise(nothing["time_s"]) + json::serialise(nothing["short_term_lufs"]) + json::serialise(nothing["momentary_lufs"]),
              "[][][]");
    EXPECT_EQ(textOf(beyond), path + "\ntime_s,short_term_lufs,momentary_lufs");
}

struct LoudnessPicture : ::testing::Test
{
    ToolServer tools;
    ScratchFolder folder;
};

THREADED_TEST_F(LoudnessPicture, APngOfTheFileWithItsReadingsAndTheServicesVerdict)
{
    auto const path = folder.file("song.wav");
    writeSine(path, 44100.0, 2, 6.0, 997.0, -6.0);
    // The smallest size the tool accepts, and no target, so the answer also shows which service is
    // the default.
    auto const result = tools.call("loudness_picture", R"({"path":)" + quoted(path) + R"(,"width":640,"height":300})");
    ASSERT_EQ(result["isError"], juce::var(false)) << textOf(result);

    auto const& content = *result["content"].getArray();
    ASSERT_EQ(content.size(), 2);
    EXPECT_EQ(content[1]["type"].toString(), "image");
    EXPECT_EQ(content[1]["mimeType"].toString(), "image/png");
    juce::MemoryOutputStream png;
    ASSERT_TRUE(juce::Base64::convertFromBase64(png, content[1]["data"].toString()));
    ASSERT_GT(png.getDataSize(), 8u);
    // Every PNG file begins with these eight bytes. The size is asserted first because memcmp
    // reads all eight.
    EXPECT_EQ(std::memcmp(png.getData(), "\x89PNG\r\n\x1a\n", 8), 0);
    // Decoding the picture proves its real size; the width and height in the structured answer
    // could be right while the picture was not.
    auto const image = juce::ImageFileFormat::loadFrom(png.getData(), png.getDataSize());
    EXPECT_EQ(image.getWidth(), 640);
    EXPECT_EQ(image.getHeight(), 300);

    auto const text = textOf(result);
    EXPECT_TRUE(text.starts_with(path + "\nIntegrated -")) << text;
    EXPECT_NE(text.find(" dBTP. Spotify: "), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(".")) << text;
    EXPECT_EQ(json::serialise(result["structuredContent"]),
              R"({"file":)" + quoted(path) + R"(,"target":"spotify","width":640,"height":300})");
}

THREADED_TEST_F(LoudnessPicture, NoServiceAndNoLoudness)
{
    auto const path = folder.file("blip.wav");
    // 0.3 s is shorter than one 0.4 s block of the integrated measurement, so there is no loudness
    // to give and the text reads n/a. The true peak needs no such block and is still given.
    writeSine(path, 44100.0, 1, 0.3);
    auto const result = tools.call("loudness_picture", R"({"path":)" + quoted(path) + R"(,"target":"none","width":800.0})");
    ASSERT_EQ(result["isError"], juce::var(false)) << textOf(result);
    EXPECT_TRUE(textOf(result).ends_with("\nIntegrated n/a LUFS, true peak -12.0 dBTP.")) << textOf(result);
    // A width written as 800.0 is a whole number and comes back as 800. The height was not given,
    // so 480 is the default.
    EXPECT_EQ(json::serialise(result["structuredContent"]),
              R"({"file":)" + quoted(path) + R"(,"target":"none","width":800,"height":480})");
    // The picture is sent even when there is no integrated loudness.
    EXPECT_EQ(result["content"].size(), 2);
}

THREADED_TEST_F(LoudnessPicture, AServiceIsNamedByItsKeyOrItsKebabCaseSpelling)
{
    auto const path = folder.file("song.wav");
    writeSine(path, 44100.0, 2, 3.0, 997.0, -6.0);
    for (auto const* name : { "appleMusic", "apple-music" })
    {
        auto const result = tools.call("loudness_picture", R"({"path":)" + quoted(path) + R"(,"target":")" + name + "\"}");
        ASSERT_EQ(result["isError"], juce::var(false)) << name << ": " << textOf(result);
        EXPECT_NE(textOf(result).find(" dBTP. Apple Music: "), std::string::npos) << textOf(result);
        // The target comes back in the client's spelling and is not turned into the service's key,
        // while the text names the service the same way for both.
        EXPECT_EQ(result["structuredContent"]["target"].toString().toStdString(), name);
    }
    // Case counts in both spellings, as the listed enum gives them.
    for (auto const* name : { "Apple-Music", "apple_music", "applemusic" })
        EXPECT_EQ(textOf(tools.call("loudness_picture", R"({"path":)" + quoted(path) + R"(,"target":")" + name + "\"}")),
                  targetRefusal)
            << name;
}

THREADED_TEST_F(LoudnessPicture, RefusalsComeInTheirOrder)
{
    // Rows with several faults show the order: a usable path, then the target, then the size, then
    // whether the path is absolute, and last the opening of the file. The sizes lie one point
    // outside each limit, and 2000 by 1000, the largest allowed, fails only on its path. Unlike
    // step_seconds of the curve tool, a target or width of null is refused and does not mean the
    // default.
    std::vector<std::pair<std::string, std::string>> const cases {
        { R"({"target":"x"})", picturePathRefusal },
        { R"({"path":"","target":"x"})", picturePathRefusal },
        { R"({"path":"rel.wav","target":"Spotify","width":1})", targetRefusal },
        { R"({"path":"rel.wav","target":""})", targetRefusal },
        { R"({"path":"rel.wav","target":null})", targetRefusal },
        { R"({"path":"rel.wav","target":3})", targetRefusal },
        { R"({"path":"rel.wav","target":"tidal","width":639})", sizeRefusal },
        { R"({"path":"rel.wav","width":2001})", sizeRefusal },
        { R"({"path":"rel.wav","height":299})", sizeRefusal },
        { R"({"path":"rel.wav","height":1001})", sizeRefusal },
        { R"({"path":"rel.wav","width":800.5})", sizeRefusal },
        { R"({"path":"rel.wav","width":"800"})", sizeRefusal },
        { R"({"path":"rel.wav","width":null})", sizeRefusal },
        { R"({"path":"rel.wav","width":2000,"height":1000})", "rel.wav" + notAbsolute },
        { R"({"path":"/no/such.wav","target":"deezer"})", "/no/such.wav: " + tools.factory.open("/no/such.wav").error },
    };
    for (auto const& [arguments, text] : cases)
        EXPECT_EQ(json::serialise(tools.call("loudness_picture", arguments)), failure(text)) << arguments;
}

} // namespace
} // namespace orvello::mcp::testing
