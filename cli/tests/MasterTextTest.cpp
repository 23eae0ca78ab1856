/*
 * Checks the text that reports a master: the damage number, the fit words, the fit step line and
 * the whole block for a job. The jobs and results are filled in by hand, so no audio is rendered
 * and each figure is known beforehand. Blocks and step lines are compared as whole strings, so a
 * changed space, dash or order of lines fails a test.
 */
#include "cli/master/MasterText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using namespace orvello;
namespace mastertext = cli::master::mastertext;
using vantrel::Reading;
using vantrel::ReadingId;

// The grade and its words stay the same whatever odg is, so a caller varies the number alone. A
// test that needs another grade overwrites it afterwards.
vantrel::DamageResult graded(double odg)
{
    vantrel::DamageResult d;
    d.grade = vantrel::DamageGrade::perceptible;
    d.score = vantrel::DamageScore{odg, std::nullopt};
    d.reading.value = "perceptible but not annoying";
    return d;
}

TEST(MasterText, DamageNumbersFitWordsAndSteps)
{
    struct Case { double odg; std::string text; };
    // The number is the score with its sign turned and held between 0 and 4: -0.5 gives 0.50, -4.7
    // stops at 4.00, and 0.2 gives 0.00 instead of -0.20.
    for (const Case& c : {Case{-0.5, "0.50"}, Case{-4.7, "4.00"}, Case{0.2, "0.00"}}) {
        const auto n = mastertext::damageNumber(graded(c.odg));
        ASSERT_TRUE(n);
        std::ostringstream s;
        s.precision(2);
        // Comparing two printed decimals avoids exact double equality and still tells 0.00 from
        // -0.00.
        s << std::fixed << *n;
        EXPECT_EQ(s.str(), c.text);
    }
    // Either cause alone withholds the number: a grade of none beside a usable score of -1, or a
    // score that is NaN beside a real grade.
    auto ungraded = graded(-1);
    ungraded.grade = vantrel::DamageGrade::none;
    EXPECT_FALSE(mastertext::damageNumber(ungraded));
    EXPECT_FALSE(mastertext::damageNumber(graded(std::nan(""))));

    EXPECT_EQ(mastertext::fitWords(vantrel::FitOutcome::kept), cli::master::mastertext::kFitKept);
    EXPECT_EQ(mastertext::fitWords(vantrel::FitOutcome::steppedBack), cli::master::mastertext::kFitSteppedBack);
    EXPECT_EQ(mastertext::fitWords(vantrel::FitOutcome::none), cli::master::mastertext::kFitNone);

    // Fixed decimals, a negative zero without its minus, "-" for a figure that is not finite.
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Step { vantrel::FitPoint point; bool kept; const char* line; };
    // Drive and lufs get two decimals, the others three: -12.0061 becomes -12.01 and 0.0526
    // becomes 0.053. Only a value that is itself negative zero loses its minus. In the last row
    // -0.0004 is merely rounded, so it prints as -0.000. The made count is printed as it stands,
    // even -1.
    const Step steps[] = {
        {{1.5, -9.4, 0.31, nan, nan, true, 0}, true,
         "drive=1.50 lufs=-9.40 damage=0.310 price=- threshold=- passed=yes made=0 kept=yes"},
        {{-0.0, -0.0, -0.0, 0, 0, false, 2}, false,
         "drive=0.00 lufs=0.00 damage=0.000 price=0.000 threshold=0.000 passed=no made=2 kept=no"},
        {{-3.14159, -12.0061, 0.0526, 4.5764, 0.1376, false, 11}, false,
         "drive=-3.14 lufs=-12.01 damage=0.053 price=4.576 threshold=0.138 passed=no made=11 kept=no"},
        {{inf, -inf, nan, 1e-4, -0.0004, true, -1}, true,
         "drive=- lufs=- damage=- price=0.000 threshold=-0.000 passed=yes made=-1 kept=yes"},
    };
    for (const Step& s : steps)
        EXPECT_EQ(mastertext::fitStep(s.point, s.kept), s.line);
}

TEST(MasterText, AJobWithoutAFileSaysOnlyWhy)
{
    cli::master::MasterMade made;
    made.source = "/music/a.wav";
    made.name = "Dense";
    made.note = "a note";
    made.problem = "the source clips";
    // A result is present but has no readings. With no file and a problem set, the block must
    // still stop after the note and the failure, without a row of dashes for the figures.
    made.result = vantrel::MasterResult{};
    std::ostringstream out;
    mastertext::write(out, made);
    EXPECT_EQ(out.str(), "/music/a.wav -> Dense\n  Note        a note\n  Failed      the source clips\n");
}

TEST(MasterText, AMasteredJobWithItsFit)
{
    cli::master::MasterMade made;
    made.source = "/music/a.wav";
    made.name = "Dense";
    made.file = "/music/a (Dense).wav";
    made.format = "WAV 24-bit, 44100 Hz";
    vantrel::MasterResult r;
    // The third text of a reading is its explanation, with blank lines between paragraphs. Those
    // of Integrated become one Said line each, while those of Devices are joined with "; " on the
    // Devices line. The newline that ends "limiter" must not add an empty part.
    r.readings = {Reading{"Target", "-9.0 LUFS", "", ReadingId::target},
                  Reading{"Integrated", "-9.1 LUFS", "landed\n\nclose", ReadingId::integrated},
                  Reading{"Devices", "5 of 7", "glue\n\nlimiter\n", ReadingId::devices}};
    made.result = r;
    made.damage = graded(-0.5);
    cli::master::PreciseMade precise;
    precise.outcome = vantrel::FitOutcome::kept;
    precise.points = {vantrel::FitPoint{1, -9, 0.2, 0.1, 0.3, true, 0}};
    // The index into points of the step that was kept. It is what makes the line of point 0 end in
    // kept=yes.
    precise.chosen = 0;
    made.precise = precise;
    std::ostringstream out;
    mastertext::write(out, made);
    // The ceiling, TP, LRA, PLR and Gain have no reading in this result, so each shows a dash and
    // keeps its place. The precise part follows as a block of its own after an empty line, with
    // its own heading.
    EXPECT_EQ(out.str(),
              "/music/a.wav -> Dense\n"
              "  File        /music/a (Dense).wav\n"
              "  Format      WAV 24-bit, 44100 Hz\n"
              "  Target      -9.0 LUFS, ceiling \u2014\n"
              "  LUFS        -9.1 LUFS\n"
              "  TP          \u2014\n"
              "  LRA         \u2014\n"
              "  PLR         \u2014\n"
              "  Gain        \u2014\n"
              "  Devices     5 of 7; glue; limiter\n"
              "  Damage      0.50 perceptible but not annoying\n"
              "  Said        landed\n"
              "  Said        close\n"
              "\n"
              "/music/a.wav -> Dense, precise\n"
              "  Fit         This master is already as gentle as it needs to be\n"
              "  Fit step    drive=1.00 lufs=-9.00 damage=0.200 price=0.100 threshold=0.300 passed=yes made=0 kept=yes\n");
}

} // namespace
