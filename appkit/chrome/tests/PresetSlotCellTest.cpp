/*
 * Checks how a preset catalog is stepped through, how the cell lays itself out and reports a step,
 * and how text is measured and shortened. The catalog tests use plain values; the click test needs
 * the message loop, because JUCE delivers a triggered click later as a message. The cell passes a
 * step to its hook and leaves its current preset alone.
 */
#include "GuiTestSupport.h"

#include "appkit/chrome/PresetSlotCell.h"
#include "appkit/chrome/TrackedText.h"
#include "appkit/i18n/KitTexts.h"

namespace korvane::appkit::chrome
{
namespace
{

// A factory entry's number is its bank, so entry 0 lies in the second bank and entries 1 and 2 in
// the first; cycling by bank gives 1, 2, 0.
PresetCatalog twoBanks()
{
    PresetCatalog catalog;
    catalog.banks = { "Mixing", "Mastering" };
    catalog.factory = { { 1, "p0" }, { 0, "p1" }, { 0, "p2" } };
    catalog.user = { "u0", "u1" };
    return catalog;
}

TEST (PresetCatalog, CyclesDefaultFactoryBankByBankThenUsers)
{
    const auto catalog = twoBanks();
    const std::vector<PresetRef> expected { { 1, -1 }, { 2, 1 }, { 2, 2 }, { 2, 0 }, { 3, 0 }, { 3, 1 } };
    EXPECT_EQ (catalog.cycle(), expected);

    struct Case
    {
        PresetCatalog::Current current;
        int direction;
        PresetRef expected;
    };

    // Stepping wraps at both ends. A user preset is found by its name, so the unknown name leads
    // to the default in both directions. Kind 0 and factory index 7 are not in the cycle and lead
    // there too.
    const Case cases[] = {
        { { 1, -1, "" }, 1, { 2, 1 } },
        { { 1, -1, "" }, -1, { 3, 1 } },
        { { 2, 1, "" }, 1, { 2, 2 } },
        { { 2, 2, "" }, 1, { 2, 0 } },
        { { 2, 0, "" }, 1, { 3, 0 } },
        { { 3, 1, "u1" }, 1, { 1, -1 } },
        { { 3, 0, "u0" }, -1, { 2, 0 } },
        { { 3, 0, "gone" }, 1, { 1, -1 } },
        { { 3, 0, "gone" }, -1, { 1, -1 } },
        { { 0, -1, "" }, 1, { 1, -1 } },
        { { 2, 7, "" }, 1, { 1, -1 } },
    };

    for (const auto& c : cases)
    {
        auto stepped = catalog;
        stepped.current = c.current;
        EXPECT_EQ (stepped.step (c.direction), c.expected) << c.current.kind << "/" << c.current.factoryIndex << " "
                                                           << c.direction;
    }
}

TEST (PresetCatalog, BadBanksAndEmptyListsStepToTheDefault)
{
    PresetCatalog empty;
    empty.current = { 2, 0, "" };
    EXPECT_EQ (empty.step (1), (PresetRef { 1, -1 }));
    EXPECT_EQ (empty.step (-1), (PresetRef { 1, -1 }));
    empty.current = { 1, -1, "" };
    EXPECT_EQ (empty.step (1), (PresetRef { 1, -1 }));

    auto catalog = twoBanks();
    // With two banks only 0 and 1 are valid. These entries stay in the list at places 3 and 4 but
    // are left out of the cycle, so a step from either gives the default.
    catalog.factory.push_back ({ -1, "negative" });
    catalog.factory.push_back ({ 2, "past the banks" });
    EXPECT_EQ (catalog.cycle().size(), 6u);
    catalog.current = { 2, 3, "" };
    EXPECT_EQ (catalog.step (1), (PresetRef { 1, -1 }));
    catalog.current = { 2, 4, "" };
    EXPECT_EQ (catalog.step (-1), (PresetRef { 1, -1 }));

    PresetCatalog factoryOnly = twoBanks();
    factoryOnly.user.clear();
    factoryOnly.current = { 1, -1, "" };
    EXPECT_EQ (factoryOnly.step (-1), (PresetRef { 2, 0 }));
}

TEST (PresetSlotCell, ArrowsReportTheirStepAndTheNameItsItem)
{
    PresetSlotCell cell ({});
    cell.catalog = twoBanks();
    cell.catalog.current = { 1, -1, "" };
    std::vector<PresetRef> steps;
    juce::Component* clicked = nullptr;

    // No hook is set yet, and calling an empty std::function would throw, so these clicks must do
    // nothing.
    cell.next.triggerClick();
    cell.name.triggerClick();
    testing::pump();
    EXPECT_TRUE (steps.empty());
    EXPECT_EQ (clicked, nullptr);

    cell.onStep = [&] (PresetRef ref) { steps.push_back (ref); };
    cell.onNameClicked = [&] (juce::Component& item) { clicked = &item; };
    cell.next.triggerClick();
    cell.previous.triggerClick();
    cell.name.triggerClick();
    testing::pumpUntil ([&] { return clicked != nullptr && steps.size() == 2; });

    // Both steps start from the default. Had the first click moved the current preset, the second
    // would have given { 1, -1 } instead of { 3, 1 }.
    EXPECT_EQ (steps, (std::vector<PresetRef> { { 2, 1 }, { 3, 1 } }));
    EXPECT_EQ (clicked, &cell.name);
    EXPECT_EQ (cell.catalog.current.kind, 1);
}

TEST (PresetSlotCell, TheArrowsSayWhatTheyDoInTheKitsLanguage)
{
    struct Reset
    {
        // The chosen code is one static for the whole program; left set, it would change the
        // language of later tests.
        ~Reset() { i18n::detail::chosen() = {}; }
    } reset;

    i18n::detail::chosen() = "pl";
    PresetSlotCell cell ({});
    EXPECT_EQ (cell.previous.getTooltip(), "Poprzedni preset");
    EXPECT_EQ (cell.next.getTooltip(), juce::String::fromUTF8 ("Następny preset"));
    EXPECT_EQ (cell.next.getButtonText(), juce::String::fromUTF8 ("Następny preset"));
    i18n::detail::chosen() = "tr";
    EXPECT_EQ (cell.previous.getTooltip(), juce::String::fromUTF8 ("Önceki ön ayar"));
    i18n::detail::chosen() = "en";
    EXPECT_EQ (cell.next.getTooltip(), "Next preset");
}

TEST (PresetSlotCell, LaysOutTheNameAndTheChangedDot)
{
    PresetSlotCell cell ({});
    cell.setBounds (0, 0, 200, 30);
    cell.nameTextWidth = 70;
    cell.setNameWidth (120);

    // The name starts at 18 + 18 + 4 = 40 and takes the smaller of its text width and the allowed
    // width: 70 of 120, later 50. Its height is the cell's less 8, so 30 gives 22 and 8 gives 0.
    EXPECT_EQ (cell.previous.getBounds(), juce::Rectangle<int> (0, 0, 18, 30));
    EXPECT_EQ (cell.next.getBounds(), juce::Rectangle<int> (18, 0, 18, 30));
    EXPECT_EQ (cell.name.getBounds(), juce::Rectangle<int> (40, 4, 70, 22));
    EXPECT_FLOAT_EQ (cell.dotX(), static_cast<float> (cell.name.getRight() + 1));
    EXPECT_EQ (cell.naturalWidth(), 168);

    cell.setNameWidth (50);
    EXPECT_EQ (cell.name.getWidth(), 50);
    cell.setSize (200, 8);
    EXPECT_EQ (cell.name.getHeight(), 0);

    // The dot is drawn only while the preset is changed and the name is shown.
    cell.setSize (200, 30);
    const auto dotPixels = [&] {
        juce::Image image (juce::Image::ARGB, 200, 30, true);
        juce::Graphics g (image);
        // paint() leaves out the child buttons, so on a clear image each inked pixel belongs to
        // the dot.
        cell.paint (g);
        int count = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x)
                count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return count;
    };

