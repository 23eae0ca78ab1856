/*
 * Checks which fact MasterReportText chooses for a given report and how that fact reads in
 * English. Helper functions build reports with known figures; a test then changes a few fields, or
 * walks a table of cases, and compares the fact's id, its arguments or the whole rendered
 * sentence. An empty optional means that nothing is said, and idOf turns it into 0 so that a table
 * row can expect it. The sentences are rendered through Text, so a change of English wording
 * breaks these tests just as a change of logic does. Every test builds its own report, so the
 * tests can run in any order.
 */
#include "core/text/MasterReportText.h"

#include "core/text/Facts.h"
#include "core/text/Terms.h"
#include "core/text/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace korvane::session;
namespace facts = text::facts;
namespace terms = text::terms;
using text::Fact;
using text::FactId;
using text::Lang;
using text::Text;

// Stands between a figure and its unit in the rendered text, while a percent sign follows its
// figure directly. Being a std::string, it also lets the literals on either side be joined with
// plus.
const std::string kNbsp = "\u00A0";
// Stands for a figure that is not known. NaN compares unequal even to itself, so the tests look
// for a missing fact or a fallback and do not compare against it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Renders the whole sentence, arguments included, so one comparison covers the wording, the
// rounding and the order of the arguments.
std::string en(const Fact& f) { return Text::text(f, Lang::en); }

/** The rendering of one argument of `f`, as its placeholder shows it. */
std::string argEn(const Fact& f, std::size_t i) { return text::detail::argText(f.args[i], Lang::en); }

/** Every built fact must match its catalogue row and render to something. */
void expectWellFormed(const Fact& f)
{
    // Both checks are EXPECT, so a bad fact reports both failures and the calling test goes on.
    // The id in the message tells which table row was at fault.
    EXPECT_TRUE(Text::complete(f)) << "fact " << f.id;
    EXPECT_FALSE(en(f).empty()) << "fact " << f.id;
}

// Zero is what the tables write for silence. A match with a nonzero id also proves that the
// optional holds a fact, which is why the tests dereference it only after such a match or a check
// of their own.
FactId idOf(const std::optional<Fact>& f) { return f ? f->id : 0; }

/** A manual-mode master that was measured and may be delivered. */
MasterReport deliveredReport()
{
    // This is the baseline that the other report builders start from. The figures are picked so
    // that rounding shows: a true peak of −1.24 reads as −1.2 with one decimal. The loudness lies
    // 0.6 LU under the target, but the miss fields are left alone, so a test that wants a miss has
    // to set them.
    MasterReport r;
    r.state = code(MeasurementStatus::ready);
    r.reason = MeasurementReason::none;
    r.deliverable = 1;
    r.targetLufs = -14.0;
    r.ceilingDbTp = -1.0;
    r.integratedLufs = -14.6;
    r.truePeakDbTp = -1.24;
    r.lraLu = 6.3;
    r.plrDb = 9.1;
    r.gainDb = 2.5;
    r.checkPasses = 1;
    return r;
}

