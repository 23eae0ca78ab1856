/*
 * Runs the desk screen: ties the desk's state, the track model, the runner that makes the masters,
 * the views and the player together through callbacks. The views are built once, when the screen
 * first finds itself inside an AppContent; until then only the recent list and the drop zone
 * stand. A change of track opens or leaves a project, and a change of the active master becomes an
 * order to the player through `listen`. Changes that affect sizes end in `resized`, which gathers
 * the inputs and applies what the layout computes. Handlers supplied by the owner may be empty and
 * are tested before use.
 */
#include "vantrel/app/desk/DeskScreen.h"

#include "measure/picture/Theme.h"
#include "meter/view/AppContent.h"
#include "targets/TargetMenu.h"
#include "vantrel/app/desk/DeskCards.h"
#include "vantrel/app/desk/DeskLayout.h"
#include "vantrel/app/desk/DeskListening.h"
#include "vantrel/app/store/ProjectFiles.h"
#include "vantrel/app/store/ProjectFolder.h"

namespace orvello::vantrel
{

namespace
{
/** True when `c` is `part` or lies inside it. */
bool within(juce::Component const* c, juce::Component const& part)
{
    return c == &part || (c != nullptr && part.isParentOf(c));
}
} // namespace

// Wires what works before the views exist: the start views, the listeners and the runner's cards.
// The lambdas read handlers such as `onOpen` when they fire, so the owner can set them after
// construction. The default for `trashFolder` returns the error code reported, 0 when none was
// set.
DeskScreen::DeskScreen(meter::TrackModel& trackModel)
    : trashFolder([](juce::File const& folder) {
          int error = 0;
          ProjectFiles::trash(folder, &error);
          return error;
      }),
      model(trackModel),
      runner(desk),
      dropZone(trackModel)
{
    dropZone.onChoose = [this] {
        if (onChoose)
            onChoose();
    };
    addAndMakeVisible(dropZone);

    recent.onOpen = [this](juce::File file) {
        if (onOpen)
            onOpen(file);
    };
    recent.onChooseFile = [this] {
        if (onChoose)
            onChoose();
    };
    recent.onTrash = [this](juce::File folder) {
        // A folder that holds the very file its project was opened from would take that file with
        // it: it stays, and the user is told why.
        for (auto const& row : recent.rows)
            if (row.folder == folder
                && deskcards::deleteStep(ProjectFolder::isProject(folder), ProjectFolder::mayTrash(folder, row.source))
                       == deskcards::DeleteStep::holdsSource)
            {
                dialog.ask(dialogHost(), deskcards::notDeletedInside(row.source.getFileName()), {}, {});
                return;
            }
        // Reached when no row for this folder has its source inside it. A folder that is no
        // project folder also comes this far, because deleteStep answers folderKept for it and the
        // check above looks for holdsSource only.
        for (auto const& row : recent.rows)
            if (row.folder == folder)
            {
                trashProject(folder, row.source);
                return;
            }
    };
    recent.onSort = [this](RecentSort sort) {
        // Without settings the chosen order is not stored; with them it is written at once rather
        // than at exit.
        if (settings == nullptr)
            return;
        sort.keep(*settings);
        settings->saveIfNeeded();
    };
    addChildComponent(recent);
    if (!model.track())
        recent.show({});

    model.addListener(this);
    desk.listeners.add(this);

    runner.onClippedRefused = [this] { askClipped(); };
    // Masters waiting for the answer about a clipping original are refused once its card goes
    // unanswered; an answer of Master starts them right after.
    cardWatch.onGone = [this] { runner.declineClipped(); };
    dialog.addComponentListener(&cardWatch);
    runner.onWishesElsewhere = [this] {
        tell(i18n::Phrasebook::shared().text("wishesElsewhereTitle"), i18n::Phrasebook::shared().text("wishesElsewhere"));
    };
    runner.onFitEnded = [this](FitOutcome outcome) {
        auto const card = deskcards::fitOutcome(static_cast<int>(outcome));
        tell(card.title, card.text);
    };
    runner.onStoreRefused = [this](juce::File const& database, juce::String const& reason) {
        dialog.ask(dialogHost(), deskcards::storeRefused(database, reason), {}, {});
    };
    runner.onKept = [this](MasterRunner::Kept why, juce::File const& file, int error) {
        // `notTrashed` leaves the switch and takes the return below it, so the lambda gives a card
        // for any value of `why`.
        auto const card = [&] {
            switch (why)
            {
            case MasterRunner::Kept::opened: return deskcards::masterKeptOpened(file.getFileName());
            case MasterRunner::Kept::notDeleted: return deskcards::masterNotDeleted(file.getFullPathName(), error);
            case MasterRunner::Kept::notTrashed: break;
            }
            return deskcards::masterNotTrashed(file.getFullPathName(), error);
        }();
        dialog.ask(dialogHost(), card, {}, {});
    };
    runner.onNoTrash = [this](int n, juce::File const& file) {
        // The card's yes is bound to this master of this project with this file.
        juce::Component::SafePointer<DeskScreen> safe(this);
        dialog.ask(dialogHost(), deskcards::masterForGood(file.getFullPathName()),
                   [safe, n, file, source = projectSource()] {
                       // The answer may come after the screen is gone or another project is open,
                       // where number n could mean a different master; in both cases the yes does
                       // nothing.
                       if (auto* screen = safe.getComponent(); screen != nullptr && screen->projectSource() == source)
                           screen->runner.removeForGood(n, file);
                   },
                   {});
    };
}

// Undoes the wiring while the members still exist. The runner's and the card watch's callbacks
// capture `this`, so they are cleared first; nothing that happens while the members are destroyed
// can then call into a half-destroyed screen. The notes panel is closed before that, with the
// listeners still in place.
DeskScreen::~DeskScreen()
{
    if (notesPanel)
        notesPanel->close();
    runner.onClippedRefused = nullptr;
    dialog.removeComponentListener(&cardWatch);
    cardWatch.onGone = nullptr;
    runner.onFitEnded = nullptr;
    runner.onWishesElsewhere = nullptr;
    runner.onKept = nullptr;
    runner.onNoTrash = nullptr;
    runner.onStoreRefused = nullptr;
    model.removeListener(this);
    desk.listeners.remove(this);
    if (toolbar)
        toolbar->removeMouseListener(this);
    removeMouseListener(this);
}

// JUCE calls this whenever an ancestor changes, so a set `toolbar` serves as the mark that the
// views are built. Colours and the fit offer are read before `build`, which hands on the one and
// tests the other.
void DeskScreen::parentHierarchyChanged()
{
    if (toolbar)
        return;
    for (auto* p = getParentComponent(); p != nullptr; p = p->getParentComponent())
    {
        if (auto* content = dynamic_cast<meter::AppContent*>(p))
        {
            menuLook.takeColoursOf(content->menuLook());
            fitOffered = content->fitOffered();
            build();
            return;
        }
    }
}

void DeskScreen::build()
{
    if (toolbar)
        return;
    // Made before the stack and the drawer, which are both given a reference to it. The host is
    // passed as a function and looked up at each use, since the screen's parents can change.
    downloads = std::make_unique<Downloads>(desk, model, runner, &menuLook, dialog,
                                            [this]() -> juce::Component& { return dialogHost(); });
    toolbar = std::make_unique<DeskToolbar>(desk, model, &menuLook);
    ruler = std::make_unique<TimeRuler>(desk, model);
    stack = std::make_unique<BlockStack>(desk, model, runner, *downloads, &menuLook);
    drawer = std::make_unique<MeasurementsDrawer>(desk, model, *downloads);
    legend = std::make_unique<LegendBar>(desk);
    gainLane = std::make_unique<GainLane>(desk, model);
    deltaLane = std::make_unique<DeltaView>(desk, model, runner);
    setup = std::make_unique<SetupPanel>(desk, model, &menuLook);
    if (registry)
        setup->offerAiClients(registry, {});
    if (consent != nullptr)
        setup->offerUsage(consent);
    picker = std::make_unique<TargetPicker>(desk, &menuLook);
    mastersPanel = std::make_unique<MastersPanel>(desk);
    notesPanel = std::make_unique<NotesPanel>(desk);

    toolbar->onGo = [this] {
        picker->close();
        runner.master(TargetMenu::of().ordered(desk.wishes));
    };
    toolbar->onStop = [this] { runner.stop(); };
    // Toggles the picker; the notes are closed either way, and showPicker closes the other panels.
    toolbar->onModes = [this] {
        notesPanel->close();
        if (picker->isVisible())
            picker->close();
        else
            showPicker(false);
    };
    picker->onResize = [this] { resized(); };
    toolbar->onZoom = [this](double factor) { zoom(factor); };
    toolbar->onPlay = [this] { playPause(); };
    toolbar->onFullScreen = [this] {
        if (onFullScreen)
            onFullScreen();
    };
    // The toolbar starts only now, so it is told the playing state the screen has held until here.
    toolbar->setPlaying(playing);
    toolbar->fileLine.onOpen = [this] {
        if (onChoose)
            onChoose();
    };
    toolbar->fileLine.onNameMenu = [this](juce::Rectangle<int> area) { showProjects(area); };
    legend->onAbout = [this] {
        if (onVersion)
            onVersion();
    };
    drawer->onReport = [this](meter::ReportItem item) {
        if (onShare)
            onShare(item);
    };
    drawer->menuLook = &menuLook;
    ruler->onSeek = [this](double seconds) { seek(seconds); };
    ruler->blockWidth = [this] { return stack->blockWidth(); };
    stack->onSeek = [this](double seconds) { seek(seconds); };
    // The ruler and both lanes take their width from the stack, so they must be redrawn when it
    // changes or their time axes would no longer line up with the blocks.
    stack->onWidth = [this] {
        ruler->repaint();
        gainLane->repaint();
        deltaLane->repaint();
    };
    gainLane->blockWidth = [this] { return stack->blockWidth(); };
    deltaLane->blockWidth = [this] { return stack->blockWidth(); };

    addAndMakeVisible(*toolbar);
    addAndMakeVisible(*ruler);
    addAndMakeVisible(*stack);
    addAndMakeVisible(*drawer);
    addAndMakeVisible(*legend);
    addAndMakeVisible(*gainLane);
    addAndMakeVisible(*deltaLane);
    // The four panels are added hidden and appear only when asked for.
    addChildComponent(*setup);
    addChildComponent(*picker);
    addChildComponent(*mastersPanel);
    addChildComponent(*notesPanel);

    toolbar->onMasters = [this] {
        if (mastersPanel->isVisible())
            mastersPanel->setVisible(false);
        else
            showMasters();
    };
    mastersPanel->onResize = [this] { resized(); };
    mastersPanel->onClearProject = [this] {
        mastersPanel->setVisible(false);
        askClearProject();
    };
    toolbar->onSetup = [this] {
        // Closed by hand because `mouseDown` leaves the notes open while one is being written; the
        // picker and the masters panel are closed by the press itself.
        notesPanel->close();
        setup->setVisible(!setup->isVisible());
        if (setup->isVisible())
            setup->toFront(false);
    };
    toolbar->onNotes = [this] {
        // Closes the panel only when it shows the notes without an owner. If a master's notes are
        // open, the same press switches to the ones without an owner instead.
        if (notesPanel->isVisible() && !notesPanel->owner)
            notesPanel->close();
        else
            showNotes(std::nullopt, false);
    };
    stack->onNotes = [this](int n, bool add) { showNotes(n, add); };
    notesPanel->onHeight = [this] { resized(); };

    if (fitOffered)
        stack->offerFit([this](int n) { runner.fit(n); });

    // With `true` the screen also hears presses on nested children, which `mouseDown` needs to
    // close a panel when the press lands elsewhere.
    addMouseListener(this, true);
    // Both start views were added in the constructor and would now lie beneath the new ones.
    dropZone.toFront(false);
    recent.toFront(false);
    // Takes up a track that was loaded before the views existed.
    trackChanged();
    resized();
}

// Works before and after `build`: the registry is kept, and `build` passes it on if the setup
// panel does not exist yet. The layout runs again because the panel's preferred height may have
// changed.
void DeskScreen::offerAiClients(std::shared_ptr<const mcpclients::Registry> offered)
{
    registry = std::move(offered);
    if (!setup)
        return;
    setup->offerAiClients(registry, {});
    resized();
}

void DeskScreen::paint(juce::Graphics& g) { g.fillAll(meter::theme::kGround); }

// Collects the inputs, has desklayout compute the places and applies them. Before `build` only the
// recent list and the drop zone are placed.
void DeskScreen::resized()
{
    desklayout::Input in;
    in.width = getWidth();
    in.height = getHeight();
    in.built = toolbar != nullptr;
    in.toolbarTaken = toolbarTaken;
    in.trackLoaded = trackLoaded();
    in.drawerOpen = desk.viewState.drawerOpen;
    if (toolbar)
    {
        in.toolbarHeight = toolbar->heightFor(getWidth());
        // These two flags leave out whether a track is loaded, because the layout checks that
        // itself. UnderLane does not get that flag, so its values come from `inLane`, which
        // includes it.
        in.gainInLane = desk.viewState.places[0] == Desk::Place::lane;
        in.deltaInLane = desk.viewState.places[1] == Desk::Place::lane;
        in.blocksNeed = blockHeight(BlockColumn::Tier::everyRow) * shownBlocks();
        bool const gainOn = inLane(Desk::Pane::gainReduction);
        bool const deltaOn = inLane(Desk::Pane::delta);
        in.laneHeights = [gainOn, deltaOn](int free, int need) {
            return UnderLane::heightsOf(free, need, gainOn, deltaOn);
        };
        in.setupHeight = setup->preferredHeight();
        in.notesHeight = notesPanel->preferredHeight();
        in.mastersHeight = mastersPanel->preferredHeight();
        in.pickerSize = picker->preferredSize();
    }
    // Converts the pills' edges into this screen's coordinates, which also works while the toolbar
    // stands in the shell's bar.
    auto const pillsRead = [this, &in] {
        auto const& pill = toolbar->masterPill;
        in.masterPillRight = getLocalArea(&pill, pill.getLocalBounds()).getRight();
        auto const& blocks = toolbar->blocksPill;
        in.blocksPillLeft = getLocalArea(&blocks, blocks.getLocalBounds()).getX();
    };
    if (toolbar)
        pillsRead();

    auto places = desklayout::of(in);
    if (toolbar && !toolbarTaken && toolbar->getBounds() != places.toolbar)
    {
        // The pills move with the toolbar's width: place the toolbar first, then the panels under
        // the pills where they now stand.
        toolbar->setBounds(places.toolbar);
        pillsRead();
        places = desklayout::of(in);
    }
    recent.setBounds(places.recent);
    dropZone.setBounds(places.dropZone);
    dropZone.setVisible(places.dropZoneShown);
    // The recent panel lies over the whole screen from (0, 0): the zone's coordinates are its own.
    recent.keepClear(places.dropZoneShown ? meter::DropZone::invitation(places.dropZone) : juce::Rectangle<int>{});
    // Cards with rows stand in the middle of the window, as the desk's other cards do.
    auto& host = dialogHost();
    recent.centreOn(&host == this ? juce::Rectangle<int>{} : getLocalArea(&host, host.getLocalBounds()));
    if (!toolbar)
        return;

    // A taken toolbar lies in the shell's bar, so its bounds are not set from here.
    if (!toolbarTaken)
        toolbar->setBounds(places.toolbar);
    legend->setBounds(places.legend);
    drawer->setBounds(places.drawer);
    ruler->setBounds(places.ruler);
    gainLane->setBounds(places.gainLane);
    gainLane->setVisible(places.gainLaneShown);
    deltaLane->setBounds(places.deltaLane);
    deltaLane->setVisible(places.deltaLaneShown);
    stack->setBounds(places.stack);
    setup->setBounds(places.setup);
    notesPanel->setBounds(places.notes);
    picker->setBounds(places.picker);
    mastersPanel->setBounds(places.masters);
    stack->setVisible(places.blocksShown);
    ruler->setVisible(places.blocksShown);
    ruler->repaint();
}

int DeskScreen::blockHeight(BlockColumn::Tier tier) const { return desklayout::blockHeight(desk, tier); }

int DeskScreen::shownBlocks() const { return desklayout::shownBlocks(desk); }

bool DeskScreen::inLane(Desk::Pane pane) const
{
    return trackLoaded() && desk.viewState.places[static_cast<size_t>(pane)] == Desk::Place::lane;
}

// Sums the least heights of the lanes in use and leaves the rest to desklayout; before `build` the
// result is `least`.
int DeskScreen::wantedHeight(int least) const
{
    int lanes = 0;
    for (auto const pane : {Desk::Pane::gainReduction, Desk::Pane::delta})
        if (inLane(pane))
            lanes += UnderLane::leastHeight(pane);
    int const toolbarHeight = toolbar ? toolbar->heightFor(getWidth()) : 0;
    return desklayout::wantedHeight(least, toolbar != nullptr, toolbarTaken, toolbarHeight, lanes, desk);
}

double DeskScreen::trackLength() const { return model.track() ? model.track()->report.seconds : 0.0; }

juce::File DeskScreen::trackFile() const
{
    auto const& track = model.track();
    if (!track)
        return {};
    juce::String const path = juce::String::fromUTF8(track->file.c_str());
    return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}

// Runs for partial and for final measurements. A file other than the runner's source opens its
// project already on a partial result, while storing the measurement and telling the player wait
// for the final one.
void DeskScreen::trackChanged()
{
    resized();
    auto const& track = model.track();
    if (!track)
    {
        leaveProject();
        return;
    }
    juce::File const file = trackFile();
    bool const final = !model.partial();
    if (final)
    {
        // Takes the original at 0 dB as what is heard, so that `listen` below sends an order only
        // if the desk wants another file or gain.
        heardFile = file;
        heardGain = 0;
    }
    if (file != runner.source())
    {
        dialog.cancel();
        if (notesPanel)
            notesPanel->close();
        recent.close();
        runner.open(file);
    }
    if (final)
    {
        double const length = track->report.seconds;
        // The span is a share of the track, so 0.02 s becomes 0.0001 on a track of 200 s; without
        // a length 0.002 is used.
        desk.leastSpan = length > 0 ? 0.02 / length : 0.002;
        // A file equal to `keptFile` is not stored again. The mark is cleared right after, so it
        // spares one final measurement only.
        if (file != keptFile)
            runner.keepSourceMeasuring(*track);
        keptFile = juce::File();
        listen(false);
    }
    resized();
}

// Does nothing without an open project, so repeated calls while no track is loaded are harmless.
// Panels and cards are closed before the runner lets go of the project they refer to.
void DeskScreen::leaveProject()
{
    if (projectSource() == juce::File())
        return;
    closePanels();
    dialog.cancel();
    runner.close();
    keptFile = juce::File();
    heardFile = juce::File();
    heardGain = 0;
    recent.show({});
    recent.toFront(false);
    resized();
}

void DeskScreen::playheadMoved()
{
    if (!isPlaying || !isPlaying())
        return;
    // With the whole track in view there is nothing to follow; the limit sits just below 1 so that
    // rounding in the span does not count as a zoom.
    if (!(desk.spanTo - desk.spanFrom < 0.999999999) || !trackLoaded())
        return;
    // Following during a drag would move the view under the user's hand.
    if (juce::Desktop::getInstance().getMainMouseSource().isDragging())
        return;
    double const length = trackLength();
    if (!(length > 0))
        return;
    desk.follow(model.playhead() / length, stack ? stack->wavePixels() : 0);
}

void DeskScreen::activeChanged()
{
    // Tells a real switch from other calls: only a switch may move the playing position, anything
    // else keeps it.
    bool const switched = desk.active != lastActive;
    lastActive = desk.active;
    listen(switched);
}

void DeskScreen::masterMoved(int n)
{
    // Changes to a master that is not being heard do not concern the player.
    if (n == desk.active)
        listen(false);
}

// The number of blocks shown enters the lanes' share of the height, so the layout has to run
// again.
void DeskScreen::mastersChanged() { resized(); }

void DeskScreen::viewChanged()
{
    keepScroll();
    keepOwn();
    resized();
}

std::optional<std::pair<juce::File, double>> DeskScreen::wanted() const
{
    auto const w = desklisten::wanted(desk, model);
    if (!w)
        return std::nullopt;
    return std::pair{w->file, w->gainDb};
}

// What was ordered is remembered as heard, and the next call compares against it, so an unchanged
// file and gain are not sent twice. Without a handler nothing is remembered, and the order stays
// due.
void DeskScreen::listen(bool switched)
{
    if (!onListen)
        return;
    auto const order = desklisten::order(desk, model, switched, {heardFile, heardGain});
    if (!order)
        return;
    onListen(order->heard.file, order->heard.gainDb, order->start);
    heardFile = order->heard.file;
    heardGain = order->heard.gainDb;
}

void DeskScreen::zoom(double factor) { desklayout::zoom(desk, factor, model.playhead(), trackLength()); }

void DeskScreen::seek(double seconds)
{
    // With no player attached, the model's playhead is moved directly.
    if (onSeek)
        onSeek(seconds);
    else
        model.setPlayhead(seconds);
}

void DeskScreen::stop()
{
    if (onStop)
        onStop();
    else
        model.setPlayhead(0);
}

// Closes all the open panels, not just the first one found, and returns true if there was at least
// one. Each pointer is tested, so it can be called before `build`.
bool DeskScreen::closePanels()
{
    bool any = false;
    if (setup && setup->isVisible())
    {
        setup->setVisible(false);
        any = true;
    }
    if (picker && picker->isVisible())
    {
        picker->close();
        any = true;
    }
    if (mastersPanel && mastersPanel->isVisible())
    {
        mastersPanel->setVisible(false);
        any = true;
    }
    if (notesPanel && notesPanel->isVisible())
    {
        notesPanel->close();
        any = true;
    }
    return any;
}

void DeskScreen::showNotes(std::optional<int> owner, bool add)
{
    if (!notesPanel)
        return;
    setup->setVisible(false);
    picker->close();
    mastersPanel->setVisible(false);
    // Shown before the layout runs, because `resized` reads the panel's preferred height, which
    // depends on the notes it holds.
    notesPanel->show(owner, add);
    resized();
    notesPanel->toFront(false);
}

void DeskScreen::showMasters()
{
    if (!mastersPanel)
        return;
    setup->setVisible(false);
    picker->close();
    notesPanel->close();
    // Laid out while still hidden, so the panel appears at its final place under the pill.
    resized();
    mastersPanel->setVisible(true);
    mastersPanel->toFront(false);
}

void DeskScreen::showPicker(bool more)
{
    if (!picker)
        return;
    setup->setVisible(false);
    mastersPanel->setVisible(false);
    notesPanel->close();
    // Opened further before the layout runs, so that `resized` reads the preferred size the picker
    // then has.
    if (more)
        picker->openMore();
    resized();
    picker->setVisible(true);
    picker->toFront(false);
}

void DeskScreen::fitBlocks() { desk.setLeastHeight(66, false, false); }

void DeskScreen::showFullScreen(bool offered, bool active)
{
    if (!toolbar)
        return;
    // The toolbar's height may differ with the button shown, so the screen is laid out again.
    toolbar->showFullScreen(offered, active);
    resized();
}

// Prefers the window's content, so that a card covers the whole window and not just the desk; then
// the topmost parent, and the screen itself when it has none. Looked up afresh at each call
// because the screen can be moved to another parent.
juce::Component& DeskScreen::dialogHost()
{
    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
        if (auto* content = window->getContentComponent())
            return *content;
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
        return *top;
    return *this;
}

// Closes open panels on a press outside them. Each panel's own pill is left out because it toggles
// the panel: closing it here would make the click that follows open it again. The notes stay open
// while one is being written, so a stray press does not end the writing.
void DeskScreen::mouseDown(juce::MouseEvent const& e)
{
    if (!toolbar)
        return;
    auto const* c = e.originalComponent;
    if (picker->isVisible() && !within(c, *picker) && !within(c, toolbar->masterPill))
        picker->close();
    if (mastersPanel->isVisible() && !within(c, *mastersPanel) && !within(c, toolbar->blocksPill))
        mastersPanel->setVisible(false);
    if (notesPanel->isVisible() && !notesPanel->writing && !within(c, *notesPanel) && !within(c, toolbar->notesPill))
        notesPanel->close();
    if (setup->isVisible() && !within(c, *setup) && !within(c, toolbar->setupPill))
        setup->setVisible(false);
}

} // namespace orvello::vantrel
