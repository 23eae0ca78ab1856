/*
 * Joins the player, the measuring loader, the track model and the views into one window, and
 * passes events between them. A file comes in by drop, chooser, menu or screen and goes through
 * open to the loader; the outcome returns to measured, which hands the file to the player and the
 * result to the model. Model events then come back as listener calls that set the playing voice,
 * while a timer copies the player's position to the model. The constructor restores kept settings
 * before it starts listening, and the destructor detaches everything before the members go.
 */
#include "meter/app/AppController.h"

#include "appkit/i18n/KitTexts.h"
#include "measure/picture/Theme.h"
#include "measure/sources/MeasuredFormats.h"
#include "measure/stamp/BuildStamp.h"
#include "meter/app/OutputSelector.h"
#include "meter/i18n/Languages.h"
#include "meter/view/AboutConfig.h"

namespace orvello::meter
{

namespace
{

// Added to the window's height, least height and aspect ratio whenever the menu bar exists, so the
// content keeps the size its face asks for.
constexpr int kMenuBarHeight = 24;

juce::String fromView (std::string_view text)
{
    // A string_view need not end in a zero byte, so its length in bytes is passed along.
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

juce::File configFolder()
{
    // An unset, empty or relative value fails the absolute path test and falls through to .config
    // in the home folder.
    auto const xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    if (juce::File::isAbsolutePath (xdg))
        return juce::File (xdg);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
}

} // namespace

std::unique_ptr<juce::PropertiesFile> openSettings (juce::String const& product)
{
    juce::PropertiesFile::Options options;
    options.applicationName = product;
    options.filenameSuffix = ".settings";
    options.folderName = "Mirrowen";
    options.osxLibrarySubFolder = "Application Support";
    // The path is built here and given to PropertiesFile directly, so the folder options do not
    // decide where the file lies. A product "Abc" without XDG_CONFIG_HOME lands in
    // ~/.config/Mirrowen/Abc.settings.
    auto const file = configFolder().getChildFile (options.folderName).getChildFile (product + options.filenameSuffix);
    return std::make_unique<juce::PropertiesFile> (file, options);
}

// Members are built in the order the class declares them, whatever this list says. The order
// matters: settings must exist before consent and player dereference it, and content before
// sharing and menu, which take it or its screen. Move a declaration only with these dependencies
// in mind.
AppController::AppController (AppFace faceIn, Player::DeviceTypes devices)
    : face (std::move (faceIn)),
      catalogue (ServiceCatalog::standard()),
      model (catalogue),
      settings (openSettings (fromView (face.card.productName))),
      checker (updateConfig (face, "1.0.0", [this] { return settings.get(); })),
      consent (*settings),
      player (*settings, std::move (devices)),
      loader (sources, catalogue),
      content (model, checker, face),
      sharing (model, content, face.card, dialog, *this),
      menu (AppMenu::shapeOf (face, content.screenOf()))
{
    addAndMakeVisible (content);
    // Only macOS has a menu bar of the system's own: elsewhere the window carries one in every mode.
    if (face.web || ! menu.systemMenu)
    {
        // The pointer stays null when the system shows the menu; resized, the size below and
        // AppWindow all test it to know whether to leave room for the bar.
        menuBar = std::make_unique<WindowMenuBar> (menu, content.header);
        addAndMakeVisible (*menuBar);
    }
    addKeyListener (menu.commands.getKeyMappings());
    model.setWaveView (KeptWaveView::read (*settings));
    restoreLanguage();
    showMacMenu();
    content.screenOf().useSettings (*settings);
    if (! face.web)
        content.screenOf().useConsent (consent);
    // Listening begins after the wave view and language are restored, so restoring them does not
    // run the handlers that write them back to the settings. That is also why showMacMenu is
    // called by hand above.
    model.addListener (this);
    i18n::Phrasebook::shared().listeners.add (this);
    wire();
    setWantsKeyboardFocus (true);
    // Setting the size calls resized, which lays out content and menuBar, so both have to be in
    // place by now.
    setSize (face.width, face.height + (menuBar != nullptr ? kMenuBarHeight : 0));
    startTimerHz (30);
}

AppController::~AppController()
{
    // The timer goes first because its callback uses the player and the model.
    stopTimer();
    removeKeyListener (menu.commands.getKeyMappings());
#if JUCE_MAC
    // The system menu holds a pointer to the menu member, so it must let go before that member is
    // destroyed.
    juce::MenuBarModel::setMacMainMenu (nullptr);
#endif
    // The phrasebook is shared and outlives this object; a listener left in it would dangle.
    i18n::Phrasebook::shared().listeners.remove (this);
    model.removeListener (this);
    chooser.reset();
    badge.reset();
    menuBar.reset();
}

void AppController::playheadFollows()
{
    // With no track in the model the playhead is left as it is.
    if (model.track().has_value())
        model.setPlayhead (player.active().transport().getCurrentPosition());
}

void AppController::followPlayer() { playheadFollows(); }

juce::ResizableWindow* AppController::window() const
{
    return findParentComponentOfClass<juce::ResizableWindow>();
}

void AppController::toggleFullScreen()
{
    if (auto* w = window())
        w->setFullScreen (! w->isFullScreen());
}

void AppController::open (juce::File const& file)
{
    player.stop();
    // A file the screen has already measured skips the loader and goes straight to measured, the
    // same path a finished load takes.
    if (auto kept = content.screenOf().keptMeasuring (file))
    {
        // A file still being measured would otherwise replace this track with its late outcome.
        loader.stop();
        MeasureOutcome outcome;
        outcome.measured = std::move (*kept);
        measured (file, std::move (outcome));
        return;
    }
    // The name marks measuring as under way, which keeps the menu's close command disabled until
    // measured sets it back to empty.
    model.setMeasuring (file.getFileName().toStdString());
    // The loader calls back later, when this component may be gone. The safe pointer turns null
    // then, and both callbacks test it first.
    juce::Component::SafePointer<AppController> safe (this);
    loader.load (
        file,
        [safe] (juce::File done, MeasureOutcome outcome) {
            if (safe != nullptr)
                safe->measured (done, std::move (outcome));
        },
        [safe] (juce::File, Measured partial) {
            // Partial results reach the model alone; the player opens the file once the final
            // outcome is in.
            if (safe != nullptr)
                safe->model.setPartial (std::move (partial));
        });
}

void AppController::measured (juce::File const& file, MeasureOutcome outcome)
{
    model.setMeasuring ({});
    if (outcome.measured.has_value())
    {
        // The player opens the file before the model gets the track, so a trackChanged that
        // follows sets the voice on the newly opened file. A playback error does not withhold the
        // measurements: the track is shown and the error is put in a notice.
        auto const error = player.open (file);
        model.setTrack (std::move (*outcome.measured));
        content.setPlaying (false);
        if (error.isNotEmpty())
            dialog.ask (*this, ConfirmDialog::notice (file.getFileName(), error), {}, {});
        return;
    }
    // After a failed measuring the model's track is not replaced; the user just gets the reason.
    dialog.ask (*this, ConfirmDialog::notice (file.getFileName(), outcomeWords (outcome, sources.formats())), {}, {});
}

void AppController::closeFile()
{
    player.eject();
    content.setPlaying (false);
    model.clear();
}

void AppController::chooseFile()
{
    // The files offered are those the loader measures and the player plays.
    juce::AudioFormatManager readable;
    registerMeasuredFormats (readable);
    // Kept as a member because the dialog runs asynchronously and the chooser must live until it
    // answers.
    chooser = std::make_unique<juce::FileChooser> (i18n::Phrasebook::shared().text ("openAudioFileTitle"), juce::File(),
                                                   readable.getWildcardForAllFormats(), true, false, this);
    juce::Component::SafePointer<AppController> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (juce::FileChooser const& chosen) {
                              auto const file = chosen.getResult();
                              // A cancelled dialog yields an empty File, which does not exist and
                              // so is ignored here.
                              if (safe != nullptr && file.existsAsFile())
                                  safe->open (file);
                          });
}

void AppController::listenTo (juce::File const& file, double gain, double start)
{
    VoiceState voice;
    voice.gainDb = gain;
    voice.limits = false;
    // A gain of exactly 0.0 plays the file plainly; any other, such as -3.0, switches the service
    // voice on. The limiter stays off in both cases.
    voice.asService = gain != 0.0;
    // Text returned by load means failure, and the play state shown is then left untouched.
    if (player.load (file, start, voice).isNotEmpty())
        return;
    content.setPlaying (player.active().transport().isPlaying());
    playheadFollows();
}

void AppController::updateVoice()
{
    // A screen that runs its own listening sets the voice through listenTo, and the model's
    // verdict must not overwrite it.
    if (content.screenOf().ownsListening())
        return;
    // No verdict gives gain 0.0, no limiter and the voice off. A verdict of +9.0 dB with
    // Upward::withLimiter, while listening as the service, gives 9.0, true, true.
    auto const* verdict = model.chosenVerdict();
    double const gain = verdict != nullptr ? verdict->verdict.gain : 0.0;
    bool const limits = verdict != nullptr && verdict->verdict.upward == Upward::withLimiter;
    bool const on = verdict != nullptr && model.listening() == TrackModel::Listening::asService;
    player.active().voice().set (gain, limits, on, false);
}

void AppController::showOutput() { showOutputPanel (dialog, *this, player.devices()); }

void AppController::showAbout()
{
    badge = std::make_unique<korvane::appkit::VersionBadge> (checker, aboutConfig (face, buildStamp(), &consent),
                                                             "Standalone");
    badge->showAbout (this, 0);
}

void AppController::windowShown()
{
    checker.checkIfDue ({});
    content.screenOf().windowShown();
}

void AppController::chooseKitLanguage()
{
    auto const code = fromView (i18n::Languages::code (i18n::Phrasebook::shared().language()));
    // chosen() hands out a reference, so this assignment changes the kit's own language. An empty
    // code is stored as empty and not normalised.
    korvane::appkit::i18n::detail::chosen() = code.isEmpty() ? juce::String() : korvane::appkit::i18n::detail::normalised (code);
}

void AppController::restoreLanguage()
{
    auto const kept = settings->getValue ("language");
    auto& book = i18n::Phrasebook::shared();
    // A missing or unrecognised code gives no language, and the system's is used instead.
    if (auto lang = i18n::Languages::fromCode (kept.toStdString()))
        book.setLanguage (*lang);
    else
        book.setLanguage (i18n::Languages::ofSystem());
    chooseKitLanguage();
}

void AppController::restoreWaveView() { model.setWaveView (KeptWaveView::read (*settings)); }

void AppController::showMacMenu()
{
    if (face.web)
        return;
#if JUCE_MAC
    auto extra = menu.appMenuItems();
    juce::MenuBarModel::setMacMainMenu (&menu, &extra, {});
#endif
}

void AppController::languageChanged()
{
    chooseKitLanguage();
#if JUCE_MAC
    // The menu is taken down before showMacMenu puts it up again, so that its items are built anew
    // in the new language.
    juce::MenuBarModel::setMacMainMenu (nullptr);
#endif
    showMacMenu();
    settings->setValue ("language", fromView (i18n::Languages::code (i18n::Phrasebook::shared().language())));
    // Saved at once, without waiting for the file's delayed save.
    settings->saveIfNeeded();
}

void AppController::waveViewChanged()
{
    KeptWaveView::write (*settings, model.waveView());
    settings->saveIfNeeded();
}

void AppController::trackChanged() { updateVoice(); }
void AppController::serviceChosen() { updateVoice(); }
void AppController::listeningChanged() { updateVoice(); }

void AppController::resized()
{
    auto area = getLocalBounds();
    // In a window lower than the bar, say 10 pixels, the bar gets those 10 and the content none.
    if (menuBar != nullptr)
        menuBar->setBounds (area.removeFromTop (juce::jmin (kMenuBarHeight, area.getHeight())));
    content.setBounds (area);
}

void AppController::paintOverChildren (juce::Graphics& g)
{
    // Drawn after the children, so the tint and frame lie on top of the content for as long as a
    // file is dragged over.
    if (! dragOver_)
        return;
    g.fillAll (theme::kAccent.withAlpha (0.12f));
    g.setColour (theme::kAccent);
    g.drawRect (getLocalBounds(), 3);
}

bool AppController::keyPressed (juce::KeyPress const& key)
{
    // The order sets who wins a key: an open dialog, then the screen, then the playback keys
    // below.
    if (dialog.keyTaken (key))
        return true;
    if (content.screenOf().keyTaken (key))
        return true;
    auto const mods = key.getModifiers();
    // Returning false passes the key on to the parent, so a shortcut such as Ctrl with an arrow
    // does not skip by accident.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;
    auto const code = key.getKeyCode();
    if (code == juce::KeyPress::spaceKey)
    {
        player.playPause();
        return true;
    }
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        player.skip (code == juce::KeyPress::leftKey ? -5.0 : 5.0);
        playheadFollows();
        return true;
    }
    if (code == juce::KeyPress::homeKey)
    {
        player.seek (0.0);
        followPlayer();
        return true;
    }
    return false;
}

