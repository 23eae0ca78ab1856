/*
 * Checks the desk model by the state it ends in and by the calls it makes to a listener. The
 * listener turns each call into a short text, so comparing one vector proves which calls came, how
 * often and in what order. The fixture registers it before a test body runs, so calls made while
 * masters are being arranged are logged too, and a test that judges a single step clears the log
 * just before it. Number 0 is the original throughout; masters count from 1.
 */
#include "vantrel/app/desk/Desk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace orvello::vantrel;

namespace
{
struct Calls : Desk::Listener
{
    std::vector<std::string> log;
    void mastersChanged() override { log.push_back("masters"); }
    void masterMoved(int n) override { log.push_back("moved " + std::to_string(n)); }
    void activeChanged() override { log.push_back("active"); }
    void viewChanged() override { log.push_back("view"); }
    void spanMoved() override { log.push_back("span"); }
};

struct DeskTest : ::testing::Test
{
    Desk desk;
    Calls calls;
    void SetUp() override { desk.listeners.add(&calls); }

    /** A master that is mastered, written and measured. */
    Master& doneMaster(std::string key, int number = 0)
    {
        // The fields are written straight into the master, so add() makes the only listener call.
        // Tests go back to a master through find() once another has been added and do not hold on
        // to this reference.
        auto& m = desk.add(key, key, number);
        m.state = code(MasterState::done);
        m.measured = orvello::Measured{};
        m.facts = MasterResult{};
        return m;
    }
};

double const kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

// A number of 0 asks for the next free one, while a given 7 is taken as it is and lifts nextNumber
// past it: 0, 7, 0 gives 1, 7, 8. Adopting 20 moves the next to 21.
TEST_F(DeskTest, NumbersFollowTheLargestGiven)
{
    EXPECT_EQ(desk.add("cd", "CD", 0).number, 1);
    EXPECT_EQ(desk.nextNumber, 2);
    EXPECT_EQ(desk.add("cd", "CD", 7).number, 7);
    EXPECT_EQ(desk.nextNumber, 8);
    EXPECT_EQ(desk.add("cd", "CD", 0).number, 8);
    Master restored;
    restored.number = 20;
    desk.adopt(restored);
    EXPECT_EQ(desk.nextNumber, 21);
    EXPECT_EQ(calls.log, (std::vector<std::string>(4, "masters")));
    EXPECT_EQ(desk.find(99), nullptr);
}

TEST_F(DeskTest, RemovingTheActiveMasterMakesTheOriginalActiveFirst)
{
    desk.add("cd", "CD", 0);
    desk.add("lp", "LP", 0);
    desk.notes.add(2, "on two", 1);
    desk.notes.add(0, "on the original", 1);
    desk.setActive(2);
    EXPECT_EQ(desk.view().chosenMaster, 2);
    calls.log.clear();
    desk.remove(2);
    // A listener hears of the new active master first, and only then that the masters changed.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"active", "masters"}));
    EXPECT_EQ(desk.active, 0);
    EXPECT_EQ(desk.view().chosenMaster, 2) << "the last chosen master is remembered";
    EXPECT_FALSE(desk.notes.any(2));
    EXPECT_TRUE(desk.notes.any(0));
    calls.log.clear();
    desk.remove(42);
    // An unknown number still tells of the masters, but the active one is left alone.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"masters"}));
}

TEST_F(DeskTest, SetActiveIgnoresUnknownAndRepeatedNumbers)
{
    desk.add("cd", "CD", 0);
    desk.setActive(5);
    desk.setActive(0);
    // 5 has no master and 0 is active already, so the one entry comes from add().
    EXPECT_TRUE(calls.log.size() == 1 && calls.log[0] == "masters");
    desk.setActive(1);
    desk.setActive(1);
    desk.setListening(Listening::asIs);
    desk.setListening(Listening::asIs);
    // A change of listening is told through activeChanged(), the same call as a new active master.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"masters", "active", "active"}));
}

TEST_F(DeskTest, ClearKeepsWishesCharacterOwnAndScroll)
{
    desk.add("cd", "CD", 0);
    desk.setActive(1);
    desk.setWishes({"cd"});
    desk.setCharacter(Character::warm);
    desk.setOwn({-12.0, -1.0});
    desk.setScroll(Desk::Scroll::pages);
    desk.setCue(12, true);
    desk.setSpan(0.2, 0.4);
    desk.setPreRoll(4);
    desk.originalHidden = true;
    desk.notes.add(0, "a note", 1);
    calls.log.clear();

    desk.clear();
    // Many fields go back at once, yet only two calls are made, here with the masters first, the
    // reverse of remove(). The span and the pre-roll are reset without a view call.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"masters", "active"}));
    EXPECT_TRUE(desk.masters.empty());
    EXPECT_EQ(desk.nextNumber, 1);
    EXPECT_EQ(desk.active, 0);
    EXPECT_EQ(desk.spanFrom, 0);
    EXPECT_EQ(desk.spanTo, 1);
    EXPECT_EQ(desk.cue, 0);
    EXPECT_FALSE(desk.cueMoving);
    EXPECT_EQ(desk.view().preRollSeconds, 0);
    EXPECT_FALSE(desk.view().originalHidden);
    EXPECT_FALSE(desk.notes.any(0));
    EXPECT_EQ(desk.wishes, (std::vector<std::string>{"cd"}));
    EXPECT_EQ(desk.character, Character::warm);
    EXPECT_EQ(desk.own.lufs, -12.0);
    EXPECT_EQ(desk.scroll, Desk::Scroll::pages);
}

TEST_F(DeskTest, SpanClampsToTheTrackAndTheLeastWidth)
{
    struct Case
    {
        double from, to, wantFrom, wantTo;
    };
    // A span keeps its width where it can and is shifted into 0..1: -0.3..0.2 becomes 0..0.5. An
    // empty span at 0.5 grows to the least width, 0.002, and 0.2..3 is wider than the track, so it
    // becomes 0..1.
    for (auto const c : {Case{0.5, 0.5, 0.5, 0.502}, Case{-0.3, 0.2, 0, 0.5}, Case{0.9, 1.4, 0.5, 1.0},
                         Case{0.2, 3, 0, 1}})
    {
        calls.log.clear();
        desk.setSpan(c.from, c.to);
        EXPECT_NEAR(desk.spanFrom, c.wantFrom, 1e-12) << c.from << ".." << c.to;
        EXPECT_NEAR(desk.spanTo, c.wantTo, 1e-12) << c.from << ".." << c.to;
        EXPECT_EQ(calls.log, (std::vector<std::string>{"view"}));
    }
    desk.setSpan(0.1, 0.3);
    calls.log.clear();
    // Non-finite values and zoom factors of 0 or below change nothing and tell nobody. A NaN
    // stored in the span would carry over into later pans and zooms.
    desk.setSpan(kNaN, 0.5);
    desk.setSpan(0.1, std::numeric_limits<double>::infinity());
    desk.pan(kNaN);
    desk.zoomAbout(kNaN, 0.5, 0.5);
    desk.zoomAbout(2, kNaN, 0.5);
    desk.zoomAbout(0, 0.5, 0.5);
    desk.zoomAbout(-1, 0.5, 0.5);
    desk.follow(kNaN, 100);
    EXPECT_TRUE(calls.log.empty());
    EXPECT_DOUBLE_EQ(desk.spanFrom, 0.1);
    EXPECT_DOUBLE_EQ(desk.spanTo, 0.3);
}

TEST_F(DeskTest, ZoomPanAndFollow)
{
    // A factor of 2 halves the width around the point 0.5, giving 0.25..0.75. pan() then shifts by
    // a fraction of the whole track, not of the span.
    desk.zoomAbout(2, 0.5, 0.5);
    EXPECT_DOUBLE_EQ(desk.spanFrom, 0.25);
    EXPECT_DOUBLE_EQ(desk.spanTo, 0.75);
    desk.pan(0.1);
    EXPECT_DOUBLE_EQ(desk.spanFrom, 0.35);

    desk.setScroll(Desk::Scroll::pages);
    desk.setSpan(0, 0.5);
    calls.log.clear();
    desk.follow(0.3, 1000);
    EXPECT_TRUE(calls.log.empty()) << "the playhead is in view";
    desk.follow(0.95, 1000);
    EXPECT_DOUBLE_EQ(desk.spanFrom, 0.5);
    EXPECT_DOUBLE_EQ(desk.spanTo, 1.0);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"view"}));

    desk.setScroll(Desk::Scroll::smooth);
    desk.setSpan(0, 0.1);
    calls.log.clear();
    // Smooth scrolling centres the playhead and moves the start in steps of width / 1000, here
    // 0.0001. For 0.40004 the start would be 0.35004 and rounds to 0.35; for 0.40016 it would be
    // 0.35016 and rounds to 0.3502.
    desk.follow(0.40004, 1000);
    EXPECT_NEAR(desk.spanFrom, 0.35, 1e-12);
    desk.follow(0.40016, 1000);
    EXPECT_NEAR(desk.spanFrom, 0.3502, 1e-12);
    EXPECT_NEAR(desk.spanTo - desk.spanFrom, 0.1, 1e-12);
    // The same position lands on the same step and tells nobody. Smooth moves are told as
    // spanMoved(), a page turn as viewChanged().
    desk.follow(0.40016, 1000);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"span", "span"}));
}

