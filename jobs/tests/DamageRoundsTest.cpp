/*
 * Checks a search that makes one master, grades its damage and, when that is over a maximum, makes
 * gentler ones by halving a loudness bracket until it can name the try to deliver. Except for one
 * test that drives the progress relays directly and one that drives DamageStop directly, a test
 * scripts what each take will report, hands the scripts over through a TakeMaker, then calls
 * master() and after it grade(). Two records are then compared. The takes' journal shows when
 * takes were built, given notes and dropped, and the recording observer shows what the caller was
 * told. A cancel flag shared between the search and the scripts lets a take raise it in the middle
 * of a grading.
 */
#include "jobs/DamageRounds.h"
#include "jobs/ProgressMeter.h"
#include "jobs/tests/ScriptedTakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace orvello::vantrel;
using namespace orvello::vantrel::testing;

// The log lines use the true minus sign and a no-break space, not ASCII '-' and ' '. Expected
// texts are compared byte for byte, so they have to be built from these two constants.
const std::string kMinus = "\u2212";
const std::string kSpace = "\u00a0";

// Takes the loudness without its sign: "9.0" gives the text for -9.0 LUFS.
std::string lufsText(const char* magnitude)
{
    return kMinus + magnitude + kSpace + "LUFS";
}

/** Makes scripted takes in call order: the n-th call gets script n and is named "t<n>". The
    ceiling each call asked for is kept. */
struct Takes {
    // Fill this before master() is called; a take gets its script at the moment it is made.
    std::vector<Script> scripts;
    Journal journal;
    // One entry per call of the maker, the first master included, so the lower tries start at
    // index 1. Its size is also the number of takes asked for.
    std::vector<double> ceilings;

    // The returned function captures this, so the Takes object must stay in place and outlive the
    // DamageRounds using it. The tests declare it first for that reason: locals are destroyed in
    // reverse order.
    TakeMaker maker()
    {
        return [this](double ceiling, std::shared_ptr<MasterObserver> observer) -> std::unique_ptr<DamageTake> {
            // Read before the push below, so the first call gets 0 and both the script index and
            // the name start from zero.
            const std::size_t n = ceilings.size();
            ceilings.push_back(ceiling);
            EXPECT_LT(n, scripts.size()) << "more takes made than scripted";
            // EXPECT_LT records the failure but does not leave the function, so this return is
            // what prevents a read past the end of the scripts.
            if (n >= scripts.size())
                return nullptr;
            return std::make_unique<ScriptedTake>("t" + std::to_string(n), scripts[n], std::move(observer), journal);
        };
    }

    // Returns the texts noted on one take, in journal order and without the leading name. The
    // blank after the name belongs to the match, so "t1" does not pick up lines of a "t10".
    std::vector<std::string> notesOf(const std::string& name) const
    {
        std::vector<std::string> out;
        const std::string head = name + " note ";
        for (const std::string& line : journal.lines())
            if (line.rfind(head, 0) == 0)
                out.push_back(line.substr(head.size()));
        return out;
    }
};

// A script for a lower try. The ceiling stays unknown unless given; tests that check the log lines
// fill it in, because the lines print it.
Script take(double lufs, double damage, double ceiling = kUnknown)
{
    Script s;
    s.lufs = lufs;
    s.damage = damage;
    s.ceiling = ceiling;
    return s;
}

// A script for the first master. The start is the quiet end of the search bracket and the loudness
// reached is its loud end, so start -20 and loudness -8 make the first lower try ask for -14.
Script first(double start, double ceiling, double lufs, double damage)
{
    Script s = take(lufs, damage, ceiling);
    s.start = start;
    return s;
}

Script notMade(std::string failure)
{
    Script s;
    s.made = false;
    s.failure = std::move(failure);
    return s;
}

// What one run shares with its DamageRounds. Both are shared pointers, so a script can hold the
// same flag and raise it from inside its grading.
struct Rig {
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
};

