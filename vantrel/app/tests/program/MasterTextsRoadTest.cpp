// A master's readings and log after a change of language: the names, the grade and the other
// texts the desk says itself follow the language; every value, help and log line the master was
// made with keeps the language it was made in, and the desk shows the same texts before and after
// a restart. Through the program's own application object and window, with pictures under
// build/artefacts/.
#include "meter/i18n/Phrasebook.h"
#include "vantrel/app/panels/MeasurementsDrawer.h"
#include "vantrel/app/tests/fixtures/ProgramFixtures.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;
using program_test::click;
using program_test::deskOf;
using program_test::DesktopProgram;
using program_test::openAndWait;
using program_test::picture;

const auto* const environment = ::testing::AddGlobalTestEnvironment (new gui::GuiEnvironment);

/** The wait for masters to be made: 400 s, stretched by the patience factor (the race run's
    slow threads make them many times slower). */
int const kMastering = static_cast<int> (vantrel::testing::patience (std::chrono::seconds (400)).count());

/** The phrase book is process-wide: English again for the tests after this one. */
struct EnglishAfterwards
{
    ~EnglishAfterwards() { i18n::Phrasebook::shared().setLanguage (i18n::Lang::en); }
};

int numberOf (Desk const& desk, std::string const& targetKey)
{
    for (auto const& m : desk.masters)
        if (m.targetKey == targetKey)
            return m.number;
    ADD_FAILURE() << "no master for " << targetKey;
    return 0;
}

bool madeAndGraded (Desk const& desk)
{
    return ! desk.masters.empty() && std::all_of (desk.masters.begin(), desk.masters.end(), [] (Master const& m) {
               return (Desk::done (m) && m.damage != DamageGrade::none && ! m.afterProgress) || m.state == MasterState::failed;
           });
}

/** Every line the drawer shows for the active master: each row's name, value and note lines,
    and the log's lines. */
std::vector<std::string> shownLines (MeasurementsDrawer const& drawer)
{
    std::vector<std::string> lines;
    for (auto const& row : drawer.rows)
    {
        lines.push_back (MeasurementsDrawer::rowName (row).toStdString());
        lines.push_back (row.value);
        juce::StringArray notes;
        notes.addLines (juce::String::fromUTF8 (row.note.c_str()));
        for (auto const& note : notes)
            lines.push_back (note.toStdString());
    }
    for (auto const& line : drawer.log)
        lines.push_back (line.text);
    return lines;
}

/** The English words of a line: runs of two or more ASCII letters that are not units, names of
    things or terms of the trade that the languages write alike ("true peak" among them). */
std::vector<std::string> englishWordsOf (std::string line)
{
    for (auto at = line.find ("true peak"); at != std::string::npos; at = line.find ("true peak"))
        line.erase (at, 9);
    static const std::set<std::string> everywhere {
        "LUFS", "LU", "dB", "dBTP", "dBFS", "Hz", "kHz", "ms", "TPDF", "PEAQ", "ODG", "korvane", "mastering", "core",
        "HPF", "EQ", "RMS", "Spotify", "Clean", "Dense", "Extreme", "Nuke", "ITU", "BS", "EBU", "Tech", "LRA", "PLR",
        "ch", "bit", "CD",
        // The saturation's types go by their English names in every language.
        "Tanh", "Atan", "Neutral", "Asym", "Tube", "Transistor", "Transformer", "Warm",
    };
    std::vector<std::string> words;
    std::string word;
    auto const end = [&] {
        if (word.size() >= 2 && everywhere.count (word) == 0)
            words.push_back (word);
        word.clear();
    };
    for (char c : line)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            word += c;
        else
            end();
    }
    end();
    return words;
}

/** Checks that the drawer shows the active master n with the desk's own words in Russian and its
    made texts as they were made. */
void expectNamesInRussianTextsAsMade (DeskScreen& screen, int n)
{
    auto& drawer = *screen.drawer;
    ASSERT_EQ (screen.desk.active, n);
    auto const* m = screen.desk.find (n);
    ASSERT_NE (m, nullptr);
    ASSERT_TRUE (m->facts.has_value());
    auto const& facts = *m->facts;
    ASSERT_FALSE (facts.readings.empty());
    ASSERT_FALSE (facts.log.empty());
    ASSERT_EQ (drawer.rows.size(), facts.readings.size() + 1) << "the readings and the damage row";

    for (size_t i = 0; i < drawer.rows.size(); ++i)
    {
        auto const& row = drawer.rows[i];
        auto const name = MeasurementsDrawer::rowName (row).toStdString();
        EXPECT_TRUE (englishWordsOf (name).empty()) << "name \"" << name << "\"";
        if (i < facts.readings.size())
        {
            auto const& made = facts.readings[i];
            EXPECT_EQ (row.note, made.note) << made.label;
            if (row.id != ReadingId::target && row.id != ReadingId::format && row.id != ReadingId::pumping)
                EXPECT_EQ (row.value, made.value) << made.label;
        }
    }
    auto const& damage = drawer.rows.back();
    ASSERT_TRUE (m->damageRow.has_value());
    ASSERT_NE (m->damage, DamageGrade::none);
    EXPECT_TRUE (englishWordsOf (damage.value).empty()) << "grade \"" << damage.value << "\"";
    EXPECT_EQ (damage.note, m->damageRow->note);

    ASSERT_EQ (drawer.log.size(), facts.log.size());
    for (size_t i = 0; i < drawer.log.size(); ++i)
        EXPECT_EQ (drawer.log[i].text, facts.log[i].text);
}

