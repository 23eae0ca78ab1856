#pragma once

#include "meter/i18n/KeptWords.h"
#include "meter/view/Pill.h"
#include "targets/TargetMenu.h"
#include "vantrel/app/desk/Desk.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvello::vantrel
{

/** The panel of targets to master: the target menu's groups as rows with their names, loudness
    and true-peak ceiling. A click ticks or unticks a wish; a target that has a master shows its
    number, its progress and its readings, and a click makes it the master heard. The list also
    carries the character switch, the own target's two number pills and, as the picker's first
    list, the more row. It changes nothing itself but through the Desk, and repaints from the
    Desk's calls. Message thread only. */
class TargetList : public juce::Component, public Desk::Listener
{
public:
    /** What a laid-out item is. */
    enum Kind : int
    {
        head = 0,
        divider = 1,
        character = 2,
        row = 3,
        more = 4,
    };

    /** One laid-out entry, in the list's pixels. */
    struct Item
    {
        int kind = head;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        TargetGroup const* group = nullptr; ///< none for the more item
        TargetRow const* row = nullptr;     ///< only for row items

        juce::Rectangle<int> bounds() const { return {x, y, width, height}; }
    };

    /** A row's loudness cell: an optional word before a number. */
    struct LufsCell
    {
        juce::String word;
        juce::String number;
        double value = 0;
        bool hasValue = false;
        bool measured = false; ///< the numbers are the made master's own readings
    };

    /** Listens to the desk until destroyed; the groups and the look-and-feel (which may be null)
        must outlive the list. hasMore ends the list with the more row. */
    TargetList(Desk& desk, std::vector<TargetGroup> const& groups, bool hasMore, juce::LookAndFeel* look);
    ~TargetList() override;

    /** The height the items need: 10 px above the first and below the last. */
    int preferredHeight() const;

    /** Shows the more row as open or closed. */
    void setMoreOpen(bool open);

    /** Puts the desk's own numbers, snapped to the offered values, into the two pills. */
    void showOwn();

    /** The menu of offered own loudness values (loudness) or ceilings, the snapped current one
        ticked; each item sets the desk's own numbers, keeping the other number snapped. */
    juce::PopupMenu ownList(bool loudness);

    /** The first item that is not a head and holds the point, -1 when none. */
    int itemAt(juce::Point<int> p) const;

    /** One half of the character switch drawn in an item. */
    static juce::Rectangle<int> halfOf(juce::Rectangle<int> item, Character c);

    /** One half of the laid-out character switch; empty when the list has none. */
    juce::Rectangle<int> characterButton(Character c) const;

    /** The loudness cell of a row: the made master's reading once it has its result, else the
        row's own numbers. */
    LufsCell lufsCell(TargetRow const& row, Master const* made) const;

    void paintHead(juce::Graphics& g, Item const& item, bool first) const;
    void paintCharacter(juce::Graphics& g, Item const& item) const;
    void paintRow(juce::Graphics& g, Item const& item, bool hovered) const;
    void paintMore(juce::Graphics& g, Item const& item, bool hovered) const;
    /** The more row's two texts in a laid-out more item: its words ("More" with its triangle),
        as wide as they are in the current language, and the note after them, which takes the
        rest of the row and starts no nearer than 52 px (70 px open) to the words' start. */
    std::pair<juce::Rectangle<float>, juce::Rectangle<float>> moreAreas(Item const& item) const;
    /** A row's progress bar while its master is being made. */
    void paintBar(juce::Graphics& g, Item const& item, Master const& made, juce::Colour ink) const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(juce::MouseEvent const& e) override;
    void mouseExit(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;

    void mastersChanged() override;
    void masterMoved(int number) override;
    void viewChanged() override;

    /** The laid-out items. */
    std::vector<Item> const& layout() const { return items; }
    /** The index of the hovered item, -1 none. */
    int hoveredItem() const { return hovered; }
    bool isMoreOpen() const { return moreOpen; }

    /** The own loudness and ceiling pills; null when no group holds the own target. */
    std::unique_ptr<meter::Pill> lufsPill;
    std::unique_ptr<meter::Pill> dbtpPill;

    /** Called when the more row is clicked. */
    std::function<void()> onMore;

private:
    void layOut();
    void showOwnMenu(bool loudness);

    Desk& desk;
    std::vector<TargetGroup> const& groups;
    bool hasMore = false;
    bool moreOpen = false;
    std::vector<Item> items;
    int hovered = -1;
    juce::LookAndFeel* look = nullptr;
    int lufsPillWidth = 0;
    int dbtpPillWidth = 0;
    i18n::KeptWords words;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TargetList)
};

} // namespace orvello::vantrel
