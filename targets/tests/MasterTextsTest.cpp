/*
 * Checks the texts a mastering result is shown and logged with, from the device summary and the
 * published facts to the landing lines, the readings table, the device takes and the gain traces.
 * Each test fills plan or report structs by hand, runs the text code on them and compares strings,
 * mostly whole ones. Expected sentences come from the same catalogue as the tested ones, through
 * helpers that fill a fact with fixed arguments. The spoken language and the word lookup are
 * shared between tests, so the fixture puts both back after each one. A fake session answers the
 * gain trace queries and records what was asked.
 */
#include "targets/DeviceSummary.h"
#include "targets/DeviceTakes.h"
#include "targets/GainTraces.h"
#include "targets/LandingLines.h"
#include "targets/MasterLogLines.h"
#include "targets/MasterReadings.h"
#include "measure/SpokenLanguage.h"

#include "core/session/Session.h"
#include "core/text/Facts.h"
#include "core/text/Terms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace {

using namespace orvello::vantrel;
namespace session = korvane::session;
namespace text = korvane::session::text;
namespace facts = korvane::session::text::facts;
using session::Device;

// The minus sign and the no-break space look like "-" and " " in an editor but compare as
// different. Most figures use them, while the waterfall's stage lines expect a plain hyphen and
// plain spaces.
const std::string kMinus = "\u2212";
const std::string kNbsp = "\u00a0";
// Stands for a figure that is present but unusable. The tests expect it to be treated like a
// missing one, for example shown as a dash.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Tests that change the language or install a word lookup need this fixture, since both outlive
// the test body.
class MasterTexts : public ::testing::Test
{
protected:
    // Runs after a test even when an ASSERT ended it early. Without it, a test left in "de" would
    // make later tests that expect English fail.
    void TearDown() override
    {
        SpokenLanguage::set("en");
        ShellWords::use({});
    }
};

/** The sentence with an argument of the right kind in every slot its catalogue row has, so
    that it renders as a text of its own. */
session::OwnedFact owned(text::FactId id)
{
    // The catalogue row decides how many slots are filled and with which kind of argument. An id
    // without a row keeps the fact as it was made.
    text::Fact fact = text::Fact::of(id);
    if (const auto* row = text::detail::factRow(id)) {
        for (std::size_t i = 0; i < row->count; ++i) {
            const auto& spec = row->args[i];
            auto& arg = fact.args[i];
            switch (spec.kind) {
            case text::ArgKind::value:
                // The value depends on the slot: 1.5 in the first, 2.5 in the second. Two value
                // slots swapped by mistake would therefore change the sentence.
                arg = text::Arg::value(1.5 + static_cast<double>(i), text::Unit::db, 1, text::Sign::plain,
                                       text::Bound::exact);
                break;
            case text::ArgKind::count: arg = text::Arg::count(2); break;
            case text::ArgKind::midi: arg = text::Arg::midi(60); break;
            case text::ArgKind::text: arg = text::Arg::text("x"); break;
            case text::ArgKind::term:
                // Takes the first term whose group fits the slot, trying ids from 1 to 166. A term
                // in a group found beyond that range would not be picked, and the slot would stay
                // as it was.
                for (text::Term t = 1; t <= 166; ++t) {
                    const auto* term = text::detail::termRow(t);
                    if (term != nullptr && term->group == spec.group) {
                        arg = text::Arg::term(t);
                        break;
                    }
                }
                break;
            default: break;
            }
        }
        // Set after the slots are filled, so that the fact states how many arguments it carries.
        // The cast narrows the catalogue's count to one byte.
        fact.count = static_cast<std::uint8_t>(row->count);
    }
    session::OwnedFact f;
    f.assign(fact);
    // An id that renders to nothing is reported here with its number. The check does not stop the
    // test, so the comparison that called this helper still runs.
    EXPECT_FALSE(spoken::logFact(f.view()).empty()) << id;
    return f;
}

// Cuts a group down to its ids, so a comparison checks membership and order without looking at the
// arguments.
std::vector<text::FactId> idsOf(const std::vector<session::OwnedFact>& group)
{
    std::vector<text::FactId> ids;
    for (const auto& f : group)
        ids.push_back(f.fact.id);
    return ids;
}

// The view is taken from a temporary, which lives until the call has finished; storing the view
// for later use would leave it dangling. The text follows the language in force at the time of the
// call, so expected English must be taken before a switch.
std::string log(text::FactId id) { return spoken::logFact(owned(id).view()); }

/** The sentence as the mastering-text language says it, with owned()'s arguments. */
std::string said(text::FactId id) { return spoken::fact(owned(id).view()); }

/** A plan with HPF, mono bass, glue, limiter and dither on (five devices), saturation and EQ off. */
session::PlanView fiveOn()
{
    session::PlanView plan;
    // The on flags sit in an array indexed by the Device value, apart from the devices' settings
    // below.
    for (auto d : {Device::hpf, Device::monoBass, Device::glue, Device::limiter, Device::dither})
        plan.plans.plans[static_cast<std::size_t>(d)].on = true;
    plan.hpf.handCutoff = 30.0;
    plan.hpf.handSlope = 12;
    plan.monoBass.handCrossover = 120.0;
    plan.glue.upToDb = 2.0;
    plan.glue.mix = 0.5;
    // Given although the device is off, so a test that flips the saturation flag gets a drive of
    // 3.0 dB to show.
    plan.saturation.driveDb = 3.0;
    plan.limiter.ceilingDbTp = -1.0;
    plan.dither.bits = 24;
    plan.dither.shaping = 1;
    return plan;
}

// Device summary

TEST_F(MasterTexts, SummaryOfFiveDevicesListsAllSevenInOrder)
{
    // The log form adds a heading and indents each device by two spaces. `lines` holds the same
    // seven without either, which fixes the indexes used below: 0 HPF, 1 EQ, 2 mono bass, 3 glue,
    // 4 saturation, 5 limiter, 6 dither.
    const auto summary = DeviceSummary::of(fiveOn(), std::nullopt);
    const std::vector<std::string> expected = {
        "Devices: 5/7",
        "  HPF: 30" + kNbsp + "Hz, 12 dB/oct",
        "  EQ: off",
        "  Mono bass: 120" + kNbsp + "Hz",
        "  Glue: up to 2.0" + kNbsp + "dB, mix 50%",
        "  Saturation: off",
        "  Limiter: ceiling " + kMinus + "1.0" + kNbsp + "dBTP",
        "  Dither: 24-bit TPDF, noise-shaped",
    };
    EXPECT_EQ(summary.logLines(), expected);
    EXPECT_EQ(summary.onCount, 5);
    EXPECT_EQ(summary.deviceCount, 7);
    EXPECT_EQ(summary.count(), "5/7");
}

