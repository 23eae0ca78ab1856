/*
 * Paints one block, the original's for number 0 or else a master's, which is looked up in the desk
 * by number whenever it is needed. The geometry functions are static and take plain rectangles, so
 * the stack can work out bodies, playhead places and column tiers by the same rules as the block
 * itself. Painting goes from the facts column and stripe to the body, where the master's state
 * decides between waveform, failure text and progress. The waveform goes through a kept image with
 * a key of its inputs, while the loudness lines and the panes below are painted over it afresh.
 * Painting also records where the buttons lie.
 */
#include "vantrel/app/blocks/BlockView.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/view/WaveformView.h"
#include "vantrel/app/blocks/BodySplit.h"
#include "vantrel/app/runner/Downloads.h"
#include "vantrel/app/blocks/LaneInfo.h"
#include "vantrel/app/blocks/Stripe.h"
#include "vantrel/app/panels/TargetLook.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel
{

namespace theme = meter::theme;

namespace
{
juce::String phrase(std::string_view key) { return i18n::Phrasebook::shared().text(key); }

/** A 1-px line across the top of a pane or an info area. */
void paneLine(juce::Graphics& g, juce::Rectangle<float> line)
{
    g.setColour(theme::kEdge.brighter(0.3f));
    g.fillRect(line);
}
} // namespace

BlockView::BlockView(int n, Desk& d, meter::TrackModel& t, MasterRunner& r, juce::LookAndFeel* l)
    : number(n), desk(d), track(t), runner(r), look(l)
{
    // It fills its whole bounds: nothing under it is painted again with it.
    setOpaque(true);
    // A block can be made while its master is already being worked on, so the timer starts here
    // and does not wait for a change.
    if (auto const* m = master(); m != nullptr && working(*m))
        startTimerHz(30);
}

BlockView::BlockView(int n, Desk& d, meter::TrackModel& t, MasterRunner& r, Downloads& downloads, juce::LookAndFeel* l)
    : BlockView(n, d, t, r, l)
{
    // The hooks capture the downloads by reference, so those must outlive the block. The other
    // constructor leaves the offer empty, and whoever builds the block that way sets it.
    offer = offerOf(downloads);
}

BlockView::~BlockView() { stopTimer(); }

BlockView::Offer BlockView::offerOf(Downloads& downloads)
{
    Offer o;
    o.offered = [&downloads](int n) { return downloads.offered(n).has_value(); };
    o.words = [&downloads](int n) { return downloads.offerWords(n); };
    o.download = [&downloads](int n) { downloads.download(n); };
    o.addTo = [&downloads](juce::PopupMenu& menu, int n) { downloads.addTo(menu, n); };
    return o;
}

// Null means either the original or a master the desk does not know; callers tell the two apart by
// the number.
Master const* BlockView::master() const { return number == 0 ? nullptr : desk.find(number); }

bool BlockView::active() const { return desk.active == number; }

bool BlockView::waveOn() const
{
    if (number == 0)
        return desk.originalWave;
    auto const* m = master();
    return m != nullptr && m->wave;
}

double BlockView::trackSeconds() const { return track.track() ? track.track()->report.seconds : 0.0; }

// Null without a track for the original, and for a master that is unknown or not measured yet.
// paintWave then draws nothing.
LoudnessReport const* BlockView::report() const
{
    if (number == 0)
        return track.track() ? &track.track()->report : nullptr;
    auto const* m = master();
    return m != nullptr && m->measured ? &m->measured->report : nullptr;
}

meter::SampleSource const* BlockView::samplesOf() const
{
    if (number == 0)
        return runner.sourceSamples().get();
    auto const* m = master();
    return m != nullptr ? m->samples.get() : nullptr;
}

// Geometry

juce::Rectangle<float> BlockView::bodyOf(juce::Rectangle<float> r)
{
    // A block 800 wide at x 0 gets a body from 127 to 798. One only 100 wide gets an empty body at
    // 98, still inside the block. The 6 px taken off the height are the gap to the next block,
    // which belongs to the block above it.
    return {std::min(r.getX() + r.getWidth() - 2.0f, r.getX() + 127.0f), r.getY(), std::max(r.getWidth() - 129.0f, 0.0f),
            std::max(r.getHeight() - 6.0f, 0.0f)};
}

juce::Rectangle<float> BlockView::columnOf(juce::Rectangle<float> r)
{
    return {r.getX(), r.getY(), 116.0f, std::max(r.getHeight() - 6.0f, 0.0f)};
}

std::pair<juce::Rectangle<float>, bool> BlockView::stripeOf(juce::Rectangle<float> r, bool active)
{
    // The right edge stays at 124 and an active stripe grows to the left, so the body beside it
    // does not shift. The second value says whether any height is left above the gap.
    float const t = active ? 6.0f : 3.0f;
    return {{r.getX() + 124.0f - t, r.getY(), t, std::max(r.getHeight() - 6.0f, 0.0f)}, r.getHeight() > 6.0f};
}

juce::Path BlockView::stickOf(juce::Rectangle<float> r, bool active)
{
    // One closed outline, drawn clockwise: over the round top of the upright bar, down its right
    // side, round the corner, left along the bottom edge to a round end, and back along the upper
    // side of the foot. A block no taller than its gap gives an empty path.
    juce::Path p;
    if (r.getHeight() <= 6.0f)
        return p;
    float const t = active ? 6.0f : 3.0f;
    float const e = t / 2.0f;
    float const x = r.getX();
    float const y = r.getY();
    float const x0 = x + 124.0f - t;
    float const x1 = x + 124.0f;
    float const yb = y + std::max(r.getHeight() - 6.0f, 0.0f);
    // The inner radius is the outer one less the thickness, which keeps the bar equally thick
    // round the bend: 6 and 3 when not active, 6 and 0 when active, so the inner corner is then
    // sharp. On low blocks both shrink so that the bend does not reach above the middle of the top
    // cap.
    float const outer = std::min(6.0f, std::max(yb - y - e, 0.0f));
    float const inner = std::min(std::max(6.0f - t, 0.0f), std::max(yb - t - y - e, 0.0f));
    auto const pi = juce::MathConstants<float>::pi;

    p.startNewSubPath(x0, y + e);
    p.addCentredArc(x0 + e, y + e, e, e, 0.0f, -pi / 2.0f, pi / 2.0f);
    p.lineTo(x1, yb - outer);
    p.quadraticTo(x1, yb, x1 - outer, yb);
    p.lineTo(x + e, yb);
    p.addCentredArc(x + e, yb - e, e, e, 0.0f, pi, 2.0f * pi);
    if (inner > 0.0f)
    {
        p.lineTo(x0 - inner, yb - t);
        p.quadraticTo(x0, yb - t, x0, yb - t - inner);
    }
    else
    {
        p.lineTo(x0, yb - t);
    }
    p.closeSubPath();
    return p;
}

double BlockView::secondsAt(float x, juce::Rectangle<float> body, Desk const& desk, double length)
{
    // With a span of 0.25 to 0.75 and a length of 200 s, the middle of the body gives 0.5 and so
    // 100 s. A body without width counts as its left edge. The clamp holds a drag past either end
    // within the track.
    double const share = body.getWidth() > 0.0f ? (x - body.getX()) / body.getWidth() : 0.0;
    double const s = desk.spanFrom + (desk.spanTo - desk.spanFrom) * share;
    return length * std::clamp(s, 0.0, 1.0);
}

float BlockView::xAt(double seconds, juce::Rectangle<float> body, Desk const& desk, double length)
{
    // Written as a negation so that a length that is not a number is caught as well as zero.
    if (!(length > 0.0))
        return body.getX();
    double const width = desk.spanTo - desk.spanFrom;
    // Not clamped: a time outside the span gives an x outside the body, by which the stack knows
    // not to draw the playhead. With a length of 200 s, a span of 0.25 to 0.75 and a body 671 wide
    // at 127, second 60 lies at 0.1 of the width, x 194.1.
    return body.getX() + static_cast<float>((seconds / length - desk.spanFrom) / width * body.getWidth());
}

BlockView::Infos BlockView::infosOf(juce::Rectangle<float> r, Desk::Cuts cuts)
{
    auto const rows = BodySplit::of(bodyOf(r), cuts);
    auto const column = columnOf(r);
    // An info area may reach down to 8 px above the end of the body. One that does not fit its
    // pane's cells is left empty and so not painted.
    float const limit = r.getY() + std::max(r.getHeight() - 6.0f, 0.0f) - 8.0f;
    auto area = [&](juce::Rectangle<float> pane, Desk::Pane which) -> juce::Rectangle<float> {
        auto const a = LaneInfo::areaOf(column, pane, limit);
        return LaneInfo::fits(a, which, LaneInfo::Where::inBlock) ? a : juce::Rectangle<float>{};
    };
    Infos infos{area(rows.gainReduction, Desk::Pane::gainReduction), area(rows.delta, Desk::Pane::delta)};
    // The name comes before the infos: if the upper area would begin before the words of the
    // smallest tier end, both are dropped. The 0.01 allows for rounding.
    auto const& first = !infos.first.isEmpty() ? infos.first : infos.second;
    if (!first.isEmpty() && first.getY() - r.getY() < BlockColumn::wordsEnd(true, BlockColumn::Tier::nameAlone) - 0.01f)
        return {};
    return infos;
}

BlockColumn::Tier BlockView::tierOf(juce::Rectangle<float> r, Desk::Cuts cuts, bool master)
{
    auto const infos = infosOf(r, cuts);
    auto const& first = !infos.first.isEmpty() ? infos.first : infos.second;
    // The column's words have room down to the first info area, or without one to 8 px above the
    // body's end: a block 206 high leaves 192.
    float const room = !first.isEmpty() ? first.getY() - r.getY() : std::max(r.getHeight() - 6.0f, 0.0f) - 8.0f;
    return BlockColumn::tierFor(room, master);
}

BlockColumn::Tier BlockView::tier() const
{
    auto const t = tierOf(getLocalBounds().toFloat(), desk.cutsOf(number), number != 0);
    // The cap from the stack can only raise the tier, never lower it.
    return tierCap ? std::max(t, *tierCap) : t;
}

void BlockView::setTierCap(std::optional<BlockColumn::Tier> cap)
{
    // The stack sets the cap at every layout, so an unchanged one must not cause a repaint.
    if (cap == tierCap)
        return;
    tierCap = cap;
    repaint();
}

BlockView::Controls BlockView::controlsOf(juce::Rectangle<float> body, bool offered)
{
    Controls c;
    float const top = body.getY() + 2.0f;
    auto button = [top](float slotRight, float slotWidth) {
        return juce::Rectangle<float>{slotRight - slotWidth / 2.0f - 12.0f, top, 24.0f, 24.0f};
    };
    // Slots are dealt out from the right with 2 px between them, and a 24-px button sits in the
    // middle of its slot. For a body ending at 798 the menu button spans 771 to 795 and the
    // download button 740 to 764. When nothing is offered the wave button takes that second place,
    // otherwise it follows at 710 to 734.
    float right = body.getRight();
    float const menuSlot = std::min(body.getWidth(), 30.0f);
    c.menu = button(right, menuSlot);
    float rest = std::max(body.getWidth() - menuSlot - 2.0f, 0.0f);
    right -= menuSlot + 2.0f;
    if (offered)
    {
        float const slot = std::min(rest, 28.0f);
        c.download = button(right, slot);
        rest = std::max(rest - slot - 2.0f, 0.0f);
        right -= slot + 2.0f;
    }
    c.wave = button(right, std::min(rest, 28.0f));
    return c;
}

juce::Rectangle<float> BlockView::groupOf(Controls const& c)
{
    // The download button lies between the other two, so the union of menu and wave takes it in
    // without naming it.
    juce::Rectangle<float> group = c.menu.isEmpty() ? c.wave : c.wave.isEmpty() ? c.menu : c.menu.getUnion(c.wave);
    if (group.isEmpty())
        return {};
    return group.expanded(3.0f, 1.0f);
}

juce::Rectangle<float> BlockView::controlsPill() const
{
    return groupOf({menuButton, downloadButton, waveButton});
}

void BlockView::placeControls(juce::Rectangle<float> body)
{
    // The original has nothing to download, and the hook may be unset, so both are checked before
    // it is called.
    bool const offered = number != 0 && offer.offered && offer.offered(number);
    auto const c = controlsOf(body, offered);
    menuButton = c.menu;
    downloadButton = c.download;
    waveButton = c.wave;
}

// Facts

juce::String BlockView::title() const
{
    if (number == 0)
        return phrase("original");
    auto const* m = master();
    if (m == nullptr)
        return {};
    return preciseName(BlockColumn::nameOf(m->targetKey, m->targetName), m->fitOf != 0);
}

BlockColumn::Facts BlockView::columnFacts() const
{
    BlockColumn::Facts facts;
    facts.name = title();
    // A value that is infinite or not a number becomes none instead of reaching the column as a
    // number.
    auto finite = [](double v) -> std::optional<double> {
        return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    };
    if (number == 0)
    {
        if (!track.track())
            return facts;
        auto const& r = track.track()->report;
        facts.hasValues = true;
        facts.lufs = r.integrated;
        facts.truePeak = r.truePeak;
        facts.lra = r.lra;
        return facts;
    }
    auto const* m = master();
    // A master that is not done shows its name alone.
    if (m == nullptr || !Desk::done(*m))
        return facts;
    facts.hasValues = true;
    if (m->facts)
    {
        facts.lufs = finite(m->facts->integratedLufs);
        facts.truePeak = finite(m->facts->truePeakDbtp);
        facts.lra = finite(m->facts->lraLu);
    }
    else
    {
        // Without facts the values come from the measurement, which a done master must have by
        // then.
        auto const& r = m->measured->report;
        facts.lufs = r.integrated;
        facts.truePeak = r.truePeak;
        facts.lra = r.lra;
    }
    facts.grade = static_cast<int>(m->damage);
    facts.score = m->damageScore;
    return facts;
}

// Painting

void BlockView::paint(juce::Graphics& g)
{
    auto const r = getLocalBounds().toFloat();
    g.fillAll(theme::kGround);

    auto const* m = master();
    // Progress repaints small parts of the body: what lies outside them is not drawn at all.
    if (g.clipRegionIntersects(columnOf(r).getSmallestIntegerContainer()))
    {
        // The chip's place comes from painting the column, so it keeps its last value when the
        // column lies outside the clip. The infos go on top, as they share the column's area.
        damageChip = BlockColumn::paint(g, columnOf(r), columnFacts(), tier(), active());
        paintInfos(g);
    }
    std::optional<juce::Colour> ink;
    if (m != nullptr)
        ink = targetInk(m->targetKey);
    g.setColour(BlockColumn::stripeInk(ink, active()));
    g.fillPath(stickOf(r, active()));

    auto const body = bodyOf(r);
    menuButton = downloadButton = waveButton = notesMark = {};
    swapPill = {};
    if (number != 0 && m == nullptr)
    {
        // A master the desk no longer knows: an empty body, nothing to press.
        g.setColour(theme::kLane);
        g.fillRoundedRectangle(body, 6.0f);
        return;
    }
    // Must come before the body: the labels of the loudness lines read the button places to keep
    // clear of them.
    placeControls(body);
    paintBody(g, body);
    // Last, so that it lies over the waveform.
    paintOverlay(g, {body.getX(), body.getY(), body.getWidth(), 28.0f});
}

void BlockView::paintBody(juce::Graphics& g, juce::Rectangle<float> body)
{
    auto const fill = active() ? theme::kLane.interpolatedWith(juce::Colours::white, 0.05f) : theme::kLane;
    g.setColour(fill);
    g.fillRoundedRectangle(body, 6.0f);

    auto const* m = master();
    // Null can only mean the original here, since paint has already turned back for an unknown
    // master.
    if (m == nullptr || Desk::done(*m))
    {
        paintWave(g, body);
        return;
    }
    if (m->state == MasterState::failed)
    {
        auto const why = m->clippedRefused ? phrase("clippedRefused") : juce::String::fromUTF8(m->failure.c_str());
        g.setColour(theme::kHot);
        g.setFont(theme::font(14.0f, 0));
        g.drawText(i18n::Phrasebook::fill(phrase("notMade"), {why}), body, juce::Justification::centred, true);
        return;
    }
    paintProgress(g, body, *m);
}

void BlockView::paintWave(juce::Graphics& g, juce::Rectangle<float> body)
{
    auto const* rep = report();
    if (rep == nullptr)
        return;
    auto const* m = master();
    auto const rows = BodySplit::of(body, desk.cutsOf(number));
    auto const wave = rows.wave;
    juce::Rectangle<float> const plot{wave.getX(), wave.getY() + 4.0f, wave.getWidth(),
                                      std::max(wave.getHeight() - 8.0f, 0.0f)};

    // A copy of the shared view in which the block's own switches and span are set. The span is
    // held as shares of the track: 0.25 to 0.5 of a report of 240 s shows seconds 60 to 120.
    auto view = track.waveView();
    view.showWave = waveOn();
    view.showShortTerm = desk.viewState.shown[static_cast<size_t>(Trace::shortTerm)];
    view.showMomentary = desk.viewState.shown[static_cast<size_t>(Trace::momentary)];
    view.from = desk.spanFrom * rep->seconds;
    view.to = desk.spanTo * rep->seconds;

    auto const* samples = samplesOf();
    if (samples != lastSamples)
    {
        // Swapped-in samples (a gentler try kept in place) make every cache stale.
        deltaMemo = {};
        deltaPainter = {};
        painter.forgetTrack();
        plotImage.forget();
        lastSamples = samples;
    }
    // The same report can come back with a different number of curve points, so the pointer alone
    // does not show that the curves are stale.
    if (rep != lastReport || rep->shortTerm.size() != lastCurves)
    {
        painter.forgetTrack();
        plotImage.forget();
        lastReport = rep;
        lastCurves = rep->shortTerm.size();
    }

    auto const words = meter::WaveformView::curveWords();
    painter.shortTermText = words[0];
    painter.momentaryText = words[1];
    painter.maxText = words[2];
    painter.showPlayed = false;
    painter.presence = active() ? 1.0f : 0.72f;
    // The same colours as the fill in paintBody; the two have to be changed together, or what the
    // painter fades would no longer match the ground behind it.
    painter.fadeColour = active() ? theme::kLane.interpolatedWith(juce::Colours::white, 0.05f) : theme::kLane;

    if (g.clipRegionIntersects(plot.toNearestInt()))
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(plot.toNearestInt());
        // Holds what the picture depends on, the pixel scale and the label words included. Any new
        // input to the picture must be added here, or the old image stays up. The playhead is left
        // out on purpose: the stack draws its line, and putting it in would redraw the whole
        // picture at each move.
        PlotImage::Key const key{plot,
                                 g.getInternalContext().getPhysicalPixelScaleFactor(),
                                 rep,
                                 rep->shortTerm.size(),
                                 samples,
                                 view,
                                 painter.presence,
                                 painter.fadeColour,
                                 words[0] + "\n" + words[1] + "\n" + words[2]};
        double const playhead = track.playhead();
        // The last hook tells the image whether the painter had finished, so that a partly filled
        // picture is not taken for the complete one.
        plotImage.draw(
            g, key, [&](juce::Graphics& picture) { painter.paint(picture, plot, rep, nullptr, playhead, view, samples); },
            [&] { return !painter.isBusy(); });
    }
    if (painter.isBusy())
        fillOn();
    // Drawn over the image and not into it, because the ceiling, the target and the button places
    // are not part of its key.
    if (g.clipRegionIntersects(plot.toNearestInt()))
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(plot.toNearestInt());
        paintLines(g, plot, *rep);
    }

    // The original ends here: the running picture, gain reduction and delta panes belong to
    // masters.
    if (m == nullptr)
        return;
    paintRunning(g, wave, *m);
    if (!rows.gainReduction.isEmpty() && g.clipRegionIntersects(rows.gainReduction.getSmallestIntegerContainer()))
        paintGr(g, rows.gainReduction, *m, *rep);
    if (!rows.delta.isEmpty() && track.track() && m->measured
        && g.clipRegionIntersects(rows.delta.getSmallestIntegerContainer()))
        paintDelta(g, rows.delta, *m);
}

