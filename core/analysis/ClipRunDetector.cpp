/*
 * Reads audio frame by frame, grows flat runs in each channel and later decides which of them were
 * cut off. The work has two stages: feedSample extends or ends the open run and closeRun puts it
 * in the channel's ring, then classifyOldest judges it when the samples after it are known. Both
 * stages share the channel's state, the clock frame_ and two sliding queues of extremes. A certain
 * verdict leaves its level behind for later runs of the same channel, so each channel's runs are
 * judged oldest first. Calls go prepare, then feed as often as needed, then finish, which judges
 * the runs still waiting.
 */
#include "core/analysis/ClipRunDetector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace korvane::analysis {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr float kGap = std::numeric_limits<float>::quiet_NaN();

bool finite(float x)
{
    return std::isfinite(x);
}

ClipRunDetector::Channel freshChannel()
{
    ClipRunDetector::Channel s;
    s.tolerance = kInfinity;
    s.smallestStep = kInfinity;
    s.bits = 0;
    // Quantum 1 with 0 bits fits a channel that has shown only whole numbers such as 0 or 1; the
    // first sample with a fraction narrows it.
    s.quantum = 1.0;
    s.previous = kGap;
    s.history.fill(kGap);
    s.samplesBefore.fill(kGap);
    return s;
}

/** `i` taken into a ring of `capacity` slots, for 0 <= i < 2 x capacity: the same index as
    i % capacity without a division, which ran for every sample. */
inline std::int32_t wrapped(std::int32_t i, std::int32_t capacity)
{
    return i >= capacity ? i - capacity : i;
}

/** Pushes (t, x) onto a window's monotonic deque of `capacity` entries at `queue`, its front at
    `head`, holding `count`: the entries before frame `oldest` leave the front, those that `x`
    outdoes (`outdone(value, x)`) the back. Head and count are kept in registers meanwhile. */
template <typename Entry, typename Outdone>
void pushWindow(Entry* queue, std::int32_t& head, std::int32_t& count, std::int32_t capacity, std::int64_t oldest,
                std::int64_t t, float x, Outdone outdone)
{
    std::int32_t h = head;
    std::int32_t n = count;
    while (n > 0 && queue[h].frame < oldest)
    {
        h = wrapped(h + 1, capacity);
        --n;
    }
    // An older entry that the new sample equals or outdoes can never be the extreme again, as it
    // also leaves the window sooner. What remains is ordered, so the front entry is the window's
    // extreme.
    while (n > 0 && outdone(queue[wrapped(h + n - 1, capacity)].value, x))
        --n;
    queue[wrapped(h + n, capacity)] = {t, x};
    head = h;
    count = n + 1;
}

} // namespace

bool ClipRunDetector::prepare(std::int32_t channels, double rate)
{
    prepared_ = false;
    finished_ = false;
    // The rate test is written as a negated range so that a NaN rate is refused too.
    if (channels < 1 || channels > kMostChannels || !(rate >= 8000.0 && rate <= 768000.0) || capacity < 0
        || capacity > kMostRuns)
        return false;
    rate_ = rate;
    channels_ = channels;
    window_ = static_cast<std::int64_t>(std::trunc(20.0 * rate / 1000.0));
    // A push keeps frames t - window_ to t, which is window_ + 1 entries at most; the queue has
    // one slot more. At 48,000 Hz that is 961 entries in 962 slots.
    dequeCapacity_ = static_cast<std::int32_t>(window_ + 2);
    // Queued runs last at least two samples and wait for window_ samples after their end, so about
    // window_ / 2 can wait at once. At 48,000 Hz the ring has 482 slots for a window of 960.
    ringCapacity_ = static_cast<std::int32_t>(window_ / 2 + 2);
    const auto ch = static_cast<std::size_t>(channels);
    deques_.assign(2 * ch * static_cast<std::size_t>(dequeCapacity_), Entry{});
    rings_.assign(ch * static_cast<std::size_t>(ringCapacity_), PendingRun{});
    runList_.assign(static_cast<std::size_t>(capacity), ClipRun{});
    states_.assign(ch, freshChannel());
    frame_ = 0;
    accepted_ = 0;
    stored_ = 0;
    prepared_ = true;
    return true;
}