THREADED_TEST_F (DesktopProgram, AMastersMadeTextsKeepTheirLanguageAndReadTheSameAfterARestart)
{
    EnglishAfterwards english;
    std::map<int, std::vector<std::string>> russian, englishAgain;
    {
        VantrelApplication app (nullptr);
        i18n::Phrasebook::shared().setLanguage (i18n::Lang::en);
        openAndWait (app, song);
        auto& screen = deskOf (app);
        // A quiet target's master, delivered at a ceiling, and a loud one, landed in passes by the
        // limiter with a damage stop.
        screen.desk.setWishes ({ "spotify", "cd" });
        auto& pill = screen.toolbar->masterPill;
        ASSERT_EQ (pill.state, MasterPill::State::ready);
        click (pill, pill.goArea().getCentre());
        ASSERT_TRUE (testing::pumpUntil ([&] { return madeAndGraded (screen.desk); }, kMastering));
        ASSERT_EQ (screen.desk.masters.size(), 2u);
        for (auto const& m : screen.desk.masters)
            ASSERT_TRUE (Desk::done (m)) << m.targetKey << ": " << m.failure;
        int const quiet = numberOf (screen.desk, "spotify");
        int const loud = numberOf (screen.desk, "cd");

        // Made in English: the drawer speaks English.
        screen.desk.setActive (quiet);
        auto& drawer = *screen.drawer;
        drawer.showLog();
        auto const quietLines = shownLines (drawer);
        EXPECT_TRUE (std::any_of (quietLines.begin(), quietLines.end(),
                                  [] (std::string const& l) { return l.rfind ("Damage stop", 0) == 0; }));
        screen.desk.setActive (loud);
        drawer.showLog();
        auto const loudLines = shownLines (drawer);
        EXPECT_TRUE (std::any_of (loudLines.begin(), loudLines.end(),
                                  [] (std::string const& l) { return l.rfind ("Pass 1: gain", 0) == 0; }));
        englishAgain[quiet] = quietLines;
        englishAgain[loud] = loudLines;
        picture (app, "vantrel-texts-english.png");

        // The language is switched as the setup panel's language menu does; what is on screen
        // is said again at once where the desk says it itself.
        i18n::Phrasebook::shared().setLanguage (i18n::Lang::ru);
        testing::pumpPosted();
        drawer.showLog();
        expectNamesInRussianTextsAsMade (screen, loud);
        russian[loud] = shownLines (drawer);
        picture (app, "vantrel-texts-russian-log.png");
        screen.desk.setActive (quiet);
        expectNamesInRussianTextsAsMade (screen, quiet);
        russian[quiet] = shownLines (drawer);
        screen.desk.setActive (loud);
        drawer.selected = 4; // the Integrated row, with the landing's sentences
        drawer.showText();
        picture (app, "vantrel-texts-russian-help.png");
        app.shutdown();
    }
    {
        // The next start speaks the kept language and reads the masters back from the project:
        // the drawer shows what it showed before.
        VantrelApplication app (nullptr);
        openAndWait (app, song);
        EXPECT_EQ (i18n::Phrasebook::shared().language(), i18n::Lang::ru);
        auto& screen = deskOf (app);
        ASSERT_TRUE (testing::pumpUntil ([&] { return madeAndGraded (screen.desk); }, kMastering));
        for (auto const& [n, lines] : russian)
        {
            screen.desk.setActive (n);
            expectNamesInRussianTextsAsMade (screen, n);
            EXPECT_EQ (shownLines (*screen.drawer), lines) << "master " << n;
        }
        screen.drawer->showLog();
        picture (app, "vantrel-texts-russian-restart.png");

        // And English again, on the spot, for the same stored masters.
        i18n::Phrasebook::shared().setLanguage (i18n::Lang::en);
        testing::pumpPosted();
        for (auto const& [n, lines] : englishAgain)
        {
            screen.desk.setActive (n);
            EXPECT_EQ (shownLines (*screen.drawer), lines) << "master " << n;
        }
        app.shutdown();
    }
}

} // namespace
} // namespace orvello::vantrel
