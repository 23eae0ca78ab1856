#include "cli/MemoryBudget.h"
#include "vantrel/app/AiClientRepair.h"
#include "vantrel/app/VantrelApplication.h"

juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    // The system's own record of the running file: the framework's executable file is taken from
    // the start command, which names no folder when the program was found through PATH.
    auto const executable = juce::File::getSpecialLocation (juce::File::hostApplicationPath);
    return new orvello::vantrel::VantrelApplication (orvello::vantrel::registryBeside (executable));
}

int main (int argc, char* argv[])
{
    // Before any thread starts: under an address-space limit, threads reserve no arenas of
    // their own, which the limit would count whole.
    orvello::cli::MemoryBudget::boundArenas();
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
