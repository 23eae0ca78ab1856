/*
 * Drives a CompareCell with simulated mouse input and checks which hooks it calls, where it places
 * its parts and how a pressed register looks. ShownCell puts a cell on screen and records each
 * hook call; its tests press, drag and release in cell pixels and then read the records. The
 * layout, drag filter and painting tests use a bare cell, since they need no pointer.
 */
#include "GuiTestSupport.h"

#include "appkit/chrome/CompareCell.h"

namespace korvane::appkit::chrome
{
namespace
{

/** A cell on screen with every hook recording what it was told. */
struct ShownCell
{
    explicit ShownCell (int count = 4) : cell (count, {})
    {
        cell.setBounds (50, 50, cell.naturalWidth(), 30);
        cell.onRegisterClicked = [this] (int i) { clicks.push_back (i); };
        cell.onRegisterDropped = [this] (int from, int to) { drops.push_back ({ from, to }); };
        cell.onRegisterMenu = [this] (int i) { menus.push_back (i); };
        cell.onBack = [this] { ++backs; };
        cell.onForward = [this] { ++forwards; };
    }

    /** The centre of register i in the cell's pixels. */
    juce::Point<float> centreOf (int i) const { return cell.registers[static_cast<size_t> (i)]->getBounds().getCentre().toFloat(); }

