#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

namespace orvello::vantrel::test_pixels
{

/** Whether two colours differ by at most `by` in each of red, green and blue. */
inline bool near(juce::Colour a, juce::Colour b, int by = 3)
{
    return std::abs(a.getRed() - b.getRed()) <= by && std::abs(a.getGreen() - b.getGreen()) <= by
           && std::abs(a.getBlue() - b.getBlue()) <= by;
}

} // namespace orvello::vantrel::test_pixels
