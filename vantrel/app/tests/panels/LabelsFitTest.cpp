/*
 * Checks that translated words fit the room that the setup panel, the target picker and a block's
 * damage bar give them. Each test takes the shared phrasebook through the languages, reads the
 * boxes the layout code reports and measures them against the theme's fonts. misfit() judges
 * wrapped labels and returns its reason as text, so comparing it with an empty string prints what
 * went wrong. The pictures written on the way are for people and decide nothing.
 */
#include "vantrel/app/blocks/BlockColumn.h"
#include "vantrel/app/blocks/DamageBar.h"
#include "vantrel/app/panels/SetupPanel.h"
#include "vantrel/app/panels/TargetPicker.h"
#include "vantrel/app/tests/fixtures/DeskWordsTest.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"

#include <gtest/gtest.h>

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;
namespace theme = meter::theme;

// GoogleTest takes ownership of the environment, so nothing deletes it here. The variable is there
// so that the registration runs during static initialisation, before the first test.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new gui::GuiEnvironment);

ServiceCatalog const& services()
{
    static ServiceCatalog const catalogue = ServiceCatalog::standard();
    return catalogue;
}

/** Why a text does not fit a box, set in the font on at most `lines` lines broken between words;
    empty when it fits. */
std::string misfit (juce::Font const& font, juce::String const& text, juce::Rectangle<float> box, int lines)
{
    if (font.getStringWidthFloat (text) <= box.getWidth())
        return font.getHeight() <= box.getHeight() ? std::string() : "taller than its box";
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, text, 0.0f, 0.0f, box.getWidth(), juce::Justification::left);
    int used = 1;
    // A glyph lower than the one before it starts a new line. The glyph that ended the old line
    // must be a space: "ab cd" may break after "ab ", but not between c and d.
    for (int i = 1; i < glyphs.getNumGlyphs(); ++i)
        if (glyphs.getGlyph (i).getBaselineY() > glyphs.getGlyph (i - 1).getBaselineY())
        {
            ++used;
            if (! glyphs.getGlyph (i - 1).isWhitespace())
                return "broken inside a word";
        }
    if (used > lines)
        return std::to_string (used) + " lines";
    if (static_cast<float> (used) * font.getHeight() > box.getHeight())
        return "its lines are taller than its box";
    return {};
}

struct LabelsFit : test_words::DeskWordsTest
{
    // The phrasebook is shared by the tests, and a failed ASSERT leaves a test early; restoring
    // English here keeps the next test from starting in another language.
    void TearDown() override { i18n::Phrasebook::shared().setLanguage (i18n::Lang::en); }

    Desk desk;
    meter::TrackModel track { services() };
};

TEST_F (LabelsFit, EverySetupLabelFitsItsBoxBesideItsControlInEveryLanguage)
{
    SetupPanel panel (desk, track, nullptr);
    panel.setSize (420, panel.preferredHeight());
    auto const font = theme::font (15.0f, 0);
    // Listed in the order of panel.labels, since the loop pairs the two by index. A setting added
    // to the panel needs its control at the same position here.
    std::vector<juce::Component*> const controls { &panel.languagePill, &panel.methodPill, &panel.channelsPill,
                                                   &panel.scalePill,    &panel.colourPill, &panel.grScalePill,
                                                   &panel.lanesPill,    &panel.onSwitchPill, &panel.preRoll,
                                                   &panel.scrollPill };
    for (auto const lang : i18n::Languages::all())
    {
        // Nothing is called on the panel after the switch, so it must have laid out its labels and
        // controls anew by the time setLanguage returns.
        i18n::Phrasebook::shared().setLanguage (lang);
        auto const code = i18n::Languages::code (lang);
        ASSERT_EQ (panel.labels.size(), controls.size()) << code;
        for (size_t i = 0; i < controls.size(); ++i)
        {
            auto const& label = panel.labels[i];
            EXPECT_EQ (misfit (font, label.text, label.area.toFloat(), 2), "") << code << " \"" << label.text << "\"";
            EXPECT_GE (controls[i]->getX() - label.area.getRight(), 18) << code << " \"" << label.text << "\" touches its control";
            EXPECT_GE (controls[i]->getWidth(), 150) << code;
            // The list mixes types. For a pill, the width its current text asks for at this height
            // must not exceed the width it was given.
            if (auto const* pill = dynamic_cast<meter::Pill const*> (controls[i]))
                EXPECT_LE (pill->preferredWidth (pill->getHeight()), pill->getWidth()) << code << " \"" << pill->text << "\"";
        }
        EXPECT_EQ (misfit (font, i18n::Phrasebook::shared().textWith ("preRollSeconds", 15), panel.valueBox.toFloat(), 1), "") << code;
        // The languages whose long labels wrap beside their pills, for people to look at.
        if (code == "ro" || code == "es" || code == "it" || code == "uk")
            gui::writeArtefact (panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f),
                                ("setup-panel-" + std::string (code) + ".png").c_str());
    }

    i18n::Phrasebook::shared().setLanguage (i18n::Lang::de);
    gui::writeArtefact (panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f), "setup-panel-de.png");
}

