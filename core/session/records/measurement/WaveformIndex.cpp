/*
 * Builds a binary tree of per-lane statistics over a source's frames as they arrive, and answers
 * any frame range from it. `prepare` fixes the layout and allocates, then `push` runs the frames
 * through one meter in order; each finished leaf is stored and merged upwards by `closeLeaf`.
 * `range` joins the largest finished nodes that fit and replays only the leaves it cuts, from the
 * filter state saved at their start, so it needs the same source again. `fits` checks a filled
 * index against a source's shape.
 */
#include "core/session/records/measurement/WaveformIndex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

namespace korvane::session::detail {

namespace {

using Meter = dsp::WaveColumnMeter;

constexpr std::uint64_t kMostFrames = std::uint64_t{1} << 53;
constexpr std::uint64_t kMostNodes = (std::uint64_t{1} << 56) - 1;
// Fixed charges from which `geometry` computes the byte figure that `fits` compares with
// `bytesHeld`; they are not the sizeof of the types.
constexpr std::uint64_t kNodeBytes = 256;
constexpr std::uint64_t kLeafStateBytes = 64;
constexpr std::uint64_t kIndexBytes = 256;

/** Folds the current envelope box's means into the envelope peaks and starts the next box. */
void fold(Meter& meter)
{
    foldEnvelopeWindow(meter);
}

void pending(std::array<MeasurementNumber, 4>& numbers)
{
    for (MeasurementNumber& n : numbers)
        n = MeasurementNumber{nullptr, 0, 0.0, false, MeasurementReason::pending, 0};
}

} // namespace

void EnvelopeBox::merge(EnvelopeBox& into, const EnvelopeBox& from)
{
    for (std::size_t l = 0; l < into.lanes.size(); ++l)
    {
        Meter::Stats& a = into.lanes[l];
        const Meter::Stats& b = from.lanes[l];
        // A lane without frames is neutral: its min and max must not take part in the comparisons,
        // and an empty target takes the other lane whole.
        if (b.count == 0)
            continue;
        if (a.count == 0)
        {
            a = b;
            continue;
        }
        if (b.min < a.min)
            a.min = b.min;
        if (b.max > a.max)
            a.max = b.max;
        if (b.envelope > a.envelope)
            a.envelope = b.envelope;
        // Sums and counts add up while extremes and envelope take the larger or smaller, so a
        // parent describes exactly the frames of its two children.
        a.sumSquares += b.sumSquares;
        a.lowSquares += b.lowSquares;
        a.midSquares += b.midSquares;
        a.highSquares += b.highSquares;
        a.count += b.count;
    }
}

WaveformIndex::WaveformIndex()
{
    pending(numbers);
}

WaveformIndex::Geometry WaveformIndex::geometry(std::uint32_t sampleRate, std::uint32_t channelCount,
                                                std::uint64_t frameCount)
{
    Geometry g;
    // The lower rate limit also keeps the divisor `d` at 1 or more. Callers must look at
    // `supported` before they use any other field.
    if (sampleRate < 8000 || sampleRate > 768000 || (channelCount != 1 && channelCount != 2) || frameCount == 0 ||
        frameCount >= kMostFrames)
        return g;
    // The rate over 8000, rounded: 44100 gives 6. A leaf is then the smallest multiple of `d` that
    // is at least 256, here 258, so no envelope box crosses from one leaf into the next.
    const std::uint32_t d = (sampleRate + 4000) / 8000;
    g.envelopeBoxFrames = d;
    g.leafFrames = (d + 255) - ((d + 255) % d);
    g.leafCount = frameCount / g.leafFrames + (frameCount % g.leafFrames != 0 ? 1 : 0);
    std::uint64_t count = g.leafCount;
    g.nodeCount = count;
    g.levels = 1;
    // Each level halves the one below, rounding up. At 44100 Hz, 1000 frames make 4 leaves, then 2
    // and 1 nodes: 7 nodes on 3 levels, charged 7 * 256 + 4 * 64 + 256 = 2304 bytes.
    while (count > 1)
    {
        count = count / 2 + count % 2;
        g.nodeCount += count;
        g.levels += 1;
    }
    if (g.nodeCount > kMostNodes)
        return g;
    g.bytes = g.nodeCount * kNodeBytes + g.leafCount * kLeafStateBytes + kIndexBytes;
    g.supported = true;
    return g;
}

bool WaveformIndex::prepare(std::uint32_t sampleRate, std::uint32_t channelCount, std::uint64_t frameCount)
{
    const Geometry g = geometry(sampleRate, channelCount, frameCount);
    if (!g.supported)
        return false;
    // Both blocks are made before any member changes, so a refusal or failed allocation leaves an
    // earlier index as it was.
    auto madeNodes = std::unique_ptr<EnvelopeBox[]>(new (std::nothrow) EnvelopeBox[g.nodeCount]);
    auto madeStates = std::unique_ptr<WaveFilterState[]>(new (std::nothrow) WaveFilterState[g.leafCount]);
    if (!madeNodes || !madeStates)
        return false;
    nodes = std::move(madeNodes);
    leafStates = std::move(madeStates);
    ready = true;
    leafCount = g.leafCount;
    nodeCount = g.nodeCount;
    envelopeBoxFrames = g.envelopeBoxFrames;
    leafFrames = g.leafFrames;
    frames = frameCount;
    channels = channelCount;
    levels = g.levels;
    levelStart.fill(0);
    levelCount.fill(0);
    std::uint64_t count = leafCount;
    std::uint64_t start = 0;
    // All levels share one array, leaves first: with 4 leaves the levels start at 0, 4 and 6.
    for (std::uint32_t l = 0; l < levels; ++l)
    {
        levelStart[l] = start;
        levelCount[l] = count;
        start += count;
        count = count / 2 + count % 2;
    }
    meter.prepare(sampleRate, static_cast<int>(channelCount));
    framesDone = 0;
    leavesDone = 0;
    return true;
}

namespace {

bool finite(const Meter::Stats& s, std::uint64_t most)
{
    for (const double v : {s.min, s.max, s.sumSquares, s.envelope, s.lowSquares, s.midSquares, s.highSquares})
        if (!std::isfinite(v))
            return false;
    // The sign of `count` is tested before the cast, which would turn a negative count into a huge
    // one. Min and max need an order only when the lane has frames.
    return s.count >= 0 && static_cast<std::uint64_t>(s.count) <= most && s.sumSquares >= 0.0 && s.envelope >= 0.0 &&
           s.lowSquares >= 0.0 && s.midSquares >= 0.0 && s.highSquares >= 0.0 && (s.count == 0 || s.min <= s.max);
}

} // namespace

bool WaveformIndex::fits(std::uint32_t sampleRate, std::uint32_t channelCount, std::uint64_t frameCount) const
{
    const Geometry g = geometry(sampleRate, channelCount, frameCount);
    if (!g.supported || !ready || !started || !finished || !nodes || !leafStates)
        return false;
    if (channels != channelCount || frames != frameCount || envelopeBoxFrames != g.envelopeBoxFrames ||
        leafFrames != g.leafFrames || leafCount != g.leafCount || nodeCount != g.nodeCount || levels != g.levels ||
        framesDone != frames || leavesDone != leafCount || bytesHeld != g.bytes)
        return false;
    // Walks the layout as `prepare` does; entries above the top level must be 0.
    std::uint64_t count = leafCount;
    std::uint64_t start = 0;
    for (std::uint32_t l = 0; l < kMostLevels; ++l)
    {
        const bool inTree = l < levels;
        if (levelStart[l] != (inTree ? start : 0) || levelCount[l] != (inTree ? count : 0))
            return false;
        start += count;
        count = count / 2 + count % 2;
    }
    // A freshly prepared meter supplies the expected settings. The coefficients are compared bit
    // for bit, since even a tiny difference would make replayed leaves disagree with stored ones.
    Meter prepared;
    prepared.prepare(sampleRate, static_cast<int>(channelCount));
    if (meter.channels != prepared.channels || meter.foldInterval != prepared.foldInterval ||
        std::bit_cast<std::uint64_t>(meter.lowCoefficient) != std::bit_cast<std::uint64_t>(prepared.lowCoefficient) ||
        std::bit_cast<std::uint64_t>(meter.midCoefficient) != std::bit_cast<std::uint64_t>(prepared.midCoefficient))
        return false;
    for (int s = 0; s < Meter::signalCount; ++s)
        if (!std::isfinite(meter.lowState[s]) || !std::isfinite(meter.midState[s]))
            return false;
    // A node of level l spans at most 2^l leaves.
    for (std::uint32_t l = 0; l < levels; ++l)
    {
        // With 258-frame leaves a node of level 2 spans at most 1032 frames, cut to `frames` if
        // the source is shorter. The limit on `l` keeps the shift from overflowing.
        const std::uint64_t most = l < 40 ? std::min(frames, std::uint64_t{leafFrames} << l) : frames;
        for (std::uint64_t i = 0; i < levelCount[l]; ++i)
            for (const Meter::Stats& s : nodes[levelStart[l] + i].lanes)
                if (!finite(s, most))
                    return false;
    }
    for (std::uint64_t i = 0; i < leafCount; ++i)
        for (std::size_t k = 0; k < 4; ++k)
            if (!std::isfinite(leafStates[i].low[k]) || !std::isfinite(leafStates[i].high[k]))
                return false;
    return true;
}

void WaveformIndex::reset()
{
    *this = WaveformIndex{};
}

bool WaveformIndex::push(const float* const* in, std::uint32_t channelCount, std::uint64_t count)
{
    // Everything is checked before the first frame is taken, so a refused call changes nothing.
    // framesDone never exceeds `frames`, so the subtraction cannot wrap.
    if (!ready || in == nullptr || channelCount != channels || count > frames - framesDone)
        return false;
    for (std::uint32_t c = 0; c < channelCount; ++c)
        if (in[c] == nullptr)
            return false;
    std::uint64_t done = 0;
    while (done < count)
    {
        // At a leaf's first frame the filter state is saved before the meter moves on; `range`
        // could not replay the leaf without it.
        const std::uint64_t inLeaf = framesDone % leafFrames;
        if (inLeaf == 0)
            leafStates[framesDone / leafFrames] = {{meter.lowState[0], meter.lowState[1], meter.lowState[2],
                                                    meter.lowState[3]},
                                                   {meter.midState[0], meter.midState[1], meter.midState[2],
                                                    meter.midState[3]}};
        // Stops at the leaf's end, so the leaves fall on the same frames however the caller
        // divides the input. It also keeps `n` small enough for the 32-bit cast.
        const std::uint64_t n = std::min(count - done, leafFrames - inLeaf);
        meter.addFrames(in[0] + done, channels == 2 ? in[1] + done : nullptr, static_cast<std::int32_t>(n));
        done += n;
        framesDone += n;
        // The last envelope box may be shorter than the others; it folds at the end.
        if (framesDone == frames && framesDone % envelopeBoxFrames != 0)
            foldEnvelope();
        // Must follow the fold above, because closeLeaf copies the statistics and clears them. The
        // second test closes a short last leaf.
        if (framesDone % leafFrames == 0 || framesDone == frames)
            closeLeaf();
    }
    return true;
}

// Raises each lane's envelope to the largest absolute box mean seen so far, then empties the sums
// for the next box. A lane that took in nothing keeps its envelope.
void foldEnvelopeWindow(dsp::WaveColumnMeter& meter)
{
    for (int s = 0; s < Meter::signalCount; ++s)
    {
        if (meter.meanCounts[s] != 0)
        {
            const double m = std::fabs(meter.meanSums[s] / static_cast<double>(meter.meanCounts[s]));
            if (m > meter.stats[s].envelope)
                meter.stats[s].envelope = m;
        }
        meter.meanSums[s] = 0.0;
        meter.meanCounts[s] = 0;
    }
}

EnvelopeBox WaveformIndex::range(const float* const* source, std::uint64_t first, std::uint64_t end,
                                 std::uint64_t* framesRead) const
{
    EnvelopeBox box;
    // Frames not yet pushed have no saved state or node, so the range is cut to what has been
    // taken in.
    end = std::min(end, framesDone);
    std::uint64_t at = first;
    while (at < end)
    {
        const std::uint64_t leaf = at / leafFrames;
        const std::uint64_t leafStart = leaf * leafFrames;
        const std::uint64_t leafEnd = std::min(leafStart + leafFrames, frames);
        if (at == leafStart && leafEnd <= end && leaf < leavesDone)
        {
            std::uint32_t level = 0;
            // Climbs while the leaf is the first of the next larger node and that node is finished
            // and ends within the range. With 4 leaves of 258 over 1000 frames, the range
            // 258..1000 takes leaf 1 alone, then the level 1 node of leaves 2 and 3.
            while (level + 1 < levels && leaf % (std::uint64_t{1} << (level + 1)) == 0)
            {
                const std::uint64_t last = std::min(leaf + (std::uint64_t{1} << (level + 1)), leafCount);
                if (last > leavesDone || std::min(last * leafFrames, frames) > end)
                    break;
                level += 1;
            }
            EnvelopeBox::merge(box, nodes[levelStart[level] + (leaf >> level)]);
            at = std::min((leaf + (std::uint64_t{1} << level)) * leafFrames, frames);
            continue;
        }
        // A partial leaf: run the leaf again from its filter state.
        dsp::WaveColumnMeter again = meter;
        // The copied meter keeps the filter coefficients; the saved state goes in after `clear`,
        // so clearing cannot undo it.
        again.clear();
        for (std::size_t k = 0; k < 4; ++k)
        {
            again.lowState[k] = leafStates[leaf].low[k];
            again.midState[k] = leafStates[leaf].high[k];
        }
        const std::uint64_t stop = std::min(leafEnd, end);
        // Counts from the leaf's start, since the frames before `at` are read too. The caller's
        // total is added to, not set.
        if (framesRead != nullptr)
            *framesRead += stop - leafStart;
        // Frames before `at` only bring the filters up to that point. Boxes stay on multiples of
        // envelopeBoxFrames from frame 0, wherever the range begins: with 6-frame boxes, a first
        // leaf stopped at 20 folds after frames 5, 11, 17 and 19.
        for (std::uint64_t f = leafStart; f < stop; ++f)
        {
            again.accumulate(source[0][f], channels == 2 ? source[1][f] : 0.0, f >= at);
            if ((f + 1) % envelopeBoxFrames == 0 || f + 1 == stop)
                fold(again);
        }
        EnvelopeBox part;
        for (int s = 0; s < Meter::signalCount; ++s)
            part.lanes[static_cast<std::size_t>(s)] = again.stats[s];
        EnvelopeBox::merge(box, part);
        at = stop;
    }
    return box;
}

void WaveformIndex::foldEnvelope()
{
    fold(meter);
}

void WaveformIndex::closeLeaf()
{
    // Leaves close in order, so the count of closed leaves is also the new leaf's index on level
    // 0.
    std::uint64_t n = leavesDone++;
    EnvelopeBox& leaf = nodes[n];
    for (int s = 0; s < Meter::signalCount; ++s)
    {
        leaf.lanes[static_cast<std::size_t>(s)] = meter.stats[s];
        // Only the statistics restart; the filter state runs on into the next leaf.
        meter.stats[s] = Meter::Stats{};
    }
    for (std::uint32_t l = 0; l + 1 < levels; ++l)
    {
        // A left child whose sibling is still to come waits for it.
        if (n % 2 == 0 && n + 1 < levelCount[l])
            return;
        // Clearing the lowest bit gives the left child. With 3 leaves, leaf 1 completes the first
        // parent; leaf 2 has no sibling, so its parent is a plain copy, and the climb goes on to
        // merge both parents into the root.
        const std::uint64_t left = n & ~std::uint64_t{1};
        EnvelopeBox parent = nodes[levelStart[l] + left];
        if (left + 1 < levelCount[l])
            EnvelopeBox::merge(parent, nodes[levelStart[l] + left + 1]);
        n /= 2;
        nodes[levelStart[l + 1] + n] = parent;
    }
}

} // namespace korvane::session::detail