TEST_F(DeskTest, SettingsClampAndSetViewTellsInOrder)
{
    desk.setLeastHeight(30, true, true);
    EXPECT_EQ(desk.view().leastHeight, 60);
    EXPECT_TRUE(desk.heightMoving);
    desk.setLeastHeight(700, false, false);
    EXPECT_EQ(desk.view().leastHeight, 600);
    desk.setCue(-3, false);
    EXPECT_EQ(desk.cue, 0);
    desk.setCue(kNaN, false);
    EXPECT_EQ(desk.cue, 0);
    desk.setPreRoll(40);
    EXPECT_EQ(desk.view().preRollSeconds, 15);
    EXPECT_EQ(Desk::next(Desk::Place::off), Desk::Place::inBlocks);
    EXPECT_EQ(Desk::next(Desk::Place::inBlocks), Desk::Place::lane);
    EXPECT_EQ(Desk::next(Desk::Place::lane), Desk::Place::off);

    auto v = desk.view();
    v.listening = Listening::asIs;
    v.leastHeight = 5;
    v.preRollSeconds = -2;
    calls.log.clear();
    // setView() keeps the limits of the single setters: 5 becomes 60 and -2 becomes 0.
    desk.setView(v);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"active", "view"}));
    EXPECT_EQ(desk.view().leastHeight, 60);
    EXPECT_EQ(desk.view().preRollSeconds, 0);
    v.originalWave = false;
    calls.log.clear();
    // Listening is unchanged this time, so no active call comes; originalWave is told as a masters
    // change ahead of the view.
    desk.setView(v);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"masters", "view"}));
    EXPECT_FALSE(desk.originalWave);
}