bool ClipRunDetector::feed(const float* const* channelData, std::int32_t channelCount, std::int64_t frames)
{
    if (channelCount < 0 || frames < 0 || !prepared_ || finished_ || channelCount > channels_)
        return false;
    if (channelCount > 0 && channelData == nullptr)
        return false;
    // Every pointer is checked before the first sample is read, so a refused call leaves no
    // channel partly advanced.
    for (std::int32_t c = 0; c < channelCount; ++c)
        if (channelData[c] == nullptr)
            return false;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        // Goes over the prepared channels, not just the ones passed in: an absent channel gets a
        // gap for each frame, which ends its open run and keeps its time in step with the others.
        for (std::int32_t c = 0; c < channels_; ++c)
        {
            const bool present = c < channelCount;
            feedSample(c, present, present ? channelData[c][i] : 0.0f);
        }
        // Advances only after all channels have taken the frame, because feedSample and startRun
        // read frame_ as the current time.
        ++frame_;
    }
    return true;
}

void ClipRunDetector::feedSample(std::int32_t c, bool present, float x)
{
    Channel& s = states_[static_cast<std::size_t>(c)];
    const std::int64_t t = frame_;
    if (!s.historyReady)
    {
        s.history.fill(kGap);
        s.historyReady = true;
    }

    if (present && finite(x))
    {
        const double g = x;
        s.peak = std::max(s.peak, std::abs(g));
        // Kahan summation: dcCorrection carries the rounding error of the last addition into the
        // next, so small samples are not lost against a large sum. Reordering these steps would
        // lose the correction.
        const double y = g - s.dcCorrection;
        const double sum = s.dcSum + y;
        s.dcCorrection = (sum - s.dcSum) - y;
        s.dcSum = sum;
        ++s.finiteSamples;

        // After a gap previous is NaN, so no step is measured across it. Equal neighbours are left
        // out, as a step of 0 would make the tolerance 0.
        if (finite(s.previous) && g - static_cast<double>(s.previous) != 0.0)
            s.smallestStep = std::min(s.smallestStep, std::abs(g - static_cast<double>(s.previous)));

        if (x != 0.0f)
        {
            const auto word = std::bit_cast<std::uint32_t>(x);
            const auto exponent = static_cast<std::int32_t>((word >> 23) & 0xffu);
            if (exponent != 0)
            {
                const std::uint32_t significand = (word & 0x7fffffu) | 0x800000u;
                // The lowest set bit of the sample is worth 2^(m - 150), so b is the number of
                // binary places it needs. For 0.75 the exponent is 126 and the significand has 22
                // trailing zeros: m = 148, b = 2 and the quantum is 0.25.
                const std::int32_t m = exponent + std::countr_zero(significand);
                const std::int32_t b = std::max(0, 150 - m);
                if (b > s.bits)
                {
                    s.bits = b;
                    // m >= 126 means at most 24 binary places. Beyond that the channel counts as
                    // having no fixed grid: the quantum becomes infinite and stays so, since bits
                    // only grows, and the smallest step alone sets the tolerance.
                    s.quantum = m >= 126 ? std::ldexp(1.0, -b) : kInfinity;
                }
            }
            else if (s.bits <= 24)
            {
                // A non-zero sample with exponent 0 is subnormal and far below 24 binary places,
                // so it ends the fixed grid as well.
                s.bits = 25;
                s.quantum = kInfinity;
            }
        }

        // Updated before the run test, so the current sample's own precision already counts. The
        // value can rise again when the quantum turns infinite, which is why a waiting run keeps
        // its own copy.
        s.tolerance = std::min(s.quantum, s.smallestStep);

        if (s.inRun)
        {
            const double low = std::min(s.runLow, g);
            const double high = std::max(s.runHigh, g);
            // Compares the whole spread of the run, not the step from the last sample, so a slow
            // drift cannot stretch a run without limit.
            if (high - low <= 2.0 * s.tolerance)
            {
                s.runLow = low;
                s.runHigh = high;
                s.runSum += g;
            }
            else
            {
                closeRun(s, c, t);
                // The sample that breaks a run is also the first of the next one.
                startRun(s, c, g);
            }
        }
        else
        {
            startRun(s, c, g);
        }
        // Pushed after startRun, so the extremes noted at a run's start cover only the samples
        // before it. The history below is shifted late for the same reason.
        push(c, t, x);
    }
    else
    {
        if (present)
            ++s.nonFiniteSamples;
        if (s.inRun)
            closeRun(s, c, t);
        x = kGap;
    }

    for (std::int32_t i = kEdgeSamples - 1; i > 0; --i)
        s.history[static_cast<std::size_t>(i)] = s.history[static_cast<std::size_t>(i - 1)];
    s.history[0] = x;
    s.previous = x;

    // Goes from the newest run to the oldest. Older runs have at least as many following samples,
    // so the first full one ends the search. A run closed by this very sample gets it as after[0],
    // also when it is a gap.
    for (std::int32_t i = s.ringCount - 1; i >= 0; --i)
    {
        PendingRun& r = pendingAt(c, i);
        if (r.following >= kEdgeSamples)
            break;
        r.after[static_cast<std::size_t>(r.following)] = x;
        ++r.following;
        if (r.following == 3)
        {
            r.toleranceAfterThree = s.tolerance;
            r.toleranceCaptured = true;
        }
    }

    // At this point the samples end to end + window_ - 1 have been read. At 48,000 Hz a run with
    // end 1,000 is judged at frame 1,959, after 960 samples.
    while (s.ringCount > 0 && t >= pendingAt(c, 0).end + window_ - 1)
        classifyOldest(c);
}

