#include "vantrel/app/VantrelApplication.h"

#include "vantrel/app/AiClientRepair.h"
#include "vantrel/app/VantrelFace.h"

#include <cstdlib>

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

} // namespace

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
    meter::FamilyApplication::initialise (commandLine);
    if (registry == nullptr)
        return;
    // The thread keeps the registry alive until it ends; nobody waits for it.
    juce::Thread::launch ([kept = registry] {
        for (auto const& line : repairAiClients (*kept))
            juce::Logger::writeToLog (line);
    });
}

} // namespace orvello::vantrel
