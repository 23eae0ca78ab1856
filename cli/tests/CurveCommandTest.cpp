/*
 * Checks how a file's loudness readings, one every tenth of a second, become a curve in CSV or
 * JSON, and how the command line asks for it. The first tests take the pieces alone: a step in
 * seconds becomes a count of readings, hand-made readings become a curve, and a writer chosen by
 * format prints it. The fixture tests then go through the command itself, first its parsing and
 * then a full run on a generated file. Expected text is compared exactly where the input is fixed,
 * so a change of wording or number format shows up here.
 */
#include "cli/CurveCommand.h"
#include "cli/CurveWriter.h"
#include "cli/tests/BuiltInServices.h"
#include "cli/tests/CliRun.h"
#include "measure/sources/JuceSourceFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace orvello::cli {
namespace {

// The step comes back as a count of readings, so 0.3 seconds gives 3. A value that is no whole
// number of tenths, is below one tenth, is above 100000 seconds or is not finite gives an empty
// optional.
TEST(StepReadings, WholeTenthsOnly)
{
    EXPECT_EQ(stepReadings(0.1), 1);
    EXPECT_EQ(stepReadings(0.3), 3);
    EXPECT_EQ(stepReadings(1.0), 10);
    EXPECT_EQ(stepReadings(100000.0), 1000000);
    for (double bad : { 0.25, 0.0, -1.0, 1e-9, 100000.1, std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN() })
        EXPECT_FALSE(stepReadings(bad).has_value()) << bad;
}

// Momentary stays at -18 while short-term falls by 0.01 a reading, so a printed short-term value
// tells which reading it came from: index 29 is -20.29.
Measured measuredOf(std::string const& file, int readings)
{
    Measured measured;
    measured.file = file;
    for (int i = 0; i < readings; ++i)
    {
        measured.report.shortTerm.push_back(-20.0f - (float) i / 100.0f);
        measured.report.momentary.push_back(-18.0f);
    }
    return measured;
}

std::string written(std::string const& format, Curve const& curve)
{
    std::ostringstream out;
    // The format must be one that forFormat knows, since it returns null for others and the result
    // is dereferenced at once.
    CurveWriter::forFormat(format)->write(out, curve);
    return out.str();
}

TEST(CurveOf, WindowsFillAtFourTenthsAndThreeSeconds)
{
    // Row n holds the reading at index n - 1, because row 0 is the header. So momentary[5] lands
    // in the 0.6 row and shortTerm[31] in the 3.2 row.
    auto measured = measuredOf("a.wav", 32);
    measured.report.momentary[5] = -120.0f;
    measured.report.shortTerm[31] = std::numeric_limits<float>::quiet_NaN();
    auto const csv = written("csv", curveOf(measured, 1));

    std::istringstream lines(csv);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    ASSERT_EQ(all.size(), 33u);
    EXPECT_EQ(all[0], "time_s,short_term_lufs,momentary_lufs");
    EXPECT_EQ(all[1], "0.1,,");
    EXPECT_EQ(all[3], "0.3,,");
    EXPECT_EQ(all[4], "0.4,,-18.00");
    EXPECT_EQ(all[6], "0.6,,");          // a silent momentary window
    EXPECT_EQ(all[30], "3.0,-20.29,-18.00");
    EXPECT_EQ(all[32], "3.2,,-18.00");   // not a number

    // Three readings a point over 32 readings gives points at 0.3 to 3.0 seconds; the two readings
    // left over make no point.
    auto const every = curveOf(measured, 3);
    ASSERT_EQ(every.points.size(), 10u);
    EXPECT_DOUBLE_EQ(every.points[0].seconds, 0.3);
    EXPECT_NEAR(every.stepSeconds, 0.3, 1e-12);
}

TEST(CurveWriters, JsonShapeEscapesAndZeros)
{
    // The name mixes a quote, a backslash, a control byte and a two-byte UTF-8 character; the last
    // must pass through unescaped.
    auto measured = measuredOf("a\"b\\c\x01\xc3\xa9.wav", 4);
    // Rounded to two decimals this would print as -0.00; the writer must drop the sign.
    measured.report.momentary[3] = -0.004f;
    EXPECT_EQ(written("json", curveOf(measured, 2)),
              "{\"file\":\"a\\\"b\\\\c\\u0001\xc3\xa9.wav\",\"step_seconds\":0.2,\"time_s\":[0.2,0.4],"
              "\"short_term_lufs\":[null,null],\"momentary_lufs\":[null,0.00]}\n");
    EXPECT_EQ(written("json", curveOf(measuredOf("x", 0), 1)),
              "{\"file\":\"x\",\"step_seconds\":0.1,\"time_s\":[],\"short_term_lufs\":[],\"momentary_lufs\":[]}\n");
    EXPECT_EQ(written("csv", curveOf(measuredOf("x", 0), 1)), "time_s,short_term_lufs,momentary_lufs\n");
    EXPECT_EQ(CurveWriter::forFormat("CSV"), nullptr);
    EXPECT_EQ(CurveWriter::forFormat("xml"), nullptr);
}

// The command is declared after the factory and catalog because members are built in declaration
// order and its constructor takes both.
class CurveCommandTest : public ::testing::Test
{
protected:
    CurveCommandTest() : catalog(testing::builtInServices()), command(factory, catalog) {}

