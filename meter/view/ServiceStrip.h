#pragma once

#include "measure/ServiceCatalog.h"
#include "measure/Verdict.h"
#include "meter/app/TrackModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvello::meter
{

/** A verdict in a tile's few words, in the current language: turned down (by how much when that
    differs from the difference), plays quieter, may play quieter, turned up (only) ..., plays as
    it is. */
juce::String tileWordsSaid (orvello::Verdict const& verdict);

/** One streaming service's card: its name and target and, with a verdict, the difference from
    the target and what the service does, in the colours of the verdict's tone. A click runs
    onClick. */
class ServiceTile : public juce::Component
{
public:
    /** The service must outlive the tile. */
    explicit ServiceTile (const orvello::Service& service);

    /** Shows a verdict (none: name and target only) and whether the service is the chosen one. */
    void show (const orvello::ServiceVerdict* verdict, bool chosen);

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseUp (const juce::MouseEvent& e) override;

    const orvello::Service* service;
    /** Points into the model's track; replaced on every refresh of the strip. */
    const orvello::ServiceVerdict* verdict = nullptr;
    bool chosen = false;
    std::function<void()> onClick;

private:
    JUCE_DECLARE_NON_COPYABLE (ServiceTile)
};

/** One tile per service of the model's catalogue, side by side; a click on a tile chooses its
    service and listens to the track as that service plays it. */
class ServiceStrip : public juce::Component, public TrackModel::Listener
{
public:
    explicit ServiceStrip (TrackModel& model);
    ~ServiceStrip() override;

    /** Gives each tile its verdict of the held track and whether it is chosen. */
    void refresh();

    /** Tile i's horizontal span in a strip of the width: i × (w + 8) to that + w, rounded,
        where w = (width − 8 (n − 1)) / n. */
    static juce::Range<int> tileSpan (int index, int count, int width);

    void resized() override;
    void trackChanged() override { refresh(); }
    void serviceChosen() override { refresh(); }

    TrackModel& model;
    std::vector<std::unique_ptr<ServiceTile>> tiles;

private:
    JUCE_DECLARE_NON_COPYABLE (ServiceStrip)
};

} // namespace orvello::meter
