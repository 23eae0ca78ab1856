#pragma once

#include "meter/i18n/Phrasebook.h"
#include "meter/view/Pill.h"
#include "vantrel/app/store/RecentProjects.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace orvello::vantrel
{

/**
    The card of the projects opened most recently, over a dimmed backdrop that covers the desk
    screen. From it the user reopens a project, moves one to the Trash, sorts the list by name,
    masters or time of opening, opens a file chooser, or reads that a file can be dropped.

    The rows are read from the project folders at every show and refresh. The panel opens with
    the most recently opened project other than the one on the desk outlined, ready for Return.
    Message thread only.
*/
class RecentPanel final : public juce::Component, private i18n::Phrasebook::Listener
{
public:
    RecentPanel();
    ~RecentPanel() override;

    /** Keeps the file open on the desk (may be empty), reads the rows and shows the panel. */
    void show (juce::File current);

    /** Withdraws the question and hides the panel. */
    void close();

    /** Reads the rows again. */
    void refresh();

    /** Keeps the card off an area of the panel (the drop zone's invitation under it) while
        the list is empty and the card is only its foot; an empty area lets the card centre. */
    void keepClear (juce::Rectangle<int> area);

    /** Centres the card with rows on an area of the panel (the window's, seen from the panel),
        as far as the panel lets it; an empty area centres it on the panel. */
    void centreOn (juce::Rectangle<int> area);

    /** Sorts anew, keeping the selected row and the current project's row on their projects. */
    void setSort (RecentSort newSort);

    /** The panel's keys; true for every key pressed without the command modifier. */
    bool keyTaken (const juce::KeyPress& key);

    /** How many rows fit: 0 without rows, 1 below 240 px, else (height - 200) / 40, at most all. */
    int shownRows() const;

    /** "today 14:22", "yesterday 14:22", "05.03 14:22" this year, else "28.12.2024"; local time. */
    static juce::String when (const juce::Time& time);

    /** The word of a column's head. */
    static juce::String headWord (RecentSort::Column column);

    /** Where "now" comes from for when(); tests set a fixed time. */
    static std::function<juce::Time()> clock;

    juce::Rectangle<int> card() const;
    juce::Rectangle<int> foot() const;
    juce::Rectangle<int> rowArea (int i) const;
    juce::Rectangle<int> canArea (int i) const;
    juce::Rectangle<int> headArea (RecentSort::Column column) const;
    int rowAt (juce::Point<int> p) const;
    std::optional<RecentSort::Column> headAt (juce::Point<int> p) const;

    std::function<void (juce::File)> onOpen;
    std::function<void()> onChooseFile;
    std::function<void (juce::File)> onTrash;
    std::function<void (RecentSort)> onSort;

    std::vector<RecentProject> rows;
    juce::File current;
    juce::Rectangle<int> clear;
    juce::Rectangle<int> middle;
    RecentSort sort;
    int selected = -1;
    int currentRow = -1;
    int top = 0;
    int hoverRow = -1;
    std::optional<RecentSort::Column> hoverHead;
    bool overCan = false;
    int askRow = -1;
    bool asking = false;

    meter::Pill openPill;
    meter::Pill trashPill;
    meter::Pill cancelPill;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    void read();
    void choose (int i);
    void scrollToSelected();
    void openProject (int i);
    void ask (int i);
    void stopAsking();
    void paintRow (juce::Graphics& g, int i) const;
    void paintFoot (juce::Graphics& g) const;
    void languageChanged() override;

    JUCE_DECLARE_NON_COPYABLE (RecentPanel)
};

} // namespace orvello::vantrel
