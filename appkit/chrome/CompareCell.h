#pragma once

#include "appkit/chrome/ChromeTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvane::appkit::chrome
{

namespace detail
{

/** The compare cell's back or forward arrow: a circular arrow without text. */
class HistoryArrowButton : public juce::TextButton
{
public:
    HistoryArrowButton (const ChromeTheme& theme, bool forward);

    ChromeTheme theme;
    /** False for the back arrow, drawn mirrored. */
    bool forward;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

} // namespace detail

/** A lettered register of the compare cell. Its toggle state shows whether it is the selected
    register and is set by the owner, never by a click. It can be dragged onto another register
    of the same cell. */
class RegisterButton : public juce::TextButton, public juce::DragAndDropTarget
{
public:
    /** The start of a dragged register's description; its index follows in decimal. */
    static constexpr const char* kDragPrefix = "korvane.appkit.chrome/register:";

    RegisterButton (const ChromeTheme& theme, int index);

    /** Whether a click is a popup-menu click: the right button, or the control key held. */
    static bool isMenuClick (const juce::ModifierKeys& mods);

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    ChromeTheme theme;
    float fontHeight = 12.5f;
    /** Replace the theme's dim, text and bright as the letter's colour. */
    std::optional<juce::Colour> idleInk, hoverInk, selectedInk;
    /** Called on a popup-menu click. */
    std::function<void()> onMenu;
    /** Called when register from is dropped on this one (to). */
    std::function<void (int from, int to)> onDropped;
    int index;
    bool dragging = false;
    /** Draws a small dot in the top right corner; set by the owner. */
    bool marked = false;
    bool dropHover = false;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

/** The header's cell for comparing states: back and forward arrows and one to eight lettered
    registers. It reports clicks, menu clicks and drops of one register on another through its
    hooks and keeps no content: what the registers hold is the owner's. */
class CompareCell : public juce::Component, public juce::DragAndDropContainer
{
public:
    /** Builds the registers "A", "B", ...; the count is held between 1 and 8. */
    CompareCell (int registerCount, const ChromeTheme& theme);
    ~CompareCell() override;

    /** The width the cell needs: 26 per register and 56 for the arrows. */
    int naturalWidth() const { return 26 * count + 56; }

    void resized() override;

    const int count;
    ChromeTheme theme;
    detail::HistoryArrowButton back, forward;
    std::vector<std::unique_ptr<RegisterButton>> registers;

    std::function<void (int index)> onRegisterClicked;
    std::function<void (int from, int to)> onRegisterDropped;
    std::function<void()> onBack;
    std::function<void()> onForward;
    std::function<void (int index)> onRegisterMenu;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompareCell)
};

} // namespace korvane::appkit::chrome
