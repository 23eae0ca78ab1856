/*
 * Runs a program around one main window and passes it the files named on command lines. The start
 * and a later launch both go through openFrom, which does nothing when there is no window or no
 * usable file.
 */
#include "meter/app/FamilyApplication.h"

namespace orvello::meter
{

std::optional<juce::File> fileNamedIn (juce::String const& commandLine)
{
    for (auto const& token : juce::StringArray::fromTokens (commandLine, true))
    {
        auto const path = token.unquoted();
        // Tested before a File is made, since juce::File expects an absolute path.
        if (! juce::File::isAbsolutePath (path))
            continue;
        juce::File const file (path);
        if (file.existsAsFile())
            return file;
    }
    return std::nullopt;
}

FamilyApplication::FamilyApplication (AppFace faceIn) : face (std::move (faceIn)) {}

FamilyApplication::~FamilyApplication() = default;

const juce::String FamilyApplication::getApplicationName()
{
    return juce::String::fromUTF8 (face.nameOf().c_str());
}

const juce::String FamilyApplication::getApplicationVersion() { return "1.0.0"; }

bool FamilyApplication::moreThanOneInstanceAllowed() { return true; }

void FamilyApplication::initialise (juce::String const& commandLine)
{
    if (face.onStart)
        face.onStart();
    // The old window is deleted before the new one is built; assignment alone would delete it only
    // afterwards, with both alive for a while.
    window.reset();
    window = std::make_unique<AppWindow> (getApplicationName(), face);
    openFrom (commandLine);
}

// The window goes here, while JUCE is still running, and not in the destructor.
void FamilyApplication::shutdown() { window.reset(); }

void FamilyApplication::anotherInstanceStarted (juce::String const& commandLine) { openFrom (commandLine); }

void FamilyApplication::systemRequestedQuit() { juce::JUCEApplicationBase::quit(); }

void FamilyApplication::openFrom (juce::String const& commandLine)
{
    if (auto* c = controller())
        if (auto const file = fileNamedIn (commandLine))
            c->open (*file);
}

AppController* FamilyApplication::controller() const
{
    return window != nullptr ? window->controller : nullptr;
}

} // namespace orvello::meter