TEST_F(MasterTexts, SummaryTakesTheWaterfallsSettingsAndDropsAStageAskedForNothing)
{
    auto plan = fiveOn();
    plan.plans.plans[static_cast<std::size_t>(Device::saturation)].on = true;
    // The `bands` device is the one the summary calls EQ. With saturation also switched on, the
    // plan now has seven of seven on.
    plan.plans.plans[static_cast<std::size_t>(Device::bands)].on = true;
    plan.limiter.cutting = true;
    plan.limiter.cutDb = 2.0;

    // Without a waterfall: the plan's mix, no saturation mix, the plan's cut.
    auto lines = DeviceSummary::of(plan, std::nullopt).lines;
    EXPECT_EQ(lines[1], "EQ: on");
    EXPECT_EQ(lines[4], "Saturation: 3.0" + kNbsp + "dB");
    EXPECT_EQ(lines[5], "Limiter: ceiling " + kMinus + "1.0" + kNbsp + "dBTP, peak cut up to 2.0" + kNbsp + "dB");

    // Each figure differs from the plan's: mix 0.4 against 0.5, drive 4.5 against 3.0, cut 1.5
    // against 2.0. The expected lines therefore show which source was used.
    session::MasterWaterfall w;
    w.glue.setting = 0.4;
    w.saturation.setting = 0.25;
    w.saturation.drive = 4.5;
    w.cut.setting = 1.5;
    auto summary = DeviceSummary::of(plan, w);
    EXPECT_EQ(summary.lines[3], "Glue: up to 2.0" + kNbsp + "dB, mix 40%");
    EXPECT_EQ(summary.lines[4], "Saturation: 4.5" + kNbsp + "dB, mix 25%");
    EXPECT_EQ(summary.lines[5], "Limiter: ceiling " + kMinus + "1.0" + kNbsp + "dBTP, peak cut up to 1.5" + kNbsp + "dB");
    EXPECT_EQ(summary.count(), "7/7");

    // Asked for exactly nothing, without a usable setting: off although the plan has it on.
    session::MasterWaterfall idle;
    idle.glue.asked = 0.0;
    idle.saturation.asked = 0.0;
    // A setting that is not a number counts as none. The saturation is already off in this plan,
    // so the count drops by the glue alone, from 5 to 4.
    idle.saturation.setting = kNaN;
    summary = DeviceSummary::of(fiveOn(), idle);
    EXPECT_EQ(summary.lines[3], "Glue: off");
    EXPECT_EQ(summary.count(), "4/7");

    // Asked for nothing but with a setting: still on.
    idle.glue.setting = 0.3;
    // The setting of 0.3 brings the stage back even though the asked amount is still zero, and it
    // also replaces the plan's mix of 50%.
    EXPECT_EQ(DeviceSummary::of(fiveOn(), idle).lines[3], "Glue: up to 2.0" + kNbsp + "dB, mix 30%");
}

TEST_F(MasterTexts, SummaryNamesTheCeilingAndDriveInForceOverThePlansRow)
{
    auto plan = fiveOn();
    plan.plans.plans[static_cast<std::size_t>(Device::saturation)].on = true;
    session::MasterWaterfall w;
    w.saturation.drive = 0.0;
    // The first number in force is the ceiling, the second the drive. The drive is read as a
    // distance from the planned one: 3.4 reads "3.4 dB over" and is not compared with the plan's
    // 3.0.
    const auto lines = DeviceSummary::of(plan, w, DevicesInForce{-3.0, 3.4}).lines;
    EXPECT_EQ(lines[4], "Saturation: 3.4" + kNbsp + "dB over its planned drive");
    EXPECT_EQ(lines[5], "Limiter: ceiling " + kMinus + "3.0" + kNbsp + "dBTP");
    session::MasterReport report;
    // The delivered summary takes the ceiling in force too: -0.5 replaces the plan's -1.0. Leaving
    // the drive empty must not disturb that.
    EXPECT_EQ(DeviceSummary::delivered(plan, report, true, DevicesInForce{-0.5, std::nullopt}).lines[5],
              "Limiter: ceiling " + kMinus + "0.5" + kNbsp + "dBTP");
    // Nothing in force: the plan's row.
    EXPECT_EQ(DeviceSummary::of(plan, w).lines[5], "Limiter: ceiling " + kMinus + "1.0" + kNbsp + "dBTP");
}

TEST_F(MasterTexts, SummarySaysAWalkedDriveAsTheWayAndAmountFromThePlannedOne)
{
    auto plan = fiveOn();
    plan.plans.plans[static_cast<std::size_t>(Device::saturation)].on = true;
    struct Case {
        double drive;
        std::optional<double> mix;
        std::string words;
    };
    // The sign picks "over" or "under" and the size is printed to a tenth without a sign, so -6.94
    // becomes "6.9 dB under". A mix is added behind when the waterfall has one.
    const std::vector<Case> cases = {
        {-9.6, std::nullopt, "9.6" + kNbsp + "dB under its planned drive"},
        {2.0, std::nullopt, "2.0" + kNbsp + "dB over its planned drive"},
        {-6.94, 0.5, "6.9" + kNbsp + "dB under its planned drive, mix 50%"},
        // Rounds to no change either way: no signed zero, no direction.
        {-0.04, std::nullopt, "at its planned drive"},
        {0.04, std::nullopt, "at its planned drive"},
        {0.0, std::nullopt, "at its planned drive"},
    };
    for (const auto& c : cases) {
        session::MasterWaterfall w;
        // This drive of 1.0 appears in none of the expected texts, so a summary that used the
        // waterfall's drive instead of the one in force would fail.
        w.saturation.drive = 1.0;
        // Without a mix the setting keeps its default, and the expected line ends after the drive.
        if (c.mix)
            w.saturation.setting = *c.mix;
        EXPECT_EQ(DeviceSummary::of(plan, w, DevicesInForce{std::nullopt, c.drive}).lines[4], "Saturation: " + c.words)
            << c.drive;
    }
}

TEST_F(MasterTexts, DeliveredSummaryKeepsOnlyLimiterAndDither)
{
    session::MasterReport report;
    report.dither = false;
    // The last argument switches the limiter row and the report's flag switches the dither row.
    // The plan's HPF, mono bass and glue are on, yet their rows must read off here.
    auto summary = DeviceSummary::delivered(fiveOn(), report, true);
    const std::vector<std::string> expected = {
        "HPF: off", "EQ: off", "Mono bass: off", "Glue: off", "Saturation: off",
        "Limiter: ceiling " + kMinus + "1.0" + kNbsp + "dBTP", "Dither: off",
    };
    EXPECT_EQ(summary.lines, expected);
    EXPECT_EQ(summary.count(), "1/7");

    // The two switches are now reversed, so the count stays 1/7 but for the other device. Bits and
    // shaping still come from the plan.
    report.dither = true;
    summary = DeviceSummary::delivered(fiveOn(), report, false);
    EXPECT_EQ(summary.lines[5], "Limiter: off");
    EXPECT_EQ(summary.lines[6], "Dither: 24-bit TPDF, noise-shaped");
    EXPECT_EQ(summary.count(), "1/7");
}

// The part of a master's result that the file's dither rewrites.
struct DitherRows {
    // The count of used devices is expected to change along with the texts, so it is kept next to
    // the readings for the tests to check.
    std::uint32_t devicesUsed = 0;
    std::uint32_t devicesOffered = 0;
    std::vector<Reading> readings;
};

// Shortens the calls in the test below. The qualified name inside reaches the function under test
// rather than this wrapper of the same name.
void sayFileDither(DitherRows& rows, int bits)
{
    orvello::vantrel::sayFileDither(rows.readings, rows.devicesUsed, rows.devicesOffered, bits);
}

