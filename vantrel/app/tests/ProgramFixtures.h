#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace orvello::vantrel::program_test
{

/** Sets or clears an environment variable while it lives, then puts the old value back. */
class EnvironmentValue
{
public:
    EnvironmentValue (const char* variable, std::optional<std::string> value) : name (variable)
    {
        if (const char* old = std::getenv (name))
            saved = old;
        if (value.has_value())
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }
    ~EnvironmentValue()
    {
        if (saved.has_value())
            ::setenv (name, saved->c_str(), 1);
        else
            ::unsetenv (name);
    }
    EnvironmentValue (EnvironmentValue const&) = delete;
    EnvironmentValue& operator= (EnvironmentValue const&) = delete;

private:
    const char* name;
    std::optional<std::string> saved;
};

/** Moves the pointer onto a point of a component inside a shown window, presses and releases
    the left button there, through the window's peer as the window system would. */
inline void click (juce::Component& target, juce::Point<int> local)
{
    auto* top = target.getTopLevelComponent();
    auto* peer = top->getPeer();
    ASSERT_NE (peer, nullptr) << "the component is not on screen";
    auto const at = top->getLocalPoint (&target, local).toFloat();
    juce::Desktop::setMousePosition (target.localPointToGlobal (local));
    auto const send = [peer, at] (juce::ModifierKeys keys, juce::int64 time) {
        juce::ModifierKeys::currentModifiers = keys;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, keys,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    };
    auto const now = juce::Time::currentTimeMillis();
    send ({}, now);
    send (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), now + 20);
    send ({}, now + 60);
}

} // namespace orvello::vantrel::program_test