    EXPECT_EQ (dotPixels(), 0);
    cell.catalog.modified = true;
    EXPECT_GT (dotPixels(), 4);
    cell.name.setVisible (false);
    EXPECT_EQ (dotPixels(), 0);
}

TEST (FlatItem, FitsItsTextWithThreeDots)
{
    ChromeTheme theme;
    FlatItem item (theme);
    item.fitToWidth = true;
    const juce::Font font (12.0f);

    item.setButtonText ("Default");
    item.setSize (200, 20);
    EXPECT_EQ (item.shownText(), "Default");

    // Cut right after a space: the space goes before the dots.
    const juce::String text ("Warm tape master");
    // Half a pixel too narrow for the t, so the cut falls after the space.
    const auto room = TrackedText::width (font, "Warm t...", 0.0f) - 0.5f;
    item.setButtonText (text);
    item.setSize (static_cast<int> (std::floor (room)), 20);
    EXPECT_EQ (item.shownText(), "Warm...");
    EXPECT_EQ (TrackedText::fitted (font, text, 0.0f, room), "Warm...");

    item.setSize (3, 20);
    EXPECT_EQ (item.shownText(), "...");

    item.fitToWidth = false;
    EXPECT_EQ (item.shownText(), text);
}

TEST (TrackedText, TrackingWidensBetweenGlyphsOnly)
{
    const juce::Font font (20.0f);
    EXPECT_FLOAT_EQ (TrackedText::width (font, "A", 0.5f), font.getStringWidthFloat ("A"));
    // Three glyphs have two gaps of font height times tracking: 2 * 20 * 0.1 = 4 pixels.
    EXPECT_FLOAT_EQ (TrackedText::width (font, "ABC", 0.1f), font.getStringWidthFloat ("ABC") + 2.0f * 20.0f * 0.1f);
    EXPECT_FLOAT_EQ (TrackedText::width (font, "", 0.1f), 0.0f);
}

} // namespace
} // namespace korvane::appkit::chrome