TEST_F(MasterTexts, FileDitherRewritesOnlyTheDitherOffLine)
{
    DitherRows result;
    result.devicesUsed = 5;
    result.devicesOffered = 7;
    result.readings.push_back({"Target", "Spotify", "", ReadingId::target});
    // The dither line stands between two others so that the test sees its neighbours survive,
    // "HPF: off" included. Turning it on lifts the used count from 5 to 6, and the row's value
    // must follow with "6/7".
    result.readings.push_back({"Devices", "5/7", "HPF: off\nDither: off\nLimiter: on\n", ReadingId::devices});
    sayFileDither(result, 16);
    EXPECT_EQ(result.readings[1].note, "HPF: off\nDither: 16-bit TPDF, as the file is written\nLimiter: on\n");
    EXPECT_EQ(result.readings[1].value, "6/7");
    EXPECT_EQ(result.devicesUsed, 6u);
    EXPECT_EQ(result.readings[0].note, "");

    // A dither line that already names its bits is left alone, and an "off" on another line is not
    // taken for it. Value and count are put back to 5 first, so an unwanted increase would show.
    DitherRows named = result;
    named.readings[1].note = "Dither: 24-bit TPDF\nX: off";
    named.readings[1].value = "5/7";
    named.devicesUsed = 5;
    sayFileDither(named, 16);
    EXPECT_EQ(named.readings[1].note, "Dither: 24-bit TPDF\nX: off");
    EXPECT_EQ(named.readings[1].value, "5/7");
    EXPECT_EQ(named.devicesUsed, 5u);

    // The same words in a row with another id stay as they are: the row's id decides, not the
    // text.
    DitherRows none;
    none.readings.push_back({"Target", "x", "Dither: off", ReadingId::target});
    sayFileDither(none, 16);
    EXPECT_EQ(none.readings[0].note, "Dither: off");
}

// Published facts and log lines

TEST_F(MasterTexts, PublishedFactsKeepInputOrderPerGroup)
{
    // The groups are mixed on purpose. Of eight facts seven land in the groups checked for
    // content; `sessionMemory` fits none of them and must not turn up in a wrong one.
    const auto p = PublishedFacts::of({owned(facts::masterLandingMiss), owned(facts::masterCostPumping),
                                       owned(facts::masterLandingSolved), owned(facts::sessionMemory),
                                       owned(facts::masterLraChange), owned(facts::masterCostShape),
                                       owned(facts::masterVinylReady), owned(facts::masterGlue)});
    EXPECT_EQ(idsOf(p.landing), (std::vector<text::FactId>{facts::masterLandingMiss, facts::masterLandingSolved}));
    EXPECT_EQ(idsOf(p.cost), (std::vector<text::FactId>{facts::masterCostPumping, facts::masterCostShape}));
    EXPECT_EQ(idsOf(p.loudnessRange), (std::vector<text::FactId>{facts::masterLraChange}));
    EXPECT_EQ(idsOf(p.vinyl), (std::vector<text::FactId>{facts::masterVinylReady}));
    EXPECT_EQ(idsOf(p.glueAndSaturation), (std::vector<text::FactId>{facts::masterGlue}));
    EXPECT_TRUE(p.hints.empty());
    EXPECT_TRUE(p.damage.empty());
}

TEST_F(MasterTexts, EveryShortfallSentenceReachesTheLandingNotesAndTheLog)
{
    session::MasterReport report;
    // `rule4QuietHeld` is tested with the shortfalls because it belongs to the landing group too.
    for (const text::FactId id : {facts::masterShortLimiter, facts::masterShortTruePeak, facts::masterShortCeiling,
                                  facts::masterShortDamage, facts::masterShortDamageLeast, facts::rule4QuietHeld}) {
        // The cost fact is added so that front() proves something: the landing sentence has to
        // come before it in the log.
        const auto p = PublishedFacts::of({owned(id), owned(facts::masterCostShape)});
        EXPECT_EQ(idsOf(p.landing), std::vector<text::FactId>{id}) << id;
        EXPECT_EQ(masterLogLines(report, p, false).front(), log(id)) << id;
    }
}

TEST_F(MasterTexts, LogLinesFollowTheGroupsAndHoldBackDeferredCrestAndUnsettledDamage)
{
    // The facts go in with damage first and landing last, close to the reverse of the expected
    // log. A log that kept the input order would fail.
    const auto p = PublishedFacts::of({owned(facts::masterDamage), owned(facts::masterLraChange),
                                       owned(facts::masterCostK2Deferred), owned(facts::masterCostShape),
                                       owned(facts::masterHintDark), owned(facts::masterCurveLimiter),
                                       owned(facts::masterLandingSolved)});
    EXPECT_EQ(idsOf(p.cost), (std::vector<text::FactId>{facts::masterCostK2Deferred, facts::masterCostShape}));

    session::MasterReport report; // crest pending, damage not graded
    report.damage.state = code(session::DamageState::pending);
    // The groups follow each other as landing, curve, hint, cost and loudness range. The damage
    // fact is held back while its grading is pending, and the deferred crest cost is missing
    // although it is in the cost group.
    std::vector<std::string> expected = {log(facts::masterLandingSolved), log(facts::masterCurveLimiter),
                                         log(facts::masterHintDark), log(facts::masterCostShape),
                                         log(facts::masterLraChange)};
    EXPECT_EQ(masterLogLines(report, p, true), expected);
    EXPECT_EQ(crestFact(report).id, facts::masterCrestPending);
    EXPECT_FALSE(crestSettled(report));

    report.damage.state = code(session::DamageState::graded);
    report.crest.state = code(session::MeasurementStatus::ready);
    report.crest.rate = 48000;
    report.crest.atSourceRate = 0;
    expected.push_back(log(facts::masterDamage));
    // Once the crest is ready, its sentence goes in at index 3, between the hint and the cost,
    // while damage closes the list. The deferred crest cost stays out of the log even now.
    expected.insert(expected.begin() + 3, spoken::logFact(crestFact(report)));
    EXPECT_EQ(masterLogLines(report, p, true), expected);
    // The delivered rate of 48000 Hz has to reach the sentence; comparing with crestFact alone
    // would not notice a missing rate.
    EXPECT_NE(expected[3].find("48"), std::string::npos);
}

TEST_F(MasterTexts, LogLinesAndDisplayLinesFollowTheLanguage)
{
    const std::vector<session::OwnedFact> all = {owned(facts::masterLandingSolved)};
    const std::string english = log(facts::masterLandingSolved);
    session::MasterReport report;
    EXPECT_EQ(masterLogLines(report, PublishedFacts::of(all), false), std::vector<std::string>{english});
    // Stops the test if the language is refused, since what follows would then compare English
    // with English.
    ASSERT_TRUE(SpokenLanguage::set("de"));
    const std::string german = said(facts::masterLandingSolved);
    // Guards against a catalogue that falls back to English: the expectations below would then
    // pass without showing that the language was followed.
    ASSERT_NE(german, english);
    EXPECT_EQ(masterLogLines(report, PublishedFacts::of(all), false), std::vector<std::string>{german});
    EXPECT_EQ(linesOf(all), std::vector<std::string>{german});
    // The second argument keeps just the facts with that id, so asking for an id that is not in
    // the list gives no lines.
    EXPECT_EQ(linesOf(all, facts::masterLandingSolved), std::vector<std::string>{german});
    EXPECT_TRUE(linesOf(all, facts::masterLandingMiss).empty());
}

