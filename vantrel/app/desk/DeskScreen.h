#pragma once

#include "aiclients/Registry.h"
#include "meter/app/TrackModel.h"
#include "meter/app/TrackScreen.h"
#include "meter/view/ConfirmDialog.h"
#include "meter/view/FileLine.h"
#include "vantrel/app/blocks/BlockColumn.h"
#include "vantrel/app/blocks/BlockStack.h"
#include "vantrel/app/desk/Desk.h"
#include "vantrel/app/desk/DeskMenuLook.h"
#include "vantrel/app/desk/DeskToolbar.h"
#include "vantrel/app/runner/Downloads.h"
#include "vantrel/app/blocks/Lanes.h"
#include "vantrel/app/desk/LegendBar.h"
#include "vantrel/app/runner/MasterRunner.h"
#include "vantrel/app/panels/MastersPanel.h"
#include "vantrel/app/panels/MeasurementsDrawer.h"
#include "vantrel/app/panels/NotesPanel.h"
#include "vantrel/app/panels/RecentPanel.h"
#include "vantrel/app/panels/SetupPanel.h"
#include "vantrel/app/panels/TargetPicker.h"
#include "vantrel/app/desk/TimeRuler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orvello::vantrel
{

/**
    The mastering face's screen: owns the desk, its runner, the start views and the card, and on
    its first placement in the window's content builds the toolbar, ruler, blocks, drawer, legend,
    lanes and pop-over panels, wires their hooks, lays them out, follows the track and the master
    heard, and tells the shell's player what to play, at which gain and from where.
    Message thread only; the track model must outlive the screen.
*/
class DeskScreen : public meter::TrackScreen, public meter::TrackModel::Listener, public Desk::Listener
{
public:
    /** The screen's own full-screen hook, for the toolbar's full-screen buttons; empty: nothing. */
    std::function<void()> onFullScreen;
    /** Moves a project folder to the Trash: 0 when it went, else why it stays (an errno; EXDEV
        when no Trash takes it). */
    std::function<int(juce::File const&)> trashFolder;

    explicit DeskScreen(meter::TrackModel& model);
    ~DeskScreen() override;

    // The shell's questions.
    bool ownsListening() const override { return true; }
    juce::Component* takeToolbar() override;
    void showPlaying(bool isPlaying) override;
    bool keyTaken(juce::KeyPress const& key) override;
    std::optional<Measured> keptMeasuring(juce::File const& source) override;
    bool keepsProjects() const override { return true; }
    void showProjects(juce::Rectangle<int> area) override;
    void showAllProjects() override;
    std::vector<RecentFile> recentFiles(int limit) const override;
    bool hasProject() const override;
    bool hasKeys() const override { return true; }
    void showKeys(std::vector<std::pair<juce::String, juce::String>> rows) override;
    void askClearProject() override;
    void askDeleteProject() override;
    void showVersion(juce::String text, std::function<bool()> hook) override;
    void useSettings(juce::PropertiesFile& file) override;
    void useConsent(meter::UsageConsent& usage) override;
    void windowShown() override;

    // The track model.
    void trackChanged() override;
    void measuringChanged() override;
    void playheadMoved() override;

    // The desk.
    void activeChanged() override;
    void masterMoved(int n) override;
    void mastersChanged() override;
    void viewChanged() override;

    void mouseDown(juce::MouseEvent const& e) override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    /** Builds and wires the desk's parts once; ends with trackChanged() and resized(). */
    void build();
    /** Keeps the AI-client registry and hands it to the setup panel once that exists. */
    void offerAiClients(std::shared_ptr<const mcpclients::Registry> offered);

    // Layout questions.
    int wantedHeight(int least) const;
    int blockHeight(BlockColumn::Tier tier) const;
    int shownBlocks() const;
    bool inLane(Desk::Pane pane) const;

    /** What should be heard and how loud; nothing when its gain is unknown. */
    std::optional<std::pair<juce::File, double>> wanted() const;
    /** Tells the player what to play; after a switch from where. */
    void listen(bool switched);
    /** Closes the open project and shows the recent projects. */
    void leaveProject();

    void zoom(double factor);
    void seek(double seconds);
    void stop();
    /** Plays or pauses; without a sound output it shows why nothing plays and stays paused. */
    void playPause();
    /** Closes every pop-over panel; true when one was open. */
    bool closePanels();
    void showNotes(std::optional<int> owner, bool add);
    void showMasters();
    void showPicker(bool more);
    void fitBlocks();
    void showFullScreen(bool offered, bool active);
    /** Where cards and save dialogs show: the window's content, else the top-level component. */
    juce::Component& dialogHost();

    // Settings and cards.
    void keepScroll();
    void keepOwn();
    void askUsage();
    void askClipped();
    void resetProject();
    void deleteProject(juce::File const& folder);
    /** Moves a project folder that is not open to the Trash, asks whether to delete it for good
        when no Trash takes it, and says why when it stays; source is the file its project was
        opened from, which never goes with it. Both are copies: the recent rows they may come
        from are read again on the way. */
    void trashProject(juce::File folder, juce::File source);
    /** Deletes a project folder that no Trash took for good, once the user said to. */
    void removeProjectForGood(juce::File folder, juce::File source);
    void tell(juce::String const& title, juce::String const& text);
    static std::vector<std::pair<juce::String, juce::String>> deskKeys();

    meter::TrackModel& model;
    DeskMenuLook menuLook;
    Desk desk;
    MasterRunner runner;
    bool fitOffered = false;
    std::unique_ptr<Downloads> downloads;
    std::unique_ptr<DeskToolbar> toolbar;
    std::unique_ptr<TimeRuler> ruler;
    std::unique_ptr<BlockStack> stack;
    std::unique_ptr<MeasurementsDrawer> drawer;
    std::unique_ptr<LegendBar> legend;
    std::unique_ptr<UnderLane> gainLane;
    std::unique_ptr<UnderLane> deltaLane;
    std::unique_ptr<SetupPanel> setup;
    std::shared_ptr<const mcpclients::Registry> registry;
    std::unique_ptr<TargetPicker> picker;
    juce::File keptFile;
    std::unique_ptr<MastersPanel> mastersPanel;
    std::unique_ptr<NotesPanel> notesPanel;
    int lastActive = 0;
    meter::DropZone dropZone;
    RecentPanel recent;
    meter::ConfirmDialog dialog;
    /** Tells when the card goes away, however it went: answered, cancelled or replaced. */
    struct CardWatch : juce::ComponentListener
    {
        std::function<void()> onGone;
        void componentVisibilityChanged(juce::Component& card) override
        {
            if (!card.isVisible() && onGone)
                onGone();
        }
    };
    CardWatch cardWatch;
    juce::PropertiesFile* settings = nullptr;
    meter::UsageConsent* consent = nullptr;
    juce::File heardFile;
    double heardGain = 0;
    bool playing = false;
    bool toolbarTaken = false;

private:
    bool trackLoaded() const { return model.track().has_value(); }
    double trackLength() const;
    /** The track's file; none without a track or when its path is not absolute. */
    juce::File trackFile() const;
    /** The open project's source file; empty when none is open. */
    juce::File projectSource() const { return runner.source(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DeskScreen)
};

} // namespace orvello::vantrel
