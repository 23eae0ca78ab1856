/*
 * Checks how a reference track becomes the loudness and ceiling for a master, and how the outcome
 * is put into words. Most tests call the functions directly with a plan filled in by hand, so the
 * expected figures can be worked out on paper. The last one measures real WAV files to get a plan,
 * or the reason why there is none. Nothing here starts the built program.
 */
#include "cli/master/ReferenceMaster.h"
#include "cli/tests/CliRun.h"
#include "cli/tests/MasterMusic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace orvello::cli::master {
namespace {

using testing::TempFolder;

// Builds a plan under one rule: the ceiling is the reference's true peak, but never above 0.0, and
// is 0.0 where no peak is known. A peak of +0.4 gives ceiling 0.0 and capped; -1.04 gives ceiling
// -1.04 and not capped. The default LRA and the PLR are chosen to need rounding, to 6.0 and 13.0.
ReferencePlan planAt(double lufs, std::optional<double> peak, std::optional<double> lra = 6.04)
{
    ReferencePlan plan;
    plan.path = "ref.wav";
    plan.reading = { lufs, peak, lra, 12.96 };
    plan.lufs = lufs;
    plan.ceiling = peak ? std::min(*peak, 0.0) : 0.0;
    plan.capped = peak && *peak > 0.0;
    return plan;
}

TEST(ReferenceMaster, CeilingWordsSayWhereTheCeilingCameFrom)
{
    struct Case {
        double peak;
        std::string words;
    };
    // The cases sit around the rounding edges: -0.04 must print as 0.0 without a minus sign, and
    // -1.05 rounds away from zero to 1.1. Negative figures use the typographic minus U+2212, not a
    // hyphen.
    for (auto const& c : std::vector<Case>{
             { 0.4, "0.0 dBTP: the reference peaks at +0.4 dBTP, over 0.0" },
             { -1.04, "\u22121.0 dBTP: the reference's true peak" },
             { 0.0, "0.0 dBTP: the reference's true peak" },
             { -0.04, "0.0 dBTP: the reference's true peak" },
             { -1.05, "\u22121.1 dBTP: the reference's true peak" } })
        EXPECT_EQ(ceilingWords(planAt(-14, c.peak)), c.words) << c.peak;
    // Rounding is for the words alone; the plan keeps the ceiling unrounded.
    EXPECT_DOUBLE_EQ(planAt(-14, -1.04).ceiling, -1.04);
}

TEST(ReferenceMaster, ReadingsAndDifferencesAreInTenthsWithDashesForWhatIsMissing)
{
    EXPECT_EQ(referenceLine({ -14.04, -1.0, 6.04, 12.96 }), "\u221214.0 LUFS, true peak \u22121.0 dBTP, LRA 6.0 LU, PLR 13.0 dB");
    // An absent LRA and a PLR that is not a number both become a dash, without a unit after it.
    EXPECT_EQ(referenceLine({ -14.0, -0.04, std::nullopt, NAN }),
              "\u221214.0 LUFS, true peak 0.0 dBTP, LRA \u2014, PLR \u2014");

    vantrel::MasterResult master;
    // -13.96 less -14.0 is +0.04, shown as +0.0 with its sign, and the peaks give -1.3 less -1.0 =
    // -0.3.
    master.integratedLufs = -13.96;
    master.truePeakDbtp = -1.3;
    EXPECT_EQ(differenceLine(planAt(-14.0, -1.0), master), "+0.0 LU, true peak \u22120.3 dB (the master less the reference)");
    // The loudness differs by -0.26, which rounds to -0.3. This plan has no peak, so the master's
    // peak is compared with 0.0.
    master.integratedLufs = -14.26;
    master.truePeakDbtp = -0.5;
    EXPECT_EQ(differenceLine(planAt(-14.0, std::nullopt), master),
              "\u22120.3 LU, true peak \u22120.5 dB (the master less the reference)");
}

TEST(ReferenceMaster, AskOfMastersOwnAtTheReferencesNumbersWithDamageGraded)
{
    MasterAsk ask;
    ask.sources = { "a.wav" };
    ask.format = 2;
    ask.precise = true;
    // Loudness and peak must pass through unrounded, hence the exact comparisons. The fields set
    // on the ask above carry over, while damage is on in the result although the test never sets
    // it.
    auto const made = askOf(planAt(-12.34, -0.77), ask);
    EXPECT_EQ(made.targets, std::vector<std::string>{ "own" });
    EXPECT_EQ(made.lufs, -12.34);
    EXPECT_EQ(made.tp, -0.77);
    EXPECT_TRUE(made.damage && made.precise);
    EXPECT_EQ(made.format, 2);
    EXPECT_EQ(made.sources, ask.sources);
}

TEST(ReferenceMaster, TheReportOpensWithTheReferenceAndGivesEachMadeMasterItsDifference)
{
    // The failed master comes first, so the report must go on past it and give it no difference
    // line.
    MasterMade failed;
    failed.source = "/m/b.wav";
    failed.name = "Own";
    failed.problem = "cannot read b.wav";
    MasterMade made;
    made.source = "/m/a.wav";
    made.name = "Own";
    made.file = "/m/a (Own).wav";
    made.result = vantrel::MasterResult{};
    made.result->integratedLufs = -14.0;
    made.result->truePeakDbtp = -1.2;
    std::ostringstream out;
    write(out, planAt(-14.0, 0.4), { failed, made });
    auto const lines = testing::linesOf(out.str());
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Reference ref.wav");
    EXPECT_EQ(lines[1], "  Readings    \u221214.0 LUFS, true peak 0.4 dBTP, LRA 6.0 LU, PLR 13.0 dB");
    EXPECT_EQ(lines[2], "  Ceiling     0.0 dBTP: the reference peaks at +0.4 dBTP, over 0.0");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "/m/b.wav -> Own");
    EXPECT_EQ(lines[5], "  Failed      cannot read b.wav");
    EXPECT_EQ(lines[6], "");
    // -1.2 less 0.4 is -1.6: the difference is taken from the reference's real peak of +0.4, not
    // from the ceiling of 0.0.
    EXPECT_EQ(lines.back(), "  Difference  +0.0 LU, true peak \u22121.6 dB (the master less the reference)");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto const& l) { return l.starts_with("  Difference"); }), 1);
}

