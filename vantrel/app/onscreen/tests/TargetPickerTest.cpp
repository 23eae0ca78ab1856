/*
 * Tests the target lists and the picker that holds two of them, from layout figures through cell
 * texts and menus to real clicks and painted pixels. Each test starts from the fixture's own Desk,
 * fills it with masters where needed, and builds lists or a picker on it. The helpers find
 * laid-out items by key or kind and turn them into click points, so most tests need no fixed row
 * positions. Pixel checks paint into an image and compare colours there.
 */
#include "vantrel/app/panels/TargetPicker.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"
#include "meter/i18n/Languages.h"
#include "meter/i18n/Phrasebook.h"
#include "vantrel/app/panels/TargetLook.h"
#include "vantrel/app/VantrelWords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

using namespace orvello::vantrel;
namespace gui = korvane::appkit::testing;
namespace theme = orvello::meter::theme;

namespace
{
// Registered while globals are initialised, so it is in place before the tests run. GoogleTest
// takes ownership of the object, hence the plain new.
auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

// The char const* constructor of juce::String is meant for ASCII, so texts with bytes above 127
// must go through fromUTF8.
juce::String utf8(char const* s) { return juce::String::fromUTF8(s); }

// GoogleTest builds a new fixture object for each test, so no wish, master or own number in desk
// carries over to the next one.
struct Picker : ::testing::Test
{
    void SetUp() override
    {
        useDeskWords();
        // The phrasebook is shared by the whole process, so the language is set again before each
        // test. Texts such as "up to" are compared word for word and depend on it.
        orvello::i18n::Phrasebook::shared().setLanguage(orvello::i18n::Languages::all()[0]);
    }

    Desk desk;