TEST_F(MasterTexts, DeviceLinesAreSaidThroughTheLookupAndKeepTheirEnglishWithoutIt)
{
    const auto english = DeviceSummary::of(fiveOn(), std::nullopt);
    ASSERT_EQ(english.lines.size(), 7u);
    EXPECT_EQ(english.lines[1], "EQ: off");
    // A front end that knows some device words: those are said, the others stay English.
    const std::map<std::string, std::string, std::less<>> known = {
        {"deviceEq", "EQ"}, {"deviceOff", "aus"}, {"deviceHpf", "Hochpass"}, {"deviceHpfWords", "{0}, {1} dB/Okt."},
        {"devicesLine", "Ger\u00e4te: {0}"}};
    // An empty string means the front end has no word for the key; the line then keeps its
    // English. The lambda holds `known` by reference, so it must be removed before that map goes
    // out of scope.
    ShellWords::use([&known](std::string_view, std::string_view key) {
        const auto found = known.find(key);
        return found != known.end() ? found->second : std::string();
    });
    ASSERT_TRUE(SpokenLanguage::set("de"));
    const auto german = DeviceSummary::of(fiveOn(), std::nullopt);
    // Called while the lookup is still installed, because the heading is also said through it.
    const auto germanLog = german.logLines();
    // Removed before the ASSERT below, which could leave the test body while the lookup still
    // pointed to its local map.
    ShellWords::use({});
    ASSERT_EQ(german.lines.size(), 7u);
    EXPECT_EQ(german.lines[1], "EQ: aus");
    // rfind with position 0 tests for a prefix, as it cannot match any further along. The limiter
    // line is checked the same way and stays English, as the map has no words for it.
    EXPECT_EQ(german.lines[0].rfind("Hochpass: 30" + kNbsp + "Hz, 12 dB/Okt.", 0), 0u) << german.lines[0];
    EXPECT_EQ(germanLog.front(), "Ger\u00e4te: " + german.count());
    EXPECT_EQ(german.lines[5].rfind("Limiter: ceiling ", 0), 0u) << german.lines[5];
}

TEST_F(MasterTexts, CrestFactFollowsTheCrestState)
{
    session::MasterReport report;
    report.crest.state = code(session::MeasurementStatus::ready);
    report.crest.rate = 44100;
    report.crest.atSourceRate = 1;
    const auto f = crestFact(report);
    // A ready crest has two sentences, chosen by whether it was measured at the source rate.
    EXPECT_EQ(f.id, facts::masterCrestSourceRate);
    ASSERT_EQ(f.count, 1);
    // The rate travels in hertz without decimals, so the fact holds 44100 and not 44.1. Turning it
    // into words is left to the renderer.
    EXPECT_EQ(f.args[0].number, 44100.0);
    EXPECT_EQ(f.args[0].unit, text::Unit::hz);
    EXPECT_EQ(f.args[0].digits, 0);
    report.crest.atSourceRate = 0;
    EXPECT_EQ(crestFact(report).id, facts::masterCrestDelivered);
    // States other than pending and ready give the same sentence and still count as settled, so a
    // log waiting for the crest is not held up by a measurement that will not come.
    for (std::uint8_t state : {2, 3, 9}) {
        report.crest.state = state;
        EXPECT_EQ(crestFact(report).id, facts::masterCrestUnavailable);
        EXPECT_TRUE(crestSettled(report));
    }
}

// Landing lines

TEST_F(MasterTexts, PassLinesCarryTheirFiguresAndWarnings)
{
    // The gain carries two decimals and a plus sign, the other figures one decimal. The two flags
    // set here each add a warning, budget first and ceiling second.
    session::LandingPass pass;
    pass.gainDb = 3.25;
    pass.integratedLufs = -14.0;
    pass.truePeakDb = -1.0;
    pass.limiterMaxDb = 1.2;
    pass.overBudget = true;
    pass.withinCeiling = false;
    EXPECT_EQ(LandingLines::pass(2, pass), "Pass 2: gain +3.25" + kNbsp + "dB, " + kMinus + "14.0" + kNbsp + "LUFS, " +
                                               kMinus + "1.0" + kNbsp + "dBTP, limiter up to 1.2" + kNbsp +
                                               "dB, over the limiter budget, peaks above the ceiling");
    pass.overBudget = false;
    pass.withinCeiling = true;
    // A limiter figure that is not a number becomes a dash without a unit. With the flags turned
    // round, no warning follows it.
    pass.limiterMaxDb = kNaN;
    EXPECT_EQ(LandingLines::pass(1, pass), "Pass 1: gain +3.25" + kNbsp + "dB, " + kMinus + "14.0" + kNbsp + "LUFS, " +
                                               kMinus + "1.0" + kNbsp + "dBTP, limiter up to \u2014");
}

TEST_F(MasterTexts, WaterfallLinesNameEachStage)
{
    EXPECT_TRUE(LandingLines::waterfall(std::nullopt).empty());

    session::MasterWaterfall w;
    // A stage reads as asked share, share taken, decibels taken, setting, stop code and drive.
    // Here 0.4 and 0.35 become 40 % and 35 %, and stop code 0 reads "reached" with the setting in
    // brackets.
    w.glue = {0.4, 0.35, 2.1, 0.4, 0, std::nullopt};
    // Shares are rounded to whole percent: 0.125 shows as 13 % and 0.025 as 3 %. Without decibels
    // that bracket is dropped, and with stop code 2 the mix and drive are not named although both
    // are set.
    w.saturation = {0.125, 0.025, std::nullopt, 0.5, 2, 3.0};
    // An asked share that is missing shows a dash. The ties fall to the even digit here: -0.25
    // reads -0.2 and 1.25 reads 1.2.
    w.cut = {std::nullopt, 0.2, -0.25, 1.25, 0, std::nullopt};
    // Stop code 12 has no words of its own, so the line falls back to the number.
    w.limiter = {0.5, 0.5, 3.0, 0.7, 12, std::nullopt};
    w.limiterAloneDb = 4.0;
    w.aloneLufs = -9.5;
    // Zero regrowth gives no line, which is why five lines are expected here and six after it is
    // raised to 0.75.
    w.regrownDb = 0.0;
    const std::vector<std::string> expected = {
        "Glue: asked 40 %, took 35 % (2.1 dB) \u2014 reached (mix 40 %)",
        "Saturation: asked 13 %, took 3 % \u2014 mix at 0 %",
        "Peak cut: asked \u2014, took 20 % (-0.2 dB) \u2014 reached (cut 1.2 dB)",
        "Limiter: asked 50 %, took 50 % (3.0 dB) \u2014 stop 12",
        "Limiter alone 4.0 dB, with the zones 3.0 dB at " + kMinus + "9.5" + kNbsp + "LUFS",
    };
    EXPECT_EQ(LandingLines::waterfall(w), expected);

    // This stop code does name the setting and the drive, so the 0.5 and 3.0 that were hidden
    // before now show as "mix 50 %, drive 3.0 dB".
    w.saturation.stop = 10;
    w.regrownDb = 0.75;
    const auto lines = LandingLines::waterfall(w);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "Saturation: asked 13 %, took 3 % \u2014 drive at its ceiling (mix 50 %, drive 3.0 dB)");
    EXPECT_EQ(lines[5], "Regrown peaks: 0.8 dB (the limiter's clipper)");

    // The glue, cut and regrown lines count as zone lines; the one comparing the limiter alone
    // does not. A bare stage name without its figures is not enough either.
    EXPECT_TRUE(saysZone({0, lines[0]}));
    EXPECT_TRUE(saysZone({0, lines[2]}));
    EXPECT_FALSE(saysZone({0, lines[4]}));
    EXPECT_TRUE(saysZone({0, lines[5]}));
    EXPECT_FALSE(saysZone({0, "Glue"}));
}

// Readings table

struct Table {
    // Holds what the readings are built from, with defaults that tests then overwrite field by
    // field.
    TargetChoice choice;
    session::Kept kept;
    PublishedFacts facts;
    DeviceSummary devices;

    Table()
    {
        choice.key = "spotify";
        choice.name = "Spotify";
        choice.dbtp = -1.0;
        // A report exists from the start but holds no measurements, so figures show as dashes
        // until a test fills them in.
        kept.report.emplace();
        devices = DeviceSummary::of(fiveOn(), std::nullopt);
    }