TEST_F (LabelsFit, ThePickersMoreRowAndHeadsNeverOverlapInEveryLanguage)
{
    TargetPicker picker (desk, nullptr);
    // Opening or closing the list may change the size it wants, so the size is applied after each
    // step and before the layout is read.
    auto const shown = [&] {
        auto const size = picker.preferredSize();
        picker.setSize (size.x, size.y);
    };
    for (auto const lang : i18n::Languages::all())
    {
        i18n::Phrasebook::shared().setLanguage (lang);
        auto const code = i18n::Languages::code (lang);
        for (bool const open : { false, true })
        {
            if (open)
                picker.openMore();
            else
                picker.close();
            shown();
            TargetList::Item const* more = nullptr;
            for (auto const& item : picker.first.layout())
                if (item.kind == TargetList::more)
                    more = &item;
            ASSERT_NE (more, nullptr) << code;
            // The words must end before the note begins and stay 16 px inside the row's right
            // edge, and the note keeps at least 60 px.
            auto const [words, note] = picker.first.moreAreas (*more);
            auto const text = i18n::Phrasebook::shared().text (open ? "moreOpen" : "more");
            EXPECT_LT (words.getRight(), note.getX()) << code << " \"" << text << "\" runs into its note";
            EXPECT_GE (note.getWidth(), 60.0f) << code << " the note keeps room";
            EXPECT_LE (words.getRight(), static_cast<float> (more->x + more->width - 16)) << code;
        }

        // The first head shares its line with the LUFS and TP column titles.
        for (auto const& item : picker.first.layout())
            if (item.kind == TargetList::head && item.group != nullptr)
            {
                // The inner loop ended with true, so the heads are measured with the list open.
                auto const title = i18n::Phrasebook::shared().text (item.group->title);
                int const c = item.width - 32;
                // Left edge of the right-aligned LUFS title, whose column is 80 px wide. With x 0
                // and width 332, c is 300 and the sum is 16 + 250 - 80 + 80 = 266, less the width
                // of the word.
                float const lufsLeft = static_cast<float> (item.x + 16 + (c - 50) - std::min (c - 50, 80))
                                       + 80.0f - theme::font (11.0f, 0).getStringWidthFloat ("LUFS");
                EXPECT_LT (static_cast<float> (item.x + 16) + theme::font (14.0f, 0).getStringWidthFloat (title), lufsLeft)
                    << code << " \"" << title << "\" runs into the column titles";
                break;
            }
    }
}

TEST_F (LabelsFit, ABlocksDamageBarLaysOutItsWordsWholeAndItsScoreBesideThemInEveryLanguage)
{
    // The column's bar is 108 px wide (116 less 4 on each side); the wider ones are for a block
    // whose column may grow.
    int withNumber = 0;
    for (float const width : { 108.0f, 120.0f, 160.0f })
    {
        juce::Rectangle<float> const bar { 0.0f, 0.0f, width, 18.0f };
        for (auto const lang : i18n::Languages::all())
        {
            i18n::Phrasebook::shared().setLanguage (lang);
            auto const code = i18n::Languages::code (lang);
            for (int grade = 1; grade <= 5; ++grade)
            {
                auto const words = i18n::Phrasebook::shared().text ("damageChip" + std::to_string (grade));
                // barFace settles the font, inset and gap for these words at this width, and
                // whether a score has room too; places then turns that choice into areas. An empty
                // score is passed when none is shown.
                auto const face = BlockColumn::barFace (words, width);
                EXPECT_FALSE (face.ellipsis);
                auto const [wordsArea, numberArea] = DamageBar::places (bar, face, words, face.withNumber ? "3.41" : "");
                float const whole = theme::textBounds (face.words, words).getWidth();
                EXPECT_GE (wordsArea.getWidth() + 0.01f, whole) << code << " \"" << words << "\" is cut at " << width;
                EXPECT_GE (wordsArea.getX(), face.inset) << code << " " << words;
                EXPECT_LE (wordsArea.getRight(), width - face.inset + 0.01f) << code << " " << words;
                if (face.withNumber)
                {
                    ++withNumber;
                    EXPECT_FALSE (numberArea.isEmpty());
                    EXPECT_LE (wordsArea.getRight() + face.gap, numberArea.getX() + 0.01f)
                        << code << " \"" << words << "\" runs into its score at " << width;
                }
            }
        }
    }
    // The score checks above run only for a face that has room for one; without this count the
    // test would also pass if no face had.
    EXPECT_GT (withNumber, 0) << "the score is shown where it fits";
}

} // namespace
} // namespace orvello::vantrel
