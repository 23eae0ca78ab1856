// The mastering tools' shared argument readers: sources, delivery and their refusals.
#include "cli/master/MasterRecords.h"
#include "mcp/MasterArgs.h"
#include "measure/json/JsonWriter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace {

using namespace orvello;
namespace masterargs = orvello::mcp::masterargs;

juce::var parsed(char const* json)
{
    return juce::JSON::parse(juce::String::fromUTF8(json));
}

std::string home()
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName().toStdString();
}

constexpr char const* missing = "give a source";
constexpr char const* notAbsolute = ": not an absolute path (this program cannot know which folder you mean)";

TEST(MasterArgs, SourcesAndTheirRefusals)
{
    struct Case {
        char const* arguments;
        std::string refusal; // empty: accepted
        std::vector<std::string> sources;
    };
    std::vector<Case> const cases {
        { "{}", missing, {} },
        { R"({"path":""})", missing, {} },
        { R"({"path":7})", missing, {} },
        { R"({"path":null})", missing, {} },
        { R"({"path":"/a.wav","files":[]})", "path or files, not both: files takes the one file too", {} },
        { R"({"path":"/a.wav","files":["/b.wav"]})", "path or files, not both: files takes the one file too", {} },
        { R"({"files":[]})", "files: absolute paths of audio files, at least one", {} },
        { R"({"files":"/a.wav"})", "files: absolute paths of audio files, at least one", {} },
        { R"({"files":["/a.wav","b.wav"]})", std::string("files: b.wav") + notAbsolute, {} },
        { R"({"files":["/a.wav",3,"c.wav"]})", std::string("files: a value that is no path") + notAbsolute, {} },
        { R"({"files":[""]})", std::string("files: ") + notAbsolute, {} },
        { R"({"path":"song.wav"})", std::string("path") + notAbsolute, {} },
        { R"({"path":"~user/a.wav"})", std::string("path") + notAbsolute, {} },
        { R"({"path":"/a/../b.wav"})", "", { "/a/../b.wav" } },
        { R"({"path":"~"})", "", { home() } },
        { R"({"path":"~/Music/a.wav"})", "", { home() + "/Music/a.wav" } },
        { R"({"files":["/a.wav","~/b.wav","/a.wav"],"path":null})", "", { "/a.wav", home() + "/b.wav", "/a.wav" } },
    };
    for (auto const& c : cases)
    {
        std::vector<std::string> sources;
        std::string error = "untouched";
        bool const read = masterargs::readSources(parsed(c.arguments), sources, error, missing);
        EXPECT_EQ(read, c.refusal.empty()) << c.arguments;
        EXPECT_EQ(error, c.refusal.empty() ? "untouched" : c.refusal) << c.arguments;
        if (read)
            EXPECT_EQ(sources, c.sources) << c.arguments;
    }
}

TEST(MasterArgs, DeliveryAndItsRefusals)
{
    struct Case {
        char const* arguments;
        std::string refusal; // empty: accepted
        std::string out = "";
        int format = 0;
        int bits = 0;
        bool force = false;
    };
    std::vector<Case> const cases {
        { "{}", "" },
        { R"({"out_dir":"/masters","format":"flac","bits":16,"force":true})", "", "/masters", 2, 16, true },
        { R"({"out_dir":"~/new/folder"})", "", home() + "/new/folder" },
        { R"({"format":"aiff","bits":24.0})", "", "", 1, 24 },
        { R"({"bits":32})", "", "", 0, 32 },
        { R"({"force":false})", "" },
        { R"({"out_dir":"masters"})", "out_dir: an absolute path of a folder" },
        { R"({"out_dir":""})", "out_dir: an absolute path of a folder" },
        { R"({"out_dir":5})", "out_dir: an absolute path of a folder" },
        { R"({"out_dir":"masters","format":"mp3"})", "out_dir: an absolute path of a folder" },
        { R"({"format":"aif"})", "format: wav, aiff or flac" },
        { R"({"format":"WAV"})", "format: wav, aiff or flac" },
        { R"({"format":1})", "format: wav, aiff or flac" },
        { R"({"bits":24.5})", "bits: 16, 24 or 32" },
        { R"({"bits":"24"})", "bits: 16, 24 or 32" },
        { R"({"bits":true})", "bits: 16, 24 or 32" },
        { R"({"bits":1e308})", "bits: 16, 24 or 32" },
        { R"({"bits":-1e308})", "bits: 16, 24 or 32" },
        { R"({"bits":8})", "bits: 16, 24 or 32" },
        { R"({"bits":32,"format":"flac"})", "bits: 32 is float, WAV only" },
        { R"({"bits":32,"format":"aiff"})", "bits: 32 is float, WAV only" },
        { R"({"force":"true"})", "force: true or false" },
        { R"({"force":1})", "force: true or false" },
    };
    for (auto const& c : cases)
    {
        cli::master::MasterAsk ask;
        std::string error = "untouched";
        bool const read = masterargs::readDelivery(parsed(c.arguments), ask, error);
        EXPECT_EQ(read, c.refusal.empty()) << c.arguments;
        EXPECT_EQ(error, c.refusal.empty() ? "untouched" : c.refusal) << c.arguments;
        if (! read)
            continue;
        EXPECT_EQ(ask.out, c.out) << c.arguments;
        EXPECT_EQ(ask.format, c.format) << c.arguments;
        EXPECT_EQ(ask.bits, c.bits) << c.arguments;
        EXPECT_EQ(ask.force, c.force) << c.arguments;
    }
}

TEST(MasterArgs, SchemaPieces)
{
    EXPECT_EQ(json::serialise(masterargs::filesSchema("several")),
              R"({"type":"array","items":{"type":"string"},"minItems":1,"description":"several"})");
    EXPECT_EQ(json::serialise(masterargs::outDirSchema()),
              R"({"type":"string","description":"absolute path of the folder for the masters; beside the source when absent"})");
    EXPECT_EQ(json::serialise(masterargs::formatSchema()),
              R"({"type":"string","enum":["wav","aiff","flac"],"description":"the masters' file format; wav when absent"})");
    EXPECT_EQ(json::serialise(masterargs::bitsSchema()),
              R"j({"type":"integer","enum":[16,24,32],"description":"the masters' bit depth: 32 is float, wav only; flac and aiff take at most 24; fewer bits than the master has are dithered; more bits hold the master's data as it is (cd is mastered at 16 bits, every other target at 24, as the result's format says); the target's when absent (24; cd 16)"})j");
    EXPECT_EQ(json::serialise(masterargs::forceSchema()),
              R"j({"type":"boolean","description":"master a source that clips: without it, a target that would make it louder is refused (its clipped peaks would only get louder); false when absent"})j");
}

} // namespace
