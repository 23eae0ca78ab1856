// One made master as the mastering tools answer it, from constructed job outcomes.
#include "cli/master/MasterRecords.h"
#include "mcp/MasterJson.h"
#include "measure/json/JsonWriter.h"

#include <gtest/gtest.h>

#include <functional>

#include <cmath>

namespace {

using namespace orvello;
using cli::master::MasterMade;

// Builds a filled-in engine result in which only the integrated loudness varies, so a test can
// tell a master from its careful version by that one figure: −9.5 against −11.0 in
// TheCarefulMaster. Passing NAN stands for a loudness that could not be measured.
vantrel::MasterResult resultOf(double lufs)
{
    vantrel::MasterResult result;
    result.targetLufs = -14;
    result.ceilingDbtp = -1;
    result.integratedLufs = lufs;
    result.truePeakDbtp = -1.04;
    result.lraLu = 5.5;
    result.plrDb = 12.345;
    // JSON has no NaN, so this one must reach the client as null under gainDb. The 12.345 above is
    // the rounding case: it is answered as 12.35.
    result.gainAppliedDb = NAN;
    result.devicesUsed = 3;
    result.devicesOffered = 9;
    // The value of the Devices row becomes the "devices" text, while the help text of the readings
    // is split into the lines of "said". The empty line in the middle and the newline at the end
    // must yield no entries, so this help gives exactly two.
    result.readings = { { "Integrated", "-14.0 LUFS", "first line\n\nsecond line\n", {} },
                        { "Devices", "3 of 9", "", {} } };
    return result;
}

// Leaves file, result, damage and precise unset, which is the state of a job that made nothing.
// Each test then fills in just the members whose effect on the JSON it checks.
MasterMade made(std::string key, std::string name)
{
    MasterMade m;
    m.source = "/music/a.wav";
    m.key = std::move(key);
    m.name = std::move(name);
    return m;
}

TEST(MasterJson, AJobWithoutAFileTellsOnlyWhy)
{
    // The expected text below spells out the wording behind kClippedSource, so a change to that
    // constant has to be made here too.
    auto clipped = made("spotify", "Spotify");
    clipped.clipped = true;
    clipped.problem = cli::master::kClippedSource;
    // Comparing the whole serialised string pins the order of the keys and also what is absent:
    // without a file there are no format, loudness or damage keys, and an empty note leaves out
    // "note". The "file" key itself stays, as null.
    EXPECT_EQ(json::serialise(mcp::madeJson(clipped)),
              R"({"source":"/music/a.wav","target":"spotify","name":"Spotify","file":null,"problem":"the source clips; louder would make its clipped peaks louder"})");

    // The key curve4Dense is answered as the target "dense", the name a client can send back. With
    // no file the "problem" key is written even when its text is empty, as the expected string
    // shows.
    auto failed = made("curve4Dense", "Dense");
    failed.note = "a note";
    EXPECT_EQ(json::serialise(mcp::madeJson(failed)),
              R"({"source":"/music/a.wav","target":"dense","name":"Dense","file":null,"note":"a note","problem":""})");
}

TEST(MasterJson, AWrittenMasterWithItsReadings)
{
    auto m = made("spotify", "Spotify");
    m.file = "/music/a (Spotify).wav";
    m.format = "WAV 24-bit, 44100 Hz";
    // An unmeasured loudness must give null under "lufs" without disturbing the other figures of
    // the same result.
    m.result = resultOf(NAN);
    EXPECT_EQ(json::serialise(mcp::madeJson(m)),
              R"({"source":"/music/a.wav","target":"spotify","name":"Spotify","file":"/music/a (Spotify).wav","format":"WAV 24-bit, 44100 Hz",)"
              R"("lufs":null,"truePeakDbtp":-1.04,"lraLu":5.5,"plrDb":12.35,"gainDb":null,"targetLufs":-14.0,"ceilingDbtp":-1.0,)"
              R"("devicesUsed":3,"devicesOffered":9,"devices":"3 of 9","said":["first line","second line"],"damage":null,"damageNumber":null})");

    // No Devices row and no help: a dash and no lines; graded damage with and without a score.
    m.result->readings.clear();
    // The damage is present but holds no score, which differs from the unset damage above: the
    // words are answered while the number stays null.
    m.damage = vantrel::DamageResult{};
    m.damage->grade = vantrel::DamageGrade::perceptible;
    m.damage->reading.value = "perceptible";
    auto graded = mcp::madeJson(m);
    EXPECT_EQ(graded["devices"], juce::var(juce::String::fromUTF8("\xe2\x80\x94")));
    EXPECT_EQ(json::serialise(graded["said"]), "[]");
    EXPECT_EQ(graded["damage"], juce::var("perceptible"));
    // isVoid is true both for a null value and for a missing key, so the next check on hasProperty
    // is what proves that the key is really there.
    EXPECT_TRUE(graded["damageNumber"].isVoid());
    EXPECT_TRUE(graded.getDynamicObject()->hasProperty("damageNumber"));
    // A score of -1.25 is answered as 1.25: the client reads a positive amount of damage.
    m.damage->score = vantrel::DamageScore{ -1.25, {} };
    EXPECT_EQ(static_cast<double>(mcp::madeJson(m)["damageNumber"]), 1.25);
    // Unlike "damage", which is null when unset, "precise" is left out altogether when no careful
    // master was asked for or recorded.
    EXPECT_FALSE(mcp::madeJson(m).getDynamicObject()->hasProperty("precise"));
}

TEST(MasterJson, TheCarefulMaster)
{
    auto m = made("curve4Dense", "Dense");
    m.file = "/music/a (Dense).wav";
    m.result = resultOf(-9.5);
    cli::master::PreciseMade precise;
    precise.outcome = vantrel::FitOutcome::steppedBack;
    // Two steps in the order of the JSON keys: drive, loudness, damage, price, threshold, passed,
    // made. The first has no price or threshold yet, so its two NANs must come out as null.
    precise.points = { { 1.0, -11.0, 0.2, NAN, NAN, true, 1 }, { 3.0, -9.5, 0.5, 0.1, 0.3, false, 0 } };
    // An index into points, not a drive value: index 0 marks the step at 1.0 dB, so "kept" is true
    // there and false for the step at 3.0 dB.
    precise.chosen = 0;
    precise.file = "/music/a (Dense, precise).wav";
    precise.result = resultOf(-11.0);
    precise.damage = vantrel::DamageResult{};
    precise.damage->reading.value = "imperceptible";
    m.precise = precise;
    EXPECT_EQ(json::serialise(mcp::madeJson(m)["precise"]),
              R"({"outcome":"stepped back","words":"Stepped back to a more careful master, before the steep break in damage per LU",)"
              R"("file":"/music/a (Dense, precise).wav","lufs":-11.0,"truePeakDbtp":-1.04,"damage":"imperceptible","damageNumber":null,)"
              R"("steps":[{"driveDb":1.0,"lufs":-11.0,"damage":0.2,"priceLu":null,"thresholdLu":null,"passed":true,"made":1,"kept":true},)"
              R"({"driveDb":3.0,"lufs":-9.5,"damage":0.5,"priceLu":0.1,"thresholdLu":0.3,"passed":false,"made":0,"kept":false}]})");

    // A default PreciseMade is the "none" outcome. Its "steps" is still written as an empty array,
    // so a client can loop over it without checking first.
    cli::master::PreciseMade none;
    none.problem = "no master was made";
    m.precise = none;
    EXPECT_EQ(json::serialise(mcp::madeJson(m)["precise"]),
              R"({"outcome":"none","words":"No more careful master was found","file":null,"problem":"no master was made","steps":[]})");
    cli::master::PreciseMade kept;
    kept.outcome = vantrel::FitOutcome::kept;
    kept.points = { { 1.0, -11.0, 0.2, 0.1, 0.1, true, 0 } };
    // The index lies past the single point. No step may then be marked as kept, which the last
    // check of this test looks for.
    kept.chosen = 5;
    m.precise = kept;
    auto const json = json::serialise(mcp::madeJson(m)["precise"]);
    // "steps" follows straight after the null file, which shows that an empty problem is left out
    // here, unlike in the outer answer of a job without a file.
    EXPECT_NE(json.find(R"("outcome":"kept","words":"This master is already as gentle as it needs to be","file":null,"steps")"), std::string::npos) << json;
    EXPECT_EQ(json.find(R"("kept":true)"), std::string::npos) << json;
}

TEST(MasterJson, TheSchemaListsEveryKeyInOrder)
{
    auto const schema = mcp::madeSchema();
    std::vector<std::string> keys;
    // JUCE keeps the properties of an object in the order they were set, so the list collected
    // here shows the order of the schema and not a sorted one.
    for (auto const& p : schema["properties"].getDynamicObject()->getProperties())
        keys.push_back(p.name.toString().toStdString());
    EXPECT_EQ(keys, (std::vector<std::string> { "source", "target", "name", "file", "problem", "note", "format", "lufs",
                                                "truePeakDbtp", "lraLu", "plrDb", "gainDb", "targetLufs", "ceilingDbtp",
                                                "devicesUsed", "devicesOffered", "devices", "said", "damage",
                                                "damageNumber", "precise" }));
    EXPECT_EQ(json::serialise(schema["required"]), R"(["source","target","name","file"])");
    EXPECT_EQ(json::serialise(schema["properties"]["file"]["type"]), R"(["string","null"])");
    EXPECT_EQ(json::serialise(schema["properties"]["precise"]["required"]), R"(["outcome","words","file","steps"])");
    // This refers to a value inside schema, so schema has to outlive it.
    auto const& step = schema["properties"]["precise"]["properties"]["steps"]["items"]["properties"];
    std::vector<std::string> stepKeys;
    // Name and type are joined into one string, such as passed:"boolean", so a single comparison
    // covers names, types and order.
    for (auto const& p : step.getDynamicObject()->getProperties())
        stepKeys.push_back(p.name.toString().toStdString() + ":" + json::serialise(p.value["type"]));
    EXPECT_EQ(stepKeys, (std::vector<std::string> { R"(driveDb:["number","null"])", R"(lufs:["number","null"])",
                                                    R"(damage:["number","null"])", R"(priceLu:["number","null"])",
                                                    R"(thresholdLu:["number","null"])", R"(passed:"boolean")",
                                                    R"(made:"integer")", R"(kept:"boolean")" }));
    // Every member at every depth says what it holds.
    std::vector<std::string> silent;
    // A std::function, because the lambda has to call itself by name. It goes down through nested
    // objects and through the items of arrays, building paths such as precise.steps[].driveDb.
    std::function<void(juce::var const&, std::string const&)> walk = [&](juce::var const& properties, std::string const& at) {
        for (auto const& p : properties.getDynamicObject()->getProperties())
        {
            auto const name = at + p.name.toString().toStdString();
            // A missing description reads as a void value, whose text is empty, so absent and
            // blank descriptions are both caught.
            if (p.value["description"].toString().isEmpty())
                silent.push_back(name);
            if (p.value["properties"].isObject())
                walk(p.value["properties"], name + ".");
            if (p.value["items"]["properties"].isObject())
                walk(p.value["items"]["properties"], name + "[].");
        }
    };
    walk(schema["properties"], "");
    // Comparing the collected paths with an empty list makes a failure print every undescribed
    // member at once.
    EXPECT_EQ(silent, std::vector<std::string> {});
    EXPECT_NE(schema["properties"]["targetLufs"]["description"].toString().indexOf("up-to"), -1);
}

} // namespace