void ClipRunDetector::startRun(Channel& s, std::int32_t c, double g)
{
    const std::int64_t t = frame_;
    s.inRun = true;
    s.runStart = t;
    s.runLow = g;
    s.runHigh = g;
    s.runSum = g;
    s.samplesBefore = s.history;
    s.windowMaxAtStart = windowMax(c, t - window_);
    s.windowMinAtStart = windowMin(c, t - window_);
}

void ClipRunDetector::closeRun(Channel& s, std::int32_t c, std::int64_t t)
{
    // A single sample is no plateau and is dropped here; most samples of a moving signal end this
    // way.
    s.inRun = false;
    if (t - s.runStart <= 1)
        return;
    if (s.ringCount == ringCapacity_)
        classifyOldest(c);
    PendingRun r;
    r.start = s.runStart;
    r.end = t;
    r.low = s.runLow;
    r.high = s.runHigh;
    r.sum = s.runSum;
    r.windowMaxAtStart = s.windowMaxAtStart;
    r.windowMinAtStart = s.windowMinAtStart;
    r.before = s.samplesBefore;
    r.after.fill(kGap);
    pendingAt(c, s.ringCount) = r;
    ++s.ringCount;
}

ClipRunDetector::PendingRun& ClipRunDetector::pendingAt(std::int32_t c, std::int32_t index)
{
    const Channel& s = states_[static_cast<std::size_t>(c)];
    const std::int32_t slot = wrapped(s.ringHead + index, ringCapacity_);
    return rings_[static_cast<std::size_t>(c) * static_cast<std::size_t>(ringCapacity_) + static_cast<std::size_t>(slot)];
}

void ClipRunDetector::push(std::int32_t c, std::int64_t t, float x)
{
    Channel& s = states_[static_cast<std::size_t>(c)];
    const std::size_t cap = static_cast<std::size_t>(dequeCapacity_);
    Entry* maxQueue = deques_.data() + 2 * static_cast<std::size_t>(c) * cap;
    Entry* minQueue = maxQueue + cap;
    pushWindow(maxQueue, s.maxHead, s.maxCount, dequeCapacity_, t - window_, t, x,
               [](float value, float in) { return value <= in; });
    pushWindow(minQueue, s.minHead, s.minCount, dequeCapacity_, t - window_, t, x,
               [](float value, float in) { return value >= in; });
}

double ClipRunDetector::windowMax(std::int32_t c, std::int64_t from)
{
    Channel& s = states_[static_cast<std::size_t>(c)];
    const Entry* queue = deques_.data() + 2 * static_cast<std::size_t>(c) * static_cast<std::size_t>(dequeCapacity_);
    // Dropped entries are gone for good, so the start frames asked for must not go backwards.
    // Judging a run at frame end + window_ - 1 asks from end, and a run starting on the next frame
    // asks from that same frame.
    while (s.maxCount > 0 && queue[s.maxHead].frame < from)
    {
        s.maxHead = wrapped(s.maxHead + 1, dequeCapacity_);
        --s.maxCount;
    }
    // An empty window gives minus infinity, which no run can fall short of, so the comparison in
    // classifyOldest passes.
    return s.maxCount > 0 ? static_cast<double>(queue[s.maxHead].value) : -kInfinity;
}

double ClipRunDetector::windowMin(std::int32_t c, std::int64_t from)
{
    Channel& s = states_[static_cast<std::size_t>(c)];
    const Entry* queue = deques_.data() + (2 * static_cast<std::size_t>(c) + 1) * static_cast<std::size_t>(dequeCapacity_);
    while (s.minCount > 0 && queue[s.minHead].frame < from)
    {
        s.minHead = wrapped(s.minHead + 1, dequeCapacity_);
        --s.minCount;
    }
    return s.minCount > 0 ? static_cast<double>(queue[s.minHead].value) : kInfinity;
}

