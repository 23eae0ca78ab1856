#pragma once

#include "meter/app/TrackModel.h"
#include "vantrel/app/blocks/BlockSeam.h"
#include "vantrel/app/blocks/BlockView.h"
#include "vantrel/app/desk/Desk.h"
#include "vantrel/app/runner/Downloads.h"
#include "vantrel/app/blocks/HiddenBlocksNote.h"
#include "vantrel/app/runner/MasterRunner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvello::vantrel
{

/**
    The scrolling column of blocks in the middle of the desk: the original's and one for every
    visible master, top to bottom, a seam in every gap, one playhead line across them all, and a
    note when every block is hidden. It follows the desk, its notes and the track model, turns a
    seam drag into the desk's least block height, and tells its owner of playhead drags, notes
    requests and changes of the blocks' width. Message thread only.
*/
class BlockStack : public juce::Viewport,
                   public Desk::Listener,
                   public Notes::Listener,
                   public meter::TrackModel::Listener
{
public:
    /** The viewed component: the blocks and the seams, with the playhead over them. */
    class Content : public juce::Component
    {
    public:
        explicit Content(BlockStack& owner);
        void paint(juce::Graphics& g) override;
        void paintOverChildren(juce::Graphics& g) override;

    private:
        BlockStack& stack;
    };

    std::function<void(double seconds)> onSeek;
    std::function<void(int number, bool add)> onNotes;
    std::function<void()> onWidth;

    BlockStack(Desk& desk, meter::TrackModel& track, MasterRunner& runner, Downloads& downloads,
               juce::LookAndFeel* look);
    ~BlockStack() override;

    void rebuild();
    void layout();
    void capTiers();
    void placeSeams();
    void placeNote();
    void repaintAll();

    /** The height of block n; 0 when there is none. */
    int heightOf(int number) const;
    /** Block n dragged to a height: the desk's least height, fixed or not. */
    void setHeightOf(int number, int height);
    void scrollToShow(int number);

    /** The height a master block needs for its full facts column. */
    static int fixedLeast(Desk::Cuts cuts);

    int blockWidth() const { return content.getWidth(); }
    int wavePixels() const;
    bool wavesFilling() const;
    void offerFit(std::function<void(int)> action);

    void resized() override;

    // Read-outs
    Content& contentOf() noexcept { return content; }
    HiddenNote& noteOf() noexcept { return note; }
    std::vector<BlockView*> blocksOf() const;
    BlockView* blockOf(int number) const;
    std::vector<BlockSeam*> seamsOf() const;
    int fitHeightOf() const noexcept { return fitHeight; }
    /** The strip the last playhead move asked to repaint, and how many such strips were asked. */
    std::optional<juce::Rectangle<int>> lastStrip() const noexcept { return strip; }
    int strips() const noexcept { return stripCount; }
    /** The playhead's x in the content; none without a track or a block. */
    std::optional<float> playheadX() const;

    // Desk::Listener
    void mastersChanged() override;
    void masterMoved(int number) override;
    void activeChanged() override;
    void viewChanged() override;
    void spanMoved() override;
    // Notes::Listener
    void notesChanged() override;
    // TrackModel::Listener
    void trackChanged() override;
    void playheadMoved() override;
    void waveViewChanged() override;

private:
    /** One pass of the layout at width w; the content's height follows. */
    void layoutAt(int w);
    BlockView::Offer offerOf() const;

    Desk& desk;
    meter::TrackModel& track;
    MasterRunner& runner;
    Downloads& downloads;
    juce::LookAndFeel* look;
    Content content;
    HiddenNote note;
    std::vector<std::unique_ptr<BlockView>> blocks;
    std::function<void(int number)> fit;
    std::vector<std::unique_ptr<BlockSeam>> seams;
    std::size_t seenMasters = 0;
    int drawnFrom = INT_MAX;
    int drawnTo = INT_MIN;
    int lastActive = 0;
    float waveShare = 1.0f;
    int fitHeight = 0;
    std::optional<juce::Rectangle<int>> strip;
    int stripCount = 0;
};

} // namespace orvello::vantrel
