/*
 * Drives a WaveViewBar over a real TrackModel and checks that its chips, the model's wave view and
 * the parent's layout stay in step. Most checks fill a chip's menu directly and run an item's
 * action, so no window is needed; the last test clicks a chip on screen instead. Chips are
 * addressed by index: 0 sets the method, 1 the scale and 2 the colour. Labels are compared as
 * English text, so the test that switches the shared phrasebook to German must switch it back.
 */
#include "meter/view/WaveViewBar.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"
#include "meter/view/Caret.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvello::meter
{
namespace
{

namespace gui = korvane::appkit::testing;

const ServiceCatalog& services()
{
    static const ServiceCatalog c = ServiceCatalog::standard();
    return c;
}

struct Item
{
    juce::String text;
    bool ticked;
};

// Fills a fresh menu from the chip without showing it and, when `choose` is an item's index, runs
// that item's action as a click would. The default -1 matches no index, so the menu is only read.
// Ticks are those set when the menu was filled, before the choice.
std::vector<Item> itemsOf (WaveViewBar::Chip& chip, int choose = -1)
{
    juce::PopupMenu menu;
    chip.fillMenu (menu);
    std::vector<Item> items;
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
    {
        auto& item = it.getItem();
        EXPECT_TRUE (item.isEnabled) << item.text;
        // The number of items gathered so far is the index of the current one, so it must be
        // compared before the push below.
        if (static_cast<int> (items.size()) == choose && item.action)
            item.action();
        items.push_back ({item.text, item.isTicked});
    }
    return items;
}

// Counts how often it is laid out.
class Parent : public juce::Component
{
public:
    void resized() override { ++layouts; }
    int layouts = 0;
};

TEST (WaveViewBar, ChipsListTheirChoicesWithTheCurrentOneTicked)
{
    TrackModel model (services());
    WaveViewBar bar (model, nullptr);
    const auto minus = juce::String::fromUTF8 ("\xe2\x88\x92");
    const std::vector<std::vector<juce::String>> expected = {
        {"peaks", "envelope", "peaks + RMS", "envelope + RMS"},
        {"whole wave", "half", "dB from " + minus + "12", "dB from " + minus + "24", "dB from " + minus + "48",
         "dB from " + minus + "60"},
        {"by spectrum", "one colour"},
    };
    const WaveView view = model.waveView();
    // Same order as the rows of `expected`: each value is both the field's number and the position
    // of its item in the chip's menu.
    const int current[] = {view.method, view.scale, view.colour};
    for (int c = 0; c < 3; ++c)
    {
        const auto items = itemsOf (bar.chip (c));
        ASSERT_EQ (items.size(), expected[(size_t) c].size()) << c;
        for (size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ (items[i].text, expected[(size_t) c][i]) << c;
            EXPECT_EQ (items[i].ticked, (int) i == current[c]) << c << " " << i;
        }
        EXPECT_EQ (bar.chip (c).label(), items[(size_t) current[c]].text);
    }
    EXPECT_EQ (bar.chip (0).getTooltip().substring (0, 6), "Peaks:");

    // Each label is rounded to whole pixels on its own before adding, then gets 4 for the chip and
    // 14 for the gap. The gap is counted after the last chip too.
    int wanted = 0;
    for (int c = 0; c < 3; ++c)
        wanted += (int) std::lround (caret::widthAfter (theme::font (12.5f, 0), bar.chip (c).label(), 1)) + 4 + 14;
    EXPECT_EQ (bar.preferredWidth(), wanted);
}

TEST (WaveViewBar, ChoosingSetsOneFieldAndLaysTheParentOut)
{
    TrackModel model (services());
    WaveView start = model.waveView();
    // Method 3 is the fourth item, so choosing index 3 below picks what is already set. The other
    // fields are carried into `expected`, which then differs from `start` only in what a chip
    // chose.
    start.method = 3;
    start.channels = WaveView::midSide;
    start.showMomentary = false;
    start.from = 10.0;
    start.to = 20.0;
    model.setWaveView (start);

    Parent parent;
    WaveViewBar bar (model, nullptr);
    parent.addAndMakeVisible (bar);
    bar.setBounds (0, 0, 600, 24);
    // Counted after the set-up, so only later layouts show. The parent is never given a size here,
    // so a rise means that resized() was called on it for another reason.
    const int before = parent.layouts;

    struct Heard : TrackModel::Listener
    {
        void waveViewChanged() override { ++count; }
        int count = 0;
    } heard;
    model.addListener (&heard);

    // The ticked item changes nothing.
    itemsOf (bar.chip (0), 3);
    EXPECT_EQ (heard.count, 0);
    EXPECT_EQ (parent.layouts, before);

    const int oldWidth = bar.chip (0).getWidth();
    itemsOf (bar.chip (0), 1);
    EXPECT_EQ (heard.count, 1);
    WaveView expected = start;
    expected.method = 1;
    EXPECT_TRUE (sameWaveView (model.waveView(), expected));
    EXPECT_EQ (bar.chip (0).label(), "envelope");
    EXPECT_EQ (bar.chip (0).getWidth(), bar.chip (0).chipWidth());
    EXPECT_NE (bar.chip (0).getWidth(), oldWidth);
    EXPECT_GT (parent.layouts, before);

    itemsOf (bar.chip (1), 4);
    itemsOf (bar.chip (2), 1);
    expected.scale = 4;
    expected.colour = 1;
    EXPECT_TRUE (sameWaveView (model.waveView(), expected));
    // The literal is split because a hex escape takes in every hex digit after it: unsplit, the 4
    // and 8 would become part of the last byte's escape.
    EXPECT_EQ (bar.chip (1).label(), juce::String::fromUTF8 ("dB from \xe2\x88\x92" "48"));
    EXPECT_EQ (bar.chip (2).label(), "one colour");
    // `heard` is destroyed before `model`, so it must be taken off the listener list first.
    model.removeListener (&heard);
}

TEST (WaveViewBar, GermanRelabelsAtOnceAndANarrowBarCutsTheLastChips)
{
    TrackModel model (services());
    Parent parent;
    WaveViewBar bar (model, nullptr);
    parent.addAndMakeVisible (bar);
    bar.setBounds (0, 0, 600, 24);
    const auto englishLabel = bar.chip (0).label();
    const auto englishTip = bar.chip (2).getTooltip();

    // The phrasebook is shared by the whole process. The German values are copied out first and
    // English is restored before the checks, which look the German texts up by language instead of
    // by the current setting.
    auto& book = i18n::Phrasebook::shared();
    const int before = parent.layouts;
    book.setLanguage (i18n::Lang::de);
    const auto germanLabel = bar.chip (0).label();
    const auto germanTip = bar.chip (2).getTooltip();
    const auto germanWidth = bar.chip (0).getWidth();
    const int after = parent.layouts;
    book.setLanguage (i18n::Lang::en);

    EXPECT_EQ (germanLabel, book.textIn (i18n::Lang::de, "waveEnvelopeRms"));
    EXPECT_NE (germanLabel, englishLabel);
    EXPECT_EQ (germanTip, book.textIn (i18n::Lang::de, "colourTip"));
    EXPECT_NE (germanTip, englishTip);
    EXPECT_EQ (germanWidth, (int) std::lround (caret::widthAfter (theme::font (12.5f, 0), germanLabel, 1)) + 4);
    EXPECT_GT (after, before);
    EXPECT_EQ (bar.chip (0).label(), englishLabel);

    const int first = bar.chip (0).chipWidth();
    // Room for the first chip, its gap of 14 and 5 pixels more: the second chip is cut to 5 and
    // the third gets nothing.
    bar.setSize (first + 14 + 5, 24);
    EXPECT_EQ (bar.chip (0).getWidth(), first);
    EXPECT_EQ (bar.chip (1).getWidth(), 5);
    EXPECT_EQ (bar.chip (2).getWidth(), 0);
    bar.setSize (0, 24);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ (bar.chip (c).getWidth(), 0);
}

TEST (WaveViewBar, AClickOnAChipShowsItsMenu)
{
    TrackModel model (services());
    WaveViewBar bar (model, nullptr);
    bar.setBounds (40, 40, 500, 24);
    gui::OnScreen screen (bar);
    gui::pump();
    const auto at = bar.chip (1).getBounds().getCentre().toFloat();
    screen.press (at);
    screen.release (at);
    // The menu opens asynchronously. dismissAllActiveMenus() returns true only when a menu was up,
    // so polling it both waits for the menu and closes it.
    EXPECT_TRUE (gui::pumpUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 5000));
    gui::pump();
}

} // namespace
} // namespace orvello::meter
