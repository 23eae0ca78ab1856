#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace korvane::appkit::chrome
{

/** The base of what can sit in the header's blister. */
class BlisterMark : public juce::Component
{
public:
    /** The room the mark leaves at its left edge, set by the blister that holds it; empty while
        the mark is in no blister. */
    std::optional<float> inset;

    /** The width in pixels the mark needs at a height. */
    virtual int preferredWidth (int height) = 0;
};

} // namespace korvane::appkit::chrome