bool AppController::isInterestedInFileDrag (juce::StringArray const& files)
{
    // Takes exactly one existing file; folders fail existsAsFile. The path is tested as absolute
    // first because juce::File expects a full path.
    return files.size() == 1 && juce::File::isAbsolutePath (files[0]) && juce::File (files[0]).existsAsFile();
}

void AppController::fileDragEnter (juce::StringArray const&, int, int)
{
    dragOver_ = true;
    repaint();
}

void AppController::fileDragExit (juce::StringArray const&)
{
    dragOver_ = false;
    repaint();
}

void AppController::filesDropped (juce::StringArray const& files, int, int)
{
    // A drop ends the drag without a fileDragExit, so the highlight has to be cleared here too.
    dragOver_ = false;
    repaint();
    if (isInterestedInFileDrag (files))
        open (juce::File (files[0]));
}

void AppController::timerCallback()
{
    // While paused nothing moves on its own, so the seek and skip hooks call playheadFollows
    // themselves.
    if (player.active().transport().isPlaying())
        playheadFollows();
}

// Runs once, from the constructor. The hooks capture this and belong to members, so they do not
// outlive the controller.
void AppController::wire()
{
    auto& bar = content.player;
    bar.onToStart = [this] { player.seek (0.0); playheadFollows(); };
    bar.onBack = [this] { player.skip (-5.0); playheadFollows(); };
    bar.onStop = [this] { player.stop(); playheadFollows(); };
    bar.onPlayPause = [this] { player.playPause(); };
    bar.onForward = [this] { player.skip (5.0); playheadFollows(); };
    bar.onOpen = [this] { chooseFile(); };

    auto& screen = content.screenOf();
    screen.onSeek = [this] (double seconds) { player.seek (seconds); playheadFollows(); };
    screen.onChoose = [this] { chooseFile(); };
    screen.onOpen = [this] (juce::File const& file) { open (file); };
    screen.onPlayPause = [this] { player.playPause(); };
    screen.onStop = [this] { player.stop(); playheadFollows(); };
    screen.onClose = [this] { closeFile(); };
    screen.onListen = [this] (juce::File const& file, double gain, double start) { listenTo (file, gain, start); };
    screen.isPlaying = [this] { return player.active().transport().isPlaying(); };
    screen.hasOutput = [this] { return player.hasOutput(); };
    screen.onShare = [this] (ReportItem item) { sharing.run (item); };

    if (screen.keepsProjects())
        content.setNameMenu ([this] (juce::Rectangle<int> where) { content.screenOf().showProjects (where); });

    content.onTitle = [this] (juce::String const& title) {
        // The window is looked up at each call, since the controller may not be inside one yet;
        // without one the title is dropped.
        if (auto* w = findParentComponentOfClass<juce::DocumentWindow>())
            w->setName (title);
    };
    content.onAbout = [this] { showAbout(); };
    content.onFullScreen = [this] { toggleFullScreen(); };
    content.onOutput = [this] { showOutput(); };
    content.onShare = [this] { sharing.showMenu (content.shareButton, &content.menuLook()); };

    player.onChange = [this] {
        content.setPlaying (player.active().transport().isPlaying());
        playheadFollows();
    };

    wireMenu();
}