TEST(ReferenceMaster, PlanOfMeasuresTheReferenceOrSaysWhyNot)
{
    TempFolder folder;
    testing::writeMusic(folder / "ref.wav", 10, -16);
    // 0.3 s is shorter than one 0.4 s loudness block, and the next file has zero amplitude, so
    // neither yields a loudness.
    testing::writeSine(folder / "short.wav", 44100, 2, 0.3, 0.5);
    testing::writeSine(folder / "silent.wav", 44100, 2, 3.0, 0.0);
    std::string problem;
    auto const plan = planOf(folder.file("ref.wav"), problem);
    ASSERT_TRUE(plan) << problem;
    EXPECT_NEAR(plan->lufs, -16.0, 0.05);
    EXPECT_EQ(plan->path, folder.file("ref.wav"));
    // The peak is optional, so it is checked before the next line dereferences it.
    ASSERT_TRUE(plan->reading.truePeak);
    EXPECT_DOUBLE_EQ(plan->ceiling, std::min(*plan->reading.truePeak, 0.0));
    EXPECT_FALSE(plan->capped);

    for (std::string const name : { "short.wav", "silent.wav" })
    {
        // A failed call returns an empty plan and puts the reason in problem, replacing the text
        // of the call before.
        EXPECT_FALSE(planOf(folder.file(name), problem));
        EXPECT_EQ(problem, "the reference " + folder.file(name) + " has no loudness to match (silent, or shorter than 0.4 s)");
    }
    EXPECT_FALSE(planOf(folder.file("missing.wav"), problem));
    EXPECT_EQ(problem, "the reference " + folder.file("missing.wav") + ": cannot read " + folder.file("missing.wav")
                           + ": no such file");
}

} // namespace
} // namespace orvello::cli::master