TEST(DamageRounds, AFirstMasterWithinTheMaxStandsWithItsLinesThenDamageAndStop)
{
    Takes takes;
    takes.scripts = {first(-14.0, -9.0, -9.0, 0.5)};
    Rig run;
    DamageRounds rounds(0.75, run.observer, run.flag, takes.maker());

    ASSERT_TRUE(rounds.master());
    EXPECT_EQ(run.observer->calls(), (std::vector<std::string>{"mastered", "settled"}));
    ASSERT_EQ(takes.ceilings.size(), 1u);
    // No ceiling is asked of the first master, which shows as NaN. NaN is unequal to itself, so
    // isnan is needed instead of an equality check.
    EXPECT_TRUE(std::isnan(takes.ceilings[0]));

    rounds.grade();
    EXPECT_EQ(takes.ceilings.size(), 1u) << "no lower master";
    EXPECT_EQ(takes.notesOf("t0"),
              (std::vector<std::string>{"Damage stop, try 0: " + lufsText("9.0") + " under a " + lufsText("9.0") +
                                            " ceiling, damage 0.50 (max 0.75)",
                                        "Damage stop: within the max, try 0 delivered"}));
    EXPECT_EQ(run.observer->calls(), (std::vector<std::string>{"mastered", "settled", "damaged", "stopped 0"}));
    // The lines went into the log before the damage was told.
    EXPECT_LT(takes.journal.find("t0 note Damage stop: within the max, try 0 delivered"),
              takes.journal.find("t0 tellDamage"));

    // A second grading does nothing.
    rounds.grade();
    EXPECT_EQ(run.observer->calls().size(), 4u);
}