    // Declared before screen, which refers to it: the cell is built first and is taken off the
    // desktop before it is destroyed.
    CompareCell cell;
    testing::OnScreen screen { cell };
    std::vector<int> clicks, menus;
    std::vector<std::pair<int, int>> drops;
    int backs = 0, forwards = 0;
};

TEST (CompareCell, ClampsItsRegistersAndLaysThemOut)
{
    // Counts are held to 1 to 8, so 0 and -3 build one register and 9 builds eight.
    for (const auto& [asked, built] : { std::pair { 0, 1 }, { -3, 1 }, { 1, 1 }, { 8, 8 }, { 9, 8 } })
    {
        CompareCell cell (asked, {});
        EXPECT_EQ (cell.count, built);
        EXPECT_EQ (static_cast<int> (cell.registers.size()), built);
        EXPECT_EQ (cell.naturalWidth(), 26 * built + 56);
    }

    CompareCell cell (3, {});
    cell.setBounds (0, 0, cell.naturalWidth(), 30);
    EXPECT_EQ (cell.back.getBounds(), juce::Rectangle<int> (0, 5, 22, 20));
    EXPECT_EQ (cell.forward.getBounds(), juce::Rectangle<int> (22, 5, 22, 20));
    // Registers start at 56, so the third is at 56 + 2 * 26 = 108 and ends at 134, the cell's full
    // width.
    EXPECT_EQ (cell.registers[2]->getBounds(), juce::Rectangle<int> (108, 5, 26, 20));
    EXPECT_EQ (cell.registers[1]->getButtonText(), "B");
}

TEST (CompareCell, ASixPixelDragClicksASevenPixelDragDoesNot)
{
    ShownCell shown;
    const auto b = shown.centreOf (1);

    // B is 26 wide, so a release 6 or 7 pixels from its centre is still inside it; only the
    // distance dragged decides between click and drag.
    shown.screen.press (b);
    shown.screen.drag (b + juce::Point<float> (6.0f, 0.0f));
    shown.screen.release (b + juce::Point<float> (6.0f, 0.0f));
    EXPECT_EQ (shown.clicks, std::vector<int> { 1 });

    shown.screen.press (b);
    shown.screen.drag (b + juce::Point<float> (7.0f, 0.0f));
    EXPECT_TRUE (shown.cell.registers[1]->dragging);
    EXPECT_TRUE (shown.cell.isDragAndDropActive());
    EXPECT_EQ (shown.cell.getCurrentDragDescription().toString(), "korvane.appkit.chrome/register:1");
    shown.screen.release (b + juce::Point<float> (7.0f, 0.0f));
    EXPECT_FALSE (shown.cell.registers[1]->dragging);
    EXPECT_EQ (shown.clicks, std::vector<int> { 1 });
    EXPECT_TRUE (shown.drops.empty());
    testing::pump();
}

TEST (CompareCell, DroppingCOnAHandsItOver)
{
    ShownCell shown;
    const auto c = shown.centreOf (2);
    const auto a = shown.centreOf (0);

    shown.screen.press (c);
    // This first step passes the six pixel limit and starts the drag; the next one takes it to the
    // target.
    shown.screen.drag (c + juce::Point<float> (0.0f, 8.0f));
    shown.screen.drag (a);
    EXPECT_TRUE (shown.cell.registers[0]->dropHover);
    shown.screen.release (a);

    EXPECT_EQ (shown.drops, (std::vector<std::pair<int, int>> { { 2, 0 } }));
    EXPECT_FALSE (shown.cell.registers[0]->dropHover);
    EXPECT_TRUE (shown.clicks.empty());

    // A register dragged over itself shows no outline and drops nothing.
    shown.screen.press (a);
    // Eight pixels start the drag before the pointer returns to the centre, so the release is a
    // drop on itself and not a click.
    shown.screen.drag (a + juce::Point<float> (0.0f, 8.0f));
    shown.screen.drag (a);
    EXPECT_FALSE (shown.cell.registers[0]->dropHover);
    shown.screen.release (a);
    EXPECT_EQ (shown.drops.size(), 1u);
    testing::pump();
}

TEST (CompareCell, RegistersAcceptOnlyOtherRegisters)
{
    CompareCell cell (4, {});
    juce::Component source;
    // The source is the same plain component throughout, so the differing answers can come only
    // from the description text and the register asked.
    const auto details = [&] (const char* text) { return juce::DragAndDropTarget::SourceDetails (text, &source, {}); };

    EXPECT_TRUE (cell.registers[0]->isInterestedInDragSource (details ("korvane.appkit.chrome/register:2")));
    EXPECT_FALSE (cell.registers[2]->isInterestedInDragSource (details ("korvane.appkit.chrome/register:2")));
    // A missing number reads as 0: register 0 takes it for itself and refuses, while register 1
    // accepts.
    EXPECT_FALSE (cell.registers[0]->isInterestedInDragSource (details ("korvane.appkit.chrome/register:")));
    EXPECT_TRUE (cell.registers[1]->isInterestedInDragSource (details ("korvane.appkit.chrome/register:")));
    EXPECT_FALSE (cell.registers[1]->isInterestedInDragSource (details ("register:0")));
    EXPECT_FALSE (cell.registers[1]->isInterestedInDragSource (details ("other/file.wav")));
}

TEST (CompareCell, AControlClickOnlyAsksForTheMenu)
{
    ShownCell shown;
    const auto b = shown.centreOf (1);

    shown.screen.press (b, juce::ModifierKeys::ctrlModifier);
    // The menu is asked for on the press, and the button does not stay down, so the release has no
    // click to deliver.
    EXPECT_EQ (shown.menus, std::vector<int> { 1 });
    EXPECT_FALSE (shown.cell.registers[1]->isDown());
    shown.screen.release (b, juce::ModifierKeys::ctrlModifier);
    EXPECT_FALSE (shown.cell.registers[1]->isDown());

    EXPECT_EQ (shown.menus, std::vector<int> { 1 });
    EXPECT_TRUE (shown.clicks.empty());
}

TEST (CompareCell, ArrowsCallTheirHooksAndUnsetHooksDoNothing)
{
    ShownCell shown;
    const auto back = shown.cell.back.getBounds().getCentre().toFloat();
    const auto forward = shown.cell.forward.getBounds().getCentre().toFloat();

    shown.screen.press (back);
    shown.screen.release (back);
    shown.screen.press (forward);
    shown.screen.release (forward);
    // Forward is clicked twice so that the counts differ and swapped hooks would show.
    shown.screen.press (forward);
    shown.screen.release (forward);
    EXPECT_EQ (shown.backs, 1);
    EXPECT_EQ (shown.forwards, 2);

    shown.cell.onRegisterClicked = nullptr;
    shown.cell.onRegisterMenu = nullptr;
    shown.cell.onBack = nullptr;
    const auto a = shown.centreOf (0);
    shown.screen.press (a);
    shown.screen.release (a);
    shown.screen.press (a, juce::ModifierKeys::ctrlModifier);
    shown.screen.release (a, juce::ModifierKeys::ctrlModifier);
    shown.screen.press (back);
    shown.screen.release (back);
    EXPECT_EQ (shown.backs, 1);
}

TEST (CompareCell, ASelectedPressedRegisterDimsItsOutlineNotItsLetter)
{
    ChromeTheme theme;
    CompareCell cell (2, theme);
    cell.setBounds (0, 0, cell.naturalWidth(), 30);
    auto& a = *cell.registers[0];
    a.setToggleState (true, juce::dontSendNotification);

    const auto paintRegister = [&] (bool down) {
        juce::Image image (juce::Image::ARGB, a.getWidth(), a.getHeight(), true);
        juce::Graphics g (image);
        a.setState (down ? juce::Button::buttonDown : juce::Button::buttonNormal);
        a.paintEntireComponent (g, false);
        return image;
    };

    const auto idle = paintRegister (false);
    const auto pressed = paintRegister (true);
    // The outline's left edge at mid height, and the brightest letter pixel.
    EXPECT_NEAR (pressed.getPixelAt (1, 10).getAlpha(), idle.getPixelAt (1, 10).getAlpha() * 0.7, 12);

    const auto brightest = [] (const juce::Image& image) {
        juce::uint8 most = 0;
        // The margins leave out the outline: in a 26 by 20 register this scans x 8 to 17 and y 4
        // to 15. With no pixel bright enough the result is 0.
        for (int y = 4; y < image.getHeight() - 4; ++y)
            for (int x = 8; x < image.getWidth() - 8; ++x)
                if (image.getPixelAt (x, y).getGreen() > 200)
                    most = std::max (most, image.getPixelAt (x, y).getAlpha());
        return most;
    };

    EXPECT_EQ (brightest (pressed), brightest (idle));
    // Without this, two pictures with no letter would both give 0 and count as equal.
    EXPECT_GT (brightest (idle), 200);
}

} // namespace
} // namespace korvane::appkit::chrome
