/*
 * Checks the project text byte for byte: which lines appear, their order and how numbers are
 * spelled. Helpers build a project whose machine layer equals the defaults, and each test then
 * changes the fields it cares about, because a machine value is written only where it differs. A
 * project with every field changed then serves to show that writing allocates nothing and that
 * both the strict parser and Python's tomllib can read the result.
 */
#include "core/exchange/ProjectWriter.h"

#include "core/exchange/tests/CountingAllocator.h"
#include "core/exchange/tests/PythonToml.h"
#include "core/planner/DevicePlacement.h"
#include "core/toml/Parser.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace korvane::session::detail {
namespace {

// Runs a counting pass and a writing pass over the same project, as the writer needs a buffer of
// the right length beforehand.
std::string projectText(const Project& project, unsigned channels)
{
    TextSink counter;
    writeProject(counter, project, channels, rules());
    // Filled with 0xff, a byte that never occurs in UTF-8, so a place the writer skipped would
    // show up in the text.
    std::string text(counter.position, '\xff');
    TextSink writer{text.data(), 0};
    writeProject(writer, project, channels, rules());
    // Different positions would mean the two passes disagree, leaving the text too long or the
    // buffer overrun.
    EXPECT_EQ(writer.position, counter.position);
    return text;
}

/** A project of `target` whose machine layer holds the defaults for `channels` channels. */
Project placedProject(std::string_view target, unsigned channels)
{
    Project project;
    const auto index = rules().find(target);
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
    // this function returns a project. The fallback index 0 lets it continue after the failure is
    // recorded.
    EXPECT_TRUE(index.has_value()) << target;
    project.target = index.value_or(0);
    placeDefaults(rules(), project.target, channels, project.devices);
    return project;
}

std::string defaultTargetName() { return std::string(rules().row(rules().defaultTarget).name); }

// With no hand values and a machine layer equal to the defaults, no device table is written at
// all.
TEST(ProjectWriter, AProjectAtItsDefaultsIsTheHeadAndTheTargetName)
{
    Project project;
    project.target = rules().defaultTarget;
    placeDefaults(rules(), project.target, 2, project.devices);
    // Checked separately, so a changed default target fails here by name as well as in the text
    // below.
    EXPECT_EQ(defaultTargetName(), "maxClean");
    EXPECT_EQ(projectText(project, 2), "defaults = \"2026-10\"\nmanual = false\n\n[target]\nname = \"maxClean\"\n");
}

TEST(ProjectWriter, TheWorkedExampleByteForByte)
{
    // The built-in high-pass floor is 32 Hz; the machine placed 31 Hz.
    Project project = placedProject("spotify", 2);
    // Guards the example: were the default already 31, the machine line expected below would
    // rightly be absent.
    ASSERT_EQ(project.devices.hpf.machine.fq, 32.0);
    project.targetEdits.lufs = {-12.5, true};
    project.devices.hpf.machine.fq = 31.0;
    project.devices.glue.hand.on = {true, true};
    // Whole numbers have no decimal point, so 31.0 becomes 31. For glue just the hand line
    // appears, its machine layer being untouched.
    EXPECT_EQ(projectText(project, 2), "defaults = \"2026-10\"\n"
                                       "manual = false\n"
                                       "\n"
                                       "[target]\n"
                                       "name = \"spotify\"\n"
                                       "lufs.hand = -12.5\n"
                                       "\n"
                                       "[hpf]\n"
                                       "fq.machine = 31\n"
                                       "\n"
                                       "[glue]\n"
                                       "on.hand = true\n");
}

// Covers the rule from both sides, with hand values equal to the default and machine values that
// depart from it.
TEST(ProjectWriter, HandValuesAlwaysMachineValuesOnlyWhenTheyDiffer)
{
    Project project = placedProject("spotify", 2);
    // A copy taken before the edits, since the expectations need the defaults after the project
    // has changed.
    const Devices defaults = project.devices;
    project.manual = true;
    project.targetEdits.tp = {-1.0, true};
    project.targetEdits.loudnessMode = {LoudnessMode::manual, true};
    // A hand value equal to the default is written; the machine value equal to it is not.
    project.devices.hpf.hand.slope = {defaults.hpf.machine.slope, true};
    project.devices.limiter.machine.oversampling = 8;
    project.devices.limiter.hand.needles = {NeedlesMode::off, true};
    project.devices.saturation.machine.type = SaturationType::tube;
    // One third needs 16 decimals, more than the nine a bare number may have, so it is written as
    // a quoted string.
    project.devices.saturation.hand.share = {1.0 / 3.0, true};
    project.devices.bands.hand.on = {true, true};
    project.devices.bands.hand.air = {1.5, true};
    project.devices.bands.machine.body = -0.5;
    // These three checks make sure that the chosen machine values really differ from the defaults;
    // otherwise their lines would be missing for the wrong reason.
    ASSERT_NE(defaults.limiter.machine.oversampling, 8);
    ASSERT_NE(defaults.saturation.machine.type, SaturationType::tube);
    ASSERT_EQ(defaults.bands.machine.body, 0.0);
    // The hand slope was set to the default, so its expected text is taken from there instead of
    // being fixed.
    const std::string slope = std::to_string(defaults.hpf.machine.slope);
    // The order of lines belongs to the writer, not to the assignments: needles was set after
    // oversampling and still comes first, and the on line of bands follows body and air.
    EXPECT_EQ(projectText(project, 2), "defaults = \"2026-10\"\n"
                                       "manual = true\n"
                                       "\n"
                                       "[target]\n"
                                       "name = \"spotify\"\n"
                                       "tp.hand = -1\n"
                                       "loudnessMode.hand = \"manual\"\n"
                                       "\n"
                                       "[hpf]\n"
                                       "slope.hand = " + slope + "\n"
                                       "\n"
                                       "[saturation]\n"
                                       "type.machine = \"tube\"\n"
                                       "share.hand = \"0.3333333333333333\"\n"
                                       "\n"
                                       "[limiter]\n"
                                       "needles.hand = \"off\"\n"
                                       "oversampling.machine = 8\n"
                                       "\n"
                                       "[bands]\n"
                                       "body.machine = -0.5\n"
                                       "air.hand = 1.5\n"
                                       "on.hand = true\n");
}

// The same two passes with rules given by the caller, which decide the defaults that machine
// values are compared with.
std::string projectText(const Project& project, unsigned channels, const Rules& rules)
{
    TextSink counter;
    writeProject(counter, project, channels, rules);
    std::string text(counter.position, '\xff');
    TextSink writer{text.data(), 0};
    writeProject(writer, project, channels, rules);
    return text;
}

// The defaults depend on the channel count, so the same machine layer can need a line for one
// source and none for another.
TEST(ProjectWriter, MachineLinesFollowTheMonoOrStereoDefaults)
{
    // Rules that switch mono bass on by default: it stays off for a mono source.
    Rules monoBassRules = rules();
    // Changes a local copy; the shared rules that other tests use stay as they are.
    monoBassRules.stageMonoBass = true;
    Project stereo;
    stereo.target = *rules().find("spotify");
    placeDefaults(monoBassRules, stereo.target, 2, stereo.devices);
    // Without this, the mono case below would have no switched-on value to report.
    ASSERT_TRUE(stereo.devices.monoBass.machine.on);
    // The same machine layer reads as a change for a mono source and as the default for stereo.
    EXPECT_EQ(projectText(stereo, 1, monoBassRules), "defaults = \"2026-10\"\nmanual = false\n\n[target]\n"
                                                     "name = \"spotify\"\n\n[monoBass]\non.machine = true\n");
    // For two channels these rules also default to on, so there is nothing to write.
    EXPECT_EQ(projectText(stereo, 2, monoBassRules).find("monoBass"), std::string::npos);
}

// NaN compares unequal to everything, itself included, so a plain inequality test would write a
// line for it.
TEST(ProjectWriter, NaNMachineValuesNeverDiffer)
{
    Project project = placedProject("spotify", 2);
    project.devices.tilt.machine.db = std::nan("");
    EXPECT_EQ(projectText(project, 2).find("tilt"), std::string::npos);
}

/** A project with every field of every device set in both layers, all differing from the
    defaults, to read every line shape back. */
Project everyField()
{
    // Starts from the defaults and overwrites both layers. The initialisers are positional, so
    // their values must stay in the order in which the fields are declared.
    Project p = placedProject("spotify", 2);
    Devices& d = p.devices;
    // In order: loudness, true peak and loudness mode.
    p.targetEdits = {{-9.25, true}, {-0.5, true}, {LoudnessMode::curve4Nuke, true}};
    d.hpf.machine = {false, 31.25, 18};
    // 1/7 has no short decimal form and therefore exercises the quoted spelling of numbers.
    d.hpf.hand = {{true, true}, {1.0 / 7.0, true}, {24, true}};
    d.monoBass.machine = {false, 101.0, 0.25};
    d.monoBass.hand = {{true, true}, {120.0, true}, {0.5, true}};
    d.glue.machine = {true, 2.5, 0.75, -20.0, 2.0, 6.0, 10.0, 100.0, 0.5};
    d.glue.hand = {{false, true}, {3.0, true}, {1.0, true}, {-18.0, true}, {4.0, true},
                   {3.0, true}, {30.0, true}, {300.0, true}, {0.25, true}};
    d.saturation.machine = {true, 4.0, 0.5, SaturationType::cubic, 0.125};
    // 2e15 and 1e-10 are a very large and a very small value, chosen for the spelling of numbers
    // outside the usual range.
    d.saturation.hand = {{false, true}, {2e15, true}, {0.3, true}, {SaturationType::asym, true}, {1e-10, true}};
    d.tilt.machine = {true, -1.5};
    d.tilt.hand = {{false, true}, {0.75, true}};
    d.limiter.machine = {NeedlesMode::manual, -1.25, 50.0, 5.0, 4, 0.5};
    d.limiter.hand = {{NeedlesMode::automatic, true}, {-2.0, true}, {60.0, true}, {1.5, true}, {16, true}, {0.25, true}};
    // Inverted rather than fixed, so it differs from the default whichever way that is set.
    d.dither.machine = {!d.dither.machine.on};
    d.dither.hand = {{true, true}};
    d.low.machine = {true, 2.5};
    d.low.hand = {{false, true}, {-3.0, true}};
    d.bands.machine = {1.0, -1.0, 0.5, 0.25, 2.0, true};
    d.bands.hand = {{-1.0, true}, {1.0, true}, {-0.5, true}, {-0.25, true}, {-2.0, true}, {false, true}};
    return p;
}

// Measures blocks around both passes using the program's counting allocator.
TEST(ProjectWriter, BothPassesAllocateNothing)
{
    const Project project = everyField();
    (void)rules();
    // A stack buffer, because a string would itself allocate between the two readings. The project
    // and the rules are likewise made ready before the first reading.
    std::array<char, 4096> buffer{};
    const AllocationCount before = allocationCount();
    TextSink counter;
    writeProject(counter, project, 2, rules());
    // Must stop the test here: the writer is given no capacity, and a text longer than 4096 bytes
    // would run past the buffer.
    ASSERT_LE(counter.position, buffer.size());
    TextSink writer{buffer.data(), 0};
    writeProject(writer, project, 2, rules());
    const AllocationCount after = allocationCount();
    // Blocks are compared, since even an allocation of zero bytes raises that count.
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(writer.position, counter.position);
}

// Takes the fullest project through the parser, and checks the layout around it: no carriage
// returns, a line feed at the end and never two blank lines in a row.
TEST(ProjectWriter, EveryTextParsesWithTheStrictReader)
{
    const std::string text = projectText(everyField(), 2);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find("\n\n\n"), std::string::npos);
    const toml::ParseResult parsed = toml::parse(text);
    ASSERT_TRUE(parsed.ok) << text;
    for (const char* table : {"target", "hpf", "monoBass", "glue", "saturation", "tilt", "limiter", "dither", "low",
                              "bands"})
        EXPECT_NE(parsed.table.find(table), nullptr) << table;
    // Within a field the machine line comes before the hand line, and the fields keep their order:
    // on, then drive.
    EXPECT_NE(text.find("[saturation]\non.machine = true\non.hand = false\ndrive.machine = 4\n"), std::string::npos);
    EXPECT_NE(text.find("loudnessMode.hand = \"curve4Nuke\"\n"), std::string::npos);
    // The enumerator automatic is spelled auto in the text.
    EXPECT_NE(text.find("needles.machine = \"manual\"\nneedles.hand = \"auto\"\n"), std::string::npos);
    // Writing an equal project again must give identical bytes.
    EXPECT_EQ(projectText(everyField(), 2), text);
}