// Each case fixes the whole course of a search: the ceilings asked for, the log lines and the try
// kept. A try within the maximum moves the quiet end of the bracket up to it; one over the
// maximum, or not made, moves the loud end down to it. The next ceiling is the middle of what
// remains.
TEST(DamageRounds, SearchesEndAsTheirTriesSay)
{
    struct Case {
        const char* name;
        double max;
        std::vector<Script> scripts;
        // Compared exactly. The halvings used here, such as -13.25, have exact binary values, so
        // no tolerance is needed.
        std::vector<double> ceilings; ///< asked of the lower tries
        // Loudness is printed with one decimal and an exact half goes away from zero: 13.25
        // becomes "13.3" and 19.25 becomes "19.3". Plain printf rounding would commonly give
        // "13.2" and "19.2".
        std::vector<std::string> lines;
        // Index of the delivered try, where 0 is the first master. When several tries are within
        // the maximum, the loudest of them is kept.
        int kept;
    };
    const std::string under14 = " under a " + lufsText("14.0") + " ceiling";
    // Second case traced: the bracket is -20 to -8, so try 1 asks for -14. Its damage of 1.00
    // equals the maximum and counts as within, giving -14 to -8 and try 2 at -11. That is over, as
    // are -12.5 and -13.25, so try 1 stays the best. In the case that is over at every try, try 3
    // with 1.80 is kept although try 4 has 1.79: a gain of 0.01 does not displace the louder
    // master.
    const Case cases[] = {
        {"floor: the damage hardly fell",
         1.0,
         {first(-20.0, -8.0, -8.0, 2.0), take(-14.0, 1.9)},
         {-14.0},
         {"Damage stop, try 0: " + lufsText("8.0") + " under a " + lufsText("8.0") + " ceiling, damage 2.00 (max 1.00)",
          "Damage stop, try 1: " + lufsText("14.0") + under14 + ", damage 1.90 (max 1.00)",
          "Damage stop: a floor, the damage hardly fell, try 0 delivered"},
         0},
        {"a try equal to the max is within",
         1.0,
         {first(-20.0, -8.0, -8.0, 2.0), take(-14.0, 1.0), take(-11.0, 1.5), take(-12.5, 1.2), take(-13.25, 1.1)},
         {-14.0, -11.0, -12.5, -13.25},
         {"Damage stop, try 0: " + lufsText("8.0") + " under a " + lufsText("8.0") + " ceiling, damage 2.00 (max 1.00)",
          "Damage stop, try 1: " + lufsText("14.0") + under14 + ", damage 1.00 (max 1.00)",
          "Damage stop, try 2: " + lufsText("11.0") + " under a " + lufsText("11.0") + " ceiling, damage 1.50 (max 1.00)",
          "Damage stop, try 3: " + lufsText("12.5") + " under a " + lufsText("12.5") + " ceiling, damage 1.20 (max 1.00)",
          "Damage stop, try 4: " + lufsText("13.3") + " under a " + lufsText("13.3") + " ceiling, damage 1.10 (max 1.00)",
          "Damage stop: lowered, try 1 delivered"},
         1},
        {"a failed lower try is not made and lowers the loud end",
         1.0,
         {first(-20.0, -8.0, -8.0, 2.0), notMade("no file"), take(-17.0, 0.9), take(-15.5, 0.95),
          take(-14.75, 1.2)},
         {-14.0, -17.0, -15.5, -14.75},
         {"Damage stop, try 0: " + lufsText("8.0") + " under a " + lufsText("8.0") + " ceiling, damage 2.00 (max 1.00)",
          "Damage stop, try 1: not made",
          "Damage stop, try 2: " + lufsText("17.0") + " under a " + lufsText("17.0") + " ceiling, damage 0.90 (max 1.00)",
          "Damage stop, try 3: " + lufsText("15.5") + " under a " + lufsText("15.5") + " ceiling, damage 0.95 (max 1.00)",
          "Damage stop, try 4: " + lufsText("14.8") + " under a " + lufsText("14.8") + " ceiling, damage 1.20 (max 1.00)",
          "Damage stop: lowered, try 3 delivered"},
         3},
        {"over the max at every try: at most four lower masters, the least damage kept",
         1.0,
         {first(-20.0, -8.0, -8.0, 3.0), take(-14.0, 2.0), take(-17.0, 1.9), take(-18.5, 1.8), take(-19.25, 1.79)},
         {-14.0, -17.0, -18.5, -19.25},
         {"Damage stop, try 0: " + lufsText("8.0") + " under a " + lufsText("8.0") + " ceiling, damage 3.00 (max 1.00)",
          "Damage stop, try 1: " + lufsText("14.0") + under14 + ", damage 2.00 (max 1.00)",
          "Damage stop, try 2: " + lufsText("17.0") + " under a " + lufsText("17.0") + " ceiling, damage 1.90 (max 1.00)",
          "Damage stop, try 3: " + lufsText("18.5") + " under a " + lufsText("18.5") + " ceiling, damage 1.80 (max 1.00)",
          "Damage stop, try 4: " + lufsText("19.3") + " under a " + lufsText("19.3") + " ceiling, damage 1.79 (max 1.00)",
          "Damage stop: over the max at every try, the least damage, try 3 delivered"},
         3},
        {"a bracket of 0.15 LU or less makes no lower master",
         1.0,
         {first(-14.0, -13.9, -13.9, 2.0)},
         {},
         {"Damage stop, try 0: " + lufsText("13.9") + " under a " + lufsText("13.9") + " ceiling, damage 2.00 (max 1.00)",
          "Damage stop: over the max at every try, the least damage, try 0 delivered"},
         0},
        {"a first master that was not graded",
         1.0,
         {first(-14.0, -9.0, -9.0, kUnknown)},
         {},
         {"Damage stop, try 0: " + lufsText("9.0") + " under a " + lufsText("9.0") + " ceiling, damage \u2014 (max 1.00)",
          "Damage stop: not graded, try 0 delivered"},
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Takes takes;
        takes.scripts = c.scripts;
        // Each lower take reached the loudness it was asked for.
        for (std::size_t i = 1; i < takes.scripts.size(); ++i)
            if (std::isfinite(takes.scripts[i].lufs))
                takes.scripts[i].ceiling = takes.scripts[i].lufs;
        Rig run;
        DamageRounds rounds(c.max, run.observer, run.flag, takes.maker());
        ASSERT_TRUE(rounds.master());
        rounds.grade();

        // The first ceiling is skipped because it is the first master's NaN, which would make the
        // vectors unequal whatever the rest held.
        std::vector<double> lower(takes.ceilings.begin() + 1, takes.ceilings.end());
        EXPECT_EQ(lower, c.ceilings);
        EXPECT_LE(lower.size(), 4u);

        const std::string keptName = "t" + std::to_string(c.kept);
        const std::vector<std::string> calls = run.observer->calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "stopped " + std::to_string(c.kept));
        EXPECT_EQ(run.observer->journal.count("damaged"), 1) << "only the first master's damage is told";
        // A lower try that could not be made appears only as a "not made" line; the observer must
        // not hear of it as a failure of the job.
        for (const std::string& call : calls)
            EXPECT_EQ(call.rfind("failed", 0), std::string::npos) << call;

        ASSERT_EQ(run.observer->stops.size(), 1u);
        const StopResult& stop = run.observer->stops[0];
        // The lines are delivered by one of three routes, depending on which try is kept and
        // whether lower tries were made. The branches below collect them from the right one, so
        // that a single comparison serves all cases.
        std::vector<std::string> closing;
        if (c.kept >= 1)
        {
            // A kept later try arrives whole, with the lines in its own log.
            ASSERT_TRUE(stop.master.has_value());
            EXPECT_EQ(stop.master->integratedLufs, c.scripts[static_cast<std::size_t>(c.kept)].lufs);
            for (const LogLine& line : stop.master->log)
                closing.push_back(line.text);
            // The lines travel inside the delivered master's log, so none may also be noted on the
            // take, or they would appear twice.
            EXPECT_TRUE(takes.notesOf(keptName).empty());
        }
        else if (c.lines.size() > 2 || c.scripts.size() > 1)
        {
            EXPECT_FALSE(stop.master.has_value());
            for (const LogLine& line : stop.log)
                closing.push_back(line.text);
        }
        else
        {
            // The first master stands: its own log took the lines before its damage was told.
            closing = takes.notesOf("t0");
        }
        EXPECT_EQ(closing, c.lines);
    }
}

