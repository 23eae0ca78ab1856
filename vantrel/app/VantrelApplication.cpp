#include "vantrel/app/VantrelApplication.h"

#include "vantrel/app/AiClientRepair.h"
#include "vantrel/app/VantrelFace.h"

#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace orvello::vantrel
{

namespace
{

meter::AppFace faceFor (std::shared_ptr<const mcpclients::Registry> registry)
{
    auto face = vantrelFace (std::move (registry));
    face.web = webWanted (juce::JUCEApplicationBase::getCommandLineParameterArray());
    return face;
}

/** A termination asked by the system (a service manager, a logout, `kill`) ends the program as
    an interrupt does: the framework quits its message loop, the window saves and closes, and the
    program exits with 0. Only async-signal-safe calls here. */
void terminationAsInterrupt (int)
{
    ::kill (::getpid(), SIGINT);
}

} // namespace

void endTerminationsAsInterrupts()
{
    struct sigaction action {};
    sigemptyset (&action.sa_mask);
    action.sa_handler = terminationAsInterrupt;
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGTERM, &action, nullptr);
}

bool webWanted (juce::StringArray const& parameters)
{
    return parameters.contains ("--web") || std::getenv ("VANTREL_WEB") != nullptr;
}

VantrelApplication::VantrelApplication (std::shared_ptr<const mcpclients::Registry> registryIn)
    : meter::FamilyApplication (faceFor (registryIn)), registry (std::move (registryIn))
{
}

void VantrelApplication::initialise (juce::String const& commandLine)
{
    // The framework takes SIGINT once its message loop is set up, which it is by now.
    endTerminationsAsInterrupts();
    meter::FamilyApplication::initialise (commandLine);
    if (registry == nullptr)
        return;
    // The thread keeps the registry alive until it ends; nobody waits for it. A detached
    // std::thread, not juce::Thread::launch, whose thread may delete itself and its start lock
    // while the launching thread is still unlocking it.
    std::thread ([kept = registry] {
        for (auto const& line : repairAiClients (*kept))
            juce::Logger::writeToLog (line);
    }).detach();
}

} // namespace orvello::vantrel
