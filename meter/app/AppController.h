#pragma once

#include "appkit/UpdateChecker.h"
#include "appkit/VersionBadge.h"
#include "measure/MeasureOutcome.h"
#include "measure/ServiceCatalog.h"
#include "measure/sources/JuceSourceFactory.h"
#include "meter/app/AppFace.h"
#include "meter/app/Player.h"
#include "meter/app/TrackLoader.h"
#include "meter/app/TrackModel.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/view/AppContent.h"
#include "meter/view/AppMenu.h"
#include "meter/view/ConfirmDialog.h"
#include "meter/view/Sharing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvello::meter
{

/** The desktop settings file: "<product>.settings" in the folder "Mirrowen" of the user's
    configuration folder ($XDG_CONFIG_HOME, else ~/.config), XML, saved 3 s after a change. */
std::unique_ptr<juce::PropertiesFile> openSettings (juce::String const& product);

/**
    The main window's content: owns every long-lived part of the shell, builds them in a fixed
    order, fills their hooks once and carries the shell's own behaviour: opening a file and taking
    its measuring outcome, drag and drop, the playback keys, the playhead timer, the service voice,
    the kept language and wave view, full screen and the about and output panels. Message thread.
*/
class AppController : public juce::Component,
                      public juce::FileDragAndDropTarget,
                      public juce::Timer,
                      public TrackModel::Listener,
                      public i18n::Phrasebook::Listener
{
public:
    /** `devices` makes the player's device types (the framework's when empty). */
    explicit AppController (AppFace face, Player::DeviceTypes devices = {});
    ~AppController() override;

    void open (juce::File const& file);
    void measured (juce::File const& file, MeasureOutcome outcome);
    void closeFile();
    void chooseFile();
    void listenTo (juce::File const& file, double gain, double start);
    void followPlayer();
    void updateVoice();
    void showOutput();
    void showAbout();
    void toggleFullScreen();
    void windowShown();
    void restoreLanguage();
    void restoreWaveView();
    void showMacMenu();

    void resized() override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (juce::KeyPress const& key) override;

    bool isInterestedInFileDrag (juce::StringArray const& files) override;
    void fileDragEnter (juce::StringArray const& files, int x, int y) override;
    void fileDragExit (juce::StringArray const& files) override;
    void filesDropped (juce::StringArray const& files, int x, int y) override;

    void timerCallback() override;

    void trackChanged() override;
    void serviceChosen() override;
    void listeningChanged() override;
    void waveViewChanged() override;
    void languageChanged() override;

    bool dragOver() const { return dragOver_; }

    AppFace face;
    JuceSourceFactory sources;
    ServiceCatalog catalogue;
    TrackModel model;
    std::unique_ptr<juce::PropertiesFile> settings;
    korvane::appkit::UpdateChecker checker;
    UsageConsent consent;
    Player player;
    TrackLoader loader;
    AppContent content;
    ConfirmDialog dialog;
    Sharing sharing;
    AppMenu menu;
    std::unique_ptr<WindowMenuBar> menuBar;
    std::unique_ptr<korvane::appkit::VersionBadge> badge;
    std::unique_ptr<juce::FileChooser> chooser;

private:
    void wire();
    void wireMenu();
    void playheadFollows();
    juce::ResizableWindow* window() const;
    void chooseKitLanguage();

    bool dragOver_ = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppController)
};

/**
    The one main window: a document window with the native title bar whose content is the
    controller, limited to the face's least size, centred and shown at once.
*/
class AppWindow : public juce::DocumentWindow
{
public:
    AppWindow (juce::String name, AppFace face, Player::DeviceTypes devices = {});
    void closeButtonPressed() override;

    AppController* controller = nullptr;
};

} // namespace orvello::meter