    std::vector<Reading> rows(std::string note = {}, std::optional<double> lra = std::nullopt) const
    {
        // The readings are built anew on each call, so a test can change a field and call again to
        // see the effect. An empty note becomes an empty Said instead of an empty literal. The
        // 12.34 seconds appear as "12.3 s" in the gain row.
        return MasterReadings(choice, note.empty() ? Said() : Said::literal(std::move(note)), kept, facts, devices, {48000, 24, 2}, 12.34, lra).rows();
    }
};

// Lets a test name a row instead of counting positions. If two rows shared an id the later one
// would win, and asking for an absent id with [] gives a default row rather than an error.
std::map<ReadingId, Reading> byId(const std::vector<Reading>& rows)
{
    std::map<ReadingId, Reading> m;
    for (const auto& r : rows)
        m[r.id] = r;
    return m;
}

TEST_F(MasterTexts, FormatTextNamesRateBitsAndChannels)
{
    // Whole kilohertz drop their decimals, so 48000 gives 48 while 44100 gives 44.1. A bit depth
    // of zero or below leaves that part out along with its separator.
    EXPECT_EQ(formatText({48000, 24, 2}), "48" + kNbsp + "kHz \u00b7 24-bit \u00b7 2 ch");
    EXPECT_EQ(formatText({44100, 0, 2}), "44.1" + kNbsp + "kHz \u00b7 2 ch");
    EXPECT_EQ(formatText({96000, -1, 1}), "96" + kNbsp + "kHz \u00b7 1 ch");
}

TEST_F(MasterTexts, TableWithoutCostOrTakeHasTwelveRows)
{
    Table t;
    // Check passes are known but there is no landing, so the gain row reads "Passes: — + 2".
    t.kept.report->checkPasses = 2;
    const auto rows = t.rows();
    ASSERT_EQ(rows.size(), 12u);
    const std::vector<std::string> labels = {"Target", "Ceiling", "Devices", "Format", "Integrated", "True peak",
                                             "LRA", "PLR", "Gain applied", "Shape", "Limiter", "Impact"};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(rows[i].label, labels[i]);
        // The ids count from 1 in table order, so row 0 has id 1. Inserting a row or an id in
        // between breaks this relation and the fixed indexes below.
        EXPECT_EQ(rows[i].id, static_cast<ReadingId>(i + 1));
    }
    EXPECT_EQ(rows[0].value, "Spotify");
    EXPECT_EQ(rows[0].note, "");
    EXPECT_EQ(rows[1].value, kMinus + "1.0" + kNbsp + "dBTP");
    EXPECT_EQ(rows[2].value, "5/7");
    EXPECT_EQ(rows[2].note.rfind("HPF: 30" + kNbsp + "Hz, 12 dB/oct\nEQ: off\nMono bass: ", 0), 0u);
    // The last letter of "noise-shaped": the joined device lines must not end in a line break.
    EXPECT_EQ(rows[2].note.back(), 'd');
    EXPECT_EQ(rows[3].value, "48" + kNbsp + "kHz \u00b7 24-bit \u00b7 2 ch");

    // Asked of the core at run time, so the expected note follows the core's version instead of
    // fixing a number.
    const auto v = session::Session::version();
    const std::string version = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    EXPECT_EQ(rows[8].note, "Passes: \u2014 + 2\nkorvane-mastering-core " + version + " \u00b7 12.3" + kNbsp + "s");
    EXPECT_EQ(rows[8].value, "\u2014");

    const std::string unavailable = said(facts::masterCostUnavailable);
    // Shape, limiter and impact draw on the cost measurement, which this report lacks. The impact
    // row puts the crest's own sentence ahead of that reason.
    for (int i : {9, 10, 11})
        EXPECT_EQ(rows[i].value, "\u2014") << rows[i].label;
    EXPECT_EQ(rows[9].note, unavailable);
    EXPECT_EQ(rows[10].note, unavailable);
    EXPECT_EQ(rows[11].note, said(facts::masterCrestPending) + "\n" + unavailable);
}

TEST_F(MasterTexts, ReadingsOfAMeasuredMaster)
{
    Table t;
    // Refers into the table's report, so later changes through `r` show in the next call of
    // rows(). Replacing the report would leave it dangling.
    auto& r = *t.kept.report;
    r.targetLufs = -14.0;
    r.ceilingDbTp = -1.0;
    r.integratedLufs = -14.04;
    r.truePeakDbTp = -1.26;
    // A reason without a figure: the row is expected to show a dash and put the reason in its
    // note.
    r.lraReason = session::MeasurementReason::tooShort;
    r.plrDb = 9.0;
    r.gainDb = 3.256;
    session::LandingPass rows[3]{};
    t.kept.landing.emplace();
    t.kept.landing->passes = 3;
    t.kept.landing->rows = rows;
    // The hint goes in before the landing fact, yet the note must show the landing first, because
    // lines are ordered by group.
    t.facts = PublishedFacts::of({owned(facts::masterHintDark), owned(facts::masterLandingSolved)});

    auto table = byId(t.rows("A note"));
    EXPECT_EQ(table[ReadingId::target].note, "A note");
    EXPECT_EQ(table[ReadingId::integrated].value, kMinus + "14.0" + kNbsp + "LUFS");
    EXPECT_EQ(table[ReadingId::integrated].note, said(facts::masterLandingSolved) + "\n" +
                                                     said(facts::masterHintDark) + "\nTarget: " + kMinus +
                                                     "14.0" + kNbsp + "LUFS");
    EXPECT_EQ(table[ReadingId::truePeak].value, kMinus + "1.3" + kNbsp + "dBTP");
    // The ceiling has two decimals in this note but one in its own row, and the peak above it has
    // one: -1.26 shows as −1.3.
    EXPECT_EQ(table[ReadingId::truePeak].note, "Ceiling: " + kMinus + "1.00" + kNbsp + "dBTP");
    EXPECT_EQ(table[ReadingId::lra].value, "\u2014");
    EXPECT_EQ(table[ReadingId::lra].note, spoken::reason(session::MeasurementReason::tooShort));
    EXPECT_EQ(table[ReadingId::plr].value, "9.0" + kNbsp + "dB");
    EXPECT_EQ(table[ReadingId::plr].note, "");
    EXPECT_EQ(table[ReadingId::gainApplied].value, "+3.26" + kNbsp + "dB");
    // "Passes: 3" and its line break are exactly ten characters. What follows holds the version
    // and the time, which other tests cover; with no check passes there is no "+" part.
    EXPECT_EQ(table[ReadingId::gainApplied].note.substr(0, 10), "Passes: 3\n");
    // Two decimals and the sign: a plus for a gain that shows above zero, U+2212 below.
    for (const auto& [gain, text] : std::vector<std::pair<double, std::string>>{
             {7.3, "+7.30"}, {-2.5, kMinus + "2.50"}, {0.0, "0.00"}, {-0.004, "0.00"}, {0.005, "+0.01"}, {12.0, "+12.00"}}) {
        // The sign is chosen after rounding: -0.004 shows as "0.00" without a minus, while 0.005
        // rounds up to 0.01 and gets its plus.
        r.gainDb = gain;
        EXPECT_EQ(byId(t.rows())[ReadingId::gainApplied].value, text + kNbsp + "dB") << gain;
    }
    r.gainDb = 3.256;

    // The delivered file's range stands in for a missing one, without a reason.
    r.loudnessMode = session::LoudnessMode::maxDense;
    // 6.54 is the range of the delivered file. It fills the row although the report still carries
    // its own reason, and that reason disappears from the note.
    table = byId(t.rows({}, 6.54));
    EXPECT_EQ(table[ReadingId::lra].value, "6.5" + kNbsp + "LU");
    EXPECT_EQ(table[ReadingId::lra].note, "");
    // Cuts out the last line of the note. With a loudness mode set, that line names the mode
    // instead of the target loudness.
    EXPECT_EQ(table[ReadingId::integrated].note.substr(table[ReadingId::integrated].note.rfind('\n') + 1),
              "Loudness mode: " + spoken::modeName(session::LoudnessMode::maxDense));
}