    std::string refusalOf(std::vector<std::string> const& args)
    {
        std::ostringstream lines;
        EXPECT_FALSE(command.parse(args, lines).has_value());
        return lines.str();
    }

    JuceSourceFactory factory;
    ServiceCatalog catalog;
    CurveCommand command;
    testing::TempFolder scratch;
};

TEST_F(CurveCommandTest, Refusals)
{
    EXPECT_EQ(refusalOf({ "--step", "0.25", "a.wav" }), "--step 0.25: give a multiple of 0.1 seconds\n");
    EXPECT_EQ(refusalOf({ "--step", "0.1s", "a.wav" }), "--step 0.1s: give a multiple of 0.1 seconds\n");
    // An empty value after the equals sign counts as a given value and is refused as a bad step,
    // not as a missing one.
    EXPECT_EQ(refusalOf({ "--step=", "a.wav" }), "--step : give a multiple of 0.1 seconds\n");
    EXPECT_EQ(refusalOf({ "--format", "CSV", "a.wav" }), "unknown format 'CSV': csv or json\n");
    // There is no file here either, but the bad format is the complaint that is made.
    EXPECT_EQ(refusalOf({ "--format", "xml" }), "unknown format 'xml': csv or json\n");
    EXPECT_EQ(refusalOf({}), "no file\n");
    EXPECT_EQ(refusalOf({ "a.wav", "b.wav" }), "one file at a time\n");
    EXPECT_EQ(refusalOf({ "a.wav", "--step" }), "--step needs a value\n");
    EXPECT_EQ(refusalOf({ "--bogus", "a.wav" }), "unknown option --bogus\n");

    std::ostringstream lines;
    auto const ask = command.parse({ "--format=json", "--step=1", "a.wav" }, lines);
    ASSERT_TRUE(ask.has_value());
    EXPECT_EQ(ask->format, "json");
    EXPECT_EQ(ask->step, 10);
    EXPECT_EQ(ask->file, "a.wav");
}

TEST_F(CurveCommandTest, PrintsTheCurveOfAFile)
{
    auto const audio = scratch.file("tone.wav");
    testing::writeSine(audio, 48000.0, 2, 3.2, 0.5, 1000.0, 16, 1.0);
    std::ostringstream out, err;
    ASSERT_EQ(command.run({ audio }, out, err), 0) << err.str();

    std::istringstream lines(out.str());
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    // A header and 32 rows, one for each tenth of the 3.2 seconds.
    ASSERT_EQ(all.size(), 33u);
    EXPECT_EQ(all[4], "0.4,,");                       // silent so far
    // By 2.0 seconds the tone fills the momentary column, while short-term stays blank until its
    // three-second window is full.
    EXPECT_TRUE(all[20].starts_with("2.0,,-")) << all[20];
    EXPECT_TRUE(all[30].starts_with("3.0,-")) << all[30];

    std::ostringstream none, failure;
    // A failed read gives exit code 1 and leaves the output stream empty, so no half-written JSON
    // can reach a reader.
    EXPECT_EQ(command.run({ "--format", "json", scratch.file("missing.wav") }, none, failure), 1);
    EXPECT_EQ(none.str(), "");
    EXPECT_TRUE(failure.str().starts_with(scratch.file("missing.wav") + ": ")) << failure.str();
}

} // namespace
} // namespace orvello::cli
