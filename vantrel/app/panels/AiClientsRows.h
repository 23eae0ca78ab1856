#pragma once

#include "aiclients/Registry.h"
#include "vantrel/app/panels/Tick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace orvello::vantrel
{

/**
    The foot of the setup panel: one tick per AI client that enters the command-line program as
    an MCP server into the client's configuration, or takes it out, with a short note beside it.

    States are read on the message thread; entering and removing run through the runner away
    from it (one at a time for all four clients) and come back to the message thread, where a
    result for rows that no longer exist is dropped.
*/
class AiClientsRows final : public juce::Component
{
public:
    using Runner = std::function<void (std::function<void()> work, std::function<void()> back)>;

    /** An empty runner runs the work on a thread of its own and posts back to the message thread. */
    AiClientsRows (std::shared_ptr<const mcpclients::Registry> registry, Runner runner);

    /** Reads every client's state and sets the ticks, tooltips and notes from it. */
    void refresh();

    /** "Could not change its settings" after a problem, "not found" for a missing client, else empty. */
    juce::String note (mcpclients::ClientId id) const;

    /** Enters (on) or removes the server for one client, after its tick was clicked. */
    void switched (mcpclients::ClientId id, bool on);

    void resized() override;
    void paint (juce::Graphics& g) override;

    std::shared_ptr<const mcpclients::Registry> registry;
    Runner runner;
    std::array<std::unique_ptr<Tick>, 4> ticks;
    std::array<mcpclients::Status, 4> states;
    std::array<std::string, 4> lastErrors;
    std::array<juce::Rectangle<int>, 4> notes;
    juce::Rectangle<int> title;
    bool busy = false;
};

} // namespace orvello::vantrel
