#pragma once

#include "aiclients/Registry.h"
#include "meter/app/FamilyApplication.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace orvello::vantrel
{

/** Whether the program runs in web mode: a parameter is exactly "--web" (case and dashes
    matter), or else the environment variable VANTREL_WEB is set, to any value or none. */
bool webWanted (juce::StringArray const& parameters);

/** Makes SIGTERM end the program as SIGINT does (the framework's quit: saved, exit code 0)
    instead of killing it. Called once the framework's message loop is set up. */
void endTerminationsAsInterrupts();

/**
    The desktop program's application object: the shell's application over the mastering face,
    in web mode when the command line or the environment asks, and the AI-client registry, whose
    stale entries it repairs on a thread of their own once the window is open. Message thread.
*/
class VantrelApplication : public meter::FamilyApplication
{
public:
    /** `registry` may be empty: then no AI client is offered or repaired. */
    explicit VantrelApplication (std::shared_ptr<const mcpclients::Registry> registry);

    /** Takes SIGTERM as SIGINT, opens the window and the named file, then starts the repair when there is a registry:
        one log line per client it touched, never waited for. */
    void initialise (juce::String const& commandLine) override;

    std::shared_ptr<const mcpclients::Registry> registry;
};

} // namespace orvello::vantrel
