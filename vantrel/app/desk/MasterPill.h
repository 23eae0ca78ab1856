#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace orvello::vantrel
{

/**
    The toolbar's pill for making masters. Its left part names the modes GO makes, with a menu
    caret; its right part, the GO area, starts the wished modes that have no master yet, shows the
    making batch's progress with a stop square, or, when every wished mode is made, opens the
    picker too. Its outline runs through the inks of the wished modes. When new work waits and
    the mouse is away, its GO area breathes for up to ten seconds.

    The toolbar feeds it text, inks, state and progress. Message thread only.
*/
class MasterPill : public juce::Component, public juce::TooltipClient, private juce::Timer
{
public:
    enum class State
    {
        allMade = 0, ///< every wished mode is made
        ready = 1,   ///< some wished modes have no master: GO
        making = 2,  ///< masters are being made
    };

    /** Click callbacks; an unset one is not called. */
    std::function<void()> onModes, onGo, onStop;

    juce::String text;
    std::vector<juce::Colour> inks;
    State state = State::allMade;
    int count = 0; ///< wished modes without a master, while ready
    double progress = 0;
    bool breathing = false;
    double elapsed = 0;  ///< seconds into the current breath
    double lastTick = 0; ///< high-resolution milliseconds at the last tick
    int hover = 0;       ///< 0 none, 1 the modes part, 2 the GO area
    /** Why GO cannot make masters now (the source cannot be measured); empty when it can. While
        set, GO is drawn disabled, takes no click and its tooltip gives the reason. */
    juce::String refusal;

    /** The theme font, 14.5 px plain. */
    static juce::Font textFont();
    /** The width of a pill whose text with its caret measures `textWidth` px: 140 to 204. */
    static int widthFor(float textWidth);

    void setText(juce::String t);
    void setInks(std::vector<juce::Colour> colours);
    void setState(State s, int unmade);
    void setProgress(double p);
    void setRefusal(juce::String why);
    /** Whether a click on the GO area would make masters: ready and not refused. */
    bool goRefused() const { return state == State::ready && refusal.isNotEmpty(); }
    /** The width for the current text; the height is not used. */
    int preferredWidth(int height) const;

    /** The rightmost min(width, 64) px, full height. */
    juce::Rectangle<int> goArea() const;
    /** 0 outside the bounds, 2 in the GO area, 1 elsewhere inside. */
    int partAt(juce::Point<int> p) const;

    /** Starts a breath when the mouse is away. */
    void breathe();
    /** Ends a running breath and stops the timer. */
    void calm();
    /** Restarts the timer of a breath that waits for the pill to show. */
    void arm();
    /** Moves a breath on by some seconds; it ends at 10 s. */
    void advance(double seconds);
    /** The breath's glow, 0..1: one breath every 2.5 s, starting dark; 0 when not breathing. */
    float glow() const;

    void mouseEnter(juce::MouseEvent const& e) override;
    void mouseMove(juce::MouseEvent const& e) override;
    void mouseExit(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void paint(juce::Graphics& g) override;
    juce::String getTooltip() override;

    using juce::Timer::isTimerRunning;

private:
    void timerCallback() override;
    void startTicking();
    void endBreath();
};

} // namespace orvello::vantrel