void BlockView::paintGr(juce::Graphics& g, juce::Rectangle<float> pane, Master const& m, LoudnessReport const& rep)
{
    paneLine(g, {pane.getX(), pane.getY(), pane.getWidth(), 1.0f});
    // Stands for the traces of a master without facts, so that the pane is still drawn, only
    // without gain. It is static so that a reference to it stays valid.
    static std::vector<GainTrace> const none;
    // The line and a pixel under it take 2 px at the top and 3 stay free below: a pane 40 high
    // leaves 35.
    float const h = std::max(std::max(pane.getHeight() - 2.0f, 0.0f) - 3.0f, 0.0f);
    stripe::paint(g, {pane.getX(), pane.getY() + 2.0f, pane.getWidth(), h}, m.facts ? m.facts->gainTraces : none, desk,
                  rep.seconds, stripe::rangeDb(desk));
}

void BlockView::paintDelta(juce::Graphics& g, juce::Rectangle<float> pane, Master const& m)
{
    paneLine(g, {pane.getX(), pane.getY(), pane.getWidth(), 1.0f});
    float const h = std::max(std::max(pane.getHeight() - 2.0f, 0.0f) - 3.0f, 0.0f);
    auto const& source = track.track()->report;
    // Compares the track with the master. Both ends of the span below use the source's length, not
    // the master's, so the pane has one time scale for the pair.
    DeltaPainter::Pair const pair{source, m.measured->report, runner.sourceSamples().get(), m.samples.get()};
    deltaPainter.paint(g, {pane.getX() + 1.0f, pane.getY() + 3.0f, std::max(pane.getWidth() - 2.0f, 0.0f),
                           std::max(h - 2.0f, 0.0f)},
                       pair, desk.spanFrom * source.seconds, desk.spanTo * source.seconds);
}