bool ClipRunDetector::stepped(float a, float b, float c, double m, double level) const
{
    if (!finite(a) || !finite(b) || !finite(c))
        return true;
    const double da = a;
    const double db = b;
    const double dc = c;
    // Says whether two neighbouring samples beside the run form a shelf of their own, away from
    // its level. With m = 0.01 and level 1, the samples 0.5, 0.5, 0.2 are stepped, while 0.5, 0.2,
    // -0.1 are not. A gap counts as stepped, so callers may rely on three finite samples after a
    // false answer.
    if (std::abs(da - db) <= m && std::abs(db - level) > m)
        return true;
    if (std::abs(db - dc) > m)
        return false;
    return std::abs(db - level) > m;
}

void ClipRunDetector::classifyOldest(std::int32_t c)
{
    Channel& s = states_[static_cast<std::size_t>(c)];
    const PendingRun r = pendingAt(c, 0);
    s.ringHead = wrapped(s.ringHead + 1, ringCapacity_);
    --s.ringCount;

    // Prefers the tolerance noted three samples after the run, so that the verdict does not depend
    // on how the signal's precision changes later. Runs too near the end of the source use the one
    // set by finish.
    const double tol = r.toleranceCaptured ? r.toleranceAfterThree : r.toleranceAtFinish;
    if (!std::isfinite(tol))
        return;
    const double m = 2.0 * tol;
    const std::int64_t n = r.end - r.start;
    const double level = r.sum / static_cast<double>(n);

    const float p1 = r.before[0];
    const bool hasF1 = r.following >= 1 && finite(r.after[0]);
    // With no finite neighbour on either side it cannot be told whether the run is a top or a
    // bottom. One neighbour is enough to go on, though a certain verdict needs both.
    if (!finite(p1) && !hasF1)
        return;
    const double dp1 = p1;
    const double df1 = hasF1 ? static_cast<double>(r.after[0]) : 0.0;

    const bool top = (!finite(p1) || dp1 < r.low) && (!hasF1 || df1 < r.low);
    const bool bottom = (!finite(p1) || dp1 > r.high) && (!hasF1 || df1 > r.high);
    std::int32_t polarity = 0;
    if (top)
    {
        // Joins the extreme before the run with the one from its end on; the run's own samples are
        // in neither. A higher sample within the window, by more than m, means the run is no local
        // top.
        const double most = std::max(windowMax(c, r.end), r.windowMaxAtStart);
        if (most - r.high > m)
            return;
        polarity = 1;
    }
    else if (bottom)
    {
        const double least = std::min(windowMin(c, r.end), r.windowMinAtStart);
        if (r.low - least > m)
            return;
        polarity = -1;
    }
    else
    {
        return;
    }

    // The mean slope of the approach and the departure, over pairs away from the plateau.
    double slope = 0.0;
    std::int64_t pairs = 0;
    const auto addPair = [&](float a, float b) {
        const double da = a;
        const double db = b;
        // Pairs that touch the level are skipped, since they would flatten the mean slope.
        if (std::abs(da - level) > m && std::abs(db - level) > m)
        {
            slope += std::abs(da - db);
            ++pairs;
        }
    };
    for (std::size_t i = 0; i + 1 < kEdgeSamples; ++i)
    {
        if (!finite(r.before[i]) || !finite(r.before[i + 1]))
            break;
        addPair(r.before[i], r.before[i + 1]);
    }
    for (std::int32_t i = 0; i + 1 < r.following; ++i)
    {
        const float a = r.after[static_cast<std::size_t>(i)];
        const float b = r.after[static_cast<std::size_t>(i + 1)];
        if (!finite(a) || !finite(b))
            break;
        addPair(a, b);
    }
    const double steepness = pairs > 0 ? slope / static_cast<double>(pairs) : 0.0;

    bool certain = false;
    if (n > 2 && steepness > 0.0)
    {
        // q is the run's spread plus one tolerance, as a share of the mean step beside it. Some
        // power of q up to n - 1 must fall to 1e-6, so short runs need steeper sides: 3 samples
        // need q of about 0.001, 7 samples about 0.1.
        const double q = (r.high - r.low + tol) / steepness;
        if (q < 1.0)
        {
            bool reached = false;
            double power = 1.0;
            for (std::int64_t k = 1; k <= n - 1; ++k)
            {
                power *= q;
                if (power <= 1e-6)
                {
                    reached = true;
                    break;
                }
            }
            if (reached)
            {
                // A parabola centred on the run falls ratio squared times as far one sample
                // outside as at the run's edge. Both neighbours must lie further off than such a
                // rounded top allows: 13 tolerances for n = 3, 7.75 for n = 5, nearing 4 for long
                // runs.
                const double ratio = static_cast<double>(n + 1) / static_cast<double>(n - 1);
                const double threshold = ratio * ratio * (m + tol) + tol;
                const double sigma = polarity;
                const auto afterAt = [&](std::int32_t i) {
                    return i < r.following ? r.after[static_cast<std::size_t>(i)] : kGap;
                };
                const float f1 = afterAt(0);
                const float f2 = afterAt(1);
                const float f3 = afterAt(2);
                certain = finite(p1) && hasF1 && !stepped(r.before[0], r.before[1], r.before[2], m, level)
                          && sigma * (level - dp1) >= threshold && !stepped(f1, f2, f3, m, level)
                          && sigma * (level - df1) >= threshold;
                // A run that is not perfectly flat must also have fairly straight sides, as a
                // rounded top steepens away from its peak. The second step may be at most 1.4
                // times the first: distances 0.10, 0.20, 0.33 pass, 0.10, 0.20, 0.35 do not. The
                // stepped tests above ensure that all samples used here are finite.
                if (certain && r.high > r.low)
                {
                    const double d0 = sigma * (level - dp1);
                    const double d1 = sigma * (level - static_cast<double>(r.before[1]));
                    const double delta = d1 - d0;
                    if (!(delta > 0.0
                          && (sigma * (level - static_cast<double>(r.before[2])) - d1 - delta) / delta <= 0.4))
                    {
                        certain = false;
                    }
                    else
                    {
                        const double e1 = sigma * (level - static_cast<double>(f1));
                        const double e2 = sigma * (level - static_cast<double>(f2));
                        const double deltaAfter = e2 - e1;
                        certain = deltaAfter > 0.0
                                  && (sigma * (level - static_cast<double>(f3)) - e2 - deltaAfter) / deltaAfter <= 0.4;
                    }
                }
            }
        }
    }

    const std::size_t side = polarity > 0 ? 0 : 1;
    // Until a side has a certain level, only certain runs count, and earlier refusals are not
    // revisited. Afterwards a doubtful run, even one of two samples, is accepted within m of that
    // level. Only certain runs move the level, so matched runs cannot make it drift.
    const bool accepted = s.hasCertainLevel[side] ? (certain || std::abs(level - s.certainLevel[side]) <= m) : certain;
    if (certain)
    {
        s.certainLevel[side] = level;
        s.hasCertainLevel[side] = true;
    }
    if (!accepted)
        return;
    ++s.runs;
    s.clippedSamples += n;
    s.longestRun = std::max(s.longestRun, n);
    // A full list stops the storing only; the channel totals and accepted_ go on counting.
    if (stored_ < capacity)
    {
        runList_[static_cast<std::size_t>(stored_)] = {r.start, n, level, c, polarity, static_cast<std::uint8_t>(certain ? 1 : 2)};
        ++stored_;
    }
    ++accepted_;
}

