// What the project database tells of a master's damage stop once the desk that ran it is gone:
// a stop that ended closed the master's log with its summary, in the language of that desk; a
// stop whose tries were cut short left its first try graded over the maximum and its log open.
#include "vantrel/app/store/ProjectStore.h"

#include "core/experiment/DamageStop.h"
#include "core/experiment/Rule4Facts.h"
#include "jobs/DamageRounds.h"
#include "measure/SpokenLanguage.h"
#include "vantrel/app/VantrelWords.h"
#include "vantrel/app/tests/fixtures/StoreFixtures.h"

#include <gtest/gtest.h>

namespace orvello::vantrel
{
namespace
{

namespace text = korvane::session::text;
using korvane::session::experiment::DamageStop;
using Stop = ProjectStore::StopReading;

constexpr double kMax = 0.8;

/** The closing lines of a stop over kMax that searched to its end, as said in `lang`. */
std::vector<std::string> closingLines(text::Lang lang, bool keptLater)
{
    DamageStop stop;
    stop.open(kMax, -14.0, -8.0, -8.0, 2.0);
    while (!std::isnan(stop.next()))
        stop.take(stop.next(), keptLater ? 0.5 : 1.5);
    std::vector<std::string> lines;
    for (const Said& line : DamageRounds::saidLines(stop, kMax))
        lines.push_back(line.in(lang));
    return lines;
}

const char* wordsOf(Stop reading)
{
    switch (reading)
    {
    case Stop::ended:
        return "ended";
    case Stop::cutShort:
        return "cut short";
    default:
        return "none";
    }
}

struct Case
{
    const char* what;
    std::vector<std::string> log;
    double odg;               ///< the first try's graded damage, as stored
    bool rule4 = true;        ///< landed by the rule-4 method, as every searched master is
    DamageGrade grade = DamageGrade::annoying;
    std::optional<double> max = kMax;
    Stop expected;
    bool maximumLost = false; ///< its target, and the maximum with it, are gone
};

TEST(ProjectStoreStop, ARowTellsAStopThatEndedFromOneCutShortAndFromNone)
{
    // The desk's words, as the program has them: a stop's lines are kept in the language of the
    // desk that made them.
    useDeskWords();
    ShellWords::use(deskShellWords);
    const std::vector<std::string> english = closingLines(text::Lang::en, false);
    const std::vector<std::string> german = closingLines(text::Lang::de, true);
    ASSERT_GE(english.size(), 3u);
    ASSERT_NE(closingLines(text::Lang::en, true).back(), german.back()) << "the summary is said in German";
    const std::vector<std::string> made{"Landing: pass 1, -8.0 LUFS", "Limiter: ceiling -1.0 dBTP"};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> log = made;
        log.insert(log.end(), more.begin(), more.end());
        return log;
    };
    // A master held at a quiet target keeps no rule-4 take: its log tells it, in the desk's
    // language (Turkish puts the target's number first), with the limiter at work or by gain alone.
    using korvane::session::DeliveryMode;
    namespace rule4 = korvane::session::detail;
    const std::string quiet = Said::fact(rule4::rule4QuietFact(-14.0, 6.2, 1.4)).in(text::Lang::en);
    const std::string quietTurkish = Said::fact(rule4::rule4QuietFact(-14.0, 6.2, 0.0)).in(text::Lang::tr);
    const std::string asIs = Said::fact(rule4::rule4AsIsFact(-9.0, DeliveryMode::peaksOnly, 1.4, 0.0)).in(text::Lang::en);
    ASSERT_TRUE(quiet.starts_with("Target ") && quiet.find("14.0") != std::string::npos) << quiet;
    ASSERT_LT(quietTurkish.find("14.0"), 4u) << quietTurkish;
    const std::string summary = english.back();
    const std::string unclosed = summary.substr(0, summary.find_last_of("0123456789"));