void BlockView::paintInfos(juce::Graphics& g)
{
    auto const* m = master();
    if (m == nullptr)
        return;
    auto const infos = infosOf(getLocalBounds().toFloat(), desk.cutsOf(number));
    float const x = static_cast<float>(getLocalBounds().getX());
    if (!infos.first.isEmpty())
    {
        // Begins 10 px in and ends at 116, the column's right edge.
        paneLine(g, {x + 10.0f, infos.first.getY(), 106.0f, 1.0f});
        LaneInfo::paint(g, infos.first, Desk::Pane::gainReduction, LaneInfo::Where::inBlock, LaneInfo::grCellsOf(*m),
                        nullptr);
    }
    if (!infos.second.isEmpty() && track.track() && m->measured)
    {
        paneLine(g, {x + 10.0f, infos.second.getY(), 106.0f, 1.0f});
        // The memo is kept between paints, so the difference of two reports need not be worked out
        // at each one. paintWave empties it when the samples change.
        auto const& delta = deltaMemo.of(track.track()->report, m->measured->report);
        LaneInfo::paint(g, infos.second, Desk::Pane::delta, LaneInfo::Where::inBlock, LaneInfo::deltaCells(delta),
                        nullptr);
    }
}

// Loudness lines

float BlockView::ceilingY(juce::Rectangle<float> row, double ceilingDbtp, int scale)
{
    // The ceiling as an amplitude, at most full scale: -6 dB is about 0.501. A ceiling that is not
    // finite counts as full scale.
    double const a = std::isfinite(ceilingDbtp) ? std::min(std::pow(10.0, ceilingDbtp / 20.0), 1.0) : 1.0;
    double const y = row.getY();
    double const h = row.getHeight();
    static constexpr double floors[] = {-12.0, -24.0, -48.0, -60.0};
    // Measured from the middle of the row up: in a row 100 high at y 0, -6 dB lies at 50 - 49 *
    // 0.501, about 25.4.
    if (scale == 0)
        return static_cast<float>(y + h / 2.0 - (h / 2.0 - 1.0) * a);
    if (scale >= 2 && scale <= 5)
    {
        // A very low ceiling can come out as zero, which has no logarithm; it goes to the bottom
        // of the row.
        if (a <= 0.0)
            return static_cast<float>(y + h - 1.0);
        double const floor = floors[scale - 2];
        double const db = 20.0 * std::log10(a);
        // In decibels above the scale's floor. Scale 3 has a floor of -24, so -6 dB is 0.75 of the
        // way up, at 99 - 98 * 0.75 = 25.5 in a row 100 high. Ceilings below the floor stay on the
        // bottom edge. Other scales are linear in the amplitude and measured from the bottom.
        return static_cast<float>(y + h - 1.0 - (h - 2.0) * std::clamp((db - floor) / -floor, 0.0, 1.0));
    }
    return static_cast<float>(y + h - 1.0 - (h - 2.0) * a);
}

