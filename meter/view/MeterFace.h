#pragma once

#include "meter/app/AppFace.h"
#include "meter/app/TrackModel.h"
#include "meter/app/TrackScreen.h"
#include "meter/view/FileLine.h"
#include "meter/view/MasterItCard.h"
#include "meter/view/ResultsPanel.h"
#include "meter/view/ServiceStrip.h"
#include "meter/view/WaveformView.h"

#include <string_view>

namespace orvello::meter
{

/** The address of the meter product's page on the maker's site. */
inline constexpr std::string_view kMeterProductPage = "https://mirrowen.com/orvello";

/** The loudness meter's face: the product "Orvello" by Mirrowen with its meter screen. The
    program never selects it. */
AppFace meterFace();

/**
    The meter face's screen: a strip of service tiles, the loudness plot with the master-it card
    over it, and the readings panel; the drop zone in place of plot and panel while no track is
    held. Message thread only.
*/
class MeterView : public TrackScreen, public TrackModel::Listener
{
public:
    explicit MeterView (TrackModel& model);
    ~MeterView() override;

    /** The drop zone without a track; the plot and the panel with one. */
    void showTrackOrDrop();

    void resized() override;
    void trackChanged() override { showTrackOrDrop(); }

    TrackModel& model;
    ServiceStrip strip;
    WaveformView wave;
    ResultsPanel results;
    MasterItCard card;
    DropZone drop;

private:
    JUCE_DECLARE_NON_COPYABLE (MeterView)
};

} // namespace orvello::meter