    // Adds a master under the key, which also serves as its name, and puts it in the given state.
    // A done one gets a measurement and facts with a loudness of -9.2 and a true peak of -0.8. In
    // the other states both are left as desk.add made them, which the test of the LUFS cell relies
    // on.
    Master& master(std::string const& key, MasterState state)
    {
        auto& m = desk.add(key, key, 0);
        m.state = code(state);
        if (state == MasterState::done)
        {
            m.measured = orvello::Measured{};
            m.facts = MasterResult{};
            m.facts->integratedLufs = -9.2;
            m.facts->truePeakDbtp = -0.8;
        }
        return m;
    }
};

/** The laid-out item of a key's row, or of the first item of a kind. */
TargetList::Item itemOf(TargetList const& list, std::string const& key)
{
    // Items without a row are passed over by the null check. A missing key is recorded as a
    // failure and gives an empty item, so the test runs on instead of stopping here.
    for (auto const& item : list.layout())
        if (item.row != nullptr && item.row->key == key)
            return item;
    ADD_FAILURE() << "no row " << key;
    return {};
}

TargetList::Item firstOf(TargetList const& list, int kind, int skip = 0)
{
    // The kind is tested first, so skip counts down on matching items alone. With skip = 1 the
    // first match compares 1 with 0 and lowers skip, and the second match is returned.
    for (auto const& item : list.layout())
        if (item.kind == kind && skip-- == 0)
            return item;
    ADD_FAILURE() << "no item of kind " << kind;
    return {};
}

void click(gui::OnScreen& screen, juce::Point<float> at)
{
    screen.move(at);
    screen.press(at);
    screen.release(at);
}

/** Where to click an item of a list shown in the picker, in the picker's pixels. */
juce::Point<float> in(TargetList const& list, TargetList::Item const& item, int dx = 150)
{
    // The list's position is read at each call, because opening the second list moves the first
    // one from x = 0 to x = 348. A point worked out before that would miss the row afterwards.
    return (list.getPosition() + juce::Point<int>(item.x + dx, item.y + item.height / 2)).toFloat();
}

// Compares red, green and blue one by one and ignores alpha. The tolerance holds for each channel,
// not for their sum.
bool near(juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

/** How many pixels of the area differ clearly from the colour. */
int inkIn(juce::Image const& image, juce::Rectangle<int> area, juce::Colour ground)
{
    // A pixel counts when at least one channel is more than 24 away from the ground, so faint edge
    // smoothing is left out. The right and bottom edges of the area are exclusive.
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (!near(image.getPixelAt(x, y), ground, 24))
                ++n;
    return n;
}
} // namespace

TEST_F(Picker, FirstListLayoutAndOwnPills)
{
    TargetList list(desk, TargetMenu::of().groups, true, nullptr);
    EXPECT_EQ(list.preferredHeight(), 357);
    EXPECT_EQ(list.layout().back().kind, TargetList::more);
    // The last item ends 10 px above the bottom of the list, so a change in an item's height has
    // to show up in preferredHeight as well.
    EXPECT_EQ(list.layout().back().y + list.layout().back().height + 10, 357);
    for (auto const& item : list.layout())
        EXPECT_EQ(item.width, 340) << "a list without a width lays out at 340";

    auto const own = itemOf(list, "own");
    ASSERT_TRUE(list.lufsPill && list.dbtpPill);
    // The content is 308 px wide and starts at 16, which leaves the same 16 px on the right of a
    // 340 px list. With its least width of 66 the ceiling pill would start at 324 - 66 = 258, and
    // the LUFS pill would end at 252.
    EXPECT_EQ(list.dbtpPill->getRight(), 16 + 308) << "ends at the content's right edge";
    EXPECT_EQ(list.lufsPill->getRight(), list.dbtpPill->getX() - 6);
    EXPECT_EQ(list.dbtpPill->getY(), own.y + 2);
    EXPECT_EQ(list.dbtpPill->getHeight(), 24);
    EXPECT_GE(list.lufsPill->getWidth(), 74);
    EXPECT_GE(list.dbtpPill->getWidth(), 66);

    TargetList second(desk, TargetMenu::of().more, false, nullptr);
    EXPECT_FALSE(second.lufsPill) << "no own group, no pills";
    // The sum is 472, so this list is taller than the first one with its 357.
    EXPECT_EQ(second.preferredHeight(), 20 + 30 + 5 * 28 + 30 + 9 * 28);
}

TEST_F(Picker, PreferredSizeAndPlacesOfTheLists)
{
    TargetPicker picker(desk, nullptr);
    int resizes = 0;
    // Stands in for the picker's owner: the picker only asks for a new size, and this callback
    // applies it. The places checked after openMore hold because the size was set here.
    picker.onResize = [&] {
        ++resizes;
        picker.setSize(picker.preferredSize().x, picker.preferredSize().y);
    };
    EXPECT_EQ(picker.preferredSize(), juce::Point<int>(340, 357));
    picker.setSize(340, 357);
    EXPECT_EQ(picker.first.getBounds(), juce::Rectangle<int>(0, 0, 340, 357));
    EXPECT_FALSE(picker.second.isVisible());

    picker.close();
    EXPECT_EQ(resizes, 0) << "closing a folded picker only hides it";
    EXPECT_FALSE(picker.isVisible());

    // The close above hid the picker, so it is shown again before the second list opens.
    picker.setVisible(true);
    picker.openMore();
    EXPECT_EQ(resizes, 1);
    // Two lists of 340 px with 8 px between them. The second list takes the left place, which puts
    // the first one at 340 + 8 = 348.
    EXPECT_EQ(picker.preferredSize().x, 688);
    EXPECT_EQ(picker.preferredSize().y, picker.second.preferredHeight());
    EXPECT_EQ(picker.second.getBounds(), juce::Rectangle<int>(0, 0, 340, picker.second.preferredHeight()));
    EXPECT_EQ(picker.first.getBounds(), juce::Rectangle<int>(348, 0, 340, 357));
    EXPECT_TRUE(picker.second.isVisible());
    EXPECT_TRUE(picker.first.isMoreOpen());

    picker.close();
    // Closing an open picker folds it as well, and that changes its preferred size, so the owner
    // is asked a second time.
    EXPECT_EQ(resizes, 2);
    EXPECT_FALSE(picker.isVisible());
    EXPECT_FALSE(picker.isMoreOpen());
    EXPECT_FALSE(picker.first.isMoreOpen());
    EXPECT_FALSE(picker.second.isVisible());
    EXPECT_EQ(picker.preferredSize(), juce::Point<int>(340, 357));

    picker.openMore();
    // The callback has just set the open width, and this call overrides it. At 300 px the first
    // list takes the full width and keeps its height of 357, not 400, while the second shrinks to
    // nothing.
    picker.setSize(300, 400);
    EXPECT_EQ(picker.first.getBounds(), juce::Rectangle<int>(0, 0, 300, 357)) << "a narrow picker";
    EXPECT_EQ(picker.second.getWidth(), 0);
}

TEST_F(Picker, LufsCellOfRowsAndMadeMasters)
{
    TargetList list(desk, TargetMenu::of().groups, true, nullptr);
    auto const minus = theme::withMinusSigns("-");
    // The four rows cover the ways a loudness can be given: a number marked automatic, an upper
    // bound in the last field, a plain number, and none.
    TargetRow autoRow{"auto", "Auto", "", -14.0, -1.0, true, std::nullopt};
    TargetRow modeRow{"curve4Dense", "Dense", "", std::nullopt, -1.0, false, -9.0};
    TargetRow fixedRow{"cd", "CD", "", -10.5, -1.0, false, std::nullopt};
    TargetRow bareRow{"bare", "Bare", "", std::nullopt, -1.0, false, std::nullopt};

    struct Case
    {
        TargetRow const* row;
        char const* word;
        char const* number;
        bool hasValue;
    };
    // The minus sign's bytes stand in a literal of their own, because a hex escape takes in as
    // many hex digits as follow it: joined to "14", the last escape would swallow the digits. The
    // plain row's -10.5 shows as 11, so a half rounds away from zero.
    Case const cases[] = {
        {&autoRow, "auto", "\xe2\x88\x92" "14", true},
        {&modeRow, "up to", "\xe2\x88\x92" "9", true},
        {&fixedRow, "", "\xe2\x88\x92" "11", true},
        {&bareRow, "", "", false},
    };
    for (auto const& c : cases)
    {
        auto const cell = list.lufsCell(*c.row, nullptr);
        EXPECT_EQ(cell.word, juce::String(c.word)) << c.row->key;
        EXPECT_EQ(cell.number, utf8(c.number)) << c.row->key;
        EXPECT_EQ(cell.hasValue, c.hasValue) << c.row->key;
        EXPECT_FALSE(cell.measured);
    }

    auto& running = master("cd", MasterState::running);
    EXPECT_EQ(list.lufsCell(fixedRow, &running).number, utf8("\xe2\x88\x92" "11")) << "the row's numbers until a result";
    // The state stays running and only the facts are filled in, so it is the facts that switch the
    // cell to measured values. Those show one decimal, -13.96 as 14.0, where the row's target
    // shows a whole number.
    running.facts = MasterResult{};
    running.facts->integratedLufs = -13.96;
    auto const made = list.lufsCell(fixedRow, &running);
    EXPECT_TRUE(made.measured);
    EXPECT_TRUE(made.word.isEmpty());
    EXPECT_EQ(made.number, utf8("\xe2\x88\x92" "14.0"));
    // A measurement that is not a number still yields a text, so the cell shows a sign in place of
    // digits.
    running.facts->integratedLufs = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(list.lufsCell(fixedRow, &running).number, utf8("\xe2\x80\x94"));
}

TEST_F(Picker, OwnListsTickTheSnappedValueAndKeepTheOtherNumber)
{
    desk.own = {-13.8, -0.9};
    // Held by pointer because the list has to be destroyed before the menu taken from it at the
    // end of the test.
    auto list = std::make_unique<TargetList>(desk, TargetMenu::of().groups, true, nullptr);
    EXPECT_EQ(list->lufsPill->text, utf8("\xe2\x88\x92" "14")) << "off-grid numbers show snapped";
    EXPECT_EQ(list->dbtpPill->text, utf8("\xe2\x88\x92" "1"));

    auto loudness = list->ownList(true);
    int count = 0;
    juce::String ticked;
    std::function<void()> chooseMinus12;
    // Walks the menu without showing it and copies the action of one item, so that the choice can
    // be made by a plain call.
    for (juce::PopupMenu::MenuItemIterator it(loudness); it.next();)
    {
        auto& item = it.getItem();
        ++count;
        // The count has already been raised, so IDs run from 1. A popup menu keeps 0 for being
        // dismissed without a choice.
        EXPECT_EQ(item.itemID, count);
        if (item.isTicked)
            ticked += item.text + ";";
        if (item.text == utf8("\xe2\x88\x92" "12"))
            chooseMinus12 = item.action;
    }
    EXPECT_EQ(count, 29);
    EXPECT_EQ(ticked, utf8("\xe2\x88\x92" "14;"));
    ASSERT_TRUE(chooseMinus12);
    chooseMinus12();
    EXPECT_EQ(desk.own.lufs, -12.0);
    // The ceiling was stored as -0.9 but shown as -1. Choosing a loudness writes the shown ceiling
    // back too, so desk.own then matches both pills.
    EXPECT_EQ(desk.own.dbtp, -1.0) << "the snapped ceiling";
    EXPECT_EQ(list->lufsPill->text, utf8("\xe2\x88\x92" "12"));

    auto ceilings = list->ownList(false);
    count = 0;
    std::function<void()> chooseLast;
    for (juce::PopupMenu::MenuItemIterator it(ceilings); it.next();)
    {
        ++count;
        // Overwritten on each pass, so the last item's action is left, here the ceiling of -0.1.
        chooseLast = it.getItem().action;
    }
    EXPECT_EQ(count, 7);
    chooseLast();
    EXPECT_EQ(desk.own.lufs, -12.0);
    EXPECT_EQ(desk.own.dbtp, -0.1);

    auto stale = list->ownList(true);
    list.reset();
    // Runs the choices of a menu that has outlived its list. The actions must notice that the list
    // is gone and leave desk.own alone.
    for (juce::PopupMenu::MenuItemIterator it(stale); it.next();)
        it.getItem().action();
    EXPECT_EQ(desk.own.lufs, -12.0) << "a choice after the list is gone does nothing";
}

TEST_F(Picker, NonFiniteOwnNumbersShowSnappedAndARowWithoutLoudnessShowsOnlyItsCeiling)
{
    desk.own = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    std::vector<TargetGroup> const groups{{"groupOther",
                                           {{"bare", "Bare", "", std::nullopt, -2.0, false, std::nullopt},
                                            {"lufs", "Loud", "", -8.0, -2.0, false, std::nullopt}},
                                           false,
                                           false},
                                          {"", {{"own", "Own", "", -14.0, -1.0, false, std::nullopt}}, false, true}};
    // The flag is false as for the second list above, yet the pills exist, because these groups
    // include an own group.
    TargetList list(desk, groups, false, nullptr);
    EXPECT_EQ(list.lufsPill->text, utf8("\xe2\x88\x92" "14"));
    EXPECT_EQ(list.dbtpPill->text, utf8("\xe2\x88\x92" "1"));

    list.setSize(340, list.preferredHeight());
    juce::Image image(juce::Image::ARGB, 340, list.preferredHeight(), true);
    {
        // The inner scope ends the Graphics before pixels are read, so the drawing has been
        // completed in the image by then.
        juce::Graphics g(image);
        list.paintEntireComponent(g, false);
    }
    auto const lufsCellOf = [&](TargetList::Item const& row) {
        // The LUFS column: 80 px ending 50 px before the content's right edge.
        return juce::Rectangle<int>(16 + 308 - 50 - 80, row.y + 4, 80, 20);
    };
    auto const tpCellOf = [&](TargetList::Item const& row) { return juce::Rectangle<int>(16 + 308 - 44, row.y + 4, 44, 20); };
    auto const bare = itemOf(list, "bare");
    auto const loud = itemOf(list, "lufs");
    EXPECT_EQ(inkIn(image, lufsCellOf(bare), theme::kPanel), 0) << "no loudness, no LUFS cell";
    EXPECT_GT(inkIn(image, tpCellOf(bare), theme::kPanel), 10);
    EXPECT_GT(inkIn(image, lufsCellOf(loud), theme::kPanel), 10);
}

TEST_F(Picker, RealClicksFlipWishesSetTheCharacterAndChooseDoneMasters)
{
    master("lp", MasterState::running);
    auto const& done = master("cd", MasterState::done);

    TargetPicker picker(desk, nullptr);
    picker.setSize(340, 357);
    picker.setVisible(true);
    gui::OnScreen screen(picker);
    auto const& list = picker.first;

    // The club row starts unwished and curve4Clean is wished by default, so one click on each
    // shows the flip in both directions.
    ASSERT_FALSE(desk.wished("club"));
    click(screen, in(list, itemOf(list, "club")));
    EXPECT_TRUE(desk.wished("club"));
    click(screen, in(list, itemOf(list, "curve4Clean")));
    EXPECT_FALSE(desk.wished("curve4Clean"));

    auto const warm = list.characterButton(Character::warm);
    click(screen, (list.getPosition() + warm.getCentre()).toFloat());
    EXPECT_EQ(desk.character, Character::warm);
    auto const plain = list.characterButton(Character::neutral);
    click(screen, (list.getPosition() + plain.getCentre()).toFloat());
    EXPECT_EQ(desk.character, Character::neutral);

    // Clicked before the done master, while active is still 0, so the check shows that a running
    // master is not chosen either.
    click(screen, in(list, itemOf(list, "lp")));
    EXPECT_FALSE(desk.wished("lp")) << "a master being made is not a wish to flip";
    EXPECT_EQ(desk.active, 0);
    click(screen, in(list, itemOf(list, "cd")));
    EXPECT_EQ(desk.active, done.number);

    // A copy, not a reference, so the comparison below sees a change made by the two clicks.
    auto const wishes = desk.wishes;
    click(screen, in(list, firstOf(list, TargetList::head)));
    click(screen, in(list, firstOf(list, TargetList::divider)));
    EXPECT_EQ(desk.wishes, wishes) << "heads and dividers do nothing";

    screen.move(in(list, itemOf(list, "club")));
    // In the folded picker the first list sits at 0, 0, so a point in the picker's pixels can be
    // passed to the list's itemAt unchanged.
    EXPECT_EQ(list.hoveredItem(), list.itemAt(in(list, itemOf(list, "club")).toInt()));
}

TEST_F(Picker, AClickOnAnOwnPillShowsItsMenu)
{
    TargetPicker picker(desk, nullptr);
    picker.setSize(340, 357);
    picker.setVisible(true);
    gui::OnScreen screen(picker);
    gui::pump();
    for (auto* pill : {picker.first.lufsPill.get(), picker.first.dbtpPill.get()})
    {
        auto const at = (picker.first.getPosition() + pill->getBounds().getCentre()).toFloat();
        click(screen, at);
        // dismissAllActiveMenus returns true when there was a menu to close, so polling it both
        // proves that the menu appeared and closes it before the next pill is clicked.
        EXPECT_TRUE(gui::pumpUntil([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 5000));
        gui::pump();
    }
}

TEST_F(Picker, TheMoreRowOpensAndFoldsTheSecondListAndThePickerStaysUp)
{
    TargetPicker picker(desk, nullptr);
    int resizes = 0;
    picker.onResize = [&] {
        ++resizes;
        picker.setSize(picker.preferredSize().x, picker.preferredSize().y);
    };
    picker.setSize(picker.preferredSize().x, picker.preferredSize().y);
    picker.setVisible(true);
    gui::OnScreen screen(picker);

    click(screen, in(picker.first, firstOf(picker.first, TargetList::more)));
    EXPECT_EQ(resizes, 1);
    EXPECT_TRUE(picker.isMoreOpen());
    EXPECT_EQ(picker.getWidth(), 688);
    EXPECT_TRUE(picker.second.isVisible());

    // The row is looked up and its click point worked out anew, since the list now stands 348 px
    // further right. Unlike close, this click folds the second list without hiding the picker.
    click(screen, in(picker.first, firstOf(picker.first, TargetList::more)));
    EXPECT_EQ(resizes, 2);
    EXPECT_FALSE(picker.isMoreOpen());
    EXPECT_TRUE(picker.isVisible());
    EXPECT_FALSE(picker.second.isVisible());
    EXPECT_EQ(picker.getWidth(), 340);
}

TEST_F(Picker, PictureOfThePickerWithAMasterBeingMadeAndOneDone)
{
    auto& lp = master("lp", MasterState::running);
    // Set before the next master is added, and before the picker is built and painted.
    lp.progress.bar = 0.4;
    master("cd", MasterState::done);

    TargetPicker picker(desk, nullptr);
    picker.openMore();
    auto const size = picker.preferredSize();
    // This picker has no onResize, so the open size is applied by hand.
    picker.setSize(size.x, size.y);
    picker.setVisible(true);
    ASSERT_EQ(size.x, 688);

    juce::Image image(juce::Image::ARGB, size.x, size.y, true);
    {
        juce::Graphics g(image);
        // The image starts out transparent, so the ground is laid under the picker first.
        g.fillAll(theme::kGround);
        picker.paintEntireComponent(g, false);
    }
    gui::writeArtefact(image, "target-picker.png");

    auto const& list = picker.first;
    // Offsets count from the item's corner. The list's own position is added because the open
    // second list has pushed the first one to the right.
    auto const at = [&](TargetList::Item const& item, int dx, int dy) {
        return image.getPixelAt(list.getX() + item.x + dx, list.getY() + item.y + dy);
    };

    // The three default wishes are ticked boxes.
    for (auto key : {"curve4Clean", "curve4Dense", "curve4Extreme"})
        EXPECT_EQ(at(itemOf(list, key), 16 + 3, 6 + 6), theme::kAccent) << key;
    EXPECT_TRUE(near(at(itemOf(list, "club"), 16 + 7, 14), theme::kPanel)) << "an unticked box is only outlined";

    // lp is being made: its bar fills 0.4 of the 262 px track in its ink.
    auto const lpRow = itemOf(list, "lp");
    auto const lpInk = targetInk("lp");
    // 0.4 of 262 is 104.8 px, so the samples at 50 and 100 lie in the filled part, and those at
    // 110 and 250 in the bare track.
    EXPECT_EQ(at(lpRow, 62 + 50, 25), lpInk);
    EXPECT_EQ(at(lpRow, 62 + 100, 25), lpInk);
    EXPECT_EQ(at(lpRow, 62 + 110, 25), theme::kEdge);
    EXPECT_EQ(at(lpRow, 62 + 250, 25), theme::kEdge);

    // cd is done: its dot and number stand where the box would, and no bar.
    auto const cdRow = itemOf(list, "cd");
    EXPECT_EQ(at(cdRow, 16 + 7, 14), targetInk("cd"));
    EXPECT_GT(inkIn(image, {list.getX() + 16 + 14, list.getY() + cdRow.y + 6, 30, 16}, theme::kPanel), 20) << "#2";
    EXPECT_TRUE(near(at(cdRow, 62 + 50, 25), theme::kPanel));

    // Only a list's first head carries the column labels.
    auto const labelsOf = [&](TargetList const& l, TargetList::Item const& head) {
        // The same 44 px column as the ceiling cells, from x = 280 to the content's right edge at
        // 324.
        return inkIn(image, {l.getX() + 16 + 308 - 44, l.getY() + head.y + 8, 44, 20}, theme::kPanel);
    };
    EXPECT_GT(labelsOf(list, firstOf(list, TargetList::head, 0)), 10);
    EXPECT_EQ(labelsOf(list, firstOf(list, TargetList::head, 1)), 0);
    EXPECT_GT(labelsOf(picker.second, firstOf(picker.second, TargetList::head, 0)), 10);
    EXPECT_EQ(labelsOf(picker.second, firstOf(picker.second, TargetList::head, 1)), 0);

    // The open more row starts with a drawn triangle where the typeface has no glyph.
    auto const more = firstOf(list, TargetList::more);
    // The open row has a lighter ground than the panel, so ink has to be counted against this
    // colour. Measured against kPanel, the bare ground could count as ink.
    auto const ground = theme::kRaised.brighter(0.35f);
    EXPECT_GT(inkIn(image, {list.getX() + 16, list.getY() + more.y + 10, 8, 14}, ground), 4);
}
