#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvello::vantrel
{

/**
    The thin strip over the gap under a block by which the blocks' height is dragged. It knows
    only the number of the block above it and turns a vertical drag into a wanted height of that
    block; the stack gives it its hooks and its place. Message thread only.
*/
class BlockSeam : public juce::Component
{
public:
    /** The block above the seam; 0 for the original. */
    int number = 0;
    /** The present height of block n. */
    std::function<int(int number)> askHeight;
    /** Block n is dragged to a height. */
    std::function<void(int number, int height)> setHeight;
    /** A drag that moved has ended. */
    std::function<void()> onDone;

    BlockSeam();

    bool isLit() const noexcept { return lit; }
    void light(bool on);

    void paint(juce::Graphics& g) override;
    void mouseEnter(juce::MouseEvent const& e) override;
    void mouseExit(juce::MouseEvent const& e) override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;

private:
    int startHeight = 0;
    bool pressed = false;
    bool moved = false;
    bool lit = false;
};

} // namespace orvello::vantrel