    const std::vector<Case> cases{
        {"ended, first try kept, said in English", with(english), -2.0, true, DamageGrade::annoying, kMax, Stop::ended},
        {"ended, said in German", with(german), -2.0, true, DamageGrade::annoying, kMax, Stop::ended},
        {"ended, the over-limit sentence after the summary", with({english.back(), "The damage is 2.00, over..."}),
         -2.0, true, DamageGrade::annoying, kMax, Stop::ended},
        {"begun, not ended: the master's own lines alone", made, -2.0, true, DamageGrade::annoying, kMax,
         Stop::cutShort},
        {"begun, not ended: no log at all", {}, -1.3, true, DamageGrade::slightlyAnnoying, kMax, Stop::cutShort},
        {"begun, not ended: a summary without its try", with({unclosed}), -2.0, true, DamageGrade::annoying, kMax,
         Stop::cutShort},
        {"begun, not ended: a summary inside a longer line", with({"note: " + summary}), -2.0, true,
         DamageGrade::annoying, kMax, Stop::cutShort},
        {"no stop: within the maximum", made, -0.8, true, DamageGrade::perceptible, kMax, Stop::none},
        {"no stop: within the maximum, summary kept", with(english), -0.3, true, DamageGrade::perceptible, kMax,
         Stop::ended},
        {"no stop: not graded", made, -2.0, true, DamageGrade::none, kMax, Stop::none},
        {"no stop: no maximum for its order", made, -2.0, true, DamageGrade::annoying, std::nullopt, Stop::none},
        {"no stop: not landed by the rule-4 method", made, -2.0, false, DamageGrade::annoying, kMax, Stop::none},
        {"begun, not ended: held at a quiet target", with({quiet}), -2.0, false, DamageGrade::annoying, kMax,
         Stop::cutShort},
        {"begun, not ended: held at a quiet target by gain, said in Turkish", with({quietTurkish}), -1.3, false,
         DamageGrade::slightlyAnnoying, kMax, Stop::cutShort},
        {"ended: held at a quiet target", with({quiet, english[0], english.back()}), -2.0, false,
         DamageGrade::annoying, kMax, Stop::ended},
        {"no stop: a quiet target's sentence without its end", with({quiet.substr(0, quiet.size() - 2)}), -2.0,
         false, DamageGrade::annoying, kMax, Stop::none},
        {"no stop: a quiet target's sentence inside a longer line", with({"note: " + quiet}), -2.0, false,
         DamageGrade::annoying, kMax, Stop::none},
        {"no stop: delivered as it is, its peaks limited", with({asIs}), -2.0, false, DamageGrade::annoying, kMax,
         Stop::none},
        {"no stop: held at a quiet target, within the maximum", with({quiet}), -0.5, false,
         DamageGrade::perceptible, kMax, Stop::none},
        // A target withdrawn since: no maximum to read the grade against.
        {"begun, not ended: its maximum gone with its target", made, -2.0, true, DamageGrade::annoying,
         std::nullopt, Stop::cutShort, true},
        {"begun, not ended: held at a quiet target, its maximum gone", with({quiet}), -1.3, false,
         DamageGrade::slightlyAnnoying, std::nullopt, Stop::cutShort, true},
        {"ended: its maximum gone with its target", with(english), -2.0, true, DamageGrade::annoying, std::nullopt,
         Stop::ended, true},
        {"no stop: its maximum gone, no damage", made, 0.0, true, DamageGrade::imperceptible, std::nullopt,
         Stop::none, true},
        {"no stop: its maximum gone, not graded", made, -2.0, true, DamageGrade::none, std::nullopt, Stop::none,
         true},
        {"no stop: its maximum gone, not landed by the rule-4 method", made, -2.0, false, DamageGrade::annoying,
         std::nullopt, Stop::none, true},
        {"a maximum read from what the row keeps: within it", made, -0.5, true, DamageGrade::perceptible, kMax,
         Stop::none, true},
    };

    testing::ProjectPlace place("stop readings");
    juce::String error;
    auto store = ProjectStore::open(place.folder, place.file("song.wav"), error);
    ASSERT_NE(store, nullptr) << error;
    int n = 0;
    for (const Case& c : cases)
    {
        Master m = testing::fullMaster(++n, place.folder);
        m.fitOf = 0;
        m.damage = c.grade;
        m.damageScore = DamageScore{c.odg, 0.25};
        m.facts->log.clear();
        for (const std::string& line : c.log)
            m.facts->log.push_back(LogLine{1.0, line});
        if (!c.rule4)
            m.facts->rule4.reset();
        store->put(m);
    }
    // Read back as the next open reads them.
    const std::vector<Master> stored = store->masters(place.folder);
    ASSERT_EQ(stored.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_STREQ(wordsOf(ProjectStore::stopOf(stored[i], cases[i].max, cases[i].maximumLost)), wordsOf(cases[i].expected)) << cases[i].what;
    ShellWords::use({});
}

} // namespace
} // namespace orvello::vantrel