TEST_F(MasterTexts, CostRowsShowFiguresSectionsAndReasonsOnce)
{
    Table t;
    auto& cost = t.kept.report->cost.emplace();
    cost.shapeLu = {0.42, session::MeasurementReason::none};
    session::MasterSection sections[3]{};
    sections[0] = {0, 48000, 0.1, 0, 0, true};
    // Start and end are counted in frames: at the render rate of 48000 they are 60 and 75 seconds,
    // which the note shows as clock times. The shift of -0.83 reads −0.8.
    sections[1] = {48000 * 60, 48000 * 75, -0.83, 0, 0, true};
    // With its flag off this section is not counted, so the note says two sections were compared,
    // not three.
    sections[2] = {0, 0, 0.0, 0, 0, false};
    cost.sections = sections;
    cost.largestSection = 1;
    cost.renderRate = 48000;
    cost.limiterMedianDb = {std::nullopt, session::MeasurementReason::tooShort};
    cost.limiterP95Db = {std::nullopt, session::MeasurementReason::tooShort};
    // The number is unusable here while the two figures above are empty; both count as missing.
    // They share one reason, which the limiter note must give a single time.
    cost.pumpingDb = {kNaN, session::MeasurementReason::tooShort};
    cost.limiterActiveShare = {0.125, session::MeasurementReason::none};
    cost.activeWindowShare = {0.5, session::MeasurementReason::none};
    cost.impactDb = {1.04, session::MeasurementReason::none};
    // The second band has no figure, so a dash keeps its place between the others and its reason
    // follows on the next line.
    cost.bandImpactDb = {{{0.5, {}}, {std::nullopt, session::MeasurementReason::capacity}, {0.7, {}}, {0.8, {}}}};
    // The cost facts are spread over three rows: shape, limiter and impact. The deferred one comes
    // first here but must close the impact note.
    t.facts = PublishedFacts::of({owned(facts::masterCostK2Deferred), owned(facts::masterCostShape),
                                  owned(facts::masterCostPumping), owned(facts::masterCostCrest)});

    auto table = byId(t.rows());
    EXPECT_EQ(table[ReadingId::shape].value, "0.4" + kNbsp + "LU");
    EXPECT_EQ(table[ReadingId::shape].note, said(facts::masterCostShape) +
                                                "\nLargest section shift: " + kMinus + "0.8" + kNbsp + "LU at " +
                                                spoken::clock(60) + "\u2013" + spoken::clock(75) +
                                                "\nSections compared: 2");
    const std::string tooShort = spoken::reason(session::MeasurementReason::tooShort);
    EXPECT_EQ(table[ReadingId::limiter].value, "\u2014");
    EXPECT_EQ(table[ReadingId::limiter].note,
              "Limiter reduction over active windows: median \u2014, p95 \u2014\nLimiter active in 13% of the "
              "windows; 50% of the windows are active\n" +
                  said(facts::masterCostPumping) + "\n" + tooShort);
    EXPECT_EQ(table[ReadingId::impact].value, "1.0" + kNbsp + "dB");
    EXPECT_EQ(table[ReadingId::impact].note,
              said(facts::masterCrestPending) + "\n" + said(facts::masterCostCrest) +
                  "\nImpact loss by band \u2014 low 0.5" + kNbsp + "dB, low-mid \u2014, high-mid 0.7" + kNbsp +
                  "dB, high 0.8" + kNbsp + "dB\n" + spoken::reason(session::MeasurementReason::capacity) + "\n" +
                  said(facts::masterCostK2Deferred));

    // Without a shape shift its reason leads, and a section out of range is not named.
    cost.shapeLu = {std::nullopt, session::MeasurementReason::noSignal};
    // There are three sections, with indexes 0 to 2, so index 3 points past the end. The line
    // about the largest shift has to vanish while the count stays.
    cost.largestSection = 3;
    table = byId(t.rows());
    EXPECT_EQ(table[ReadingId::shape].note,
              spoken::reason(session::MeasurementReason::noSignal) + "\nSections compared: 2");
}

TEST_F(MasterTexts, QuietRuleFourMasterShowsItsLimiterTakeAndPumpingGap)
{
    Table t;
    // The take is negative, and the limiter row shows it as 0.0 dB. Having a take also adds a
    // thirteenth row, for pumping.
    t.kept.report->quietTake = -0.4;
    // Given in the reverse of the expected order: the note puts `rule4Quiet` first, then the held
    // line, then the one for as it is.
    t.facts = PublishedFacts::of({owned(facts::rule4AsIs), owned(facts::rule4QuietHeld), owned(facts::rule4Quiet)});
    const auto rows = t.rows();
    ASSERT_EQ(rows.size(), 13u);
    const std::string quiet = said(facts::rule4Quiet) + "\n" + said(facts::rule4QuietHeld) + "\n" +
                              said(facts::rule4AsIs);
    EXPECT_EQ(rows[10].value, "0.0" + kNbsp + "dB");
    EXPECT_EQ(rows[10].note, quiet);
    EXPECT_EQ(rows[12].id, ReadingId::pumping);
    EXPECT_EQ(rows[12].value, "\u2014");
    // The same three sentences close the pumping note, behind the help text and the reason why no
    // level was measured.
    EXPECT_EQ(rows[12].note, ShellWords::english("helpPumpingMeasured") + "\n" +
                                 said(facts::masterCostUnavailable) + "\n" + quiet);
}

TEST_F(MasterTexts, CurveLandingGivesFivePlanRows)
{
    Table t;
    auto& c = t.kept.report->curve.emplace();
    t.kept.report->loudnessMode = session::LoudnessMode::curveDense;
    c.limiterBudgetDb = 3.0;
    c.cutBudgetDb = 1.5;
    // The first two numbers give the row's "2.50 → 2.25 dB", and the last is the code for how the
    // stage ended, where 0 reads "on plan".
    c.limiter = {2.5, 2.25, std::nullopt, 0};
    // A missing plan figure leaves a dash before the arrow. The third value, 4.0, shows in neither
    // the value nor the note of this row.
    c.cut = {std::nullopt, 1.0, 4.0, 1};
    // End code 9 has no words, so the note stops after "Ended: " instead of showing a number.
    c.glue = {0.3, 0.5, std::nullopt, 9};
    c.saturation = {1.0, 0.75, std::nullopt, 2};
    c.clipperAloneDb = 0.5;
    c.knobDriveDb = 6.0;
    c.wholeRenders = 4;
    c.replayedRenders = 1;
    c.steeringStop = 5;
    const auto curve = MasterReadings(t.choice, {}, t.kept, t.facts, t.devices, {}, 0, {}).curve();
    ASSERT_EQ(curve.size(), 5u);
    // The report is in `curveDense`, but the help texts are expected to name `maxDense`, the mode
    // this one is set against.
    const std::string mode = spoken::modeName(session::LoudnessMode::maxDense);
    EXPECT_EQ(curve[0].label, "Limiter plan");
    EXPECT_EQ(curve[0].value, "2.50 \u2192 2.25" + kNbsp + "dB");
    EXPECT_EQ(curve[0].note, spoken::fill(ShellWords::english("helpCurveLimiter"), {"3.00" + kNbsp + "dB", mode}) +
                                 "\nIts own clipper alone: 0.50" + kNbsp + "dB\nEnded: on plan");
    EXPECT_EQ(curve[1].label, "Peak cut plan");
    EXPECT_EQ(curve[1].value, "\u2014 \u2192 1.00" + kNbsp + "dB");
    EXPECT_EQ(curve[1].note, spoken::fill(ShellWords::english("helpCurveCut"), {"1.50" + kNbsp + "dB"}) +
                                 "\nEnded: missed");
    EXPECT_EQ(curve[2].label, "Glue plan");
    EXPECT_EQ(curve[2].note, spoken::fill(ShellWords::english("helpCurveGlue"), {mode}) + "\nEnded: ");
    EXPECT_EQ(curve[3].label, "Saturation plan");
    EXPECT_EQ(curve[3].note, ShellWords::english("helpCurveSaturation") + "\nDrive on the knob: 6.0" + kNbsp +
                                 "dB\nEnded: saturation at its ceiling");
    EXPECT_EQ(curve[4].label, "Steering");
    EXPECT_EQ(curve[4].value, "renders spent");
    EXPECT_EQ(curve[4].note, "Whole renders: 4; replayed: 1");
    // Twelve fixed rows and the five plan rows. No pumping row is added for this kind of curve.
    EXPECT_EQ(t.rows().size(), 17u);
}