BlockView::Lines BlockView::linesOf(juce::Rectangle<float> plot, std::vector<juce::Rectangle<float>> const& rows,
                                    MasterLines const& lines, int scale, float blockRight, juce::Rectangle<float> group)
{
    Lines out;
    for (auto const& row : rows)
        out.ceilings.push_back(ceilingY(row, lines.ceilingDbtp, scale));
    // Both labels go by the ceiling of the first row only, even when there are two.
    float const y0 = out.ceilings.empty() ? plot.getY() : out.ceilings.front();
    out.hasTarget = lines.hasTarget && std::isfinite(lines.targetLufs);
    // The plot's height stands for 0 at the top to -40 LUFS at the bottom, so a target of -14 lies
    // 70 px down in a plot 200 high.
    out.target = out.hasTarget ? plot.getY() + plot.getHeight() * static_cast<float>(-lines.targetLufs / 40.0) : y0;

    // Labels sit above their lines. The ceiling's goes below when there is no room in the plot,
    // the target's when the ceiling line is near enough to run through its text: with lines at 100
    // and 110 it would take 95 to 109, so it moves to 112.
    float const tpY = y0 - 15.0f < plot.getY() ? y0 + 2.0f : y0 - 15.0f;
    float const targetY = std::abs(out.target - y0) < 18.0f ? out.target + 2.0f : out.target - 15.0f;

    float right = std::min(blockRight - 8.0f, plot.getRight());
    if (!group.isEmpty())
    {
        // The two labels together reach 190 px left of the edge. If the buttons stand in that
        // stretch and at the height of either label, both labels move to the left of the buttons,
        // so they stay side by side.
        bool const across = group.getX() < right && group.getRight() > right - 190.0f;
        auto overlapsRow = [&](float top) { return group.getY() < top + 14.0f && group.getBottom() > top; };
        if (across && (overlapsRow(tpY) || (out.hasTarget && overlapsRow(targetY))))
            right = group.getX() - 6.0f;
    }
    out.ceilingLabel = {right - 80.0f, tpY, 76.0f, 14.0f};
    out.ceilingText = "TP " + readingText(lines.ceilingDbtp);
    if (out.hasTarget)
    {
        out.targetLabel = {right - 190.0f, targetY, 106.0f, 14.0f};
        out.targetText = i18n::Phrasebook::fill(phrase("targetAt"), {readingText(lines.targetLufs)});
    }
    return out;
}