void AppController::wireMenu()
{
    menu.popupLook = &content.menuLook();
    menu.canReport = [this] { return model.track().has_value(); };
    // Closing needs a track and no measuring under way, which an empty name signals.
    menu.canClose = [this] { return model.track().has_value() && model.measuring().empty(); };
    menu.isFullScreen = [this] {
        auto* w = window();
        return w != nullptr && w->isFullScreen();
    };
    menu.hasProject = [this] { return content.screenOf().hasProject(); };
    menu.recentFiles = [this] { return content.screenOf().recentFiles (10); };
    menu.onOpen = [this] { chooseFile(); };
    menu.onRecent = [this] (juce::File const& file) { open (file); };
    menu.onAllProjects = [this] { content.screenOf().showAllProjects(); };
    menu.onReport = [this] (ReportItem item) { sharing.run (item); };
    menu.onClose = [this] { closeFile(); };
    menu.onClearProject = [this] { content.screenOf().askClearProject(); };
    menu.onDeleteProject = [this] { content.screenOf().askDeleteProject(); };
    menu.onQuit = [] {
        // Quitting goes through the application's own request, the same way as the window's close
        // button.
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    };
    menu.onAbout = [this] { showAbout(); };
    menu.onFullScreen = [this] { toggleFullScreen(); };
    menu.onProductPage = [this] { juce::URL (menu.productPage).launchInDefaultBrowser(); };
    menu.onOtherProducts = [this] { juce::URL (menu.otherProducts).launchInDefaultBrowser(); };
    menu.onKeys = [this] { content.screenOf().showKeys (menu.keyRows()); };
}

AppWindow::AppWindow (juce::String name, AppFace face, Player::DeviceTypes devices)
    : juce::DocumentWindow (name, theme::kGround, juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    // The face is copied and not moved, because its sizes are still read below.
    auto owned = std::make_unique<AppController> (face, std::move (devices));
    controller = owned.get();
    int const extra = controller->menuBar != nullptr ? kMenuBarHeight : 0;
    // The window takes ownership, so controller is a plain pointer valid while this content stays
    // set. The true makes the window fit the size the controller gave itself.
    setContentOwned (owned.release(), true);
    setResizable (true, false);
    setResizeLimits (face.minWidth, face.minHeight + extra, 10000, 10000);
    // The ratio includes the bar: a face of 1200 by 776 with 24 extra keeps 1200 / 800 = 1.5.
    if (face.fixedAspect)
        getConstrainer()->setFixedAspectRatio (static_cast<double> (face.width) / static_cast<double> (face.height + extra));
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    // Focus can be taken only once the window is showing, so this follows setVisible.
    controller->grabKeyboardFocus();
    controller->windowShown();
}

void AppWindow::closeButtonPressed()
{
    // The window does not delete itself; the application decides whether to quit.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

} // namespace orvello::meter
