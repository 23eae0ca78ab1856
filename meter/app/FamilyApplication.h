#pragma once

#include "meter/app/AppController.h"
#include "meter/app/AppFace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace orvello::meter
{

/** The file a command line names: the first token, one level of quotes taken off, that is an
    absolute path of an existing file (not a folder). Options, relative paths, folders and missing
    files are passed over; double-quoted stretches count as one token. */
std::optional<juce::File> fileNamedIn (juce::String const& commandLine);

/**
    The application object of a program of the shell: holds its face and its one main window,
    opens the window at start with the file the command line names, opens files handed over while
    it runs, and deletes the window at quit. Message thread.
*/
class FamilyApplication : public juce::JUCEApplication
{
public:
    /** `face` is moved in; the window gets a copy of it. */
    explicit FamilyApplication (AppFace face);
    ~FamilyApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    /** Runs the face's start hook, makes the window (replacing any earlier one) and opens the
        file the command line names. */
    void initialise (juce::String const& commandLine) override;

    /** Deletes the window and everything it owns. */
    void shutdown() override;

    /** Opens the file the other launch's command line names, as if it were dropped. */
    void anotherInstanceStarted (juce::String const& commandLine) override;

    void systemRequestedQuit() override;

    /** Hands the file the command line names, if any, to the window's controller. */
    void openFrom (juce::String const& commandLine);

    /** The window's controller; null before `initialise` and after `shutdown`. */
    AppController* controller() const;

    AppFace face;
    std::unique_ptr<AppWindow> window;

private:
    JUCE_DECLARE_NON_COPYABLE (FamilyApplication)
};

} // namespace orvello::meter