void ClipRunDetector::finish()
{
    if (!prepared_ || finished_)
        return;
    for (std::int32_t c = 0; c < channels_; ++c)
    {
        Channel& s = states_[static_cast<std::size_t>(c)];
        if (s.inRun)
            closeRun(s, c, frame_);
        // Set after the last sample and before any judging, for the runs that had fewer than three
        // samples after them.
        for (std::int32_t i = 0; i < s.ringCount; ++i)
            pendingAt(c, i).toleranceAtFinish = s.tolerance;
    }
    for (;;)
    {
        std::int32_t next = -1;
        std::int64_t end = 0;
        for (std::int32_t c = 0; c < channels_; ++c)
        {
            const Channel& s = states_[static_cast<std::size_t>(c)];
            if (s.ringCount == 0)
                continue;
            const std::int64_t e = pendingAt(c, 0).end;
            // Takes the run that ended first, and the lower channel on a tie. This is the order in
            // which feed judges, so the run list continues without a break.
            if (next < 0 || e < end)
            {
                next = c;
                end = e;
            }
        }
        if (next < 0)
            break;
        classifyOldest(next);
    }
    finished_ = true;
}

double ClipRunDetector::peak() const
{
    double p = 0.0;
    for (const Channel& s : states_)
        p = std::max(p, s.peak);
    return p;
}

} // namespace korvane::analysis
