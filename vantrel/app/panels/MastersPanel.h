#pragma once

#include "vantrel/app/desk/Desk.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace orvello::vantrel
{

/** The pop-over list of the blocks: one row for the original and one per master, each showing
    whether its block is shown (a click hides or shows it), two rows that place the gain-reduction
    and delta panes, and a row that asks to clear the project. Rebuilt from the desk on every
    change of its masters. Message thread only. */
class MastersPanel : public juce::Component, public Desk::Listener
{
public:
    enum Kind : int
    {
        original = 0,
        master = 1,
        grSwitch = 2,
        deltaSwitch = 3,
        clearProject = 4,
    };

    struct Item
    {
        int kind = original;
        int number = 0; ///< the master's number for a master row, else 0
        int x = 0;
        int y = 0;
        int width = 380;
        int height = 30;
    };

    explicit MastersPanel(Desk& desk);
    ~MastersPanel() override;

    /** Lays the rows and dividers out anew from the desk. */
    void rebuild();
    int preferredHeight() const noexcept { return height; }
    /** The place control's area of a pane's row; empty when the row is missing. */
    juce::Rectangle<int> rowOf(Desk::Pane pane) const;
    /** The first row holding the point, -1 for none. */
    int itemAt(juce::Point<int> p) const;
    void paintItem(juce::Graphics& g, Item const& item, bool hovered);

    void paint(juce::Graphics& g) override;
    void mouseMove(juce::MouseEvent const& e) override;
    void mouseExit(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;

    void mastersChanged() override;
    void masterMoved(int number) override;
    void viewChanged() override;

    Desk& desk;
    std::vector<Item> items;
    std::vector<int> dividers;
    int height = 0;
    int hovered = -1;
    std::function<void()> onClearProject;
    std::function<void()> onResize;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MastersPanel)
};

} // namespace orvello::vantrel