// Uses an independent TOML reader, so a mistake shared by this program's writer and parser would
// still be noticed.
TEST(ProjectWriter, PythonsTomlReaderReadsTheSameValues)
{
    if (!fixtures::pythonReadsToml())
        GTEST_SKIP() << "python3 with tomllib is not installed";
    // The reader prints every value with repr, so numbers show their exact double.
    const std::string script =
        "import tomllib,sys\n"
        "d=tomllib.load(open(sys.argv[1],'rb'))\n"
        "def walk(p,v):\n"
        "  if isinstance(v,dict):\n"
        "    [walk(p+'.'+k if p else k,x) for k,x in v.items()]\n"
        "  else: print(p, type(v).__name__, repr(v))\n"
        "walk('',d)\n";
    // The script prints one line per value: its dotted path, Python type and repr.
    const std::optional<std::string> listing =
        fixtures::pythonOutput("project_writer", script, projectText(everyField(), 2));
    ASSERT_TRUE(listing.has_value());
    const std::string& got = *listing;
    EXPECT_NE(got.find("defaults str '2026-10'\n"), std::string::npos) << got;
    // The type shows how a number was spelled: -9.25 arrives as a float, 300.0 as an int because
    // it is written without a decimal point, and 1/7 as a str.
    EXPECT_NE(got.find("target.lufs.hand float -9.25\n"), std::string::npos) << got;
    EXPECT_NE(got.find("hpf.fq.machine float 31.25\n"), std::string::npos) << got;
    EXPECT_NE(got.find("hpf.fq.hand str '0.14285714285714285'\n"), std::string::npos) << got;
    EXPECT_NE(got.find("hpf.slope.hand int 24\n"), std::string::npos) << got;
    EXPECT_NE(got.find("glue.releaseMs.hand int 300\n"), std::string::npos) << got;
    // A number in exponent form also arrives as a string, not as a float.
    EXPECT_NE(got.find("saturation.drive.hand str '2e+15'\n"), std::string::npos) << got;
    EXPECT_NE(got.find("saturation.type.machine str 'cubic'\n"), std::string::npos) << got;
    EXPECT_NE(got.find("bands.on.hand bool False\n"), std::string::npos) << got;
}

} // namespace
} // namespace korvane::session::detail