void BlockView::paintLines(juce::Graphics& g, juce::Rectangle<float> plot, LoudnessReport const&)
{
    auto const lines = desk.linesOf(number);
    if (!lines)
        return;
    std::vector<juce::Rectangle<float>> rows;
    // When the painter draws the wave in two halves, the ceiling is drawn in both. The target is a
    // loudness and is drawn once across the whole plot.
    if (painter.drawsApart())
    {
        auto const [upper, lower] = meter::PlotPainter::halvesOf(plot);
        rows = {upper, lower};
    }
    else
    {
        rows = {plot};
    }
    auto const out = linesOf(plot, rows, *lines, track.waveView().scale,
                             static_cast<float>(getLocalBounds().getRight()), controlsPill());
    float const dashes[] = {6.0f, 4.0f};
    g.setColour(theme::kCeiling);
    for (float y : out.ceilings)
        g.drawDashedLine({plot.getX(), y, plot.getRight(), y}, dashes, 2, 1.0f);
    g.setFont(theme::font(11.5f, 0));
    g.drawText(out.ceilingText, out.ceilingLabel, juce::Justification::centredRight, false);
    if (!out.hasTarget)
        return;
    g.setColour(theme::kTargetLine);
    g.drawDashedLine({plot.getX(), out.target, plot.getRight(), out.target}, dashes, 2, 1.0f);
    g.setColour(theme::kText.withAlpha(0.75f));
    g.drawText(out.targetText, out.targetLabel, juce::Justification::centredRight, false);
}

void BlockView::fillOn() { fill.arm(40); }

// The column and the stripe do not depend on the span, so only the body is asked to repaint.
void BlockView::spanMoved() { repaint(bodyOf(getLocalBounds().toFloat()).getSmallestIntegerContainer()); }

// The whole block, because the stripe, the column, the body's fill and the strength of the
// waveform all differ when it is active.
void BlockView::markChanged() { repaint(); }

} // namespace orvello::vantrel