TEST_F(MasterTexts, CurveFourMasterGivesOnePumpingRow)
{
    Table t;
    auto& report = *t.kept.report;
    report.loudnessMode = session::LoudnessMode::curve4Dense;
    report.cost.emplace().pumpingDb = {0.8123, session::MeasurementReason::none};
    // A curve that holds a `curve4` part gives a single pumping row in place of the five plan
    // rows.
    auto& c4 = report.curve.emplace().curve4.emplace();
    c4.lambda = 0.35;
    c4.pushDb = 3.0;
    c4.saturationType = code(session::SaturationType::transformer);
    c4.loweredPushDb = 1.5;
    c4.pumpCapDb = 0.9;
    c4.pumpingAtLoweredDb = 0.85;
    c4.pumpingAtPushDb = 1.2;
    // This flag brings "limiter cut to 1.5 dB" into the value and the sentence about the lowered
    // push into the note. Turned off further down, it takes that sentence away, leaving the
    // saturation line last.
    c4.lowered = true;
    const auto curve = MasterReadings(t.choice, {}, t.kept, t.facts, t.devices, {}, 0, {}).curve();
    ASSERT_EQ(curve.size(), 1u);
    EXPECT_EQ(curve[0].label, "Pumping");
    EXPECT_EQ(curve[0].value, "0.81" + kNbsp + "dB \u00b7 limiter cut to 1.5" + kNbsp + "dB");
    EXPECT_EQ(curve[0].note,
              ShellWords::english("helpPumpingMeasured") + "\n" +
                  spoken::fill(ShellWords::english("helpPumpingMode"),
                               {spoken::modeName(session::LoudnessMode::curve4Dense), "3.00" + kNbsp + "dB",
                                "1.20" + kNbsp + "dB", "0.90" + kNbsp + "dB"}) +
                  "\nThe push lowered to 1.5" + kNbsp + "dB so that the predicted pumping, 0.85" + kNbsp +
                  "dB, stays under the cap\nSaturation: \u03bb 0.35 LU per dB of push; character: Transformer");

    // Without a cost measurement the level is unknown; an unknown type has no name.
    report.cost.reset();
    c4.lowered = false;
    constexpr std::uint8_t kNoSuchType = 9;
    c4.saturationType = kNoSuchType;
    const auto bare = MasterReadings(t.choice, {}, t.kept, t.facts, t.devices, {}, 0, {}).pumping(c4);
    EXPECT_EQ(bare.value, "\u2014");
    EXPECT_NE(bare.note.find(said(facts::masterCostUnavailable)), std::string::npos);
    EXPECT_EQ(bare.note.substr(bare.note.rfind('\n') + 1), "Saturation: \u03bb 0.35 LU per dB of push; character: ");
}

TEST_F(MasterTexts, RowWithoutReportGivesDashesAndNoCurveRows)
{
    Table t;
    // Without a report the table keeps its twelve rows and shows dashes, so callers need not treat
    // this case apart.
    t.kept.report.reset();
    const auto rows = t.rows();
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[4].value, "\u2014");
    EXPECT_EQ(rows[11].value, "\u2014");
}

TEST_F(MasterTexts, PumpingRowNamesWhyAMeasuredLevelIsMissing)
{
    Table t;
    // The cost measurement exists but its level is unusable, so the note must give this level's
    // own reason rather than say that the cost is unavailable.
    t.kept.report->cost.emplace().pumpingDb = {kNaN, session::MeasurementReason::nonFinite};
    session::MasterCurve4 c4;
    const auto row = MasterReadings(t.choice, {}, t.kept, t.facts, t.devices, {}, 0, {}).pumping(c4);
    EXPECT_EQ(row.value, "\u2014");
    // Skips the help text in the first line and compares the second alone, so the rest of the note
    // may change freely.
    const auto second = row.note.substr(row.note.find('\n') + 1);
    EXPECT_EQ(second.substr(0, second.find('\n')), spoken::reason(session::MeasurementReason::nonFinite));
}

TEST_F(MasterTexts, DamageRowWaitsForTheGrading)
{
    session::MasterReport report;
    const std::vector<session::OwnedFact> all = {owned(facts::masterDamage), owned(facts::masterLraChange)};
    const std::string factLines = said(facts::masterDamage) + "\n" + said(facts::masterLraChange);
    report.damage.state = code(session::DamageState::pending);
    // Grade and ODG are filled in although the state is pending. The row has to ignore both until
    // the state says graded.
    report.damage.grade = 5;
    report.damage.odg = -0.12;
    auto row = MasterReadings::damage(report, all);
    EXPECT_EQ(row.label, "Damage");
    EXPECT_EQ(row.value, "\u2014");
    EXPECT_EQ(row.note, factLines);

    report.damage.state = code(session::DamageState::graded);
    row = MasterReadings::damage(report, all);
    EXPECT_EQ(row.value, spoken::damageGrade(5));
    EXPECT_EQ(row.note, factLines + "\nPEAQ ODG " + kMinus + "0.12");

    // Without an ODG its line disappears, and the fact lines stay without a trailing break.
    report.damage.odg.reset();
    EXPECT_EQ(MasterReadings::damage(report, all).note, factLines);
}

// Device takes

