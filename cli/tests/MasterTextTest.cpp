#include "cli/master/MasterText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

using namespace orvello;
namespace mastertext = cli::master::mastertext;
using vantrel::Reading;
using vantrel::ReadingId;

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
    for (const Case& c : {Case{-0.5, "0.50"}, Case{-4.7, "4.00"}, Case{0.2, "0.00"}}) {
        const auto n = mastertext::damageNumber(graded(c.odg));
        ASSERT_TRUE(n);
        std::ostringstream s;
        s.precision(2);
        s << std::fixed << *n;
        EXPECT_EQ(s.str(), c.text);
    }
    auto ungraded = graded(-1);
    ungraded.grade = vantrel::DamageGrade::none;
    EXPECT_FALSE(mastertext::damageNumber(ungraded));
    EXPECT_FALSE(mastertext::damageNumber(graded(std::nan(""))));

    EXPECT_EQ(mastertext::fitWords(vantrel::FitOutcome::kept), cli::master::mastertext::kFitKept);
    EXPECT_EQ(mastertext::fitWords(vantrel::FitOutcome::steppedBack), cli::master::mastertext::kFitSteppedBack);
    EXPECT_EQ(mastertext::fitWords(vantrel::FitOutcome::none), cli::master::mastertext::kFitNone);

    const vantrel::FitPoint point{1.5, -9.4, 0.31, std::nan(""), std::nan(""), true, 0};
    EXPECT_EQ(mastertext::fitStep(point, true),
              "drive 1.50 dB, \u22129.40 LUFS, damage 0.310, price \u2014, threshold \u2014, passed, made 0, kept");
    const vantrel::FitPoint negativeZero{-0.0, -0.0, 0, 0, 0, false, 2};
    EXPECT_EQ(mastertext::fitStep(negativeZero, false),
              "drive 0.00 dB, 0.00 LUFS, damage 0.000, price 0.000 a LU, threshold 0.000, too dear, made 2");
}

TEST(MasterText, AJobWithoutAFileSaysOnlyWhy)
{
    cli::master::MasterMade made;
    made.source = "/music/a.wav";
    made.name = "Dense";
    made.note = "a note";
    made.problem = "the source clips";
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
    r.readings = {Reading{"Target", "-9.0 LUFS", "", ReadingId::target},
                  Reading{"Integrated", "-9.1 LUFS", "landed\n\nclose", ReadingId::integrated},
                  Reading{"Devices", "5 of 7", "glue\n\nlimiter\n", ReadingId::devices}};
    made.result = r;
    made.damage = graded(-0.5);
    cli::master::PreciseMade precise;
    precise.outcome = vantrel::FitOutcome::kept;
    precise.points = {vantrel::FitPoint{1, -9, 0.2, 0.1, 0.3, true, 0}};
    precise.chosen = 0;
    made.precise = precise;
    std::ostringstream out;
    mastertext::write(out, made);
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
              "  Fit step    drive 1.00 dB, \u22129.00 LUFS, damage 0.200, price 0.100 a LU, threshold 0.300, passed, made 0, kept\n");
}

} // namespace
