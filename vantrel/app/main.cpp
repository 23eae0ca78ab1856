#include "vantrel/app/AiClientRepair.h"
#include "vantrel/app/VantrelApplication.h"

juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    auto const executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return new orvello::vantrel::VantrelApplication (orvello::vantrel::registryBeside (executable));
}

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