TEST_F(DeskTest, WishesAndOwnNumbersTellOnlyOnChange)
{
    EXPECT_EQ(desk.wishes, orvello::vantrel::kRule4Modes);
    desk.setWished("curve4Clean", true);
    desk.setWishes(kRule4Modes);
    desk.setOwn({-14.0, -1.0});
    desk.setCharacter(Character::neutral);
    EXPECT_TRUE(calls.log.empty());
    desk.setWished("cd", true);
    desk.setWished("curve4Clean", false);
    EXPECT_FALSE(desk.wished("curve4Clean"));
    EXPECT_TRUE(desk.wished("cd"));
    EXPECT_EQ(calls.log, (std::vector<std::string>{"view", "view"}));
}

TEST_F(DeskTest, MadeForMatchesOwnNumbersAndCharacter)
{
    desk.setOwn({-12.0, -1.0});
    // Master 1 was made for -14 while the desk asks for -12, so it does not count; master 2 has
    // the wanted numbers.
    auto& own = desk.add("own", "Own", 0);
    own.own = TargetNumbers{-14.0, -1.0};
    EXPECT_EQ(desk.madeFor("own"), nullptr);
    auto& own2 = desk.add("own", "Own", 0);
    own2.own = TargetNumbers{-12.0, -1.0};
    EXPECT_EQ(desk.madeFor("own"), desk.find(2));

    desk.add("curve4Clean", "Clean", 0).character = Character::warm;
    EXPECT_EQ(desk.madeFor("curve4Clean"), nullptr);
    desk.setCharacter(Character::warm);
    EXPECT_EQ(desk.madeFor("curve4Clean"), desk.find(3));
    desk.find(3)->state = 4;
    EXPECT_EQ(desk.madeFor("curve4Clean"), nullptr);

    desk.setWishes({"own", "curve4Clean", "cd"});
    // curve4Clean is in state 4 and cd has no master. own still counts as made, although the
    // desk's character has turned warm since.
    EXPECT_EQ(desk.unmade(), 2);
}

TEST_F(DeskTest, FitsUntilAFitRunsAndAgainOnceItFailed)
{
    auto& m = doneMaster("cd");
    m.damage = DamageGrade::imperceptible;
    m.damageScore = DamageScore{};
    m.facts->rule4 = Rule4Take{};
    EXPECT_TRUE(desk.fits(1));
    auto& fit = desk.add("cd", "CD", 0);
    fit.fitOf = 1;
    fit.state = code(MasterState::running);
    // fitOf ties the fit to master 1, and while it runs a second fit is refused. In state 4 it no
    // longer blocks.
    EXPECT_FALSE(desk.fits(1));
    desk.find(2)->state = 4;
    EXPECT_TRUE(desk.fits(1));
    EXPECT_FALSE(desk.fits(2)) << "a fit is not fitted again";
    EXPECT_FALSE(desk.fits(9));
    desk.find(1)->facts->rule4.reset();
    EXPECT_FALSE(desk.fits(1));
}

