// master_audio through the server as vantrel-cli mcp builds it: its listing, every refusal, real
// masters of a generated programme, and (over a scripted engine) a clipping source and a cancel.
#include "MasterProgramme.h"
#include "ToolFixtures.h"

#include "mcp/MasterAudioTool.h"
#include "measure/files/MasterFiles.h"
#include "measure/json/JsonWriter.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <regex>

namespace orvello::mcp::testing {

namespace {

std::string failure(std::string const& text)
{
    return R"({"content":[{"type":"text","text":)" + json::quoted(text) + R"(}],"isError":true})";
}

std::vector<std::string> keysOf(juce::var const& object)
{
    std::vector<std::string> keys;
    for (auto const& p : object.getDynamicObject()->getProperties())
        keys.push_back(p.name.toString().toStdString());
    return keys;
}

juce::var listed(ToolServer& tools, char const* name)
{
    RecordingOutbox box;
    tools.server->handle(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", box);
    auto const list = juce::JSON::parse(juce::String::fromUTF8(box.sent().at(0).c_str()))["result"]["tools"];
    for (auto const& tool : *list.getArray())
        if (tool["name"] == juce::var(name))
            return tool;
    return {};
}

THREADED_TEST(MasterAudio, ListedAsAWritingToolWithItsArguments)
{
    ToolServer tools;
    for (auto const* name : { "master_audio", "match_reference" })
        EXPECT_EQ(json::serialise(listed(tools, name)["annotations"]),
                  std::string(R"({"title":")") + (name[2] == 's' ? "Master audio" : "Master to a reference")
                      + R"(","readOnlyHint":false,"destructiveHint":false,"idempotentHint":false,"openWorldHint":false})");
    // Calls run one at a time: both master tools ask for a request's whole work in one call.
    for (auto const* name : { "master_audio", "match_reference" })
    {
        auto const description = listed(tools, name)["description"].toString();
        EXPECT_TRUE(description.contains("of one request into one call")) << name;
        EXPECT_TRUE(description.contains(
            "calls run one at a time, so a call queued behind others can time out before it starts."))
            << name;
    }
    auto const tool = listed(tools, "master_audio");
    auto const schema = tool["inputSchema"];
    EXPECT_EQ(keysOf(schema), (std::vector<std::string> { "type", "properties", "required", "additionalProperties" }));
    EXPECT_EQ(keysOf(schema["properties"]),
              (std::vector<std::string> { "path", "files", "targets", "lufs", "tp", "out_dir", "damage", "precise",
                                          "saturation", "format", "bits", "force" }));
    EXPECT_EQ(schema["properties"]["lufs"]["description"].toString().toStdString(),
              "Own's loudness, LUFS: -20 to -6 LUFS in steps of 0.5; only when own is the only target; -14 when absent");
    EXPECT_EQ(json::serialise(schema["required"]), R"(["targets"])");
    EXPECT_EQ(json::serialise(tool["outputSchema"]["required"]), R"(["masters"])");
}

THREADED_TEST(MasterAudio, RefusalsComeBeforeAnythingIsReadOrWritten)
{
    ToolServer tools;
    ScratchFolder folder;
    auto const song = folder.file("a.wav");
    auto const path = R"("path":)" + json::quoted(song);
    std::string const noSources = "give path (an absolute path of an audio file) or files (several), and targets (names "
                                  "from master_targets), e.g. {\"path\": \"/Users/me/Music/song.wav\", \"targets\": "
                                  "[\"spotify\", \"dense\"]}";
    struct Case {
        std::string arguments;
        std::string refusal;
    };
    std::vector<Case> const cases {
        { "{}", noSources },
        { "{" + path + "}", noSources },
        { "{" + path + R"(,"targets":[]})", noSources },
        { "{" + path + R"(,"targets":"spotify"})", noSources },
        { "{" + path + R"(,"files":[],"targets":["spotify"]})", "path or files, not both: files takes the one file too" },
        { R"({"files":["/a.wav","b.wav"],"targets":["spotify"]})",
          "files: b.wav: not an absolute path (this program cannot know which folder you mean)" },
        { R"({"path":"a.wav","targets":["spotify"]})",
          "path: not an absolute path (this program cannot know which folder you mean)" },
        { "{" + path + R"(,"targets":["spotify",1]})", "targets: names, as strings" },
        { "{" + path + R"(,"targets":["spotify"],"lufs":"x"})", "lufs: a number" },
        { "{" + path + R"(,"targets":["own"],"tp":true})", "tp: a number" },
        { "{" + path + R"(,"targets":["spotify"],"lufs":-10})",
          "lufs goes with the target own only: Spotify has its own loudness and ceiling" },
        { "{" + path + R"(,"targets":["own"],"lufs":-10.25})",
          "lufs -10.25: Own's loudness is -20 to -6 LUFS in steps of 0.5" },
        { "{" + path + R"(,"targets":["own"],"lufs":1e308})",
          "lufs 1e+308: Own's loudness is -20 to -6 LUFS in steps of 0.5" },
        { "{" + path + R"(,"targets":["spotify"],"precise":1})", "precise: true or false" },
        { "{" + path + R"(,"targets":["dense"],"saturation":"Warm"})", "saturation: neutral or warm" },
        { "{" + path + R"(,"targets":["spotify"],"out_dir":"masters"})", "out_dir: an absolute path of a folder" },
        { "{" + path + R"(,"targets":["spotify"],"format":"flac","bits":32})", "bits: 32 is float, WAV only" },
        { "{" + path + R"(,"targets":["spotify"],"bits":1e308})", "bits: 16, 24 or 32" },
        { "{" + path + R"(,"targets":["spotify"],"force":"true"})", "force: true or false" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(json::serialise(tools.call("master_audio", c.arguments)), failure(c.refusal)) << c.arguments;

    // An unknown name gets the name list's own refusal.
    auto const unknown = textOf(tools.call("master_audio", "{" + path + R"(,"targets":["zzqx"]})"));
    EXPECT_EQ(unknown.rfind("no mastering target is named \"zzqx\"", 0), 0u) << unknown;
    EXPECT_TRUE(tools.progress.empty());
    EXPECT_EQ(juce::File(folder.file("")).getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

THREADED_TEST(MasterAudio, MastersTwoTargetsWithProgressAndNeverOverwrites)
{
    ToolServer tools;
    ScratchFolder folder;
    auto const song = folder.file("a.wav");
    // The race run's short programme masters three seconds.
    writeProgramme(song, orvello::vantrel::testing::shortProgramme() ? 3 : 6);
    auto const arguments = R"({"path":)" + json::quoted(song) + R"(,"targets":["spotify","dense"],"damage":1})";
    auto const result = tools.call("master_audio", arguments, R"({"progressToken":"p"})");
    ASSERT_FALSE(static_cast<bool>(result["isError"])) << json::serialise(result);

    ASSERT_FALSE(tools.progress.empty());
    EXPECT_EQ(json::serialise(tools.progress[0]), R"j({"progressToken":"p","progress":0,"total":1000,"message":"Making 2 master(s)"})j");
    int last = 0;
    for (std::size_t i = 1; i < tools.progress.size(); ++i)
    {
        int const done = tools.progress[i]["progress"];
        EXPECT_GT(done, last);
        last = done;
        EXPECT_EQ(tools.progress[i]["message"].toString().toStdString(), "Mastering: " + std::to_string(done / 10) + "%");
    }

    auto const* masters = result["structuredContent"]["masters"].getArray();
    ASSERT_NE(masters, nullptr);
    ASSERT_EQ(masters->size(), 2);
    EXPECT_EQ((*masters)[0]["target"], juce::var("spotify"));
    EXPECT_EQ((*masters)[1]["target"], juce::var("dense"));
    EXPECT_EQ(keysOf((*masters)[0]),
              (std::vector<std::string> { "source", "target", "name", "file", "format", "lufs", "truePeakDbtp", "lraLu",
                                          "plrDb", "gainDb", "targetLufs", "ceilingDbtp", "devicesUsed",
                                          "devicesOffered", "devices", "said", "damage", "damageNumber" }));
    for (auto const& master : *masters)
    {
        EXPECT_EQ(master["source"].toString().toStdString(), song);
        EXPECT_TRUE(juce::File(master["file"].toString()).existsAsFile()) << master["file"].toString();
        EXPECT_TRUE(master["damage"].isString());
    }
    EXPECT_EQ((*masters)[0]["file"].toString().toStdString(), folder.file("a (Spotify).wav"));
    EXPECT_NEAR(static_cast<double>((*masters)[0]["lufs"]), -14.0, 0.5);

    auto const text = textOf(result);
    EXPECT_EQ(text.rfind(song + " -> Spotify\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n\n" + song + " -> Dense\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  File        " + folder.file("a (Spotify).wav") + "\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '\n');

    auto const first = juce::File(folder.file("a (Spotify).wav")).loadFileAsString();
    auto const again = tools.call("master_audio", R"({"path":)" + json::quoted(song) + R"(,"targets":["spotify"]})");
    ASSERT_FALSE(static_cast<bool>(again["isError"])) << json::serialise(again);
    EXPECT_EQ(again["structuredContent"]["masters"][0]["file"].toString().toStdString(), folder.file("a (Spotify) 2.wav"));
    EXPECT_EQ(juce::File(folder.file("a (Spotify).wav")).loadFileAsString(), first);
}

/** The LU figure of a shortfall sentence: the number before " LU under"; NaN without one. */
double shortfallOf(std::string const& sentence)
{
    auto const at = sentence.find("\u00a0LU under");
    if (at == std::string::npos)
        return std::nan("");
    auto const from = sentence.rfind(' ', at);
    return std::stod(sentence.substr(from + 1, at - from - 1));
}

THREADED_TEST(MasterAudio, AMasterUnderItsTargetSaysHowFarAndWhyInTheTextAndTheResult)
{
    ToolServer tools;
    ScratchFolder folder;
    auto const bursts = folder.file("bursts.wav");
    auto const long_ = folder.file("long-bursts.wav");
    auto const song = folder.file("song.wav");
    // The race run's short programme masters four seconds of each.
    double const seconds = orvello::vantrel::testing::shortProgramme() ? 4 : 8;
    writeBursts(bursts, seconds);
    writeBursts(long_, seconds, 0.03, 1500, 100);
    writeProgramme(song, seconds);

    struct Case {
        std::string source;
        std::string target;
        char const* reason; ///< the start of the sentence that says why; null: the master lands
    };
    // Long bursts under CD: the first master's damage is over CD's limit (0.63) and the damage
    // stop keeps a gentler, quieter master; its sentence says whether that one came within the limit.
    Case const cases[] = {
        // The saturation walk stops at once on the bursts (each dB of drive is clipped away), at
        // its planned drive, and the limiter takes its planned push whole: the walk's rule holds
        // them under.
        { bursts, "club", "The saturation stays at its planned drive, " },
        { bursts, "own", "The saturation stays at its planned drive, " },
        { long_, "cd", "The damage stop kept " },
        { song, "cd", nullptr },
    };
    for (auto const& c : cases)
    {
        auto const arguments = R"({"path":)" + json::quoted(c.source) + R"(,"targets":[")" + c.target + R"("],"damage":true)"
                             + (c.target == "own" ? R"(,"lufs":-9})" : "}");
        auto const result = tools.call("master_audio", arguments);
        ASSERT_FALSE(static_cast<bool>(result["isError"])) << c.target << ": " << json::serialise(result);
        auto const master = result["structuredContent"]["masters"][0];
        double const gap = static_cast<double>(master["targetLufs"]) - static_cast<double>(master["lufs"]);

        std::vector<std::string> said;
        for (auto const& line : *master["said"].getArray())
            if (! std::isnan(shortfallOf(line.toString().toStdString())))
                said.push_back(line.toString().toStdString());
        auto const text = textOf(result);
        if (c.reason == nullptr)
        {
            EXPECT_LE(gap, 0.1) << c.target << ": the case must land within the tolerance";
            EXPECT_TRUE(said.empty()) << c.target << ": " << said.front();
            EXPECT_TRUE(std::isnan(shortfallOf(text))) << c.target << ":\n" << text;
            continue;
        }
        ASSERT_GT(gap, 0.1) << c.target << ": the case must stay under its target\n" << text;
        ASSERT_EQ(said.size(), 1u) << c.target << ":\n" << text;
        EXPECT_EQ(said[0].rfind(c.reason, 0), 0u) << said[0];
        EXPECT_NEAR(shortfallOf(said[0]), gap, 0.1) << said[0];
        // The text block says the same sentence on its Said line.
        EXPECT_NE(text.find("  Said        " + said[0] + "\n"), std::string::npos) << said[0] << "\n" << text;
        if (said[0].rfind("The damage stop kept ", 0) != 0)
            continue;
        // A gentler master within the limit says so; one kept over it, as the least damaged, says
        // that and that no gentler master came within the limit, never that it stayed within.
        ASSERT_TRUE(master["damageNumber"].isDouble()) << text;
        bool const over = static_cast<double>(master["damageNumber"]) > 0.63;
        EXPECT_EQ(said[0].rfind(over ? "The damage stop kept the gentler master with the least damage: "
                                     : "The damage stop kept a gentler master to stay within the damage limit of 0.63: ",
                                0),
                  0u)
            << master["damageNumber"].toString() << ": " << said[0];
        EXPECT_EQ(text.find("no gentler master came within it") != std::string::npos, over) << text;
    }
}

THREADED_TEST(MasterAudio, ARealClippingSourceIsRefusedWithoutForce)
{
    ToolServer tools;
    ScratchFolder folder;
    auto const song = folder.file("clips.wav");
    // A quiet tone with two runs of full-scale samples: louder would raise its clipped peaks.
    double const rate = 44100;
    vantrel::files::Channels audio(2, std::vector<float>(static_cast<std::size_t>(rate * 4)));
    for (std::size_t i = 0; i < audio[0].size(); ++i)
    {
        bool const clipped = (i >= 44100 && i < 44400) || (i >= 132300 && i < 132600);
        audio[0][i] = audio[1][i] = clipped ? 1.0f : 0.05f * std::sin(0.0313f * static_cast<float>(i));
    }
    ASSERT_EQ(vantrel::files::write(juce::File(song), audio, rate, { vantrel::files::Format::wav, 16 }), "");

    auto const result = tools.call("master_audio", R"({"path":)" + json::quoted(song) + R"(,"targets":["spotify"]})");
    EXPECT_EQ(json::serialise(result["structuredContent"]),
              R"({"masters":[{"source":)" + json::quoted(song)
                  + R"(,"target":"spotify","name":"Spotify","file":null,"problem":"the source clips; louder would make its clipped peaks louder"}]})");
    EXPECT_TRUE(static_cast<bool>(result["isError"]));
    EXPECT_EQ(textOf(result), song + " -> Spotify\n  Failed      the source clips; louder would make its clipped peaks louder\n\n"
                                     "the source clips; louder would make its clipped peaks louder: force true masters it anyway");
    EXPECT_EQ(juce::File(folder.file("")).getNumberOfChildFiles(juce::File::findFiles), 1);
}

/**
    A call's context that counts its progress reports and says cancelled once asked. With `ready`
    set, a cancel is answered only once `ready` holds: the run also looks at a stop while it
    decodes a source, once a twentieth of a second has passed, and on a loaded machine such a look
    comes before the masters a test cancels are queued. A run that never gets ready is answered
    after 100 early looks, so that its checks fail instead of hanging.
*/
class Context : public CallContext
{
public:
    void progress(int, int, juce::String const& message) override { messages.push_back(message.toStdString()); }
    bool cancelled() override
    {
        if (! cancelledNow.load())
            return false;
        return ! ready || ready() || ++earlyLooks >= 100;
    }

    std::vector<std::string> messages;
    std::atomic<bool> cancelledNow { false };
    std::function<bool()> ready;
    std::atomic<int> earlyLooks { 0 };
};

/** Answers every master at once: "spotify" as made, every other target refused because its
    source clips; "atsc" never answers. */
class Engine : public cli::master::MasterRun::Engine
{
public:
    std::uint64_t enqueue(std::shared_ptr<vantrel::SourceAudio const> source, vantrel::MasterOrder order,
                          std::shared_ptr<vantrel::MasterObserver> observer) override
    {
        if (order.target == "spotify")
        {
            vantrel::MasterResult result;
            result.targetKey = "spotify";
            result.targetName = "Spotify";
            result.audio = source->channels;
            result.sampleRate = source->sampleRate;
            result.bitDepth = 24;
            observer->mastered(result);
            observer->settled({});
            observer->stopped({});
        }
        else if (order.target != "atsc")
            observer->failed("refused", vantrel::FailReason::clippedSource);
        ++enqueued;
        return ++id;
    }
    std::uint64_t fit(std::shared_ptr<vantrel::SourceAudio const>, vantrel::FitOrder,
                      std::shared_ptr<vantrel::MasterObserver>) override
    {
        return ++id;
    }
    void cancel(std::uint64_t) override { ++cancels; }

    static inline std::atomic<int> cancels { 0 };
    static inline std::atomic<int> enqueued { 0 };

private:
    std::uint64_t id = 0;
};

cli::master::MasterRun::Engines scripted()
{
    return [](int) { return std::make_unique<Engine>(); };
}

juce::var arguments(std::string const& json)
{
    return juce::JSON::parse(juce::String::fromUTF8(json.c_str()));
}

TEST(MasterAudio, AClippingSourceIsRefusedWithItsLine)
{
    ScratchFolder folder;
    auto const song = folder.file("a.wav");
    writeSine(song, 44100, 2, 1.0);
    MasterAudioTool tool(scripted());
    Context context;

    auto const alone = tool.call(arguments(R"({"path":)" + json::quoted(song) + R"(,"targets":["cd"]})"), context);
    EXPECT_TRUE(alone.isError);
    EXPECT_EQ(json::serialise(alone.structured),
              R"({"masters":[{"source":)" + json::quoted(song)
                  + R"(,"target":"cd","name":"CD","file":null,"problem":"the source clips; louder would make its clipped peaks louder"}]})");
    EXPECT_TRUE(alone.text.endsWith("\n\nthe source clips; louder would make its clipped peaks louder: force true masters it anyway"))
        << alone.text;
    EXPECT_EQ(context.messages, (std::vector<std::string> { "Making 1 master(s)" }));

    // With one master written the call is no error; the closing line still comes once.
    auto const mixed = tool.call(arguments(R"({"files":[)" + json::quoted(song) + "," + json::quoted(song)
                                           + R"(],"targets":["spotify","cd, club","spotify"]})"),
                                 context);
    EXPECT_FALSE(mixed.isError);
    EXPECT_EQ(mixed.structured["masters"].size(), 6);
    EXPECT_EQ(context.messages.back(), "Making 6 master(s)");
    EXPECT_EQ(mixed.text.indexOf("force true masters it anyway"), mixed.text.lastIndexOf("force true masters it anyway"));
    EXPECT_TRUE(juce::File(folder.file("a (Spotify).wav")).existsAsFile());
    EXPECT_TRUE(juce::File(folder.file("a (Spotify) 2.wav")).existsAsFile());
}

TEST(MasterAudio, AnAnswerThatIsNeverSentTakesBackTheMastersItNames)
{
    ScratchFolder folder;
    auto const song = folder.file("a.wav");
    writeSine(song, 44100, 2, 1.0);
    MasterAudioTool tool(scripted());
    Context context;

    auto const made = tool.call(arguments(R"({"path":)" + json::quoted(song) + R"(,"targets":["spotify"]})"), context);
    ASSERT_FALSE(made.isError) << made.text;
    juce::File const first(folder.file("a (Spotify).wav"));
    ASSERT_TRUE(first.existsAsFile());
    ASSERT_TRUE(static_cast<bool>(made.takeBack));
    made.takeBack();
    EXPECT_FALSE(first.exists());
    EXPECT_TRUE(juce::File(song).existsAsFile()) << "the source stays";

    // A call that wrote nothing has nothing to take back.
    auto const refused = tool.call(arguments(R"({"path":)" + json::quoted(song) + R"(,"targets":["cd"]})"), context);
    EXPECT_TRUE(refused.isError);
    EXPECT_FALSE(static_cast<bool>(refused.takeBack));
}

THREADED_TEST(MasterAudio, ACancelStopsTheRunAndWritesNothing)
{
    ScratchFolder folder;
    auto const song = folder.file("a.wav");
    writeSine(song, 44100, 2, 1.0);
    MasterAudioTool tool(scripted());
    Context context;
    Engine::cancels = 0;
    Engine::enqueued = 0;

    // A cancel of the client is seen at the run's first wait; a cancel of the tool likewise.
    context.ready = [] { return Engine::enqueued.load() == 2; };
    context.cancelledNow = true;
    auto const result = tool.call(arguments(R"({"path":)" + json::quoted(song) + R"(,"targets":["spotify","atsc"]})"), context);
    EXPECT_TRUE(result.isError);
    ASSERT_EQ(result.structured["masters"].size(), 2);
    for (auto const& master : *result.structured["masters"].getArray())
    {
        EXPECT_TRUE(master["file"].isVoid());
        EXPECT_EQ(master["problem"], juce::var("cancelled"));
    }
    EXPECT_EQ(Engine::cancels.load(), 2);
    EXPECT_FALSE(juce::File(folder.file("a (Spotify).wav")).exists());

    context.cancelledNow = false;
    std::thread canceller([&] { tool.cancel(); });
    canceller.join();
    // The flag is cleared when a call begins: this call runs until its stop is asked again.
    std::atomic<bool> done { false };
    std::thread late([&] {
        while (! done.load())
        {
            tool.cancel();
            std::this_thread::yield();
        }
    });
    auto const stopped = tool.call(arguments(R"({"path":)" + json::quoted(song) + R"(,"targets":["atsc"]})"), context);
    done = true;
    late.join();
    EXPECT_TRUE(stopped.isError);
    EXPECT_EQ(stopped.structured["masters"][0]["problem"], juce::var("cancelled"));
}

} // namespace
} // namespace orvello::mcp::testing