// The sign of missLu alone picks the sentence here: −0.6 gives the shortfall and 0.4 the
// overshoot. Zero of either sign, NaN and infinity give no fact, so a gap that cannot be worded
// never reaches the text.
TEST(MasterReportMiss, GapSignChoosesTheSentenceAndZeroSaysNothing)
{
    struct Case {
        double gap;
        FactId id;
    };
    const Case cases[] = {
        {-0.6, facts::masterLandingMiss}, {0.4, facts::masterLandingAbove}, {0.0, 0}, {-0.0, 0}, {kNaN, 0},
        {std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases) {
        // A fresh report for each row keeps one case from leaking into the next.
        MasterReport r = deliveredReport();
        r.missed = 1;
        r.missLu = c.gap;
        const auto f = MasterReportText::miss(r);
        EXPECT_EQ(idOf(f), c.id) << c.gap;
        if (f) {
            expectWellFormed(*f);
            // The third argument carries the size of the gap without its sign, because the choice
            // of sentence already tells the direction: −0.6 is shown as 0.6.
            EXPECT_EQ(argEn(*f, 2), std::string(c.gap < 0 ? "0.6" : "0.4") + kNbsp + "LU");
        }
    }

    MasterReport r = deliveredReport();
    r.missed = 1;
    r.missLu = -0.6;
    EXPECT_EQ(en(*MasterReportText::miss(r)),
              "The master reached −14.6" + kNbsp + "LUFS against a target of −14.0" + kNbsp +
                  "LUFS; the shortfall is 0.6" + kNbsp + "LU. This is a safe result when true peak stays under the ceiling.");
}

// Each of the seven reports breaks one condition of a miss that would otherwise be told, so a
// failure at index i points to the condition set on silent[i].
TEST(MasterReportMiss, NeedsAMeasuredDeliveredMissOutsideCurve4)
{
    const auto base = [] {
        MasterReport r = deliveredReport();
        r.missed = 1;
        r.missLu = -0.6;
        return r;
    };
    std::vector<MasterReport> silent(7, base());
    // A raw state code other than ready. The figures are still filled in, so it is the state that
    // silences the sentence and not a missing number.
    silent[0].state = 2;
    silent[1].deliverable = 0;
    silent[2].missed = 0;
    silent[3].beyond = 1;
    silent[4].peaksAboveCeiling = 1;
    // The sentence quotes the loudness reached, so without that figure there is nothing to say
    // even though the gap is known.
    silent[5].integratedLufs.reset();
    silent[6].loudnessMode = LoudnessMode::curve4Dense;
    for (std::size_t i = 0; i < silent.size(); ++i)
        EXPECT_FALSE(MasterReportText::miss(silent[i])) << i;
    // The counterpart to the last silent case: a curve3 mode still tells its miss, so the silence
    // must not be widened to every curve mode.
    MasterReport curve3 = base();
    curve3.loudnessMode = LoudnessMode::curve3Nuke;
    EXPECT_TRUE(MasterReportText::miss(curve3));
}

// The gate sentence compares the gated loudness with the file's integrated loudness and speaks
// when they differ by more than the tolerance, in either direction.
TEST(MasterReportGate, SpeaksOnlyBeyondTheTolerance)
{
    MasterReport r = deliveredReport();
    // Moved from −14.6 to −14.0 so that the distances below come out exact: −13.875 lies 0.125
    // away, equal to the tolerance and silent, while −13.75 lies 0.25 away and speaks. A
    // comparison that included the tolerance itself would fail here.
    r.integratedLufs = -14.0;
    LandingMeasure m;
    struct Case {
        double gated;
        bool speaks;
    };
    // Binary-exact distances, so the case at the tolerance is exactly at it.
    for (const Case c : {Case{-13.875, false}, Case{-14.125, false}, Case{-13.75, true}, Case{-14.25, true},
                         Case{kNaN, false}}) {
        m.gatedLufs = c.gated;
        const auto f = MasterReportText::gate(r, m, 0.125);
        EXPECT_EQ(f.has_value(), c.speaks) << c.gated;
        if (f) {
            EXPECT_EQ(f->id, facts::masterLandingGate);
            expectWellFormed(*f);
        }
    }
    // A distance of 1.0 LU is far over the tolerance of 0.1, so the two silences that follow can
    // only come from the state and from deliverable.
    m.gatedLufs = -13.0;
    EXPECT_EQ(en(*MasterReportText::gate(r, m, 0.1)), "−13.0" + kNbsp + "LUFS without the quiet parts, −14.0" + kNbsp +
                                                          "LUFS by the file's standard reading.");
    r.state = code(MeasurementStatus::willNotCome);
    EXPECT_FALSE(MasterReportText::gate(r, m, 0.1));
    r.state = code(MeasurementStatus::ready);
    r.deliverable = 0;
    EXPECT_FALSE(MasterReportText::gate(r, m, 0.1));
}

// Walks the outcomes of a landing in a mode without a curve. For an unreachable target the order
// of the choices matters: the wall flag comes first, then the limiter budget, then the sentence
// that names the limit.
TEST(MasterReportLanding, EachOutcomeAndLimit)
{
    struct Case {
        const char* name;
        LandingEnd end;
        std::uint8_t limit;
        bool wall;
        double budget;
        double taken;
        FactId id;
        text::Term limitTerm; // for the unreachable sentence
    };
    // The wall row has a budget of 2.0 and a take of 3.0 and still gets the wall sentence. The
    // true-peak row has the same figures but limit 1, so they are ignored. Limit 2 depends on what
    // is known: both figures give the over-budget sentence, a budget alone gives the budget
    // sentence, and a take without a budget falls back to naming the limiter. Limits 0 and 6 get
    // the unnamed term, and an end value of 7 gives no fact.
    const Case cases[] = {
        {"solved", LandingEnd::converged, 0, false, kNaN, kNaN, facts::masterLandingSolved, 0},
        {"wall", LandingEnd::unreachable, 2, true, 2.0, 3.0, facts::masterLandingWall, 0},
        {"limit 0", LandingEnd::unreachable, 0, false, kNaN, kNaN, facts::masterLandingUnreachable,
         terms::landingLimitUnnamed},
        {"limit 6", LandingEnd::unreachable, 6, false, kNaN, kNaN, facts::masterLandingUnreachable,
         terms::landingLimitUnnamed},
        {"true peak", LandingEnd::unreachable, 1, false, 2.0, 3.0, facts::masterLandingUnreachable,
         terms::landingLimitTruePeak},
        {"plr", LandingEnd::unreachable, 3, false, kNaN, kNaN, facts::masterLandingUnreachable, terms::landingLimitPlr},
        {"lra", LandingEnd::unreachable, 4, false, kNaN, kNaN, facts::masterLandingUnreachable, terms::landingLimitLra},
        {"gain", LandingEnd::unreachable, 5, false, kNaN, kNaN, facts::masterLandingUnreachable, terms::landingLimitGain},
        {"over budget", LandingEnd::unreachable, 2, false, 2.5, 3.04, facts::masterLandingOverBudget, 0},
        {"budget", LandingEnd::unreachable, 2, false, 2.5, kNaN, facts::masterLandingBudget, 0},
        {"limiter unknown budget", LandingEnd::unreachable, 2, false, kNaN, 3.0, facts::masterLandingUnreachable,
         terms::landingLimitLimiter},
        {"pass limit", LandingEnd::passLimit, 0, false, kNaN, kNaN, facts::masterLandingPassLimit, 0},
        {"between", LandingEnd::between, 0, false, kNaN, kNaN, facts::masterLandingBetween, 0},
        {"unconfirmed", LandingEnd::unconfirmed, 0, false, kNaN, kNaN, 0, 0},
        {"cancelled", LandingEnd::cancelled, 0, false, kNaN, kNaN, 0, 0},
        {"failed", LandingEnd::failed, 0, false, kNaN, kNaN, facts::masterLandingFailed, 0},
        {"unknown", static_cast<LandingEnd>(7), 0, false, kNaN, kNaN, 0, 0},
    };
    for (const Case& c : cases) {
        const MasterReport r = deliveredReport();
        LandingSummary s;
        s.end = c.end;
        s.constraint = c.limit;
        s.wall = c.wall;
        // Both nearest levels are filled in for every row, though it is the between outcome that
        // needs them; the other rows show that their presence changes nothing.
        s.belowLufs = -14.3;
        s.aboveLufs = -13.6;
        LandingMeasure m;
        m.landedLufs = -14.04;
        m.budgetDb = c.budget;
        m.takenDb = c.taken;
        const auto f = MasterReportText::landing(r, s, 0.1, m);
        // ASSERT stops the whole test at the first wrong id, since the lines below read the
        // arguments of the expected sentence.
        ASSERT_EQ(idOf(f), c.id) << c.name;
        if (!f)
            continue;
        expectWellFormed(*f);
        // The second argument holds the limit's term only in this sentence. Other facts have
        // different arguments in that place, so the check is confined to this id.
        if (c.id == facts::masterLandingUnreachable)
            EXPECT_EQ(f->args[1].termId, c.limitTerm) << c.name;
    }
}

// Follows the figures into the sentences, reusing one report, summary and measure. Each block
// therefore restores or overwrites what the block before it changed, and moving a block changes
// what it tests.
TEST(MasterReportLanding, FiguresOfTheSentences)
{
    MasterReport r = deliveredReport();
    LandingSummary s;
    LandingMeasure m;
    // Differs from the file's own −14.6 so that the text shows which reading was used: −14.04 is
    // rendered as −14.0.
    m.landedLufs = -14.04;
    EXPECT_EQ(en(*MasterReportText::landing(r, s, 0.1, m)), "The master reached −14.0" + kNbsp +
                                                                "LUFS against a target of −14.0" + kNbsp +
                                                                "LUFS (tolerance ±0.1" + kNbsp + "LU).");
    // Without the solver's own reading the file's integrated loudness stands in.
    m.landedLufs = kNaN;
    EXPECT_EQ(argEn(*MasterReportText::landing(r, s, 0.1, m), 0), "−14.6" + kNbsp + "LUFS");
    // With neither reading left there is no level to name, so the fact disappears instead of
    // showing a blank figure.
    r.integratedLufs.reset();
    EXPECT_FALSE(MasterReportText::landing(r, s, 0.1, m));
    r = deliveredReport();
    r.state = code(MeasurementStatus::willNotCome);
    EXPECT_FALSE(MasterReportText::landing(r, s, 0.1, m));

    // Over the limiter budget: the taken figure never reads as the budget.
    r = deliveredReport();
    // The take of 1.74 is numerically under the budget of 1.75, yet the summary says that the
    // limiter stopped the landing. The shown take is lifted to the next tenth above the budget,
    // 1.8, and the budget keeps its two decimals.
    s.end = LandingEnd::unreachable;
    s.constraint = 2;
    m.budgetDb = 1.75;
    m.takenDb = 1.74;
    const auto over = MasterReportText::landing(r, s, 0.1, m);
    ASSERT_EQ(idOf(over), facts::masterLandingOverBudget);
    EXPECT_EQ(argEn(*over, 2), "1.75" + kNbsp + "dB");
    EXPECT_EQ(argEn(*over, 3), "1.8" + kNbsp + "dB");

    // Between needs both nearest levels.
    s = LandingSummary{};
    // The upper level is still at its default, which counts as missing, so the sentence stays away
    // until aboveLufs is set as well.
    s.end = LandingEnd::between;
    s.belowLufs = -14.3;
    EXPECT_FALSE(MasterReportText::landing(r, s, 0.1, m));
    s.aboveLufs = -13.6;
    EXPECT_EQ(en(*MasterReportText::landing(r, s, 0.1, m)),
              "The target cannot be hit exactly: the nearest levels are −14.3" + kNbsp + "LUFS and −13.6" + kNbsp +
                  "LUFS, both beyond the tolerance.");
}

// In the curve4 modes there is no target sentence: converged, pass limit, between and a plain
// unreachable all collapse into the level that was reached. Only the wall and a failure keep
// sentences of their own.
TEST(MasterReportLanding, Curve4ModesTellOnlyWhereTheyLanded)
{
    MasterReport r = deliveredReport();
    r.loudnessMode = LoudnessMode::curve4Clean;
    LandingMeasure m;
    m.landedLufs = -9.46;
    LandingSummary s;
    // The between outcome passes here without either nearest level, because the sentence for these
    // modes quotes the landed loudness alone.
    for (const auto end : {LandingEnd::converged, LandingEnd::passLimit, LandingEnd::between}) {
        s.end = end;
        EXPECT_EQ(idOf(MasterReportText::landing(r, s, 0.1, m)), facts::masterLandingReached);
    }
    s.end = LandingEnd::unreachable;
    EXPECT_EQ(idOf(MasterReportText::landing(r, s, 0.1, m)), facts::masterLandingReached);
    // The wall flag counts together with the unreachable end. It stays set below, where the failed
    // end still gives the failure sentence.
    s.wall = true;
    const auto wall = MasterReportText::landing(r, s, 0.1, m);
    ASSERT_EQ(idOf(wall), facts::masterLandingWall);
    // The landed −9.46 is rounded to −9.5; the file's integrated −14.6 is not used while the
    // solver's reading is present.
    EXPECT_EQ(en(*wall), "Made at −9.5" + kNbsp + "LUFS. Going louder would take much more limiting for very little loudness.");
    s.end = LandingEnd::failed;
    EXPECT_EQ(idOf(MasterReportText::landing(r, s, 0.1, m)), facts::masterLandingFailed);
    // The end is put back to converged along with this, so the silence comes from the state and
    // not from the outcome.
    r.state = code(MeasurementStatus::willNotCome);
    s.end = LandingEnd::converged;
    EXPECT_FALSE(MasterReportText::landing(r, s, 0.1, m));
}

// The mark decides whether the sentence is told, and the figures only fill it. Unmarked, the
// baseline report says nothing; marked but without a true peak, it says nothing either.
TEST(MasterReportPeaks, AboveCeilingNeedsTheMarkAndATruePeak)
{
    MasterReport r = deliveredReport();
    EXPECT_FALSE(MasterReportText::peaksAboveCeiling(r));
    r.peaksAboveCeiling = 1;
    // Two decimals are expected in this sentence, −0.57 against −1.00, where the list of readings
    // shows true peak with one.
    r.truePeakDbTp = -0.57;
    const auto f = MasterReportText::peaksAboveCeiling(r);
    ASSERT_EQ(idOf(f), facts::masterPeaksAboveCeiling);
    EXPECT_EQ(argEn(*f, 0), "−0.57" + kNbsp + "dBTP");
    EXPECT_EQ(argEn(*f, 1), "−1.00" + kNbsp + "dBTP");
    r.truePeakDbTp.reset();
    EXPECT_FALSE(MasterReportText::peaksAboveCeiling(r));
}

// A delivered report in a max mode with the given stop code. The pass count of 3 is what the guard
// sentences show as steps, so changing it breaks the checks on stops 2 and 3.
MasterReport maxReport(std::uint8_t stop)
{
    MasterReport r = deliveredReport();
    r.loudnessMode = LoudnessMode::maxClean;
    r.maxStop = stop;
    r.maxPasses = 3;
    return r;
}

// Runs every stop code from 0 to 10 with a budget of 2.0 dB and a take of 2.3 dB. Codes 0 and 10
// lie outside the known range on either side and must give no fact.
TEST(MasterReportMax, EachStopHasItsSentence)
{
    // Indexed by the stop code, so the order of the entries is the meaning of the codes. The loop
    // below runs to 10 inclusive and needs all eleven entries; a new code means changing both.
    const FactId expected[] = {0,
                               facts::masterMaxBudget,
                               facts::masterMaxGuard,
                               facts::masterMaxGuardUnmet,
                               facts::masterMaxCeiling,
                               facts::masterMaxPasses,
                               facts::masterMaxTruePeak,
                               facts::masterMaxUnguarded,
                               facts::masterMaxOverBudget,
                               facts::masterMaxFloor,
                               0};
    for (std::uint8_t stop = 0; stop <= 10; ++stop) {
        const auto f = MasterReportText::max(maxReport(stop), 2.0, 2.3);
        // The cast to int is for the message: a std::uint8_t would be printed as a character.
        ASSERT_EQ(idOf(f), expected[stop]) << int(stop);
        if (!f)
            continue;
        expectWellFormed(*f);
        EXPECT_EQ(f->args[0].termId, terms::loudnessModeMaxClean);
        // Only the two guard sentences are checked for a pass count, which they carry as their
        // third argument.
        if (stop == 2 || stop == 3)
            EXPECT_EQ(f->args[2].integer, 3);
    }
    EXPECT_EQ(en(*MasterReportText::max(maxReport(2), 2.0, 2.3)),
              "Clean: −14.6" + kNbsp +
                  "LUFS — the PEAQ guard stepped the loudness back (3 steps) to keep the damage within the mode's promise.");
}

// Checks the word for each max mode, then the conditions under which nothing is said: another mode
// family, a state other than ready, a master that is not delivered and a missing loudness.
TEST(MasterReportMax, ModeWordsAndWhatSilencesIt)
{
    const std::pair<LoudnessMode, text::Term> words[] = {{LoudnessMode::maxClean, terms::loudnessModeMaxClean},
                                                         {LoudnessMode::maxDense, terms::loudnessModeMaxDense},
                                                         {LoudnessMode::maxExtreme, terms::loudnessModeMaxExtreme},
                                                         {LoudnessMode::maxNuke, terms::loudnessModeMaxNuke}};
    for (const auto& [mode, word] : words) {
        // Stop 4 is used throughout because it gives a sentence for a complete report, so what
        // changes below is the mode or the one field broken on purpose.
        MasterReport r = maxReport(4);
        r.loudnessMode = mode;
        EXPECT_EQ(MasterReportText::max(r, 2.0, 1.0)->args[0].termId, word);
    }
    std::vector<MasterReport> silent(4, maxReport(4));
    silent[0].loudnessMode = LoudnessMode::curveClean;
    silent[1].state = 2;
    silent[2].deliverable = 0;
    silent[3].integratedLufs.reset();
    for (std::size_t i = 0; i < silent.size(); ++i)
        EXPECT_FALSE(MasterReportText::max(silent[i], 2.0, 1.0)) << i;
    // A stop whose sentence quotes a figure falls silent when that figure is NaN. Stop 1 needs the
    // budget, and stop 8 needs both the budget and the take.
    EXPECT_FALSE(MasterReportText::max(maxReport(1), kNaN, 1.0));
    EXPECT_FALSE(MasterReportText::max(maxReport(8), kNaN, 1.0));
    EXPECT_FALSE(MasterReportText::max(maxReport(8), 2.0, kNaN));
}

// Covers how the two amounts are shown. The budget gets just as many decimals as it needs, and the
// take in the over-budget sentence must always read higher than the budget.
TEST(MasterReportMax, OverBudgetFigureAndAmountDigits)
{
    struct Over {
        double budget;
        double taken;
        const char* over;
        const char* budgetText;
    };
    // The take is rounded up to a tenth and is at least the first tenth above the budget. So 2.31
    // becomes 2.4, and a take of 3.0 on a budget of 3.0 becomes 3.1. Even 0.2 on a budget of 0.5
    // is shown as 0.6, because the stop code says that the budget was exceeded.
    for (const Over c : {Over{1.75, 1.74, "1.8", "1.75"}, Over{0.5, 0.2, "0.6", "0.5"}, Over{2.0, 2.31, "2.4", "2"},
                         Over{3.0, 3.0, "3.1", "3"}}) {
        const auto f = MasterReportText::max(maxReport(8), c.budget, c.taken);
        ASSERT_EQ(idOf(f), facts::masterMaxOverBudget);
        EXPECT_EQ(argEn(*f, 2), c.over + kNbsp + "dB") << c.budget << " " << c.taken;
        EXPECT_EQ(argEn(*f, 3), c.budgetText + kNbsp + "dB") << c.budget;
    }
    struct Digits {
        double budget;
        std::uint8_t digits;
    };
    // 0.5 needs one decimal and 1.75 needs two. 2.999 gets none, since it is 3.00 at two decimals.
    // Negative amounts and the very large 2e6 also get none.
    for (const Digits c : {Digits{3.0, 0}, Digits{0.5, 1}, Digits{1.75, 2}, Digits{-2.0, 0}, Digits{-0.25, 0},
                           Digits{2.999, 0}, Digits{2e6, 0}}) {
        const auto f = MasterReportText::max(maxReport(1), c.budget, 0.0);
        ASSERT_EQ(idOf(f), facts::masterMaxBudget);
        EXPECT_EQ(f->args[2].digits, c.digits) << c.budget;
        // The value itself is passed unrounded.
        EXPECT_EQ(f->args[2].number, c.budget);
    }
}

// The arguments after the report are the budget, the take, the floor and the level of the first
// landing. Unlike the over-budget sentence, this one shows the take by ordinary rounding while it
// stays within the budget.
TEST(MasterReportMax, FloorDetailShowsTakenItselfWithinTheBudget)
{
    const MasterReport r = maxReport(9);
    // 1.23 is shown as 1.2 and −13.44 as −13.4, both by plain rounding.
    const auto within = MasterReportText::maxFloorDetail(r, 1.5, 1.23, -12.0, -13.44);
    ASSERT_EQ(idOf(within), facts::masterMaxFloorDetail);
    expectWellFormed(*within);
    EXPECT_EQ(en(*within), "Clean: the first landing stopped at −13.4" + kNbsp + "LUFS, under −12.0" + kNbsp +
                               "LUFS; brought up to −12.0" + kNbsp + "LUFS, the limiter takes off 1.2" + kNbsp +
                               "dB (P95) against the mode's budget of 1.5" + kNbsp + "dB.");
    // A take equal to the budget counts as within it and reads the same, 1.5.
    EXPECT_EQ(argEn(*MasterReportText::maxFloorDetail(r, 1.5, 1.5, -12.0, -13.4), 3), "1.5" + kNbsp + "dB");
    // Ordinary rounding would turn 1.52 into 1.5 and make it look as if the budget had been kept,
    // so a take over the budget is rounded up to 1.6.
    EXPECT_EQ(argEn(*MasterReportText::maxFloorDetail(r, 1.5, 1.52, -12.0, -13.4), 3), "1.6" + kNbsp + "dB");

    // The detail belongs to stop 9 alone, and each of its four figures is needed; the calls below
    // leave one out at a time.
    EXPECT_FALSE(MasterReportText::maxFloorDetail(maxReport(8), 1.5, 1.2, -12.0, -13.4));
    EXPECT_FALSE(MasterReportText::maxFloorDetail(r, 1.5, 1.2, -12.0, kNaN));
    EXPECT_FALSE(MasterReportText::maxFloorDetail(r, 1.5, 1.2, kNaN, -13.4));
    EXPECT_FALSE(MasterReportText::maxFloorDetail(r, kNaN, 1.2, -12.0, -13.4));
    MasterReport held = r;
    // A copy is changed so that r stays usable as the complete report.
    held.deliverable = 0;
    EXPECT_FALSE(MasterReportText::maxFloorDetail(held, 1.5, 1.2, -12.0, -13.4));
}

// Adds the curve record with a plan and a take for the limiter. The curve4 part stays empty, so a
// test that needs it has to emplace it. The take of 1.734 reads as 1.73 in the limiter sentences
// and as 1.7 in the shortfall.
MasterReport curveReport(LoudnessMode mode)
{
    MasterReport r = deliveredReport();
    r.loudnessMode = mode;
    r.curve.emplace();
    r.curve->limiter.planned = 1.5;
    r.curve->limiter.taken = 1.734;
    return r;
}

// With no outcome recorded, the plain sentence sets the plan against the take. Once an outcome is
// marked as known, code 2 gives the ceiling sentence and code 1 the missed one.
TEST(MasterReportCurve, LimiterPlanAgainstTaken)
{
    MasterReport r = curveReport(LoudnessMode::curveDense);
    auto f = MasterReportText::curveLimiter(r);
    ASSERT_EQ(idOf(f), facts::masterCurveLimiter);
    EXPECT_EQ(en(*f), "Limiter: planned 1.50" + kNbsp + "dB, took 1.73" + kNbsp + "dB — within the tolerance.");
    r.curve->limiterOutcomeKnown = true;
    r.curve->limiterOutcome = 2;
    EXPECT_EQ(idOf(MasterReportText::curveLimiter(r)), facts::masterCurveLimiterCeiling);
    r.curve->limiterOutcome = 1;
    EXPECT_EQ(idOf(MasterReportText::curveLimiter(r)), facts::masterCurveLimiterMissed);

    // Outside curve4 the sentence compares two figures, so a missing plan silences it even though
    // the take is there.
    r.curve->limiter.planned.reset();
    EXPECT_FALSE(MasterReportText::curveLimiter(r));
    r = curveReport(LoudnessMode::curve3Clean);
    r.deliverable = 0;
    EXPECT_FALSE(MasterReportText::curveLimiter(r));
    r = curveReport(LoudnessMode::curveClean);
    // Without the curve record there is no limiter data at all, and the mode alone is not enough
    // to say anything.
    r.curve.reset();
    EXPECT_FALSE(MasterReportText::curveLimiter(r));
}

// A curve4 mode tells only the take, and adds the cap when the push was lowered and the cap is a
// known figure.
TEST(MasterReportCurve, Curve4LimiterWithAndWithoutTheCap)
{
    MasterReport r = curveReport(LoudnessMode::curve4Extreme);
    r.curve->limiter.planned.reset(); // curve4 needs no plan
    EXPECT_EQ(en(*MasterReportText::curveLimiter(r)), "Limiter: took 1.73" + kNbsp + "dB.");
    // The reference points into the optional inside r, so it holds only as long as neither r.curve
    // nor its curve4 part is reset or emplaced again.
    auto& c4 = r.curve->curve4.emplace();
    c4.pushDb = 3.0;
    // A cap on its own does not change the sentence; the lowered flag below does.
    c4.pumpCapDb = 1.25;
    EXPECT_EQ(idOf(MasterReportText::curveLimiter(r)), facts::masterCurve4Limiter);
    c4.lowered = true;
    const auto capped = MasterReportText::curveLimiter(r);
    ASSERT_EQ(idOf(capped), facts::masterCurve4LimiterCapped);
    EXPECT_EQ(en(*capped), "Limiter: took 1.73" + kNbsp + "dB; the mode gives 3" + kNbsp +
                               "dB, lowered so the pumping stays under 1.25" + kNbsp + "dB.");
    // The flag is still set, but a cap that is NaN cannot be quoted, so the text falls back to the
    // plain sentence and does not fall silent.
    c4.pumpCapDb = kNaN;
    EXPECT_EQ(idOf(MasterReportText::curveLimiter(r)), facts::masterCurve4Limiter);
    r.curve->limiter.taken = kNaN;
    EXPECT_FALSE(MasterReportText::curveLimiter(r));
}

// The ceiling loses a zero decimal, while the hold keeps its one decimal even at zero.
TEST(MasterReportCurve, Curve4CeilingDigitsAndHold)
{
    MasterReport r = curveReport(LoudnessMode::curve4Nuke);
    auto& c4 = r.curve->curve4.emplace();
    c4.heldLu = 0.42;
    // One flag out of the three is enough for the sentence. With all of them off it is silent,
    // whatever heldLu says.
    c4.held = {false, true, false};
    struct Case {
        double ceiling;
        const char* text;
    };
    // The value is rounded to a tenth first and then a zero decimal is dropped: −9.04 and −8.96
    // both become −9.0 and read as −9, while −9.5 keeps its decimal.
    for (const Case c : {Case{-11.0, "−11"}, Case{-9.5, "−9.5"}, Case{-9.04, "−9"}, Case{-8.96, "−9"}}) {
        c4.ceilingLufs = c.ceiling;
        const auto f = MasterReportText::curve4Ceiling(r);
        ASSERT_EQ(idOf(f), facts::masterCurve4Ceiling);
        EXPECT_EQ(argEn(*f, 0), c.text + kNbsp + "LUFS") << c.ceiling;
    }
    c4.ceilingLufs = -11.0;
    EXPECT_EQ(en(*MasterReportText::curve4Ceiling(r)), "Ceiling −11" + kNbsp + "LUFS: held 0.4" + kNbsp + "LU lower.");
    // A negative hold is shown as 0.0, because the sentence says how much lower the master was
    // held and a minus sign would turn that round.
    c4.heldLu = -0.3;
    EXPECT_EQ(argEn(*MasterReportText::curve4Ceiling(r), 1), "0.0" + kNbsp + "LU");
    c4.held = {false, false, false};
    EXPECT_FALSE(MasterReportText::curve4Ceiling(r));
    c4.held = {true, false, false};
    // A flag without its figure gives nothing, as the sentence has to name the amount.
    c4.heldLu.reset();
    EXPECT_FALSE(MasterReportText::curve4Ceiling(r));
    c4.heldLu = 0.5;
    // The figure is back and a flag is set, so the mode is what silences this last case.
    r.loudnessMode = LoudnessMode::curve3Nuke;
    EXPECT_FALSE(MasterReportText::curve4Ceiling(r));
}

// Checks which reason is given when a curve4 master ends under its ceiling, and when no reason is
// given at all: within the tolerance, louder than the ceiling, peaks already reported, or a mode
// of another family.
TEST(MasterReportShortfall, EachStopNamesItsReasonAndTheGapToTheCeiling)
{
    struct Case {
        const char* what;
        LoudnessMode mode;
        double integrated;
        std::uint8_t end, constraint;
        bool held;
        bool peaksAbove;
        FactId id; // 0: nothing said
        const char* text;
    };
    const std::string u = kNbsp;
    // The gap is the ceiling of −8.0 minus the integrated loudness. −8.64 gives 0.64 and reads as
    // 0.6. −8.09 gives 0.09, which is inside the tolerance of 0.1 and stays silent. −7.5 is over
    // the ceiling and so is no shortfall.
    const Case cases[] = {
        {"the limiter's take", LoudnessMode::curve4Dense, -8.64, 0, 0, false, false, facts::masterShortLimiter,
         "The limiter stops at 1.7 dB: the master stays 0.6 LU under the target of −8.0 LUFS."},
        {"the true-peak ceiling", LoudnessMode::curve4Dense, -9.0, 1, 1, false, false, facts::masterShortTruePeak,
         "The true-peak ceiling of −1.0 dBTP stops the landing: the master stays 1.0 LU under the target of −8.0 LUFS."},
        {"held under the ceiling", LoudnessMode::curve4Clean, -8.5, 0, 0, true, false, facts::masterShortCeiling,
         "Target −8.0 LUFS is a ceiling, not a level to reach: the master stays 0.5 LU under it to spare the music."},
        {"within the tolerance", LoudnessMode::curve4Dense, -8.09, 0, 0, false, false, 0, ""},
        {"over its loudness", LoudnessMode::curve4Dense, -7.5, 0, 0, false, false, 0, ""},
        {"peaks over the ceiling say it themselves", LoudnessMode::curve4Dense, -9.0, 0, 0, false, true, 0, ""},
        {"another mode family says it in its landing", LoudnessMode::curveDense, -9.0, 0, 0, false, false, 0, ""},
    };
    for (const Case& c : cases) {
        MasterReport r = curveReport(c.mode);
        r.targetLufs = -14.0; // a mode's target row; the curve-4 ceiling is what it aims at
        // The LandingMeasure passed below is left at its default, so the gap has to come from this
        // figure.
        r.integratedLufs = c.integrated;
        r.truePeakDbTp = -3.0; // peaks well under the ceiling: the ceiling did not hold them
        r.peaksAboveCeiling = c.peaksAbove ? 1 : 0;
        auto& c4 = r.curve->curve4.emplace();
        c4.ceilingLufs = -8.0;
        c4.heldLu = c.held ? 0.5 : 0.0;
        c4.held = {c.held, false, false};
        LandingSummary s;
        // The table keeps the end as a raw number; decltype casts it to whatever type the field
        // has.
        s.end = static_cast<decltype(s.end)>(c.end);
        s.constraint = c.constraint;
        const auto f = MasterReportText::shortfall(r, s, 0.1, LandingMeasure{});
        ASSERT_EQ(idOf(f), c.id) << c.what;
        if (!f)
            continue;
        expectWellFormed(*f);
        std::string want = c.text;
        // The expected texts are written with ordinary spaces for legibility, and this puts the
        // no-break space before each unit. Searching for " dB" and " LU" also catches dBTP and
        // LUFS. A replaced place no longer matches, so the search moves on and ends.
        for (const char* unit : {" dB", " LU", " LUFS", " dBTP"})
            for (auto at = want.find(unit); at != std::string::npos; at = want.find(unit, at + 1))
                want.replace(at, 1, u);
        EXPECT_EQ(en(*f), want) << c.what;
    }
    // Without a curve-4 ceiling the report's target is the aim.
    MasterReport r = curveReport(LoudnessMode::curve4Dense);
    // No curve4 record is emplaced here, so the aim is targetLufs: −10.0 against −10.3 gives the
    // 0.3 LU checked below.
    r.truePeakDbTp = -3.0;
    r.targetLufs = -10.0;
    r.integratedLufs = -10.3;
    const auto f = MasterReportText::shortfall(r, LandingSummary{}, 0.1, LandingMeasure{});
    ASSERT_EQ(idOf(f), facts::masterShortLimiter);
    EXPECT_EQ(argEn(*f, 1), "0.3" + u + "LU");
}

// The saturation is named when the drive was spent, the push was not lowered and the loudness was
// not held. Failing one of these, the limiter or the ceiling is named instead.
TEST(MasterReportShortfall, AWalkThatSpentItsDriveNamesTheSaturationAndThePush)
{
    const std::string u = kNbsp;
    struct Case {
        const char* what;
        double lambda;
        bool spent, lowered, held;
        FactId id;
        const char* text; // empty: only the sentence is checked
        // Rows that leave the last field out get a drive of 1.0 dB, so only the rows about the
        // planned drive spell it out.
        double drive = 1.0;
    };
    // The choice between the two saturation sentences follows the drive as it would be shown: 0.04
    // reads as 0.0 and counts as the planned drive, while 0.05 reads as 0.1 and counts as over it.
    // This way the text cannot claim a drive 0.0 dB over the plan.
    const Case cases[] = {
        {"the drive bought too little, the push taken whole", 0.8, true, false, false, facts::masterShortSaturation,
         "The saturation stops 1.0 dB over its planned drive, where one dB more would add less than 0.8 LU, and the limiter takes "
         "its planned push of 0.4 dB: the master stays 2.3 LU under the target of −9.0 LUFS to spare the music."},
        {"a lambda between the characters keeps its hundredths", 0.85, true, false, false,
         facts::masterShortSaturation, ""},
        {"the pumping cap lowered the push: the limiter stops it", 0.8, true, true, false, facts::masterShortLimiter, ""},
        {"a drive stopped otherwise: the limiter's take", 0.8, false, false, false, facts::masterShortLimiter, ""},
        {"held under the loudness ceiling: the ceiling", 0.8, true, false, true, facts::masterShortCeiling, ""},
        {"the planned drive kept: no dB over it to name", 0.8, true, false, false,
         facts::masterShortSaturationPlanned,
         "The saturation stays at its planned drive, where one dB more would add less than 0.8 LU, and the limiter "
         "takes its planned push of 0.4 dB: the master stays 2.3 LU under the target of \u22129.0 LUFS to spare the "
         "music.",
         0.0},
        {"a drive that reads 0.0 dB is the planned one", 0.8, true, false, false, facts::masterShortSaturationPlanned,
         "", 0.04},
        {"a drive that reads 0.1 dB is over it", 0.8, true, false, false, facts::masterShortSaturation, "", 0.05},
    };
    for (const Case& c : cases) {
        MasterReport r = curveReport(LoudnessMode::curve4Dense);
        // Against the ceiling of −9.0 this gives the 2.3 LU quoted in the expected sentences.
        r.integratedLufs = -11.3;
        r.truePeakDbTp = -3.0;
        // Large enough for the limiter to be a reason, so the rows where the saturation is not to
        // blame have it to fall back on.
        r.curve->limiter.taken = 0.2;
        auto& c4 = r.curve->curve4.emplace();
        c4.ceilingLufs = -9.0;
        c4.lambda = c.lambda;
        c4.pushDb = 0.4;
        c4.driveDb = c.drive;
        c4.driveSpent = c.spent;
        c4.lowered = c.lowered;
        c4.held = {false, c.held, false};
        c4.heldLu = c.held ? 2.3 : 0.0;
        const auto f = MasterReportText::shortfall(r, LandingSummary{}, 0.1, LandingMeasure{});
        ASSERT_EQ(idOf(f), c.id) << c.what;
        expectWellFormed(*f);
        // The step is shown with as many decimals as it needs, 0.8 or 0.85. Comparing doubles with
        // == works here because the table and this line use the same literal.
        if (c.id == facts::masterShortSaturation)
            EXPECT_EQ(argEn(*f, 1), c.lambda == 0.8 ? "0.8" + u + "LU" : "0.85" + u + "LU") << c.what;
        if (std::string(c.text).empty())
            continue;
        std::string want = c.text;
        // The patterns take in the character after the unit, so that "one dB more", which has no
        // figure before it, keeps its ordinary space.
        for (const char* unit : {" dB,", " dB:", " LU,", " LU ", " LUFS"})
            for (auto at = want.find(unit); at != std::string::npos; at = want.find(unit, at + 1))
                want.replace(at, 1, u);
        EXPECT_EQ(en(*f), want) << c.what;
    }
}

// Checks the lower bound for blaming the limiter, then that a lowered push is blamed on the
// pumping cap ahead of the limiter.
TEST(MasterReportShortfall, AnIdleLimiterIsNoReasonAndAPumpingCapIs)
{
    const std::string u = kNbsp;
    MasterReport r = curveReport(LoudnessMode::curve4Dense);
    r.integratedLufs = -10.3;
    r.truePeakDbTp = -3.0;
    auto& c4 = r.curve->curve4.emplace();
    c4.ceilingLufs = -10.0;
    c4.pushDb = 0.3;
    // A limiter that took less than a twentieth of a dB did not stop the landing.
    for (const double taken : {0.0, 0.049, -0.2}) {
        // 0.049 dB lies just under the bound and −0.2 is no reduction at all. With the limiter
        // ruled out, the sentence about the ceiling is told although no held flag was set.
        r.curve->limiter.taken = taken;
        const auto f = MasterReportText::shortfall(r, LandingSummary{}, 0.1, LandingMeasure{});
        ASSERT_EQ(idOf(f), facts::masterShortCeiling) << taken;
        EXPECT_EQ(en(*f), "Target −10.0" + u + "LUFS is a ceiling, not a level to reach: the master stays 0.3" + u +
                              "LU under it to spare the music.");
    }
    // Exactly 0.05 dB already counts as working, so the bound itself belongs to the limiter's
    // side.
    r.curve->limiter.taken = 0.05;
    EXPECT_EQ(idOf(MasterReportText::shortfall(r, LandingSummary{}, 0.1, LandingMeasure{})), facts::masterShortLimiter);
    // The pumping cap that lowered the push holds the master under.
    c4.lowered = true;
    // The sentence quotes the cap and the lowered push, 0.12, and not the planned push of 0.3.
    // Both keep two decimals, since one decimal would blur amounts this small. The limiter's take
    // of 0.05 is still set and no longer decides.
    c4.pumpCapDb = 0.25;
    c4.loweredPushDb = 0.12;
    const auto f = MasterReportText::shortfall(r, LandingSummary{}, 0.1, LandingMeasure{});
    ASSERT_EQ(idOf(f), facts::masterShortPumping);
    expectWellFormed(*f);
    EXPECT_EQ(en(*f), "The pumping limit of 0.25" + u + "dB holds the limiter's push to 0.12" + u +
                          "dB: the master stays 0.3" + u + "LU under the target of −10.0" + u + "LUFS.");
}

// The kind selects both the sentence and the unit of the one figure. The same 42.43 goes through
// each row and must come out as 42.4, so the rows differ in the unit alone.
TEST(MasterReportHints, KindChoosesSentenceAndUnit)
{
    struct Case {
        std::uint8_t kind;
        FactId id;
        const char* text;
    };
    // Kind 0 means no hint. Kinds 7 and 255 fall back to the demand sentence with dB, whereas kind
    // 4 has the same sentence with LU, so the fallback is not simply kind 4.
    const Case cases[] = {
        {0, 0, ""},
        {1, facts::masterHintSubBass, "42.4%"},
        {2, facts::masterHintPeaks, "42.4\u00A0dB"},
        {3, facts::masterHintDark, "42.4%"},
        {4, facts::masterHintDemand, "42.4\u00A0LU"},
        {5, facts::masterHintGainRange, "42.4\u00A0dB"},
        {6, facts::masterHintTruePeak, "42.4\u00A0dBTP"},
        {7, facts::masterHintDemand, "42.4\u00A0dB"},
        {255, facts::masterHintDemand, "42.4\u00A0dB"},
    };
    for (const Case& c : cases) {
        const auto f = MasterReportText::hint(MasterHint{c.kind, 42.43});
        ASSERT_EQ(idOf(f), c.id) << int(c.kind);
        if (f) {
            expectWellFormed(*f);
            EXPECT_EQ(argEn(*f, 0), c.text) << int(c.kind);
        }
    }
    // A figure that is not finite silences a known kind and a fallback kind alike.
    EXPECT_FALSE(MasterReportText::hint(MasterHint{2, kNaN}));
    EXPECT_FALSE(MasterReportText::hint(MasterHint{9, std::numeric_limits<double>::infinity()}));
}

// The crest note returns a plain Fact, so there is a sentence for every state. A default record
// reads as pending even with its rate already filled in.
TEST(MasterReportCrest, StateAndRate)
{
    MasterCrest c;
    c.rate = 48000;
    EXPECT_EQ(MasterReportText::crest(c).id, facts::masterCrestPending);
    c.state = code(MeasurementStatus::ready);
    EXPECT_EQ(en(MasterReportText::crest(c)), "Impact was measured on delivered audio at 48,000" + kNbsp + "Hz.");
    // The source-rate flag swaps the sentence only while the measurement is ready; it remains set
    // below, where the state wins.
    c.atSourceRate = 1;
    EXPECT_EQ(MasterReportText::crest(c).id, facts::masterCrestSourceRate);
    expectWellFormed(MasterReportText::crest(c));
    // Any state code other than pending or ready, including one as far out as 200, reads as
    // unavailable.
    for (const std::uint8_t state : {2, 3, 200}) {
        c.state = state;
        EXPECT_EQ(MasterReportText::crest(c).id, facts::masterCrestUnavailable);
    }
}

// The single costs return a fact every time and say that they are unavailable when there is no
// figure. The combined ones return an optional and stay silent until their figures are complete.
TEST(MasterReportCost, FiguresOrUnavailable)
{
    MasterCost cost;
    EXPECT_EQ(MasterReportText::shape(cost).id, facts::masterCostUnavailable);
    EXPECT_EQ(MasterReportText::impact(cost).id, facts::masterCostUnavailable);
    EXPECT_EQ(MasterReportText::pumping(cost).id, facts::masterCostUnavailable);
    EXPECT_EQ(MasterReportText::tonal().id, facts::masterCostK2Deferred);
    // A value that is present but NaN is treated like one that is absent.
    cost.impactDb.value = kNaN;
    EXPECT_EQ(MasterReportText::impact(cost).id, facts::masterCostUnavailable);

    cost.shapeLu.value = 0.84;
    cost.impactDb.value = 1.26;
    cost.pumpingDb.value = 0.31;
    EXPECT_EQ(en(MasterReportText::shape(cost)), "The 95th percentile of loudness-shape deviation is 0.8" + kNbsp + "LU.");
    EXPECT_EQ(en(MasterReportText::impact(cost)), "Impact loss in the worst 5% of suitable windows is 1.3" + kNbsp + "dB.");
    EXPECT_EQ(MasterReportText::pumping(cost).id, facts::masterCostPumping);
    expectWellFormed(MasterReportText::pumping(cost));

    // Each pair needs both of its figures.
    EXPECT_FALSE(MasterReportText::limiter(cost));
    EXPECT_FALSE(MasterReportText::active(cost));
    EXPECT_FALSE(MasterReportText::bands(cost));
    EXPECT_FALSE(MasterReportText::glue(cost));
    EXPECT_FALSE(MasterReportText::saturation(cost));
    // Gives each combined sentence part of its figures: one of two for the pairs and three of four
    // for the bands. The silence checked afterwards shows that no half sentence is told.
    cost.limiterMedianDb.value = 0.9;
    cost.limiterActiveShare.value = 0.25;
    cost.glueUsualDb.value = 1.1;
    cost.saturationLargestDb.value = 2.4;
    for (std::size_t b = 0; b < 3; ++b)
        cost.bandImpactDb[b].value = 0.5 * static_cast<double>(b);
    EXPECT_FALSE(MasterReportText::limiter(cost));
    EXPECT_FALSE(MasterReportText::active(cost));
    EXPECT_FALSE(MasterReportText::bands(cost));
    EXPECT_FALSE(MasterReportText::glue(cost));
    EXPECT_FALSE(MasterReportText::saturation(cost));
    // Supplies the missing halves. 2.16 reads as 2.2 and the shares 0.25 and 0.87 as whole
    // percents.
    cost.limiterP95Db.value = 2.16;
    cost.activeWindowShare.value = 0.87;
    cost.glueLargestDb.value = 3.0;
    cost.saturationUsualDb.value = 0.7;
    cost.bandImpactDb[3].value = 1.5;
    EXPECT_EQ(en(*MasterReportText::limiter(cost)),
              "Limiter reduction over the active windows: median 0.9" + kNbsp + "dB, P95 2.2" + kNbsp + "dB.");
    EXPECT_EQ(en(*MasterReportText::active(cost)), "The limiter works in 25% of the windows; 87% of the windows are active.");
    EXPECT_EQ(en(*MasterReportText::bands(cost)), "Impact loss by band: low 0.0" + kNbsp + "dB, low-mid 0.5" + kNbsp +
                                                      "dB, high-mid 1.0" + kNbsp + "dB, high 1.5" + kNbsp + "dB.");
    EXPECT_EQ(en(*MasterReportText::glue(cost)), "Glue took 1.1" + kNbsp + "dB off the loud places, 3.0" + kNbsp + "dB at most.");
    EXPECT_EQ(en(*MasterReportText::saturation(cost)),
              "Saturation cut peaks by up to 2.4" + kNbsp + "dB (usually 0.7" + kNbsp + "dB).");
}

// The section count and the largest shift are separate facts with different needs: the count needs
// only a list, the shift needs a figure, a valid index and a render rate.
TEST(MasterReportCost, SectionsAndTheWorstSection)
{
    MasterCost cost;
    EXPECT_FALSE(MasterReportText::sections(cost));
    // The last field marks a section as compared. None is marked here, and the result is a count
    // of zero instead of silence, because a list does exist.
    const MasterSection list[] = {{0, 480000, 0.2, 0, 0, false}, {480000, 1440000, 0.8, 0, 0, false},
                                  {1440000, 2400000, -0.1, 0, 0, false}};
    cost.sections = list;
    const auto none = MasterReportText::sections(cost);
    ASSERT_EQ(idOf(none), facts::masterCostSections);
    EXPECT_EQ(en(*none), "Sections compared: 0.");
    const MasterSection compared[] = {list[0], {480000, 1440000, 0.8, 0, 0, true}, {1440000, 2400000, -0.1, 0, 0, true}};
    cost.sections = compared;
    // Counts the marked sections, 2 out of 3, and not the length of the list.
    EXPECT_EQ(MasterReportText::sections(cost)->args[0].integer, 2);

    cost.sectionLu = 0.84;
    cost.largestSection = 1;
    // Turns the section's frame positions into seconds: 480000 / 48000 is 10 and 1440000 / 48000
    // is 30.
    cost.renderRate = 48000;
    const auto worst = MasterReportText::section(cost);
    ASSERT_EQ(idOf(worst), facts::masterCostSection);
    EXPECT_EQ(en(*worst), "The largest section shift is +0.8" + kNbsp + "LU, at 10" + kNbsp + "s–30" + kNbsp + "s.");
    // The list has three entries, so index 3 is the first one past its end and must not be read.
    cost.largestSection = 3;
    EXPECT_FALSE(MasterReportText::section(cost));
    // A valid index again, so that the rate of 0 is what silences the fact; no time can be worked
    // out by dividing by it.
    cost.largestSection = 2;
    cost.renderRate = 0;
    EXPECT_FALSE(MasterReportText::section(cost));
    cost.renderRate = 48000;
    cost.sectionLu.reset();
    EXPECT_FALSE(MasterReportText::section(cost));
}

// Reads only the first count entries, which are the ones that readings filled in.
std::vector<ReadingKind> kindsOf(const ReadingFacts& facts)
{
    std::vector<ReadingKind> kinds;
    for (std::uint8_t i = 0; i < facts.count; ++i)
        kinds.push_back(facts.entries[i].kind);
    return kinds;
}

// Fixes the order of the readings and their units. A reading without a finite figure is left out
// and the others keep their order.
TEST(MasterReportReadings, OrderUnitsAndTheCurve4Target)
{
    using K = ReadingKind;
    MasterReport r = deliveredReport();
    r.checkPasses = 2;
    // The pass count is an argument and the check passes come from the report, so 5 and 2 make a
    // mix-up of the two visible.
    const ReadingFacts all = MasterReportText::readings(r, 5);
    EXPECT_EQ(kindsOf(all), (std::vector<K>{K::integrated, K::truePeak, K::lra, K::plr, K::target, K::ceiling, K::gain,
                                            K::passes, K::checkPasses}));
    // Runs parallel to the kinds listed above, so a new reading needs an entry in both. Gain is
    // the one that shows a plus sign, and true peak is rounded to one decimal, −1.24 to −1.2.
    const char* texts[] = {"−14.6\u00A0LUFS", "−1.2\u00A0dBTP", "6.3\u00A0LU", "9.1\u00A0dB", "−14.0\u00A0LUFS",
                           "−1.0\u00A0dBTP", "+2.5\u00A0dB", "5", "2"};
    for (std::uint8_t i = 0; i < all.count; ++i) {
        EXPECT_EQ(all.entries[i].value.id, facts::value);
        expectWellFormed(all.entries[i].value);
        EXPECT_EQ(en(all.entries[i].value), texts[i]) << int(i);
    }

    // targetLufs is still set, yet the target reading goes away in a curve4 mode. True peak, range
    // and gain go because their figures are removed, by NaN or by reset.
    r.loudnessMode = LoudnessMode::curve4Clean;
    r.truePeakDbTp = kNaN;
    r.lraLu.reset();
    r.gainDb.reset();
    EXPECT_EQ(kindsOf(MasterReportText::readings(r, 1)), (std::vector<K>{K::integrated, K::plr, K::ceiling, K::passes,
                                                                           K::checkPasses}));

    // With nothing measured the passes still stand, last.
    MasterReport empty;
    // A default report still lists its target and ceiling, so both have to be made NaN for the
    // list to shrink to the passes.
    empty.targetLufs = kNaN;
    empty.ceilingDbTp = kNaN;
    EXPECT_EQ(kindsOf(MasterReportText::readings(empty, 0)), (std::vector<K>{K::passes, K::checkPasses}));
}

// A graded record with all the figures that the sentences use. The worst place at 72.6 s is shown
// as 73 s, and 40 graded windows with 2 failed ones read as 40 of 42.
MasterDamage gradedDamage(std::int32_t grade)
{
    MasterDamage d;
    d.state = code(DamageState::graded);
    d.grade = grade;
    d.worstStartSeconds = 72.6;
    d.windowsGraded = 40;
    d.windowsFailed = 2;
    d.audibleShare = 0.13;
    return d;
}

// Grade 5 has a sentence of its own, and grades 1 to 4 share one that differs in its word.
// Anything incomplete or out of range becomes the unmeasured sentence with a reason.
TEST(MasterReportDamage, GradesAndUnmeasured)
{
    const auto inaudible = MasterReportText::damage(gradedDamage(5));
    EXPECT_EQ(inaudible.id, facts::masterDamageInaudible);
    EXPECT_EQ(en(inaudible), "Damage: imperceptible in every window graded (windows graded: 40 of 42).");
    const auto slight = MasterReportText::damage(gradedDamage(3));
    EXPECT_EQ(en(slight), "Damage: slightly annoying — the worst place starts at 73" + kNbsp +
                              "s; heard in 13% of the windows graded (windows graded: 40 of 42).");
    const std::pair<std::int32_t, text::Term> words[] = {{1, terms::damageGradeVeryAnnoying},
                                                         {2, terms::damageGradeAnnoying},
                                                         {3, terms::damageGradeSlightlyAnnoying},
                                                         {4, terms::damageGradePerceptible}};
    for (const auto& [grade, word] : words) {
        const Fact f = MasterReportText::damage(gradedDamage(grade));
        EXPECT_EQ(f.id, facts::masterDamage);
        EXPECT_EQ(f.args[0].termId, word);
        expectWellFormed(f);
    }

    // The state still says graded, but these grades lie outside 1 to 5, so the stored reason is
    // told and no word is made up for them.
    for (const std::int32_t grade : {0, 6, -1}) {
        MasterDamage d = gradedDamage(grade);
        d.reason = code(MeasurementReason::tooShort);
        const Fact f = MasterReportText::damage(d);
        EXPECT_EQ(f.id, facts::masterDamageUnmeasured) << grade;
        EXPECT_EQ(f.args[0].termId, terms::measurementReasonTooShort);
    }
    MasterDamage noShare = gradedDamage(3);
    // Grade 3 quotes the audible share, so without it the record counts as unmeasured.
    noShare.audibleShare.reset();
    EXPECT_EQ(MasterReportText::damage(noShare).id, facts::masterDamageUnmeasured);
    MasterDamage noStart = gradedDamage(5);
    // Even grade 5, whose sentence names no place, needs the start of the worst window to count as
    // graded.
    noStart.worstStartSeconds.reset();
    EXPECT_EQ(MasterReportText::damage(noStart).id, facts::masterDamageUnmeasured);

    MasterDamage unavailable;
    // The reason's term is rendered separately for the comparison below, so rewording the term
    // does not break this check.
    unavailable.state = code(DamageState::notGraded);
    unavailable.reason = code(MeasurementReason::unsupported);
    EXPECT_EQ(en(MasterReportText::damage(unavailable)), "Damage not graded: " +
                                                             text::detail::argText(text::Arg::term(terms::measurementReasonUnsupported), Lang::en) + ".");
    // A record not graded yet carries no reason of its own: it reads as pending.
    const Fact fresh = MasterReportText::damage(MasterDamage{});
    EXPECT_EQ(fresh.args[0].termId, terms::measurementReasonPending);
    expectWellFormed(fresh);
}

// The change of range is told only when all its figures are there; otherwise a reason is given,
// which for a default record is that it is not implemented.
TEST(MasterReportDamage, LoudnessRangeChange)
{
    MasterDamage d;
    EXPECT_EQ(MasterReportText::lra(d).id, facts::masterLraUnmeasured);
    EXPECT_EQ(MasterReportText::lra(d).args[0].termId, terms::measurementReasonNotImplemented);
    d.sourceLra = 8.0;
    d.masterLra = 6.2;
    d.lraChangeLu = -1.8;
    // Both ranges and the change in LU are set, but the percentage is missing. It is not worked
    // out from the two ranges, so the fact stays unmeasured.
    EXPECT_EQ(MasterReportText::lra(d).id, facts::masterLraUnmeasured);
    d.lraReason = code(MeasurementReason::tooShort);
    EXPECT_EQ(MasterReportText::lra(d).args[0].termId, terms::measurementReasonTooShort);
    // The change in percent is passed as stored.
    d.lraChangePercent = -22.6;
    const Fact f = MasterReportText::lra(d);
    EXPECT_EQ(en(f), "LRA: 8.0" + kNbsp + "LU at the input, 6.2" + kNbsp + "LU in the master — −23% (−1.8" + kNbsp + "LU).");
    // The stored ranges still show a fall from 8.0 to 6.2, yet the text says +12%, which proves
    // that the percentage is taken as given. Rises get a plus sign, and 0.96 is rounded to +1.0.
    d.lraChangePercent = 12.0;
    d.lraChangeLu = 0.96;
    EXPECT_EQ(argEn(MasterReportText::lra(d), 2), "+12%");
    EXPECT_EQ(argEn(MasterReportText::lra(d), 3), "+1.0" + kNbsp + "LU");
}

// Holds the master's own settings next to those of the medium, and every pair differs so that a
// swapped field shows up in the text. It is still marked ready: the ready and departure flags
// decide what is said, and the figures only fill the sentences.
MasterReport vinylReport()
{
    MasterReport r = deliveredReport();
    auto& v = r.vinyl.emplace();
    v.vinylTarget = 1;
    v.vinylReady = 1;
    v.crossoverHz = 150.0;
    v.cutoffHz = 25.0;
    v.foldShare = 0.4;
    v.highPassOrder = 12;
    v.masterCeilingDbTp = -0.5;
    v.needlesCutDb = 1.5;
    v.mediumCrossoverHz = 300.0;
    v.mediumFoldShare = 0.0;
    v.mediumCutoffHz = 30.0;
    v.mediumCeilingDbTp = -1.0;
    v.mediumHighPassOrder = 24;
    return r;
}

// The ready flag chooses between the ready and the departs sentence, and the checked sentence is
// told only with it set.
TEST(MasterReportVinyl, ReadyCheckedAndUncheckable)
{
    MasterReport r = vinylReport();
    EXPECT_EQ(idOf(MasterReportText::vinyl(r)), facts::masterVinylReady);
    EXPECT_EQ(idOf(MasterReportText::vinylUncheckable(r)), facts::masterVinylUncheckable);
    const auto checked = MasterReportText::vinylChecked(r);
    ASSERT_EQ(idOf(checked), facts::masterVinylChecked);
    // The peak of −1.24 reads as −1.2 and is set against −1.0, not against the masterCeilingDbTp
    // of −0.5. The 150 Hz and 25 Hz are the master's own values, not the medium's.
    EXPECT_EQ(en(*checked), "Checked on the file: the bass is mono below 150" + kNbsp + "Hz, the infra-low is cut from 25" +
                                kNbsp + "Hz, True Peak −1.2" + kNbsp + "dBTP is no higher than −1.0" + kNbsp + "dBTP.");
    r.vinyl->vinylReady = 0;
    EXPECT_EQ(idOf(MasterReportText::vinyl(r)), facts::masterVinylDeparts);
    EXPECT_FALSE(MasterReportText::vinylChecked(r));

    // Notes need the record and a delivered master; the vinyl sentences a vinyl target.
    std::vector<MasterReport> silent(3, vinylReport());
    silent[0].vinyl.reset();
    silent[1].deliverable = 0;
    silent[2].vinyl->vinylTarget = 0;
    for (std::size_t i = 0; i < silent.size(); ++i) {
        EXPECT_FALSE(MasterReportText::vinyl(silent[i])) << i;
        EXPECT_FALSE(MasterReportText::vinylUncheckable(silent[i])) << i;
        EXPECT_FALSE(MasterReportText::vinylChecked(silent[i])) << i;
        const VinylDepartures d = MasterReportText::vinylDepartures(silent[i]);
        EXPECT_FALSE(d.fold || d.highPass || d.ceiling || d.needles) << i;
    }
    r = vinylReport();
    // The checked sentence quotes the true peak of the file, so without that figure it is not told
    // even for a ready master.
    r.truePeakDbTp.reset();
    EXPECT_FALSE(MasterReportText::vinylChecked(r));
}

// Each departure has a flag of its own and its own optional sentence.
TEST(MasterReportVinyl, Departures)
{
    MasterReport r = vinylReport();
    r.vinyl->vinylReady = 0;
    // The settings differ from the medium's and the master is not ready, yet with all four flags
    // off no departure is named. The function does not compare the figures itself.
    VinylDepartures d = MasterReportText::vinylDepartures(r);
    EXPECT_FALSE(d.fold || d.highPass || d.ceiling || d.needles);

    r.vinyl->foldDeparts = 1;
    r.vinyl->highPassDeparts = 1;
    r.vinyl->ceilingDeparts = 1;
    r.vinyl->needlesDeparts = 1;
    d = MasterReportText::vinylDepartures(r);
    // ASSERT, because the lines below dereference all four facts.
    ASSERT_TRUE(d.fold && d.highPass && d.ceiling && d.needles);
    // Shares are shown as percents, 0.4 as 40%, and the medium's share of 0.0 as a plain 0%.
    EXPECT_EQ(en(*d.fold), "The bass is folded to mono below 150" + kNbsp + "Hz at a width of 40%; for vinyl it is below 300" +
                               kNbsp + "Hz at a width of no more than 0%.");
    EXPECT_EQ(en(*d.highPass), "The high-pass cuts from 25" + kNbsp + "Hz at 12 dB/oct; for vinyl it cuts from 30" + kNbsp +
                                   "Hz and no gentler than 24 dB/oct.");
    EXPECT_EQ(en(*d.ceiling), "The ceiling is −0.5" + kNbsp + "dBTP, while for vinyl it stands no higher than −1.0" + kNbsp +
                                  "dBTP.");
    EXPECT_EQ(en(*d.needles), "The peak clipper is set to take no more than 1.5" + kNbsp +
                                  "dB off the peaks, while for vinyl the needles are not cut.");

    // A frequency of 0 means that the step is switched off. The departure flags stay set, so the
    // sentences change from a comparison to saying that the fold or the high-pass is absent, and
    // the figures they quote are the medium's.
    r.vinyl->crossoverHz = 0.0;
    r.vinyl->cutoffHz = 0.0;
    d = MasterReportText::vinylDepartures(r);
    EXPECT_EQ(idOf(d.fold), facts::masterVinylNoFold);
    EXPECT_EQ(idOf(d.highPass), facts::masterVinylNoHighPass);
    EXPECT_EQ(en(*d.highPass), "The high-pass is off, while for vinyl the infra-low is cut from 30" + kNbsp +
                                   "Hz at no less than 24 dB/oct.");
    expectWellFormed(*d.fold);
}

// The note needs its flag, the input loudness and the applied gain. The gain is shown with its
// sign, so 18.26 reads as +18.3.
TEST(MasterReportVinyl, QuietInput)
{
    MasterReport r = vinylReport();
    EXPECT_FALSE(MasterReportText::quietInput(r));
    r.vinyl->quietInput = 1;
    r.vinyl->inputLufs = -52.3;
    r.gainDb = 18.26;
    const auto f = MasterReportText::quietInput(r);
    ASSERT_EQ(idOf(f), facts::masterQuietInput);
    expectWellFormed(*f);
    EXPECT_EQ(argEn(*f, 0), "−52.3" + kNbsp + "LUFS");
    EXPECT_EQ(argEn(*f, 1), "+18.3" + kNbsp + "dB");
    // Quiet input is a target note of every target, not only vinyl.
    r.vinyl->vinylTarget = 0;
    EXPECT_TRUE(MasterReportText::quietInput(r));
    // The sentence tells how much the quiet input was raised, so it goes silent without the gain
    // even though the flag is still on.
    r.gainDb.reset();
    EXPECT_FALSE(MasterReportText::quietInput(r));
}

} // namespace