TEST_F(MasterTexts, DeviceTakesFollowTheirPrecedence)
{
    session::MasterReport report;
    auto& cost = report.cost.emplace();
    // A negative glue figure is reported as 0.0, not dropped.
    cost.glueUsualDb = {-0.3, session::MeasurementReason::none};
    // A figure whose reason is still pending is not used, so saturation is missing from the takes
    // although 0.6 is there.
    cost.saturationUsualDb = {0.6, session::MeasurementReason::pending};
    cost.limiterP95Db = {1.7, session::MeasurementReason::none};
    // Far from the 1.7 above, so the test can tell which one the limiter take uses: the cost
    // figure wins while there is a cost.
    report.quietTake = 9.0;
    auto& w = report.waterfall.emplace();
    w.cut.setting = 1.0;
    // Unlike the glue figure, the cut keeps its negative sign and is reported as -0.2.
    w.cut.db = -0.2;
    auto takes = DeviceTakes::of(report);
    ASSERT_EQ(takes.size(), 3u);
    EXPECT_EQ(takes[0].device, "glue");
    EXPECT_EQ(takes[0].db, 0.0);
    EXPECT_EQ(takes[1].device, "limiter");
    EXPECT_EQ(takes[1].db, 1.7);
    EXPECT_EQ(takes[2].device, "cutPeaks");
    EXPECT_EQ(takes[2].db, -0.2);

    // A waterfall cut with a setting but no figure leaves cutPeaks out, whatever the curve says.
    auto& curve = report.curve.emplace();
    // The measured value decides whether the curve's cut counts at all; the amount reported later
    // is the taken one, 1.1.
    curve.cut.measured = 3.0;
    curve.cut.taken = 1.1;
    curve.clipperAloneDb = 0.4;
    w.cut.db.reset();
    takes = DeviceTakes::of(report);
    ASSERT_EQ(takes.size(), 2u);
    EXPECT_EQ(takes[1].device, "limiter");
    // A waterfall without a regrown figure gives nothing here, and the curve's 0.4 must not step
    // in for it.
    EXPECT_EQ(DeviceTakes::regrownOf(report), std::nullopt);

    // Without a cut setting the curve's cut counts; without cost only the rule-4 take.
    w.cut.setting.reset();
    report.cost.reset();
    takes = DeviceTakes::of(report);
    ASSERT_EQ(takes.size(), 2u);
    EXPECT_EQ(takes[0].device, "limiter");
    EXPECT_EQ(takes[0].db, 9.0);
    EXPECT_EQ(takes[1].device, "cutPeaks");
    EXPECT_EQ(takes[1].db, 1.1);

    w.regrownDb = 0.3;
    // The waterfall's 0.3 comes before the curve's 0.4, which is used once the waterfall is gone.
    // The reset below ends the life of what `w` refers to, so `w` must not be used after it.
    EXPECT_EQ(DeviceTakes::regrownOf(report), 0.3);
    report.waterfall.reset();
    EXPECT_EQ(DeviceTakes::regrownOf(report), 0.4);
    // With no measured cut the curve's clipper figure no longer counts as regrowth. The cut take
    // goes too, which leaves the limiter's 9.0 as the single take.
    curve.cut.measured = 0.0;
    EXPECT_EQ(DeviceTakes::regrownOf(report), std::nullopt);
    EXPECT_TRUE(DeviceTakes::of(report).size() == 1u);
    EXPECT_TRUE(DeviceTakes::of(session::MasterReport{}).empty());
}

// Gain traces

struct FakeSession {
    // Answers and values are kept per query kind, and a kind that was never given is refused.
    std::map<std::uint8_t, session::QueryView> answers;
    std::map<std::uint8_t, std::vector<double>> values;
    std::vector<session::MeasurementQuery> asked;

    session::QueryResult query(const session::MeasurementQuery& q)
    {
        // Recorded before the lookup, so refused queries are listed as well and the test can check
        // the full order of questions.
        asked.push_back(q);
        auto it = answers.find(q.kind);
        if (it == answers.end()) {
            session::QueryView refused;
            refused.status = code(session::QueryStatus::unavailable);
            return session::QueryResult::copy(refused);
        }
        session::QueryView view = it->second;
        // Joined to a copy of the stored view at query time, so the stored answer stays without
        // values of its own.
        view.values = values[q.kind];
        return session::QueryResult::copy(view);
    }

    void give(std::uint8_t kind, std::uint32_t rate, std::vector<std::pair<double, double>> rows)
    {
        session::QueryView view;
        view.status = code(session::QueryStatus::answered);
        view.rate = rate;
        answers[kind] = view;
        auto& v = values[kind];
        // A row is seven numbers. The tests fill index 3, the largest reduction, and index 5, the
        // number of frames; the others stay zero.
        for (auto [largest, frames] : rows)
            v.insert(v.end(), {0, 0, 0, largest, 0, frames, 0});
    }
};

TEST_F(MasterTexts, GainTracesReadEachDeviceTheSessionGives)
{
    FakeSession s;
    // The four rows cover a normal value, one that is not a number, one without frames and a
    // negative one. The second and third come out as 0, the last as -0.5.
    s.give(12, 44100, {{2.5, 441}, {kNaN, 441}, {1.0, 0}, {-0.5, 10}});
    s.give(7, 0, {{0.0, 100}});
    // Answered but without rows, which gives no trace, just like kind 13, which is refused.
    s.give(8, 0, {});
    const auto traces = GainTraces::read(s, 77, 5, 441000, 48000);
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0].device, "glue");
    // The stretch is split evenly over the points, whatever their frame counts: 441000 frames at
    // 44100 are 10 seconds, or 2.5 for each of four points.
    EXPECT_DOUBLE_EQ(traces[0].secondsPerPoint, 441000.0 / 44100 / 4);
    EXPECT_EQ(traces[0].reductionDb, (std::vector<float>{-2.5f, 0.0f, 0.0f, -0.5f}));
    EXPECT_EQ(traces[1].device, "limiter");
    // Kind 7 was given rate 0, so the 48000 passed to read() takes over: one point of 9.1875
    // seconds.
    EXPECT_DOUBLE_EQ(traces[1].secondsPerPoint, 441000.0 / 48000);
    EXPECT_EQ(traces[1].reductionDb, (std::vector<float>{0.0f}));

    ASSERT_EQ(s.asked.size(), 4u);
    // Four questions in this order, refused ones included, and each covers the whole length with
    // the same resolution and crossover.
    const std::uint8_t kinds[] = {12, 13, 7, 8};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.asked[i].kind, kinds[i]);
        EXPECT_EQ(s.asked[i].key, 77u);
        EXPECT_EQ(s.asked[i].master, 5u);
        EXPECT_EQ(s.asked[i].from, 0u);
        EXPECT_EQ(s.asked[i].to, 441000u);
        EXPECT_EQ(s.asked[i].resolution, 1000u);
        EXPECT_EQ(s.asked[i].crossoverHz, 120.0);
    }
}

TEST_F(MasterTexts, GainTracePointLengthsAndUnknownRates)
{
    FakeSession s;
    // A thousand rows of 441 frames make up the 441000 frames asked for, so each point lasts 0.01
    // seconds.
    std::vector<std::pair<double, double>> rows(1000, {1.0, 441});
    s.give(7, 44100, rows);
    // Neither the answer nor the call gives a rate here. The point length is then 0, but the
    // reductions are still delivered, so a reader must not divide by that length.
    s.give(8, 0, {{3.0, 10}, {0.0, 10}});
    auto traces = GainTraces::read(s, 1, 1, 441000, 0);
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_DOUBLE_EQ(traces[0].secondsPerPoint, 0.01);
    EXPECT_EQ(traces[0].reductionDb.size(), 1000u);
    EXPECT_EQ(traces[1].secondsPerPoint, 0.0);
    EXPECT_EQ(traces[1].reductionDb, (std::vector<float>{-3.0f, 0.0f}));

    FakeSession empty;
    EXPECT_TRUE(GainTraces::read(empty, 1, 1, 100, 48000).empty());

    // The seam takes any answerer, such as a plain function.
    const GainTraces::Ask ask = [&s](const session::MeasurementQuery& q) { return s.query(q); };
    // The wrapper holds the fake session by reference and gives the same two traces as the direct
    // call.
    EXPECT_EQ(GainTraces::read(ask, 1, 1, 441000, 0).size(), 2u);
}

} // namespace
