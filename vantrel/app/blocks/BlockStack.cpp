/*
 * Keeps one view per visible block in a scrolling content component and stacks them by the desk's
 * height settings. Changes to the desk's masters go through rebuild, which reuses the views it can
 * and then runs layout; layout sizes the blocks first, since the tier cap, the seams and the note
 * are worked out from the result. A seam drag goes back to the desk as a least height instead of
 * resizing a block directly. The playhead is one line painted over all blocks, and the range of
 * pixels it was painted at is remembered so that a move repaints only a narrow strip.
 */
#include "vantrel/app/blocks/BlockStack.h"

#include "measure/picture/Theme.h"
#include "vantrel/app/blocks/BlockColumn.h"
#include "vantrel/app/blocks/BodySplit.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel
{

namespace theme = meter::theme;

namespace
{
/** To the nearest integer, ties to even. */
int nearest(float v) { return static_cast<int>(std::nearbyint(v)); }
} // namespace

BlockStack::Content::Content(BlockStack& owner) : stack(owner) { setInterceptsMouseClicks(false, true); }

void BlockStack::Content::paint(juce::Graphics& g) { g.fillAll(theme::kGround); }

void BlockStack::Content::paintOverChildren(juce::Graphics& g)
{
    // The content is as wide as its blocks, so its own body gives the x range of theirs. One pixel
    // of slack lets the line show at both ends of the body.
    auto const body = BlockView::bodyOf(getLocalBounds().toFloat());
    auto const x = stack.playheadX();
    if (!x || *x < body.getX() - 1 || *x > body.getRight() + 1)
        return;
    g.setColour(theme::kAccent);
    g.fillRect(juce::Rectangle<float>{*x - 1, 0, 2, static_cast<float>(getHeight())});
    int const at = static_cast<int>(std::lround(*x));
    // Widened rather than replaced, because the line may be painted at several places before
    // playheadMoved next reads the range and empties it.
    stack.drawnFrom = std::min(stack.drawnFrom, at);
    stack.drawnTo = std::max(stack.drawnTo, at);
}

BlockStack::BlockStack(Desk& d, meter::TrackModel& t, MasterRunner& r, Downloads& dl, juce::LookAndFeel* l)
    : desk(d), track(t), runner(r), downloads(dl), look(l), content(*this)
{
    note.onShow = [this] {
        desk.originalHidden = false;
        desk.reshaped();
    };
    // The content is a member, so the viewport must not delete it.
    setViewedComponent(&content, false);
    setScrollBarsShown(true, false, false, false);
    setScrollBarThickness(8);
    addChildComponent(note);
    lastActive = desk.active;
    desk.listeners.add(this);
    desk.notes.addListener(this);
    track.addListener(this);
    rebuild();
}

BlockStack::~BlockStack()
{
    desk.listeners.remove(this);
    desk.notes.removeListener(this);
    track.removeListener(this);
    // The viewport base is destroyed after the content member, so it has to let go of it here.
    setViewedComponent(nullptr, false);
}

BlockView::Offer BlockStack::offerOf() const
{
    // The hooks hold the downloads directly and not this stack; the downloads must outlive the
    // blocks that keep them.
    auto* dl = &downloads;
    BlockView::Offer o;
    o.offered = [dl](int n) { return dl->offered(n).has_value(); };
    o.words = [dl](int n) { return dl->offerWords(n); };
    o.download = [dl](int n) { dl->download(n); };
    o.addTo = [dl](juce::PopupMenu& menu, int n) { dl->addTo(menu, n); };
    return o;
}

void BlockStack::rebuild()
{
    // The original goes first. layoutAt looks only at the front block to learn whether the
    // original is shown.
    std::vector<int> numbers;
    if (!desk.originalHidden)
        numbers.push_back(0);
    for (auto const& m : desk.masters)
        if (!m.hidden)
            numbers.push_back(m.number);

    std::vector<std::unique_ptr<BlockView>> next;
    next.reserve(numbers.size());
    for (int const n : numbers)
    {
        // A reused view has been moved out and leaves a null in the old list, hence the null
        // check. Reuse keeps what the view has cached.
        auto same = std::find_if(blocks.begin(), blocks.end(),
                                 [n](auto const& b) { return b != nullptr && b->numberOf() == n; });
        if (same != blocks.end())
        {
            next.push_back(std::move(*same));
            continue;
        }
        auto block = std::make_unique<BlockView>(n, desk, track, runner, look);
        // onSeek and onNotes are read when called, so the owner may set them after the blocks are
        // built. The fit action is copied instead, which is why offerFit also hands it to the
        // blocks already there.
        block->onSeek = [this](double seconds) {
            if (onSeek)
                onSeek(seconds);
        };
        block->onNotes = [this](int number, bool add) {
            if (onNotes)
                onNotes(number, add);
        };
        block->onFit = fit;
        block->offer = offerOf();
        content.addAndMakeVisible(*block);
        next.push_back(std::move(block));
    }
    // What is not reused goes, and with it out of the content.
    blocks = std::move(next);

    auto const count = desk.masters.size();
    auto const before = seenMasters;
    seenMasters = count;

    layout();
    repaintAll();

    // Scrolls only when the list has grown and its last master is not mastered yet. This comes
    // after layout because scrollToShow reads the block's bounds; a hidden master has no block and
    // moves nothing.
    if (count > before && !desk.masters.empty() && desk.masters.back().state < code(MasterState::mastered))
        scrollToShow(desk.masters.back().number);
}

void BlockStack::layoutAt(int w)
{
    int const h = getHeight();
    auto const cuts = desk.blocksCut();
    float const s = BodySplit::waveShare(cuts);
    waveShare = s;
    int const n = static_cast<int>(blocks.size());
    bool const o = n > 0 && blocks.front()->numberOf() == 0;

    if (n == 0)
    {
        // 66 is the smallest block height used here: 60 for the body and 6 for the gap that a
        // block keeps at its own bottom.
        fitHeight = 66;
        content.setSize(w, std::max(h, 0));
        capTiers();
        return;
    }

    // With a master height M the original takes s * (M - 6) + 6, so a full view means h = parts *
    // M + (1 - s) * 6, solved here for M. For h = 606, s = 0.5, the original and two masters: 603
    // / 2.5 gives 241, the original gets 118 + 6 = 124, and 124 + 2 * 241 is 606 again.
    float const top = static_cast<float>(h) - (o ? (1.0f - s) * 6.0f : 0.0f);
    float const parts = static_cast<float>(n - (o ? 1 : 0)) + (o ? s : 0.0f);
    int const fill = parts > 0 ? static_cast<int>(top / parts) : 0;
    fitHeight = std::max(fill, 66);

    int const least = desk.viewState.leastHeight;
    bool const fixed = desk.viewState.fixedHeight;
    // A fixed height is kept whatever the view's size, but not below what the full column needs.
    // Otherwise the blocks fill the view until the least height is larger, and then the content
    // scrolls.
    int const master = fixed ? std::max(least, fixedLeast(cuts)) : std::max(fill, least);
    int original = nearest(s * static_cast<float>(master - 6)) + 6;
    // The original shrinks with its share, yet with a fixed height it keeps room for every row of
    // its own column.
    if (fixed)
        original = std::max(nearest(s * static_cast<float>(master - 6)), BlockColumn::need(false, {}, BlockColumn::Tier::everyRow)) + 6;

    int y = 0;
    for (auto const& b : blocks)
    {
        int const height = b->numberOf() == 0 ? original : master;
        b->setBounds(0, y, w, height);
        y += height;
    }
    // The cap is read from the blocks' bounds, so they must be set by now.
    capTiers();
    content.setSize(w, std::max(h, y));
}

void BlockStack::layout()
{
    // Compared only after both passes, so onWidth is called at most once, and not when the second
    // pass brings the old width back.
    int const before = content.getWidth();
    int const w = getMaximumVisibleWidth();
    layoutAt(w);
    // The scroll bar came or went: once more at the new width.
    if (getMaximumVisibleWidth() != w)
        layoutAt(getMaximumVisibleWidth());
    placeSeams();
    placeNote();
    if (content.getWidth() != before && onWidth)
        onWidth();
}

void BlockStack::capTiers()
{
    // The largest tier among the masters goes to all blocks, the original too, and their own tier
    // never falls below it. Without a visible master there is no cap, and the original goes by its
    // own room.
    std::optional<BlockColumn::Tier> cap;
    auto const cuts = desk.blocksCut();
    for (auto const& b : blocks)
        if (b->numberOf() != 0)
        {
            auto const t = BlockView::tierOf(b->getLocalBounds().toFloat(), cuts, true);
            cap = cap ? std::max(*cap, t) : t;
        }
    for (auto const& b : blocks)
        b->setTierCap(cap);
}

void BlockStack::placeSeams()
{
    // One seam fewer than blocks: there is none under the last. Seams are reused, so their numbers
    // and places are set again below on each call.
    auto const wanted = blocks.empty() ? std::size_t{0} : blocks.size() - 1;
    if (seams.size() > wanted)
        seams.resize(wanted);
    while (seams.size() < wanted)
    {
        auto seam = std::make_unique<BlockSeam>();
        seam->askHeight = [this](int n) { return heightOf(n); };
        seam->setHeight = [this](int n, int h) { setHeightOf(n, h); };
        // Heights during a drag are sent with true as the last argument; the end of the drag sends
        // the present height again with false, which lets the desk tell the two apart.
        seam->onDone = [this] { desk.setLeastHeight(desk.viewState.leastHeight, desk.viewState.fixedHeight, false); };
        content.addAndMakeVisible(*seam);
        seams.push_back(std::move(seam));
    }
    for (std::size_t i = 0; i < seams.size(); ++i)
    {
        auto const r = blocks[i]->getBounds();
        seams[i]->number = blocks[i]->numberOf();
        // For a block ending at 300 the seam covers 292 to 302, the 6-px gap and 2 px on either
        // side, and its line falls on 296 to 298, the middle of the gap.
        seams[i]->setBounds(0, r.getBottom() - 8, r.getWidth(), 10);
        seams[i]->toFront(false);
    }
}

void BlockStack::placeNote()
{
    note.setVisible(blocks.empty() && track.track().has_value());
    // Centred in the viewport and not in the content, so it does not scroll.
    note.setBounds((getWidth() - 440) / 2, (getHeight() - 96) / 2, 440, 96);
    note.toFront(false);
}

void BlockStack::repaintAll()
{
    content.repaint();
    for (auto const& b : blocks)
        b->repaint();
}

int BlockStack::heightOf(int number) const
{
    auto const* b = blockOf(number);
    return b != nullptr ? b->getHeight() : 0;
}

void BlockStack::setHeightOf(int number, int h)
{
    // The desk holds a master's height, so a drag of the original is turned back through its
    // share: at 0.5, a height of 124 asks for 118 / 0.5 + 6 = 242. A share of 0 cannot be
    // inverted, and at 1 both heights are the same.
    if (number == 0 && waveShare > 0.0f && waveShare < 1.0f)
        h = nearest(static_cast<float>(h - 6) / waveShare) + 6;
    // A height below the full column's need is taken only when the view's own fit is below it too,
    // and then it is not fixed. With a need of 200, a drag to 150 gives 150 unfixed if the fit is
    // 120, but 200 fixed if the fit is 300.
    int const need = fixedLeast(desk.blocksCut());
    if (h < need && fitHeight < need)
        desk.setLeastHeight(std::max(h, 66), false, true);
    else
        desk.setLeastHeight(std::max(h, need), true, true);
}

void BlockStack::scrollToShow(int number)
{
    auto const* b = blockOf(number);
    if (b == nullptr)
        return;
    // Moves no further than needed: up to the block's top, or down until its bottom meets the
    // view's. A block wholly in view stays where it is.
    int const y = getViewPositionY();
    if (b->getY() < y)
        setViewPosition(0, b->getY());
    else if (b->getBottom() > y + getHeight())
        setViewPosition(0, b->getBottom() - getHeight());
}

int BlockStack::fixedLeast(Desk::Cuts cuts) { return std::max(BlockColumn::need(true, cuts, BlockColumn::Tier::everyRow), 60) + 6; }

int BlockStack::wavePixels() const { return blocks.empty() ? -1 : blocks.front()->wavePixels(); }

bool BlockStack::wavesFilling() const
{
    return std::any_of(blocks.begin(), blocks.end(), [](auto const& b) { return b->wavesFilling(); });
}

void BlockStack::offerFit(std::function<void(int)> action)
{
    fit = std::move(action);
    for (auto const& b : blocks)
        b->onFit = fit;
}

void BlockStack::resized()
{
    // The base goes first, since layout reads the visible width that it updates.
    juce::Viewport::resized();
    layout();
}

std::vector<BlockView*> BlockStack::blocksOf() const
{
    std::vector<BlockView*> out;
    for (auto const& b : blocks)
        out.push_back(b.get());
    return out;
}

BlockView* BlockStack::blockOf(int number) const
{
    for (auto const& b : blocks)
        if (b->numberOf() == number)
            return b.get();
    return nullptr;
}

std::vector<BlockSeam*> BlockStack::seamsOf() const
{
    std::vector<BlockSeam*> out;
    for (auto const& s : seams)
        out.push_back(s.get());
    return out;
}

std::optional<float> BlockStack::playheadX() const
{
    if (!track.track() || blocks.empty())
        return std::nullopt;
    auto const body = BlockView::bodyOf(content.getLocalBounds().toFloat());
    return BlockView::xAt(track.playhead(), body, desk, track.track()->report.seconds);
}

void BlockStack::mastersChanged() { rebuild(); }

void BlockStack::masterMoved(int number)
{
    // A master's progress can change the cuts and with them the share. The stored value came from
    // the same function, so an exact comparison is enough.
    if (BodySplit::waveShare(desk.blocksCut()) != waveShare)
        layout();
    if (auto* b = blockOf(number))
        b->progressMoved();
}

void BlockStack::activeChanged()
{
    // Both the block that loses the mark and the one that gains it have to be repainted.
    int const old = lastActive;
    lastActive = desk.active;
    for (auto const& b : blocks)
        if (b->numberOf() == old || b->numberOf() == lastActive)
            b->markChanged();
    scrollToShow(lastActive);
}

void BlockStack::viewChanged()
{
    layout();
    repaintAll();
}

void BlockStack::spanMoved()
{
    for (auto const& b : blocks)
        b->spanMoved();
}

void BlockStack::notesChanged() { repaintAll(); }

void BlockStack::trackChanged()
{
    // Whether the note shows depends on there being a track.
    placeNote();
    repaintAll();
}

void BlockStack::playheadMoved()
{
    auto const x = playheadX();
    if (!x)
        return;
    int const nx = static_cast<int>(std::lround(*x));
    // The line was painted at this one pixel column only, so there is nothing to move.
    if (drawnFrom == nx && drawnTo == nx)
        return;
    // Covers the old places and the new one. From 100 to 103, lo is 100 and hi is 104, and the
    // strip runs from 97 to 106, wide enough for the 2-px line. When nothing was painted, the
    // range's empty limits leave just the new place.
    int const lo = std::min(nx, drawnFrom);
    int const hi = std::max(std::max(nx, drawnTo) + 1, lo);
    // The old places are in the strip now asked for, so the record starts empty; a further move
    // before the next paint adds only its own place.
    drawnFrom = INT_MAX;
    drawnTo = INT_MIN;
    if (hi != lo)
    {
        strip = juce::Rectangle<int>{lo - 3, 0, hi - lo + 5, content.getHeight()};
        ++stripCount;
        content.repaint(*strip);
    }
}

void BlockStack::waveViewChanged() { repaintAll(); }

} // namespace orvello::vantrel
