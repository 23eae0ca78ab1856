#pragma once

#include "appkit/UpdateChecker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace korvane::appkit
{

/** The header's small version label: the running version and the program's format word
    ("v1.0.0 · Standalone"), only the version when the room is short, and an orange dot before
    it while the update checker knows of a newer release. A click runs the owner's hook.

    It asks no server: it polls the checker's knowsNewer twice a second.
*/
class VersionStamp : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    /** Shows the checker's version with the format word; the checker must outlive the stamp. */
    VersionStamp (UpdateChecker& checker, const juce::String& format);
    ~VersionStamp() override;

    /** The width the stamp needs for a text in its font with its tracking. */
    float textWidth (const juce::String& text) const;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& event) override;
    /** What the stamp is for, or that a newer release is known, in the kit's current language. */
    juce::String getTooltip() override;

    /** What a click does; set by the owner. */
    std::function<void()> onClick;
    /** The stamp's typeface; null is the default one. */
    juce::Typeface::Ptr typeface;
    /** Extra space between glyphs, a share of the font height. */
    float tracking = 0.0f;

    UpdateChecker& checker;
    /** The version alone, "+" marking a version that is not three plain numbers. */
    const juce::String shortText;
    /** The version, a middle dot and the format word. */
    const juce::String longText;
    /** A newer release is known. */
    bool newer;

    /** The idle ink, the hover ink and the dot ink. */
    std::array<juce::Colour, 3> inks { juce::Colour (0x6bffffff), juce::Colour (0xffd8d8d8), juce::Colour (0xffff8a3d) };

    /** The short text of a version: "v", its numbers before any "-" ("0.0.0" when none) and "+"
        unless it is exactly three plain numbers. */
    static juce::String shortTextOf (const juce::String& version);

private:
    void timerCallback() override;
    juce::Font font() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionStamp)
};

} // namespace korvane::appkit
