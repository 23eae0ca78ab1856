#pragma once

#include "appkit/chrome/ChromeTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

namespace korvane::appkit::chrome
{

/** A preset that a step arrives at: kind 1 the default (index −1), 2 a factory preset, 3 a
    user preset (index in their lists). */
struct PresetRef
{
    int kind = 1;
    int index = -1;

    bool operator== (const PresetRef&) const = default;
};

/** The presets a cell steps through and the current choice; filled by the owner. */
struct PresetCatalog
{
    struct Factory
    {
        int bank = 0;
        std::string name;
    };

    struct Current
    {
        /** 0 none, 1 the default, 2 the factory preset at factoryIndex, 3 the user preset named
            userName. */
        int kind = 0;
        int factoryIndex = -1;
        std::string userName;
    };

    std::vector<std::string> banks;
    std::vector<Factory> factory;
    std::vector<std::string> user;
    Current current;
    bool modified = false;
    std::string defaultName = "Default";

    /** The cycle the arrows step through: the default, the factory presets bank by bank, then
        the user presets. A factory preset whose bank is not one of the banks is left out. */
    std::vector<PresetRef> cycle() const;

    /** The preset a step of direction (−1 or +1) from the current one arrives at, wrapping at
        both ends; the default when the current one is not in the cycle. */
    PresetRef step (int direction) const;
};

/** The preset cell's previous or next arrow: a chevron. */
class StepArrow : public juce::Button
{
public:
    StepArrow (const ChromeTheme& theme, bool next);

    /** "Previous preset" or "Next preset" in the kit's current language. */
    juce::String getTooltip() override;

    ChromeTheme theme;
    bool next;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

/** A text drawn flat, without a button face, optionally with a half-strength label before it and
    shortened with "..." to its width. */
class FlatItem : public juce::TextButton
{
public:
    explicit FlatItem (const ChromeTheme& theme);

    /** The text as shown at the item's width. */
    juce::String shownText() const;

    ChromeTheme theme;
    float fontHeight = 12.0f;
    bool fitToWidth = false;
    juce::String label;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::Font font() const;
};

/** The header's preset cell: previous and next arrows, the current preset's name as a flat
    clickable item, and a dot after the name when the preset was changed. It steps through the
    catalog and reports where a step arrives; it loads, saves and applies nothing. */
class PresetSlotCell : public juce::Component
{
public:
    explicit PresetSlotCell (const ChromeTheme& theme);
    ~PresetSlotCell() override;

    /** Grants the name item a width (the header's choice) and lays the cell out again. */
    void setNameWidth (int width);

    /** The width the cell needs: the granted name width and 48. */
    int naturalWidth() const { return nameWidth + 48; }

    /** Where the changed dot's left edge stands. */
    float dotX() const { return dotLeft; }

    void resized() override;
    void paint (juce::Graphics& g) override;

    ChromeTheme theme;
    StepArrow previous, next;
    FlatItem name;

    std::function<void (juce::Component& nameItem)> onNameClicked;
    std::function<void (PresetRef)> onStep;

    PresetCatalog catalog;
    int wantedNameWidth = 0;
    int nameTextWidth = 0;
    int nameWidth = 48;

private:
    float dotLeft = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSlotCell)
};

} // namespace korvane::appkit::chrome