TEST_F(DeskTest, LaneFallsBackToTheLastDoneMaster)
{
    doneMaster("cd");
    doneMaster("lp");
    desk.add("club", "Club", 0).state = 1;
    EXPECT_EQ(desk.laneOf(Desk::Pane::delta), nullptr) << "off";
    desk.setPlace(Desk::Pane::delta, Desk::Place::lane);
    EXPECT_EQ(desk.laneOf(Desk::Pane::delta), nullptr) << "original active, lanes empty";
    // With the original active the lane falls back in steps: to the master chosen last, 1, and
    // once that is in state 4, to the last done one, 2.
    desk.setOnOriginal(Desk::OnOriginal::lastMaster);
    desk.setActive(1);
    EXPECT_EQ(desk.laneOf(Desk::Pane::delta), desk.find(1));
    desk.setActive(0);
    EXPECT_EQ(desk.laneOf(Desk::Pane::delta), desk.find(1)) << "the chosen master";
    desk.find(1)->state = 4;
    EXPECT_EQ(desk.laneOf(Desk::Pane::delta), desk.find(2));
    // An unfinished active master leaves the lane empty; the fallback is not used for it.
    desk.setActive(3);
    EXPECT_EQ(desk.laneOf(Desk::Pane::delta), nullptr) << "the active master is still running";
}

TEST_F(DeskTest, CutsGainReductionAndLines)
{
    auto& m = doneMaster("cd");
    m.facts->ceilingDbtp = -0.3;
    m.facts->targetLufs = -9;
    EXPECT_FALSE(desk.grShown());
    // grShown() needs three things together: a place for the pane, a gain trace in the facts and a
    // master that is not hidden.
    desk.setPlace(Desk::Pane::gainReduction, Desk::Place::inBlocks);
    EXPECT_FALSE(desk.grShown()) << "no gain trace";
    desk.find(1)->facts->gainTraces.push_back(GainTrace{"limiter", 0.01, {-1.0f}});
    EXPECT_TRUE(desk.grShown());
    EXPECT_TRUE(desk.cutsOf(1).gainReduction);
    EXPECT_FALSE(desk.cutsOf(1).delta);
    EXPECT_FALSE(desk.cutsOf(0).gainReduction);
    EXPECT_TRUE(desk.blocksCut().gainReduction);
    desk.find(1)->hidden = true;
    EXPECT_FALSE(desk.grShown());
    EXPECT_FALSE(desk.cutsOf(1).gainReduction);
    EXPECT_FALSE(desk.blocksCut().gainReduction);

    auto lines = desk.linesOf(1);
    ASSERT_TRUE(lines);
    EXPECT_DOUBLE_EQ(lines->ceilingDbtp, -0.3);
    EXPECT_TRUE(lines->hasTarget);
    EXPECT_DOUBLE_EQ(lines->targetLufs, -9);
    // No facts are written for this master, so its lines take a ceiling of -1.0 and have no
    // target.
    desk.add("curve4Dense", "Dense", 0);
    lines = desk.linesOf(2);
    ASSERT_TRUE(lines);
    EXPECT_DOUBLE_EQ(lines->ceilingDbtp, -1.0);
    EXPECT_FALSE(lines->hasTarget);
    EXPECT_FALSE(desk.linesOf(0));
    EXPECT_FALSE(desk.linesOf(7));
}

TEST_F(DeskTest, NumberKeysAndNoteTakers)
{
    doneMaster("cd");
    desk.add("lp", "LP", 0).state = 2;
    EXPECT_EQ(desk.keyed(0), 0);
    EXPECT_EQ(desk.keyed(1), 1);
    EXPECT_FALSE(desk.keyed(2));
    desk.find(1)->hidden = true;
    EXPECT_FALSE(desk.keyed(1));
    // Notes ask for less than the number keys: hidden and unfinished masters take them, and only a
    // number without a master is refused.
    EXPECT_TRUE(desk.takesNotes(0));
    EXPECT_TRUE(desk.takesNotes(1));
    EXPECT_TRUE(desk.takesNotes(2));
    EXPECT_FALSE(desk.takesNotes(3));
}
