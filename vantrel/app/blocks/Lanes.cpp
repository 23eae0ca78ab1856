/*
 * Draws the lanes under the blocks: two panels, the figures, the plot and the playhead. UnderLane
 * does the shared work and calls paintMaster and infoCells for what differs between gain reduction
 * and delta. Changes on the desk or the track only cause a repaint, and paint then reads the
 * current master, span and playhead afresh. DeltaView alone keeps results between paints, and
 * drops them when the master is swapped.
 */
#include "vantrel/app/blocks/Lanes.h"

#include "measure/picture/Theme.h"
#include "vantrel/app/desk/Gestures.h"
#include "vantrel/app/blocks/Stripe.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel
{

namespace theme = meter::theme;

namespace
{
constexpr auto kInLane = LaneInfo::Where::inLane;

juce::String phrase(std::string_view key) { return i18n::Phrasebook::shared().text(key); }

/** A rounded panel filled in the lane colour with its edge. */
void panel(juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour(theme::kLane);
    g.fillRoundedRectangle(r, 8.0f);
    g.setColour(theme::kEdge);
    // A stroke is centred on its path, so the half-pixel inset keeps the 1 px edge inside the
    // panel.
    g.drawRoundedRectangle({r.getX() + 0.5f, r.getY() + 0.5f, std::max(r.getWidth() - 1, 0.0f),
                            std::max(r.getHeight() - 1, 0.0f)},
                           8.0f, 1.0f);
}
} // namespace

UnderLane::UnderLane(Desk::Pane p, Desk& d, meter::TrackModel& t) : desk(d), track(t), pane(p)
{
    // Both are held by reference and left again in the destructor, so the desk and the track must
    // outlive the lane.
    desk.listeners.add(this);
    track.addListener(this);
}

UnderLane::~UnderLane()
{
    desk.listeners.remove(this);
    track.removeListener(this);
}

int UnderLane::leastHeight(Desk::Pane p)
{
    // The 6 px are the gap that plotArea and infoArea leave at the bottom: 75 px for gain
    // reduction, 49 for delta.
    return static_cast<int>(std::ceil(LaneInfo::need(p, kInLane))) + 6;
}

std::pair<int, int> UnderLane::heightsOf(int height, int blocks, bool gainOn, bool deltaOn)
{
    // A negative quotient counts as above the cap.
    auto const capped = [](int q, int cap) { return q < 0 ? cap : std::min(q, cap); };
    // The wish for each lane: at height 1000 it is 200 px when both are on and 250 when only one
    // is.
    int const base = gainOn && deltaOn ? (height < 600 ? 120 : capped(height / 5, 240))
                                       : (height < 600 ? 150 : capped(height / 4, 300));
    int const gainLeast = gainOn ? leastHeight(Desk::Pane::gainReduction) : 0;
    int const deltaLeast = deltaOn ? leastHeight(Desk::Pane::delta) : 0;
    int const least = gainLeast + deltaLeast;
    int const gainWant = std::max(base, gainLeast);
    int const want = (gainOn ? gainWant : 0) + (deltaOn ? std::max(base, deltaLeast) : 0);
    // The lanes get what the blocks leave, up to their wish. The least heights win over the
    // blocks' need when there isn't room for both.
    int const total = std::max(least, std::min(want, height - blocks));
    int gain = 0;
    if (gainOn)
        gain = want > least ? gainLeast + (gainWant - gainLeast) * (total - least) / (want - least) : gainLeast;
    return {gain, deltaOn ? total - gain : 0};
}

juce::Rectangle<float> UnderLane::plotArea() const
{
    int const w = blockWidth ? blockWidth() : getWidth();
    // At width 600 the plot runs from 127 to 598. A very narrow lane gets width 0, not a negative
    // one.
    return {static_cast<float>(std::min(127, w - 2)), 0, static_cast<float>(std::max(w - 129, 0)),
            static_cast<float>(getHeight() - 6)};
}

juce::Rectangle<float> UnderLane::infoArea() const { return {0, 0, 116, static_cast<float>(getHeight() - 6)}; }

Master const* UnderLane::shown() const
{
    // A track still partly measured counts as none, so paint shows the words in place of a plot.
    if (!track.track() || track.partial())
        return nullptr;
    return desk.laneOf(pane);
}

void UnderLane::paint(juce::Graphics& g)
{
    auto const* master = shown();
    auto const plot = plotArea();
    panel(g, plot);
    panel(g, infoArea());

    if (master != nullptr)
    {
        // A non-null result of shown() implies a held track, so it is not checked again.
        auto const& source = track.track()->report;
        paintMaster(g, plot, *master, source);
        LaneInfo::paint(g, infoArea(), pane, kInLane, infoCells(*master, source), master);
        // The desk's span is in fractions of the track, the playhead in seconds. For 0.25 to 0.75
        // of 200 s the plot covers 50 to 150 s, and a playhead at 75 s stands a quarter of the way
        // across.
        double const start = desk.spanFrom * source.seconds;
        double const end = desk.spanTo * source.seconds;
        double const p = track.playhead();
        // A playhead outside the span is not drawn, and end > start keeps an empty span from
        // dividing by zero.
        if (start <= p && p <= end && end > start)
        {
            auto const x = plot.getX() + static_cast<float>((p - start) / (end - start)) * plot.getWidth();
            g.setColour(theme::kAccent);
            g.fillRect(juce::Rectangle<float>{x - 0.75f, 0, 1.5f, static_cast<float>(getHeight() - 6)});
        }
        return;
    }

    LaneInfo::paint(g, infoArea(), pane, kInLane, {}, nullptr);
    g.setFont(theme::font(13.0f, 0));
    g.setColour(theme::kMuted.withAlpha(0.8f));
    auto const words = desk.active != 0
                           ? i18n::Phrasebook::fill(phrase("laneNotMade"), {juce::String(desk.active)})
                           : phrase("laneOriginalPlays");
    g.drawText(words, plot, juce::Justification::centred, true);
}

juce::String UnderLane::tipAt(juce::Point<float> p) const
{
    auto const* master = shown();
    if (master == nullptr)
        return {};
    return LaneInfo::tipAt(infoArea(), pane, kInLane, p, master);
}

juce::String UnderLane::getTooltip() { return tipAt(getMouseXYRelative().toFloat()); }

void UnderLane::mouseWheelMove(juce::MouseEvent const& e, juce::MouseWheelDetails const& wheel)
{
    gestures::wheel(desk, e, wheel, plotArea());
}

void UnderLane::mouseMagnify(juce::MouseEvent const& e, float scale) { gestures::pinch(desk, e, scale, plotArea()); }

GainLane::GainLane(Desk& d, meter::TrackModel& t) : UnderLane(Desk::Pane::gainReduction, d, t) {}

std::vector<LaneInfo::Cell> GainLane::infoCells(Master const& master, LoudnessReport const&)
{
    return LaneInfo::grCellsOf(master);
}

void GainLane::paintMaster(juce::Graphics& g, juce::Rectangle<float> plot, Master const& master,
                           LoudnessReport const& source)
{
    juce::Rectangle<float> const area{plot.getX(), plot.getY() + 6, plot.getWidth(),
                                      std::max(plot.getHeight() - 12, 0.0f)};
    // The reference below needs an empty list that outlives the expression when the master has no
    // facts.
    static std::vector<GainTrace> const none;
    auto const& traces = master.facts ? master.facts->gainTraces : none;
    stripe::paint(g, area, traces, desk, source.seconds, stripe::rangeDb(desk));
}

DeltaView::DeltaView(Desk& d, meter::TrackModel& t, MasterRunner& r) : UnderLane(Desk::Pane::delta, d, t), runner(&r)
{
}

void DeltaView::forgetWhenSwapped(Master const& master)
{
    auto const* samples = master.samples.get();
    // The memo and the painter know reports by address, which can stay the same across a swap; the
    // number and the samples pointer reveal it. Both callers ask first, and the second call within
    // one paint returns here.
    if (master.number == lastNumber && samples == lastSamples)
        return;
    memo = {};
    painter = {};
    lastSamples = samples;
    lastNumber = master.number;
}

std::vector<LaneInfo::Cell> DeltaView::infoCells(Master const& master, LoudnessReport const& source)
{
    // No cells means the info column shows its title only.
    if (!master.measured)
        return {};
    forgetWhenSwapped(master);
    return LaneInfo::deltaCells(memo.of(source, master.measured->report));
}

void DeltaView::paintMaster(juce::Graphics& g, juce::Rectangle<float> plot, Master const& master,
                            LoudnessReport const& source)
{
    if (!master.measured)
        return;
    forgetWhenSwapped(master);
    juce::Rectangle<float> const area{plot.getX() + 1, plot.getY() + 4, std::max(plot.getWidth() - 2, 0.0f),
                                      std::max(plot.getHeight() - 8, 0.0f)};
    DeltaPainter::Pair const pair{source, master.measured->report, runner->sourceSamples().get(),
                                  master.samples.get()};
    painter.paint(g, area, pair, desk.spanFrom * source.seconds, desk.spanTo * source.seconds);
}

} // namespace orvello::vantrel
