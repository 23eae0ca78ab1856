#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "MessagePump.h"

#include <functional>

namespace korvane::appkit::testing
{

/** Makes the window-manager atoms exist on a bare virtual display, where no window manager
    has made them; the framework's windows set properties with them. */
void internWindowManagerAtoms();

/** Writes a picture for people to look at as build/artefacts/NAME (a PNG). */
void writeArtefact (const juce::Image& image, const char* name);

/** Starts the framework's message thread support once for the test program. */
class GuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        internWindowManagerAtoms();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

/** Shows a component in a window of its own on the test's display and feeds it mouse events
    through its peer, as the window system would. */
class OnScreen
{
public:
    explicit OnScreen (juce::Component& shown) : component (shown)
    {
        component.setOpaque (true);
        component.addToDesktop (0);
        component.setVisible (true);
    }

    ~OnScreen() { component.removeFromDesktop(); }

    /** Presses, moves with the button held, or releases; positions in the component's pixels. */
    void press (juce::Point<float> at, juce::ModifierKeys extra = {})
    {
        buttons = juce::ModifierKeys::leftButtonModifier;
        send (at, extra.withFlags (buttons));
    }

    void drag (juce::Point<float> to, juce::ModifierKeys extra = {}) { send (to, extra.withFlags (buttons)); }

    void release (juce::Point<float> at, juce::ModifierKeys extra = {})
    {
        buttons = 0;
        send (at, extra.withoutMouseButtons());
    }

    void move (juce::Point<float> to) { send (to, {}); }

private:
    void send (juce::Point<float> at, juce::ModifierKeys modifiers)
    {
        auto* peer = component.getPeer();
        ASSERT_NE (peer, nullptr);
        // The framework asks the window system where the pointer is live, so the display's
        // pointer goes where the event says.
        juce::Desktop::setMousePosition (component.localPointToGlobal (at).roundToInt());
        juce::ModifierKeys::currentModifiers = modifiers;
        time += 20;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, modifiers,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time);
    }

    juce::Component& component;
    int buttons = 0;
    juce::int64 time = juce::Time::currentTimeMillis();
};

} // namespace korvane::appkit::testing
