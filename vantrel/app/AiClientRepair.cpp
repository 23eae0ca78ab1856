/*
 * Locates the command-line program next to the running one, builds a client registry around its
 * path and turns the results of a repair into log lines. The registry may come back null, so a
 * caller tests it before handing it by reference to the repair.
 */
#include "vantrel/app/AiClientRepair.h"

#include "aiclients/SystemPrograms.h"

namespace orvello::vantrel
{

juce::File helperBeside (juce::File const& executable)
{
    // For /opt/a/vantrel this gives /opt/a/Helpers/vantrel-cli, whether or not it exists.
    return executable.getParentDirectory().getChildFile ("Helpers").getChildFile ("vantrel-cli");
}

std::shared_ptr<const mcpclients::Registry> registryBeside (juce::File const& executable)
{
    auto const program = helperBeside (executable);
    if (! program.existsAsFile())
        return nullptr;
    return std::make_shared<const mcpclients::Registry> (mcpclients::Places::ofThisComputer(),
                                                         std::make_shared<mcpclients::SystemPrograms>(),
                                                         std::filesystem::path (program.getFullPathName().toStdString()));
}

std::vector<juce::String> repairAiClients (mcpclients::Registry const& registry)
{
    std::vector<juce::String> lines;
    for (auto const& outcome : registry.repair())
    {
        auto const name = mcpclients::nameOf (outcome.client);
        // The length is passed along with the pointer, so the name needs no terminating null.
        juce::String line = "vantrel: " + juce::String::fromUTF8 (name.data(), static_cast<int> (name.size()))
                          + "'s entry ran a vantrel-cli no longer there; ";
        // An empty problem means the entry was rewritten.
        if (outcome.problem.empty())
            line += "now " + juce::String::fromUTF8 (registry.programPath().c_str());
        else
            line += "not changed: " + juce::String::fromUTF8 (outcome.problem.c_str());
        lines.push_back (line);
    }
    return lines;
}

} // namespace orvello::vantrel