TEST(DamageRounds, OnlyTheTriesThatMayStillBeKeptStayHeld)
{
    Takes takes;
    takes.scripts = {first(-14.0, -8.0, -8.0, 2.0), take(-11.0, 0.8), take(-9.5, 1.2), take(-10.25, 0.95),
                     take(-9.875, 1.1)};
    Rig run;
    DamageRounds rounds(1.0, run.observer, run.flag, takes.maker());
    ASSERT_TRUE(rounds.master());
    rounds.grade();

    const Journal& j = takes.journal;
    // Once try 1 is within, the first master cannot be kept any more and is let go.
    EXPECT_LT(j.find("t0 dropped"), j.find("t2 built"));
    // Try 2 is over the maximum while try 1 is already within, so it can never be delivered and is
    // released before the next take is built.
    EXPECT_LT(j.find("t2 dropped"), j.find("t3 built"));
    // Try 3 is within and louder than try 1, so it replaces try 1 as the one to deliver.
    EXPECT_LT(j.find("t1 dropped"), j.find("t4 built"));
    // The last rejected take is gone before the kept one is closed.
    EXPECT_LT(j.find("t4 dropped"), j.find("t3 endStop 3"));
    EXPECT_EQ(run.observer->calls().back(), "stopped 3");
    EXPECT_EQ(run.observer->stops[0].master->log.back().text, "Damage stop: lowered, try 3 delivered");
}

