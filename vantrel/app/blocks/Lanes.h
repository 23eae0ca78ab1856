#pragma once

#include "meter/app/TrackModel.h"
#include "vantrel/app/blocks/DeltaPainter.h"
#include "vantrel/app/desk/Desk.h"
#include "vantrel/app/blocks/LaneFacts.h"
#include "vantrel/app/blocks/LaneInfo.h"
#include "vantrel/app/runner/MasterRunner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace orvello::vantrel
{

/**
    A lane under the blocks: an info column as wide as a block's on the left, and a plot lined
    up with the block bodies above, over the desk's visible span, with the playhead. It shows the
    master the desk picks for its pane. Message thread only.
*/
class UnderLane : public juce::Component,
                  public juce::TooltipClient,
                  public Desk::Listener,
                  public meter::TrackModel::Listener
{
public:
    /** The width of the blocks above; when empty the lane's own width stands in. */
    std::function<int()> blockWidth;

    UnderLane(Desk::Pane pane, Desk& desk, meter::TrackModel& track);
    ~UnderLane() override;

    virtual void paintMaster(juce::Graphics& g, juce::Rectangle<float> plot, Master const& master,
                             LoudnessReport const& source) = 0;
    virtual std::vector<LaneInfo::Cell> infoCells(Master const& master, LoudnessReport const& source) = 0;

    /** The least height of a lane of the pane. */
    static int leastHeight(Desk::Pane pane);
    /** The heights of the gain-reduction and the delta lanes in a height, leaving the blocks
        what they need while the lanes keep their least heights. */
    static std::pair<int, int> heightsOf(int height, int blocks, bool gainOn, bool deltaOn);

    juce::Rectangle<float> plotArea() const;
    juce::Rectangle<float> infoArea() const;

    void paint(juce::Graphics& g) override;
    juce::String tipAt(juce::Point<float> p) const;
    juce::String getTooltip() override;
    void mouseWheelMove(juce::MouseEvent const& e, juce::MouseWheelDetails const& wheel) override;
    void mouseMagnify(juce::MouseEvent const& e, float scale) override;

    void mastersChanged() override { repaint(); }
    void masterMoved(int) override { repaint(); }
    void activeChanged() override { repaint(); }
    void viewChanged() override { repaint(); }
    void spanMoved() override { repaint(); }
    void trackChanged() override { repaint(); }
    void playheadMoved() override { repaint(); }

protected:
    /** The shown master, when a measured track is held. */
    Master const* shown() const;

    Desk& desk;
    meter::TrackModel& track;
    Desk::Pane pane;
};

/** The gain-reduction lane: who took how many dB when. */
class GainLane : public UnderLane
{
public:
    GainLane(Desk& desk, meter::TrackModel& track);

    void paintMaster(juce::Graphics& g, juce::Rectangle<float> plot, Master const& master,
                     LoudnessReport const& source) override;
    std::vector<LaneInfo::Cell> infoCells(Master const& master, LoudnessReport const& source) override;
};

/** The delta lane: how much louder than the original the master is, bar by bar. */
class DeltaView : public UnderLane
{
public:
    DeltaView(Desk& desk, meter::TrackModel& track, MasterRunner& runner);

    void paintMaster(juce::Graphics& g, juce::Rectangle<float> plot, Master const& master,
                     LoudnessReport const& source) override;
    std::vector<LaneInfo::Cell> infoCells(Master const& master, LoudnessReport const& source) override;

private:
    /** A master swapped in place (new samples) makes the memo and the painter's ratio stale. */
    void forgetWhenSwapped(Master const& master);

    MasterRunner* runner;
    DeltaPainter painter;
    lanefacts::DeltaMemo memo;
    meter::SampleSource const* lastSamples = nullptr;
    int lastNumber = -1;
};

} // namespace orvello::vantrel