// Try 1 fails here, yet its number still shows in the progress and the search carries on to try 4.
TEST(DamageRounds, ALowerTrysProgressIsNumberedAndItsFailureIsHeld)
{
    Takes takes;
    takes.scripts = {first(-20.0, -8.0, -8.0, 2.0), notMade("the lower master failed"), take(-17.0, 0.9),
                     take(-15.5, 0.95), take(-14.75, 1.2)};
    Rig run;
    DamageRounds rounds(1.0, run.observer, run.flag, takes.maker());
    ASSERT_TRUE(rounds.master());
    rounds.grade();

    EXPECT_EQ(run.observer->journal.count("failed the lower master failed 0"), 0);
    std::vector<int> tries;
    for (const MasterProgress& p : run.observer->progresses)
    {
        // Collapses runs of the same number, so the comparison below checks the order of the tries
        // and not how many reports each one sent.
        if (tries.empty() || tries.back() != p.tryNumber)
            tries.push_back(p.tryNumber);
        // From try 1 on the caller already holds a master, the first one, and each progress report
        // has to say so.
        EXPECT_EQ(p.handedOver, p.tryNumber > 0);
    }
    EXPECT_EQ(tries, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(DamageRounds, TheTriesBarsFillWhatIsLeftAndTheBarNeverFalls)
{
    Rig run;
    // Shared by all the relays of one stop. It carries the bar already told from one try to the
    // next, so a later relay starts where the earlier one ended.
    const auto told = std::make_shared<DamageRounds::ToldBar>();
    DamageRounds::Relay first(run.observer, 0, told, 3);
    first.progress(MasterProgress{0.7});
    // Starts from 0.7 and fills a third of the 0.3 left: three tries may be made.
    DamageRounds::Relay second(run.observer, 1, told, 3);
    // The step back to 0.2 would give 0.72, below the 0.75 already told, so 0.75 is told again.
    // That is why 0.75 stands twice in the expected bars.
    for (const double own : {0.0, 0.5, 0.2, 0.99})
        second.progress(MasterProgress{own});
    // The second try fills half of what it leaves; the last try there can be fills all of it.
    DamageRounds::Relay third(run.observer, 2, told, 3);
    third.progress(MasterProgress{0.5});
    DamageRounds::Relay last(run.observer, 3, told, 3);
    last.progress(MasterProgress{0.5});
    last.progress(MasterProgress{1.0});

    std::vector<double> bars;
    for (const MasterProgress& p : run.observer->progresses)
        bars.push_back(p.bar);
    // After the second try the bar is at 0.7 + 0.1 * 0.99 = 0.799. Two tries remain, so the third
    // may fill half of the 0.201 left and, halfway through, reaches about 0.849. The last may fill
    // all the rest and ends at exactly 1.
    const double after = 0.7 + 0.1 * 0.99;
    const double half = after + 0.5 * 0.5 * (1.0 - after);
    const std::vector<double> expected{0.7, 0.7, 0.75, 0.75, after, half, half + 0.5 * (1.0 - half), 1.0};
    ASSERT_EQ(bars.size(), expected.size());
    for (std::size_t i = 0; i < bars.size(); ++i)
        EXPECT_NEAR(bars[i], expected[i], 1e-12) << i;
}

TEST(DamageRounds, OnceTheSearchIsSureTheRestOfTheFirstMasterLeavesTheTriesTheirPartOfTheBar)
{
    // The first master's grading shows damage over the maximum: the search will make its tries,
    // each nearly as much work as the whole first master. From then on the rest of the first
    // master's bar fills only its part, by time, of what is left; the tries share the rest. A
    // grade within the maximum (most stops end there) leaves the first master's bar as it is.
    struct Case {
        const char* what;
        double start, damage;
        int tries; ///< the gentler masters the search can make
    };
    const Case cases[] = {
        {"over the maximum, four tries to come", -20.0, 2.0, 4},
        {"over the maximum, two tries to come", -8.5, 2.0, 2},
        {"within the maximum: no search", -20.0, 0.5, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Takes takes;
        takes.scripts = {first(c.start, -8.0, -8.0, c.damage)};
        // Damage 1.5 is over the maximum of 1.0 but clearly below the first master's 2.0, so the
        // search neither finds a try within nor stops at a floor, and makes every try it can.
        for (int i = 0; i < c.tries; ++i)
            takes.scripts.push_back(take(-12.0 - i, 1.5));
        Rig run;
        // The first relay handed to the maker is kept, so the test can report progress as the
        // first master would. Later calls must not replace it.
        std::shared_ptr<MasterObserver> firstRelay;
        TakeMaker maker = [&, inner = takes.maker()](double ceiling, std::shared_ptr<MasterObserver> relay) {
            if (!firstRelay)
                firstRelay = relay;
            return inner(ceiling, std::move(relay));
        };
        // The first master's own bar: handed over at 0.56, its grading's rounds ending at 0.8768.
        constexpr double handOver = 0.56;
        constexpr double graded = 0.8768;
        // Set before the take is made. It runs inside grade(), when the first master reports its
        // own bar while being graded.
        takes.scripts[0].duringGrade = [&] {
            firstRelay->progress(MasterProgress{0.7});
            firstRelay->progress(MasterProgress{graded});
        };
        DamageRounds rounds(1.0, run.observer, run.flag, maker);
        ASSERT_TRUE(rounds.master());
        firstRelay->progress(MasterProgress{handOver});
        rounds.grade();

        std::vector<double> bars;
        for (const MasterProgress& p : run.observer->progresses)
            bars.push_back(p.bar);
        // The script's make() tells 0.5; then the hand-over, the grading's two bars.
        ASSERT_GE(bars.size(), 4u);
        EXPECT_EQ(bars[1], handOver);
        const double midway = bars[2];
        const double end = bars[3];
        EXPECT_GT(midway, handOver) << "the first master's bar still rises";
        EXPECT_GT(end, midway);
        if (c.tries == 0)
        {
            EXPECT_EQ(midway, 0.7);
            EXPECT_EQ(end, graded);
            continue;
        }
        // Its rest took about (0.8768 - 0.56) of a first master's 0.92 of time, each try 0.7 of it:
        // what is left after it is the tries' part.
        const double rest = graded - handOver;
        // With four tries this is 4 * 0.7 * 0.92 = 2.576, against a rest of 0.3168 for the first
        // master. The tries keep 0.44 * 2.576 / 2.8928, about 0.392 of the bar, so the first
        // master ends near 0.608 instead of 0.8768.
        const double triesTime = c.tries * ProgressMeter::gentlerWork * ProgressMeter::stopFirst;
        EXPECT_NEAR(1.0 - end, (1.0 - handOver) * triesTime / (rest + triesTime), 1e-12);
        // Within its smaller part the first master's bar stays linear: 0.7 lies 0.14 / 0.3168,
        // about 44 percent, of the way from hand-over to the end of grading, and the told bar must
        // lie equally far along.
        EXPECT_NEAR(midway - handOver, (end - handOver) * (0.7 - handOver) / rest, 1e-12);
        EXPECT_GE(1.0 - end, 0.75 * (1.0 - handOver)) << "the tries keep most of what was left";
    }
}

TEST(DamageRounds, ASearchKnowsHowManyGentlerMastersItCanMakeWhenItOpens)
{
    // The bracket runs from the quietest target offered to the first master's loudness and halves
    // at every try, within the limit or not, until it is 0.15 LU or less or five masters are made.
    struct Case {
        double startLufs, lufs, damage;
        int tries;
    };
    const Case cases[] = {
        {-16.0, -10.0, 2.0, 4}, // 6 LU: the five masters
        {-11.0, -10.0, 2.0, 3}, // 1 LU: 0.5, 0.25, 0.125 left
        {-10.5, -10.0, 2.0, 2}, // 0.5 LU: 0.25, 0.125
        {-10.1, -10.0, 2.0, 0}, // within 0.15 LU already
        {-16.0, -10.0, 0.5, 0}, // within the limit
        {-16.0, -10.0, std::nan(""), 0}, // not graded
    };
    for (const Case& c : cases)
    {
        korvane::session::experiment::DamageStop stop;
        stop.open(1.0, c.startLufs, -9.0, c.lufs, c.damage);
        // Asked before any try is taken, and it must leave the search unchanged, since the loop
        // below runs the same object to its end.
        EXPECT_EQ(DamageRounds::triesOf(stop), c.tries) << c.startLufs << " " << c.damage;
        int made = 0;
        // next() is called twice per round, in the condition and as the argument, so it has to
        // give the same ceiling until take() records a result. NaN means that there is nothing
        // more to try.
        for (; !std::isnan(stop.next()); ++made)
            stop.take(stop.next(), 1.5); // every try over the limit
        EXPECT_EQ(made, c.tries) << "the search makes them all when none is within";
    }
}

TEST(DamageRounds, TheFirstMastersFailureIsToldOnceFromMaster)
{
    struct Case {
        Script script;
        std::string told;
    };
    const Case cases[] = {
        {notMade("The source could not be measured"), "failed The source could not be measured 0"},
        {notMade(""), "failed cancelled 0"},
    };
    for (const Case& c : cases)
    {
        Takes takes;
        takes.scripts = {c.script};
        Rig run;
        DamageRounds rounds(1.0, run.observer, run.flag, takes.maker());
        EXPECT_FALSE(rounds.master());
        EXPECT_EQ(run.observer->calls(), (std::vector<std::string>{c.told}));
        // The failed take is released while the DamageRounds object still exists, not first by its
        // destructor.
        EXPECT_EQ(takes.journal.count("t0 dropped"), 1);
        // Grading after a failed master() must be harmless: the observer hears nothing beyond the
        // one failure.
        rounds.grade();
        EXPECT_EQ(run.observer->calls().size(), 1u);
    }
}

// Three ways for a stop to end on the first master without a search, although its damage of 2.0 is
// over the maximum. Only one script is given each time, so an attempt at a lower try would fail
// the test in the maker.
TEST(DamageRounds, AStopEndsWithStoppedUnlessCancelled)
{
    // A first master whose grading fails ends the stop on it, keeping it.
    {
        Takes takes;
        Script s = first(-14.0, -8.0, -8.0, 2.0);
        s.graded = false;
        takes.scripts = {s};
        Rig run;
        DamageRounds rounds(1.0, run.observer, run.flag, takes.maker());
        ASSERT_TRUE(rounds.master());
        rounds.grade();
        EXPECT_EQ(run.observer->calls(), (std::vector<std::string>{"mastered", "settled", "stopped 0"}));
    }
    // The same grading ended by the flag tells nothing more.
    {
        Takes takes;
        Rig run;
        Script s = first(-14.0, -8.0, -8.0, 2.0);
        s.graded = false;
        // The flag goes up during the grading, so the failure that follows counts as a cancel and
        // "stopped" is left out. The block above has the same failed grading without the flag and
        // does get "stopped 0".
        s.raiseOnGrade = run.flag;
        takes.scripts = {s};
        DamageRounds rounds(1.0, run.observer, run.flag, takes.maker());
        ASSERT_TRUE(rounds.master());
        rounds.grade();
        EXPECT_EQ(run.observer->calls(), (std::vector<std::string>{"mastered", "settled"}));
    }
    // An exempt master tells its damage and stops with no lines.
    {
        Takes takes;
        Script s = first(-14.0, -8.0, -8.0, 2.0);
        s.exempt = true;
        takes.scripts = {s};
        Rig run;
        DamageRounds rounds(1.0, run.observer, run.flag, takes.maker());
        ASSERT_TRUE(rounds.master());
        rounds.grade();
        EXPECT_EQ(run.observer->calls(), (std::vector<std::string>{"mastered", "settled", "damaged", "stopped 0"}));
        EXPECT_TRUE(takes.notesOf("t0").empty());
        EXPECT_TRUE(run.observer->stops[0].log.empty());
    }
}

// Without the flag the search would go on, since try 1 is over the maximum and the bracket is
// still wide.
TEST(DamageRounds, TheFlagRaisedBetweenTriesEndsTheSearchWithoutStopped)
{
    Takes takes;
    Rig run;
    Script lower = take(-14.0, 1.5);
    lower.raiseOnGrade = run.flag;
    // The third script would be within the maximum. It is there so that a wrongly made try would
    // show up in the count of ceilings.
    takes.scripts = {first(-20.0, -8.0, -8.0, 3.0), lower, take(-17.0, 0.5)};
    DamageRounds rounds(1.0, run.observer, run.flag, takes.maker());
    ASSERT_TRUE(rounds.master());
    rounds.grade();

    EXPECT_EQ(takes.ceilings.size(), 2u) << "no try after the flag";
    EXPECT_EQ(run.observer->calls(), (std::vector<std::string>{"mastered", "settled", "damaged"}));
    // Both takes are released on cancel, even the first master, which was still a candidate for
    // delivery.
    EXPECT_EQ(takes.journal.count("t0 dropped"), 1);
    EXPECT_EQ(takes.journal.count("t1 dropped"), 1);
}

// An exception from a take must not leave grade(). It counts like a failed try: the loud end drops
// to -14 and the search goes on at -17, -15.5 and -14.75. All three are within the maximum, so the
// last and loudest, try 4, is delivered.
TEST(DamageRounds, ALowerTryThatThrowsIsNotMade)
{
    Takes takes;
    Script thrower;
    thrower.throwOnMake = "out of memory";
    takes.scripts = {first(-20.0, -8.0, -8.0, 2.0), thrower, take(-17.0, 0.9), take(-15.5, 0.95),
                     take(-14.75, 0.99)};
    Rig run;
    DamageRounds rounds(1.0, run.observer, run.flag, takes.maker());
    ASSERT_TRUE(rounds.master());
    rounds.grade();
    EXPECT_EQ(run.observer->calls().back(), "stopped 4");
    // Entry 0 is the first master's line, so entry 1 belongs to the try that threw; the
    // exception's text does not appear in it.
    EXPECT_EQ(run.observer->stops[0].master->log[1].text, "Damage stop, try 1: not made");
}

} // namespace
