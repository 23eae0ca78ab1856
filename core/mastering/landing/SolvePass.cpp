/*
 * Runs one pass of a mastering chain in budgeted steps and measures it into readings and a
 * candidate solution. prepare sizes the buffers, reserve can make room ahead, bind attaches a
 * pass, and run walks the states from set-up through trace growth, rendering and metering to the
 * final readings. Rendering fills probe arrays that feed the statistics, while metering reads the
 * rendered output. With a window, rendering is split into a front and three units behind it that
 * share a ring of slots; the owner may step them with runUnit, and stepWindow finishes whatever is
 * left.
 */
#include "core/mastering/landing/SolvePass.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvane::mastering {

namespace {

// Caps the buckets handled in one grow or finish call, so a long trace still returns to the
// progress tick between stretches.
constexpr std::int64_t kTraceUnits = 1024;
constexpr std::int32_t kIntegrationUnits = 256;
// Matches the fixed arrays in setUpPass, whose order (glue, limiter, cut peaks, saturation) also
// decides which fill serves which trace.
constexpr std::int32_t kFixedTraces = 4;
/** The front's calls in a row that leave a full ring's work to the units stepped behind it
    before it takes that work itself (a unit stepped once and then left, or one whose thread
    is not running). */
constexpr std::int32_t kPatience = 64;

std::int64_t progressStep(const SolveProgress* p)
{
    // Without a hook the step is the largest integer, so it drops out of every std::min it takes
    // part in; with one, a step below 1 is raised to 1 so that the loops still advance.
    return p != nullptr && p->hook != nullptr ? std::max<std::int64_t>(p->step, 1)
                                              : std::numeric_limits<std::int64_t>::max();
}

// Turns running out of memory into a false answer and leaves the vector empty; on success all n
// elements are value-initialised, whatever the vector held before.
template <typename T>
bool tryAssign(std::vector<T>& v, std::size_t n)
{
    try {
        v.assign(n, T{});
    } catch (const std::bad_alloc&) {
        v.clear();
        return false;
    }
    return true;
}

/** Empties a histogram, keeping its bins. */
void clearCounts(Histogram& h)
{
    std::fill(h.counts.begin(), h.counts.end(), 0);
    h.count = h.above = h.below = h.nonFinite = h.minCount = h.maxCount = 0;
    h.min = h.max = h.sum = 0;
    h.any = false;
}

} // namespace

namespace {

#if defined(__GNUC__) && defined(__x86_64__)
/** Four samples at a time of `roundToWord` for a whole step count s = 2^(bits - 1), 2 <= s <=
    2^30, where the processor has AVX2: floor(x s + 0.5) held within -s..s-1 is the scalar
    loop's q (its truncation steps down below a negative fraction, as floor does; with a whole
    s, clamping the floor gives the bounds it gives), each lane's products, sums and quotient
    rounded as alone. Answers the samples done (a multiple of four) and counts the ones that
    were not finite, which stay. */
__attribute__((target("avx2"))) std::int64_t roundToWordAvx2(float* x, std::int64_t n, double s,
                                                            std::uint64_t& nonFinite)
{
    const __m256d steps = _mm256_set1_pd(s);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d lowest = _mm256_set1_pd(-s);
    const __m256d highest = _mm256_set1_pd(s - 1);
    const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 in = _mm_loadu_ps(x + i);
        const __m256d v = _mm256_cvtps_pd(in);
        // With the sign bit masked off, a lane is finite exactly when it is below infinity. The
        // ordered comparison is false for NaN, so NaN and both infinities fail the same test.
        const __m256d finite = _mm256_cmp_pd(_mm256_and_pd(v, magnitude), infinity, _CMP_LT_OQ);
        const __m256d y = _mm256_add_pd(_mm256_mul_pd(v, steps), half);
        const __m256d q = _mm256_min_pd(_mm256_max_pd(_mm256_floor_pd(y), lowest), highest);
        const __m128 out = _mm256_cvtpd_ps(_mm256_div_pd(q, steps));
        // The lanes' masks, each 64-bit mask's low half, as four float masks.
        const __m128 keep = _mm_castsi128_ps(_mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_castpd_si256(finite), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6))));
        // Lanes that were not finite take their input bits back here, so whatever the arithmetic
        // above made of them is dropped.
        _mm_storeu_ps(x + i, _mm_blendv_ps(in, out, keep));
        // The mask has one bit for each finite lane; three finite lanes out of four add 1 to the
        // count.
        nonFinite += static_cast<std::uint64_t>(4 - __builtin_popcount(_mm256_movemask_pd(finite)));
    }
    return i;
}

bool hasAvx2()
{
    // The processor is asked once, at the first call; later calls read the stored answer.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
std::int64_t roundToWordAvx2(float*, std::int64_t, double, std::uint64_t&)
{
    // Zero samples done leaves the whole run to the scalar loop of roundToWord.
    return 0;
}

bool hasAvx2()
{
    return false;
}
#endif

} // namespace

// Rounds samples in place to a signed word of the given bits and answers how many were not finite;
// those keep their value. The scale is s = 2^(bits - 1), and halves round up. With 16 bits s is
// 32768: an input of 1.0 gives y = 32768.5, is held at 32767 and comes back as 32767 / 32768,
// while -1.5 is held at -32768 and comes back as -1.
std::uint64_t roundToWord(float* x, std::int64_t n, std::uint32_t bits)
{
    const double s = std::ldexp(1.0, static_cast<int>(bits) - 1);
    std::uint64_t nonFinite = 0;
    std::int64_t i = 0;
    // The vector routine takes whole groups of four within the scales it is written for; the
    // scalar loop goes on from i with the last few samples, or does them all.
    if (bits >= 2 && bits <= 31 && hasAvx2())
        i = roundToWordAvx2(x, n, s, nonFinite);
    for (; i < n; ++i) {
        if (!std::isfinite(x[i])) {
            ++nonFinite;
            continue;
        }
        const double y = static_cast<double>(x[i]) * s + 0.5;
        double q;
        // Both bounds are tested before the conversion to an integer below, which is undefined for
        // values that do not fit.
        if (y >= s)
            q = s - 1;
        else if (y < -s)
            q = -s;
        else {
            // floor without a library call: truncate, then step down below a negative fraction.
            const auto t = static_cast<std::int64_t>(y);
            // For y = -2.3 truncation gives -2, which is above y, so the result steps down to -3;
            // for y = -2.0 it stays at -2.
            q = static_cast<double>(t - (static_cast<double>(t) > y ? 1 : 0));
        }
        x[i] = static_cast<float>(q / s);
    }
    return nonFinite;
}

bool SolvePass::prepare(const MasteringChain& chain, double histogramStep)
{
    // Cleared first and set again only at the very end, so a failure anywhere in between leaves a
    // pass that reserve and setUpPass refuse.
    ready = false;
    if (!chain.prepared || chain.internalBlock < 1)
        return false;
    // Room for one driver block plus up to internalBlock - 1 further frames. If kBlock were 1024
    // and the internal block 64, this would be 1087 frames and 1087 / 64 + 1 = 17 blocks.
    const std::int64_t frames = std::int64_t{ChainRender::kBlock} + chain.internalBlock - 1;
    // An oversampling factor below 1 counts as 1, so the limiter's buffers are never shorter than
    // the base-rate ones.
    const std::int64_t over = frames * std::max(chain.limiterOversampling, 1);
    const std::int64_t blocks = frames / chain.internalBlock + 1;
    const auto f = static_cast<std::size_t>(frames);
    const auto o = static_cast<std::size_t>(over);
    if (!tryAssign(compressorBuffer, f) || !tryAssign(clipperBuffer, f) ||
        !tryAssign(laneBuffer, static_cast<std::size_t>(blocks) * 120) || !tryAssign(limiterBuffer, o) ||
        !tryAssign(limiterInputBuffer, o) || !tryAssign(cutBuffer, o))
        return false;
    try {
        // A histogram can refuse by answering false or by running out of memory; both end in the
        // same false answer.
        if (!compressorHistogram.reset(0, 400, histogramStep) || !limiterHistogram.reset(0, 400, histogramStep) ||
            !gatedHistogram.reset(0, 400, histogramStep))
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (units) {
        // Each slot holds one chunk's probe arrays, laid out as the pass's own, its blocks at the
        // limiter's input, the same short of the limiter's down-sampling (oversampled and dry),
        // and its answer.
        const auto channels = static_cast<std::size_t>(chain.channels);
        // This sum has to equal the floats that beginRender hands out for each slot: two frame
        // arrays, the lane records, three oversampled arrays, the limiter's input for each
        // channel, an oversampled and a dry array for each channel, and the answer. If one changes
        // without the other, the last slot runs past the storage.
        const std::size_t slot = 2 * f + static_cast<std::size_t>(blocks) * 120 + 3 * o + channels * f +
                                 channels * (o + f) + channels * ChainRender::kBlock;
        window_.reset(new (std::nothrow) PassWindow);
        if (!window_ || !tryAssign(window_->storage, slot * PassWindow::kSlots) ||
            !tryAssign(window_->handoffs, static_cast<std::size_t>(blocks) * PassWindow::kSlots) ||
            !tryAssign(window_->downHandoffs, static_cast<std::size_t>(blocks) * PassWindow::kSlots)) {
            // A half-built window is dropped, so a window that exists has its storage and both
            // handoff arrays at full size.
            window_.reset();
            return false;
        }
    } else {
        window_.reset();
    }
    rate = chain.rate;
    frameCapacity = static_cast<std::int32_t>(frames);
    oversampledCapacity = static_cast<std::int32_t>(over);
    blockCapacity = static_cast<std::int32_t>(blocks);
    ready = true;
    return true;
}

namespace {

/** Empties `s` as a default solution but keeps the room of its traces, lane records and
    histograms, so that passes refill it without allocating. */
void clearKeepingRoom(LoudnessSolution& s)
{
    // The vectors are moved out before the default solution is assigned, because that assignment
    // would otherwise throw their capacity away. They are emptied and moved back afterwards.
    std::vector<LaneRecord> lanes = std::move(s.lanes);
    std::vector<TraceBucket> traces[] = {std::move(s.glueTrace.records), std::move(s.limiterTrace.records),
                                         std::move(s.cutPeaksTrace.records), std::move(s.saturationTrace.records)};
    std::vector<std::uint64_t> counts[] = {std::move(s.compressorHistogram.counts), std::move(s.limiterHistogram.counts),
                                           std::move(s.gatedLimiterHistogram.counts)};
    s = LoudnessSolution{};
    for (LaneRecord& lane : lanes) {
        std::vector<TraceBucket> records = std::move(lane.trace.records);
        // clear drops the buckets but keeps the capacity, which is what this function is there to
        // preserve.
        records.clear();
        lane = LaneRecord{};
        lane.trace.records = std::move(records);
    }
    s.lanes = std::move(lanes);
    GainReductionTrace* fixed[] = {&s.glueTrace, &s.limiterTrace, &s.cutPeaksTrace, &s.saturationTrace};
    for (std::size_t i = 0; i < 4; ++i) {
        traces[i].clear();
        fixed[i]->records = std::move(traces[i]);
    }
    Histogram* histograms[] = {&s.compressorHistogram, &s.limiterHistogram, &s.gatedLimiterHistogram};
    for (std::size_t i = 0; i < 3; ++i) {
        counts[i].clear();
        histograms[i]->counts = std::move(counts[i]);
    }
}

} // namespace

// Counts the band and lane pairs that will be measured. The conditions are the ones setUpPass uses
// to fill its pairs, and the two must stay in step for the reserved room to be enough.
std::size_t SolvePass::pairCount(const MasteringChainParams& params)
{
    std::size_t n = 0;
    for (const eq::BandParams& p : params.eqBands)
        if (p.dynOn && p.dynRangeDb != 0)
            for (const auto& lane : p.lanes)
                n += lane.on ? 1 : 0;
    return n;
}

bool SolvePass::reserve(const MasteringChainParams& params, std::int32_t channels, std::int32_t frames,
                        std::uint32_t traceBuckets, std::span<LoudnessSolution* const> solutions)
{
    // The upper bound of 16 channels matches the fixed pointer arrays in ditherChunk and
    // meterChunk.
    if (!ready || channels < 1 || channels > 16 || frames < 0)
        return false;
    const std::size_t n = pairCount(params);
    // Uses the same rule as TraceFill::start, so the reserved room is exactly the bucket count a
    // pass of this length asks for.
    const std::size_t buckets = TraceFill::bucketsFor(traceBuckets, static_cast<std::uint64_t>(frames));
    const std::size_t bins = compressorHistogram.counts.size();
    try {
        pairs.reserve(n);
        // Two histograms for each pair: the even index serves the plain statistic and the odd one
        // the gated.
        pairHistograms.resize(2 * n);
        // Only histograms without bins are set up here; those that have bins already keep them.
        for (Histogram& h : pairHistograms)
            if (h.counts.empty() && !h.reset(0, 30, 0.01))
                return false;
        laneStatistics.reserve(n);
        pairFills.reserve(n);
        for (LoudnessSolution* s : solutions) {
            clearKeepingRoom(*s);
            s->lanes.resize(n);
            for (LaneRecord& lane : s->lanes)
                lane.trace.records.reserve(buckets);
            for (GainReductionTrace* t : {&s->glueTrace, &s->limiterTrace, &s->cutPeaksTrace, &s->saturationTrace})
                t->records.reserve(buckets);
            for (Histogram* h : {&s->compressorHistogram, &s->limiterHistogram, &s->gatedLimiterHistogram})
                h->counts.reserve(bins);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The meters at the passes' own shape: a pass then only resets them.
    if (!loudness.prepare(static_cast<std::uint32_t>(channels), rate, static_cast<double>(frames) + std::ceil(rate)))
        return false;
    // The peak meter is prepared again only when its shape differs. Recording the shape lets
    // prepareMetering find a match and do no more than reset it.
    if (meteredFrames != frames || meteredChannels != channels || meteredRate != rate || !truePeak.prepared) {
        if (!truePeak.prepare(std::max(1, frames), channels, rate))
            return false;
        meteredFrames = frames;
        meteredChannels = channels;
        meteredRate = rate;
    }
    // Keeps the first bind from replacing the meters that were just prepared.
    everBound_ = true;
    return true;
}

bool SolvePass::bind(const PassBinding& b)
{
    // Without an earlier reserve the meters are first put into a known state. The -1 equals no
    // valid frame count, so prepareMetering has to prepare the peak meter in full.
    if (!everBound_) {
        loudness.prepare(2, 48000.0, 0.0);
        truePeak = analysis::TruePeakMeter{};
        meteredFrames = -1;
        everBound_ = true;
    }
    binding = b;
    state = setUp;
    feedStatus = code(FeedStatus::more);
    work = 0;
    if (window_) {
        // A closed window makes the next stepWindow open a fresh one, and clearing metersReady
        // makes that opening prepare the meters for the new pass.
        window_->open = false;
        window_->metersReady = false;
    }
    // An incomplete binding is still stored and answered with true; it shows in run, which answers
    // failed while bound is false.
    bound = b.chain != nullptr && b.render != nullptr && b.params != nullptr && b.readings != nullptr &&
            b.candidate != nullptr && b.channels >= 1 && b.channels <= 16 && b.frames >= 0;
    return true;
}

void SolvePass::spend(std::int64_t units)
{
    // May take remaining_ below zero, since work is charged after it is done; the loops stop at
    // zero or less, and stepRender clamps before passing the budget on.
    remaining_ -= units;
    work += units;
}

bool SolvePass::fail()
{
    // The failed state lasts until the next bind. The false answer lets callers write return
    // fail() and so end the loop in run.
    state = failed;
    return false;
}

StepResult SolvePass::run(std::int64_t budget)
{
    if (!bound || budget < 0)
        return StepResult::failed;
    if (state == finished)
        return StepResult::done;
    if (state == failed)
        return StepResult::failed;
    // A zero budget leaves the state untouched, but a finished or failed pass has already been
    // reported by the checks above.
    if (budget == 0)
        return StepResult::running;
    remaining_ = budget;
    while (remaining_ > 0 && state != finished && state != failed)
        if (!step())
            break;
    if (state == finished)
        return StepResult::done;
    return state == failed ? StepResult::failed : StepResult::running;
}

bool SolvePass::changeState(std::int32_t next)
{
    // Every change costs one unit, so even a state without work of its own uses up budget. A tick
    // that answers false fails the pass although the new state was already set.
    spend(1);
    state = next;
    if (binding.progressPerState && binding.progress != nullptr && !binding.progress->tick())
        return fail();
    return true;
}

bool SolvePass::step()
{
    switch (state) {
    case setUp:
        if (!ready || !setUpPass())
            return fail();
        return changeState(growTraces);

    case growTraces:
        return stepGrowTraces();

    case render:
        return stepRender();

    case prepareMeters:
        // A pass run in units metered its output while it rendered.
        if (!window_) {
            // Without a window the meters are prepared only now, after the whole render, and start
            // reading the output from frame 0.
            if (!prepareMetering())
                return fail();
            meteringPosition = 0;
        }
        return changeState(meter);

    case meter:
        return stepMeter();

    case flushPeak:
        // Comes after the last chunk was fed and before writeReadings takes the peaks.
        truePeak.flush();
        pairCursor = 0;
        return changeState(laneRecords);

    case laneRecords:
        return stepLaneRecords();

    case fixedTraces:
        return stepFixedTraces();

    case integrate:
        return stepIntegrate();

    case range:
        return stepRange();

    case readingsState:
        writeReadings();
        return changeState(finished);

    default:
        return false;
    }
}

bool SolvePass::stepGrowTraces()
{
    PassBinding& b = binding;
    SolveProgress* progress = b.progress;
    const auto items = static_cast<std::uint32_t>(kFixedTraces + pairs.size());
    while (remaining_ > 0 && preparationCursor < items) {
        // One cursor runs over both groups: values 0 to 3 pick the fixed traces, and 5 picks
        // pairFills[1].
        TraceFill& fill =
            preparationCursor < kFixedTraces ? fills[preparationCursor] : pairFills[preparationCursor - kFixedTraces];
        const std::uint64_t before = fill.units;
        const bool done = fill.grow(std::min(remaining_, kTraceUnits));
        // Charges the units the fill really used, which can be fewer than it was offered.
        spend(static_cast<std::int64_t>(fill.units - before));
        if (fill.failed)
            return fail();
        if (done)
            ++preparationCursor;
        if (b.progressPerState && progress != nullptr && !progress->tick())
            return fail();
    }
    if (preparationCursor < items)
        return true;
    // Rendering waits until all traces are grown, because a TraceCursor silently drops values for
    // a trace that holds fewer records than its bucket count.
    if (!beginRender())
        return fail();
    return changeState(render);
}

bool SolvePass::stepRender()
{
    PassBinding& b = binding;
    SolveProgress* progress = b.progress;
    if (window_)
        return stepWindow();
    ChainRender& driver = *b.render;
    while (remaining_ > 0) {
        if (feedInUse && feedStatus == FeedStatus::more) {
            // Progress is reported in source frames consumed, while the budget below is charged in
            // frames pushed; the two are kept apart.
            const std::int64_t consumedBefore = feed->consumed();
            const std::int64_t want = std::min({std::int64_t{driver.block}, progressStep(progress), remaining_});
            feedStatus = feed->step(want);
            if (feedStatus == FeedStatus::failed)
                return fail();
            // Taken once, as soon as the whole source has been consumed, and not overwritten by
            // later steps.
            if (!feedLatched && feed->consumed() == feed->sourceFrames) {
                feedNonFinite = feed->nonFinite();
                feedLatched = true;
            }
            spend(feed->pushed);
            if (progress != nullptr && !progress->advance(feed->consumed() - consumedBefore))
                return fail();
        }
        // With a feed the render may only go as far as the feed has delivered, since it reads its
        // input from the same output buffers the feed writes.
        const std::int64_t limit = feedInUse ? feed->delivered : b.frames;
        const std::int64_t budgetNow = std::max<std::int64_t>(remaining_, 0);
        std::int64_t pushed = 0;
        const StepResult r =
            driver.run(*b.chain, probe, &statistics, delays, budgetNow, limit, progress, pushed);
        spend(pushed);
        if (r == StepResult::failed)
            return fail();
        if (r == StepResult::done) {
            // A render that ends while its feed is unfinished or incomplete fails the pass.
            // Clearing finished marks the feed's result as used.
            if (feedInUse) {
                if (!feed->finished || !feed->complete)
                    return fail();
                feed->finished = false;
            }
            if (!driver.active || !driver.finished)
                return fail();
            driver.release();
            return changeState(prepareMeters);
        }
        if (pushed == 0 && budgetNow > 0 && (!feedInUse || feedStatus == FeedStatus::delivered))
            return fail(); // nothing more can come: a stall
    }
    return true;
}

bool SolvePass::stepMeter()
{
    PassBinding& b = binding;
    SolveProgress* progress = b.progress;
    while (remaining_ > 0 && meteringPosition < b.frames) {
        // The chunk is the smallest of what is left to meter, the budget, the driver's block and
        // the progress step, so none of the four is overrun.
        const std::int64_t chunk = std::min({std::int64_t{b.frames} - meteringPosition, remaining_,
                                             std::int64_t{b.render->block}, progressStep(progress)});
        if (!meterChunk(chunk))
            return fail();
        spend(chunk);
        if (progress != nullptr && !progress->advance(chunk))
            return fail();
    }
    if (meteringPosition < b.frames)
        return true;
    return changeState(flushPeak);
}

bool SolvePass::stepLaneRecords()
{
    PassBinding& b = binding;
    SolveProgress* progress = b.progress;
    while (remaining_ > 0 && pairCursor < pairs.size()) {
        TraceFill& fill = pairFills[pairCursor];
        const std::uint32_t before = fill.cursor;
        const bool done = fill.finish(std::min(remaining_, kTraceUnits));
        // The offered budget is at least 1, so a fill that is not done must have moved its cursor;
        // one that has not would keep this loop from ever ending.
        if (!done && fill.cursor == before)
            return fail();
        spend(fill.cursor - before);
        if (done) {
            LaneRecord& record = b.candidate->lanes[pairCursor];
            LaneStatistics& lane = laneStatistics[pairCursor];
            record.band = lane.band;
            record.lane = lane.lane;
            // Both summaries close a partial last window, so they are taken only here, after the
            // last value has arrived.
            record.summary = lane.stats.summary(0.95);
            record.gated = lane.gated.summary(0.95);
            ++pairCursor;
            // One extra unit for the record itself, so that a pair whose trace has no buckets
            // still costs something.
            spend(1);
        }
        if (b.progressPerState && progress != nullptr && !progress->tick())
            return fail();
    }
    if (pairCursor < pairs.size())
        return true;
    fixedCursor = 0;
    return changeState(fixedTraces);
}

bool SolvePass::stepFixedTraces()
{
    PassBinding& b = binding;
    SolveProgress* progress = b.progress;
    while (remaining_ > 0 && fixedCursor < kFixedTraces) {
        TraceFill& fill = fills[fixedCursor];
        const std::uint32_t before = fill.cursor;
        const bool done = fill.finish(std::min(remaining_, kTraceUnits));
        if (!done && fill.cursor == before)
            return fail();
        spend(std::int64_t{fill.cursor} - before);
        if (done)
            ++fixedCursor;
        if (b.progressPerState && progress != nullptr && !progress->tick())
            return fail();
    }
    if (fixedCursor < kFixedTraces)
        return true;
    {
        PassReadings& r = *b.readings;
        LoudnessSolution& c = *b.candidate;
        r.latencyFrames = b.chain->prepared ? static_cast<std::uint32_t>(b.chain->latency) : 0;
        // Each summary closes its last open window into its histogram, so the histogram is copied
        // to the candidate only after its summary was taken. Copying first would lose that last
        // mean.
        r.compressorReduction = statistics.compressor.summary(b.settings.baseQuantile);
        r.limiterReduction = statistics.limiter.summary(b.settings.oversampledQuantile);
        c.compressorHistogram = compressorHistogram;
        c.limiterHistogram = limiterHistogram;
        c.gatedLimiter = statistics.limiterGated.summary(b.settings.oversampledQuantile);
        c.gatedLimiterHistogram = gatedHistogram;
    }
    // The integration starts over here, ahead of the calls in stepIntegrate, which carry it on in
    // portions.
    loudness.resetIntegration();
    return changeState(integrate);
}

bool SolvePass::stepIntegrate()
{
    PassBinding& b = binding;
    double lufs = -120;
    std::int32_t steps = 0;
    const bool done =
        loudness.integrated(static_cast<std::int32_t>(std::min<std::int64_t>(remaining_, kIntegrationUnits)), lufs, steps);
    // An unfinished call costs at least one unit even if it reports no steps, so the loop in run
    // always comes to an end.
    spend(std::max(steps, done ? 0 : 1));
    if (!done)
        return true;
    b.readings->integratedLufs = lufs;
    loudness.cursor = -1;
    return changeState(range);
}

bool SolvePass::stepRange()
{
    PassBinding& b = binding;
    double lu = 0;
    std::int32_t steps = 0;
    const bool done =
        loudness.range(static_cast<std::int32_t>(std::min<std::int64_t>(remaining_, kIntegrationUnits)), lu, steps);
    // Charged like the integration: at least one unit until the range is done.
    spend(std::max(steps, done ? 0 : 1));
    if (!done)
        return true;
    b.readings->loudnessRangeLu = lu;
    return changeState(readingsState);
}

bool SolvePass::setUpPass()
{
    PassBinding& b = binding;
    LoudnessSolution& c = *b.candidate;
    // Everything measured by an earlier pass is dropped here, before the histograms, windows and
    // traces are attached again below.
    statistics = PassStatistics{};
    statistics.limiterInputMax = 0;
    statistics.programFrames = b.frames;
    statistics.cutWithLimiter = b.settings.cutWithLimiter;
    statistics.channels = b.channels;
    pairs.clear();
    preparationCursor = pairCursor = fixedCursor = 0;
    meteringPosition = 0;
    outputNonFinite = 0;
    feedNonFinite = 0;
    feedLatched = false;

    for (std::int32_t band = 0; band < LoudnessSolution::kBands; ++band) {
        const eq::BandParams& p = b.params->eqBands[static_cast<std::size_t>(band)];
        for (std::int32_t lane = 0; lane < LoudnessSolution::kLanes; ++lane) {
            LaneStatus s = LaneStatus::measured;
            // The first reason that applies is the one reported: dynamics off, then a zero range,
            // then the lane off. A measured pair is packed with the band in the low 32 bits and
            // the lane in the high ones, so band 3 with lane 1 becomes 0x100000003.
            if (!p.dynOn)
                s = LaneStatus::noDynamics;
            else if (p.dynRangeDb == 0)
                s = LaneStatus::zeroRange;
            else if (!p.lanes[static_cast<std::size_t>(lane)].on)
                s = LaneStatus::laneOff;
            else
                pairs.push_back(static_cast<std::uint64_t>(band) | static_cast<std::uint64_t>(lane) << 32);
            c.laneStatus[static_cast<std::size_t>(band * LoudnessSolution::kLanes + lane)] = static_cast<std::uint8_t>(s);
        }
    }

    const std::size_t n = pairs.size();
    // All vectors reach their final size in this block, because the code below stores pointers
    // into pairHistograms and into the traces of c.lanes, and a span over laneStatistics. Resizing
    // any of them later in the pass would leave those dangling.
    try {
        pairHistograms.resize(2 * n); // surplus histograms release their bins
        laneStatistics.assign(n, LaneStatistics{});
        pairFills.assign(n, TraceFill{});
        c.lanes.resize(n);
        for (Histogram& h : pairHistograms)
            if (!h.reset(0, 30, 0.01))
                return false;
    } catch (const std::bad_alloc&) {
        return false;
    }

    delays = chainDelays(*b.chain);
    // The pair windows count blocks rather than samples. At a rate of 48000 with blocks of 64
    // there are 750 blocks a second, and 750 * 0.004 + 0.5 floors to 3 values for a window of 4
    // ms.
    const double blockRate = rate / std::max(delays.block, 1);
    const std::uint64_t pairWindow =
        blockRate > 0 && std::isfinite(blockRate) ? std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(blockRate * 0.004 + 0.5))) : 1;
    for (std::size_t i = 0; i < n; ++i) {
        LaneStatistics& lane = laneStatistics[i];
        // Unpacks the pair in the same layout as it was packed above.
        lane.band = static_cast<std::uint8_t>(pairs[i] & 0xffffffffu);
        lane.lane = static_cast<std::uint8_t>(pairs[i] >> 32);
        lane.stats = WindowStats{};
        lane.stats.histogram = &pairHistograms[2 * i];
        lane.stats.window = pairWindow;
        lane.stats.threshold = 0;
        // A gate of minus infinity becomes an amplitude of 0, so a window counts as soon as its
        // gate signal rises above 0.
        lane.gated.reset(&pairHistograms[2 * i + 1], pairWindow, 0, -std::numeric_limits<double>::infinity());
    }
    statistics.lanes = std::span<LaneStatistics>(laneStatistics);

    const bool rateOk = rate > 0 && std::isfinite(rate);
    // Also 4 ms, now in samples: 192 at a rate of 48000. With fourfold oversampling the limiter's
    // windows below hold 768. A rate that is not positive and finite falls back to windows of one
    // value.
    const std::uint64_t w = rateOk ? std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(rate * 0.004 + 0.5))) : 1;
    const double overRate = rate * (b.chain->prepared ? b.chain->limiterOversampling : 0);
    const std::uint64_t v =
        rateOk && overRate > 0 ? std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(overRate * 0.004 + 0.5))) : 1;
    // These two histograms are emptied by hand because WindowStats has no reset of its own; the
    // gated one is emptied by its reset call below.
    clearCounts(compressorHistogram);
    clearCounts(limiterHistogram);
    statistics.compressor.histogram = &compressorHistogram;
    statistics.compressor.window = w;
    statistics.compressor.threshold = b.settings.statisticsThreshold;
    statistics.limiter.histogram = &limiterHistogram;
    statistics.limiter.window = v;
    statistics.limiter.threshold = b.settings.statisticsThreshold;
    statistics.limiterGated.reset(&gatedHistogram, v, b.settings.statisticsThreshold, b.settings.activityDb);

    const auto frames = static_cast<std::uint64_t>(b.frames);
    GainReductionTrace* fixed[kFixedTraces] = {&c.glueTrace, &c.limiterTrace, &c.cutPeaksTrace, &c.saturationTrace};
    // The fills start before the cursors, because start sets each trace's bucket count and a
    // cursor works out its first bucket's bounds from it. In the other order the bounds would come
    // from an old count.
    for (std::int32_t i = 0; i < kFixedTraces; ++i)
        fills[static_cast<std::size_t>(i)].start(fixed[i], b.settings.traceBuckets, frames);
    statistics.compressorTrace.start(&c.glueTrace, frames);
    statistics.limiterTrace.start(&c.limiterTrace, frames);
    statistics.cutTrace.start(&c.cutPeaksTrace, frames);
    statistics.clipperTrace.start(&c.saturationTrace, frames);

    for (std::size_t i = 0; i < n; ++i) {
        // The same order as for the fixed traces: first the fill, then the cursor.
        pairFills[i].start(&c.lanes[i].trace, b.settings.traceBuckets, frames);
        laneStatistics[i].trace.start(&c.lanes[i].trace, frames);
    }
    return true;
}

bool SolvePass::beginRender()
{
    PassBinding& b = binding;
    MasteringChain& chain = *b.chain;
    const bool replaying = b.cacheReplay != nullptr;
    const bool caching = b.cacheWrite != nullptr;
    if (replaying || caching) {
        const std::int64_t block = std::max(chain.internalBlock, 1);
        // Whole internal blocks only, rounded down. A latency of 100 with 1000 frames and a block
        // of 64 needs 1100 / 64 * 64 = 1088 frames of cache.
        const std::int64_t needed = (std::int64_t{chain.latency} + b.frames) / block * block;
        if (b.cacheCapacity < needed)
            return false;
    }

    probe = ChainProbe{};
    probe.frameCapacity = frameCapacity;
    // A replay leaves these pointers null, since the figures ahead of the limiter come from the
    // cache instead of being measured again. The lane record is also left out when no pair is to
    // be measured.
    if (!replaying) {
        probe.compressorGainTrace = compressorBuffer.data();
        probe.clipperSaturationTrace = clipperBuffer.data();
        if (!pairs.empty()) {
            probe.eqDynamicsRecord = laneBuffer.data();
            probe.blockCapacity = blockCapacity;
        }
    }
    probe.limiterGainTrace = limiterBuffer.data();
    probe.limiterPeakTrace = limiterInputBuffer.data();
    probe.limiterClipTrace = cutBuffer.data();
    probe.oversampledCapacity = oversampledCapacity;
    // Cuts the window's storage into slots, each with its own set of probe arrays. An array
    // missing from the pass's own probe is null in the slots too, but its room is stepped over all
    // the same, so all slots have the layout prepare counted.
    if (window_) {
        const auto f = static_cast<std::size_t>(frameCapacity);
        const auto o = static_cast<std::size_t>(oversampledCapacity);
        const std::size_t lanes = static_cast<std::size_t>(blockCapacity) * 120;
        float* at = window_->storage.data();
        LimiterHandoff* handoffs = window_->handoffs.data();
        LimiterDownHandoff* downHandoffs = window_->downHandoffs.data();
        for (PassWindow::Slot& slot : window_->slots) {
            ChainProbe& p = slot.probe;
            p = ChainProbe{};
            p.frameCapacity = probe.frameCapacity;
            p.blockCapacity = probe.blockCapacity;
            p.oversampledCapacity = probe.oversampledCapacity;
            p.compressorGainTrace = probe.compressorGainTrace ? at : nullptr;
            p.clipperSaturationTrace = probe.clipperSaturationTrace ? at + f : nullptr;
            p.eqDynamicsRecord = probe.eqDynamicsRecord ? at + 2 * f : nullptr;
            float* over = at + 2 * f + lanes;
            p.limiterGainTrace = probe.limiterGainTrace ? over : nullptr;
            p.limiterPeakTrace = probe.limiterPeakTrace ? over + o : nullptr;
            p.limiterClipTrace = probe.limiterClipTrace ? over + 2 * o : nullptr;
            // From here the pointer moves on through the limiter's input, then the oversampled and
            // dry arrays, then the answer, one channel after another.
            at = over + 3 * o;
            slot.blocks = LimiterBlocks{};
            slot.blocks.frameCapacity = frameCapacity;
            slot.blocks.handoffs = handoffs;
            slot.blocks.blockCapacity = blockCapacity;
            handoffs += blockCapacity;
            for (std::int32_t k = 0; k < b.channels; ++k, at += f)
                slot.blocks.audio[static_cast<std::size_t>(k)] = at;
            slot.down = LimiterDownBlocks{};
            slot.down.frameCapacity = frameCapacity;
            slot.down.handoffs = downHandoffs;
            slot.down.blockCapacity = blockCapacity;
            downHandoffs += blockCapacity;
            for (std::int32_t k = 0; k < b.channels; ++k, at += o + f) {
                slot.down.oversampled[static_cast<std::size_t>(k)] = at;
                slot.down.dry[static_cast<std::size_t>(k)] = at + o;
            }
            // Entries beyond the bound channels stay null.
            slot.chunk.fill(nullptr);
            for (std::int32_t k = 0; k < b.channels; ++k, at += ChainRender::kBlock)
                slot.chunk[static_cast<std::size_t>(k)] = at;
        }
    }
    cacheCopy.fill(nullptr);
    if (caching)
        for (std::int32_t k = 0; k < b.channels; ++k)
            cacheCopy[static_cast<std::size_t>(k)] = b.cacheWrite[k];

    // A replay does not start the feed, because its input is already in the cache.
    feedInUse = feed != nullptr && !replaying;
    if (feedInUse) {
        if (!feed->begin(feed->source, b.channels, feed->sourceFrames, b.output, b.frames))
            return false;
        feedStatus = feed->status;
        // begin may already have consumed the whole source, for example an empty one, so the count
        // is latched here as well as in the stepping loops.
        if (!feedLatched && feed->consumed() == feed->sourceFrames) {
            feedNonFinite = feed->nonFinite();
            feedLatched = true;
        }
    }
    const float* const* input = b.input;
    // A feed writes the source into the output, which the render then reads in place; a replay
    // reads no input at all.
    if (feed != nullptr || replaying) {
        outputCopy.fill(nullptr);
        for (std::int32_t k = 0; k < b.channels; ++k)
            outputCopy[static_cast<std::size_t>(k)] = b.output[k];
        input = outputCopy.data();
    }

    MasteringChain::setParams(chain, *b.params);
    if (replaying)
        MasteringChain::stageSource(chain, b.cacheReplay, b.cacheCapacity);
    // In units the back dithers the chain's answer, two chunks behind.
    b.render->deferDither = window_ != nullptr;
    const bool begun = b.render->begin(chain, input, b.output, b.channels, b.frames, probe, caching ? cacheCopy.data() : nullptr);
    b.render->deferDither = false;
    if (!begun) {
        // A failed start takes the cache back from the chain and releases the driver, so neither
        // stays tied to this pass.
        MasteringChain::stageSource(chain, nullptr, 0);
        b.render->release();
        return false;
    }
    return true;
}

// Answers how many units the owner may step now. Zero means there is no open window; otherwise it
// is the front, the limiter, the lower unit and the back.
std::int32_t SolvePass::unitCount() const
{
    if (!window_ || !window_->open || state != render)
        return 0;
    return 4;
}

bool SolvePass::openWindow()
{
    PassWindow& w = *window_;
    // A pass opens one window after another, but the meters and the metering position are set up
    // only for the first, since they run on across all of them.
    if (!w.metersReady) {
        if (!prepareMetering())
            return false;
        meteringPosition = 0;
        w.metersReady = true;
    }
    w.ring.open();
    w.patience = PassWindow::Ring::Patience{};
    // In a replay the front has little to do, so it also brings the chunk up for the limiter;
    // chunkWork reads this flag to leave that part out.
    w.upsamplingInFront = binding.cacheReplay != nullptr;
    w.chunks = 0;
    w.frontWork = 0;
    w.rendered = false;
    w.metered = 0;
    w.open = true;
    return true;
}

// Works in pairs of calls: one opens a window and returns, the next runs the units to their end
// and settles the account. A pass longer than one window repeats the pair.
bool SolvePass::stepWindow()
{
    PassWindow& w = *window_;
    if (!w.open) {
        if (!openWindow())
            return fail();
        // The call ends here: the owner steps the window's units, the next call closes it.
        remaining_ = 0;
        return true;
    }
    // Whatever the owner left of the units runs here, in their order; nobody else steps them now.
    PassWindow::Ring& ring = w.ring;
    ring.forgetSteps();
    // The budget of 2^40 is meant as no limit. The loop calls again when the front returns
    // waiting, which lets its patience run out until it takes the waiting work itself.
    while (ring.state(PassWindow::front) == StepResult::running)
        runFront(std::int64_t{1} << 40);
    // The stages run in ring order, as each can only take chunks that the one ahead has passed on.
    for (std::size_t stage = PassWindow::limiter; stage <= PassWindow::back; ++stage)
        while (ring.state(stage) == StepResult::running)
            if (runBehind(stage, std::int64_t{1} << 40) == StepResult::waiting)
                return fail(); // a finished front leaves nothing to wait for
    w.open = false;
    // One failed stage fails the whole pass, even when the others got through.
    for (std::size_t stage = PassWindow::front; stage <= PassWindow::back; ++stage)
        if (ring.state(stage) != StepResult::done)
            return fail();
    // The units keep their own tallies while they run, and only this closing call moves them into
    // the pass's budget and progress.
    spend(w.frontWork + w.metered);
    SolveProgress* progress = binding.progress;
    if (progress != nullptr && !progress->advance(w.metered))
        return fail();
    // The window ended at its chunk limit and not at the end of the programme, so the state stays
    // at render and the next step opens another window.
    if (!w.rendered)
        return true;

    PassBinding& b = binding;
    ChainRender& driver = *b.render;
    if (feedInUse) {
        if (!feed->finished || !feed->complete)
            return fail();
        feed->finished = false;
    }
    // Every output frame must have been metered by now, because the meter state that follows finds
    // nothing left to do for a pass run in units.
    if (!driver.active || !driver.finished || meteringPosition != b.frames)
        return fail();
    driver.release();
    spend(1);
    state = prepareMeters;
    if (b.progressPerState && progress != nullptr && !progress->tick())
        return fail();
    return true;
}

StepResult SolvePass::runUnit(std::int32_t unit, std::int64_t budget)
{
    const std::int32_t count = unitCount();
    if (count == 0 || unit < 0 || unit >= count || budget < 0)
        return StepResult::failed;
    if (unit == PassWindow::front)
        return runFront(budget);
    const auto stage = static_cast<std::size_t>(unit);
    // Marks the stage as stepped by the owner, which the front's patience takes into account when
    // the ring is full.
    window_->ring.markStepped(stage);
    return runBehind(stage, budget);
}

StepResult SolvePass::runFront(std::int64_t budget)
{
    PassWindow& w = *window_;
    PassWindow::Ring& ring = w.ring;
    const StepResult now = ring.state(PassWindow::front);
    // A front that has ended goes on giving its result and does no further work.
    if (now != StepResult::running)
        return now;
    const auto end = [&](StepResult result) {
        ring.end(PassWindow::front, result);
        return result;
    };
    const auto work = [this](std::size_t stage, std::int64_t chunk, std::int64_t& left) {
        return chunkWork(stage, chunk, left);
    };
    PassBinding& b = binding;
    SolveProgress* progress = b.progress;
    ChainRender& driver = *b.render;
    while (budget > 0) {
        // Ends the window after a fixed number of chunks; w.rendered stays false, which tells
        // stepWindow that more windows are needed.
        if (w.chunks == PassWindow::kChunks)
            return end(StepResult::done);
        // The chunk's slot is free once the back's work took the chunk a ring before it.
        const StepResult room = ring.makeRoom(PassWindow::front, w.patience, kPatience, work);
        if (room == StepResult::failed)
            return end(StepResult::failed);
        // Waiting does not end the front: the ring still has it running, so a later call carries
        // on at this chunk.
        if (room == StepResult::waiting)
            return room;
        if (feedInUse && feedStatus == FeedStatus::more) {
            const std::int64_t consumedBefore = feed->consumed();
            const std::int64_t want = std::min({std::int64_t{driver.block}, progressStep(progress), budget});
            feedStatus = feed->step(want);
            if (feedStatus == FeedStatus::failed)
                return end(StepResult::failed);
            if (!feedLatched && feed->consumed() == feed->sourceFrames) {
                feedNonFinite = feed->nonFinite();
                feedLatched = true;
            }
            w.frontWork += feed->pushed;
            budget -= feed->pushed;
            if (progress != nullptr && !progress->advance(feed->consumed() - consumedBefore))
                return end(StepResult::failed);
        }
        const std::int64_t limit = feedInUse ? feed->delivered : b.frames;
        // A chunk is at most one driver block, whatever the budget, because each slot's answer has
        // room for kBlock frames a channel.
        const std::int64_t budgetNow = std::clamp<std::int64_t>(budget, 0, driver.block);
        PassWindow::Slot& slot = w.slots[static_cast<std::size_t>(w.chunks % PassWindow::kSlots)];
        // Both figures are noted before the run moves the driver on. The units behind work on this
        // chunk later, when the driver is already further ahead, and need the position the chunk
        // began at.
        slot.probeCount = driver.probeCount;
        slot.pushedBefore = driver.pushed;
        std::int64_t pushed = 0;
        // Sends the limiter's input into this slot for this one call only; the pointer is taken
        // back right after, so no later run can write into a slot that was handed on.
        driver.limiterTo = &slot.blocks;
        // No statistics are passed in, as the back gathers them from the slot's probe once the
        // limiter has filled in its part.
        const StepResult r = driver.run(*b.chain, slot.probe, nullptr, delays, budgetNow, limit, progress, pushed, true);
        driver.limiterTo = nullptr;
        if (r == StepResult::failed)
            return end(StepResult::failed);
        w.frontWork += pushed;
        budget -= pushed;
        if (pushed > 0) {
            slot.frames = pushed;
            // The output frames complete once this chunk is through: with a latency of 100 and 512
            // frames pushed, 412. The clamp gives 0 during the latency and the programme's length
            // at its end.
            slot.written = std::clamp<std::int64_t>(driver.pushed - driver.latency, 0, b.frames);
            if (w.upsamplingInFront) {
                MasteringChain& chain = *b.chain;
                if (!MasteringChain::processLimiterUpsample(chain, slot.blocks, slot.down))
                    return end(StepResult::failed);
                slot.dither = chain.topology.dither && !chain.limiterApplied.bypassDither;
            }
            ++w.chunks;
            // From this call on the units behind may read the slot, so every field has to be
            // written before it.
            ring.pass(PassWindow::front, w.chunks);
        }
        if (r == StepResult::done) {
            w.rendered = true;
            return end(StepResult::done);
        }
        if (pushed == 0 && budgetNow > 0 && (!feedInUse || feedStatus == FeedStatus::delivered))
            return end(StepResult::failed); // nothing more can come: a stall
    }
    return StepResult::running;
}

// Does one stage's work on one chunk and takes its cost from left. It is called for the units
// stepped by the owner and also by the front when it makes room for itself, so all it needs comes
// from the slot and the shared members.
bool SolvePass::chunkWork(std::size_t stage, std::int64_t chunk, std::int64_t& left)
{
    PassWindow& w = *window_;
    PassBinding& b = binding;
    MasteringChain& chain = *b.chain;
    PassWindow::Slot& slot = w.slots[static_cast<std::size_t>(w.ring.slot(chunk))];
    if (stage == PassWindow::limiter) {
        // A replay's front brought the chunk up and read the dither's switch itself.
        if (w.upsamplingInFront) {
            if (!MasteringChain::processLimiterGain(chain, slot.probe, slot.blocks, slot.down))
                return false;
        } else {
            if (!MasteringChain::processLimiterUp(chain, slot.probe, slot.blocks, slot.down))
                return false;
            // The dither switch is noted with the chunk, so the back follows the setting that held
            // when the limiter took it.
            slot.dither = chain.topology.dither && !chain.limiterApplied.bypassDither;
        }
        left -= slot.frames;
        return true;
    }
    if (stage == PassWindow::lower) {
        const auto frames = static_cast<std::int32_t>(slot.frames);
        // Writes the chunk's answer into slot.chunk, from where ditherChunk takes it to the
        // output.
        if (!MasteringChain::processLimiterDown(chain, slot.chunk.data(), b.channels, frames, slot.down))
            return false;
        left -= slot.frames;
        return true;
    }
    // Comes before the metering below, which reads the output that this call writes.
    if (!ditherChunk(slot))
        return false;
    // Uses the probe count noted when the chunk was made, not the driver's present one, which is
    // already ahead.
    accumulatePassStatistics(slot.probe, statistics, delays, slot.probeCount);
    // Meters up to the frames this chunk completed. A chunk that lies wholly within the latency
    // completes none and skips the loop.
    while (meteringPosition < slot.written) {
        const std::int64_t n = std::min<std::int64_t>(slot.written - meteringPosition, b.render->block);
        if (!meterChunk(n))
            return false;
        w.metered += n;
        left -= n;
    }
    // One unit for the chunk itself, so that a chunk without metered frames still uses budget.
    left -= 1;
    return true;
}

bool SolvePass::ditherChunk(const PassWindow::Slot& slot)
{
    PassBinding& b = binding;
    MasteringChain& chain = *b.chain;
    const ChainRender& driver = *b.render;
    // The chain's first internal block of answers is the silence it starts with, never dithered.
    const std::int64_t from = std::max<std::int64_t>(0, chain.internalBlock - slot.pushedBefore);
    if (slot.dither && from < slot.frames) {
        float* at[16];
        for (std::int32_t c = 0; c < b.channels; ++c)
            at[c] = slot.chunk[static_cast<std::size_t>(c)] + from;
        if (!Dither::process(chain.dither, at, b.channels, static_cast<std::int32_t>(slot.frames - from)))
            return false;
    }
    // Chunk frame k answers input frame pushedBefore - latency + k.
    const std::int64_t first = std::max<std::int64_t>(0, driver.latency - slot.pushedBefore);
    // Cuts off what lies past the programme: with 1000 frames, a latency of 100 and a chunk
    // starting at 1024, only 1000 + 100 - 1024 = 76 frames are kept.
    const std::int64_t last = std::min<std::int64_t>(slot.frames, std::int64_t{b.frames} + driver.latency - slot.pushedBefore);
    if (last > first) {
        for (std::int32_t c = 0; c < b.channels; ++c)
            std::copy_n(slot.chunk[static_cast<std::size_t>(c)] + first, last - first,
                        b.output[c] + (slot.pushedBefore - driver.latency + first));
        // Called on the frames just copied, so any fade is in the output before roundToWord and
        // the meters see it.
        driver.fadeEnd(b.output, slot.pushedBefore - driver.latency + first, last - first);
    }
    return true;
}

StepResult SolvePass::runBehind(std::size_t stage, std::int64_t budget)
{
    return window_->ring.step(stage, budget, [this](std::size_t s, std::int64_t chunk, std::int64_t& left) {
        return chunkWork(s, chunk, left);
    });
}

bool SolvePass::prepareMetering()
{
    PassBinding& b = binding;
    // Asks for room for one second more than the programme, the same length that reserve asks for.
    const double frames = static_cast<double>(b.frames) + std::ceil(rate);
    if (!loudness.prepare(static_cast<std::uint32_t>(b.channels), rate, frames))
        return false;
    // Same shape as last time: the peak meter is only reset, which spares preparing it again.
    if (meteredFrames == b.frames && meteredChannels == b.channels && meteredRate == rate && truePeak.prepared) {
        truePeak.reset();
    } else {
        if (!truePeak.prepare(std::max(1, b.frames), b.channels, rate))
            return false;
        meteredFrames = b.frames;
        meteredChannels = b.channels;
        meteredRate = rate;
    }
    // Set after prepare has run. A weight that is not finite leaves the meter's own weight for
    // that channel in place.
    for (std::int32_t c = 0; c < std::min(b.channels, 16); ++c)
        if (std::isfinite(weights[static_cast<std::size_t>(c)]))
            loudness.weights[c] = weights[static_cast<std::size_t>(c)];
    return true;
}

bool SolvePass::meterChunk(std::int64_t chunk)
{
    PassBinding& b = binding;
    const float* slices[16];
    for (std::int32_t c = 0; c < b.channels; ++c) {
        float* x = b.output[c] + meteringPosition;
        // The output is rounded in place before the meters read it, so the readings describe the
        // words that are delivered. Other depths leave the samples as they are and only count the
        // non-finite ones.
        if (b.settings.deliveryBits == 16 || b.settings.deliveryBits == 20 || b.settings.deliveryBits == 24)
            outputNonFinite += roundToWord(x, chunk, b.settings.deliveryBits);
        else
            for (std::int64_t i = 0; i < chunk; ++i)
                if (!std::isfinite(x[i]))
                    ++outputNonFinite;
        slices[c] = x;
    }
    const auto n = static_cast<std::int32_t>(chunk);
    if (!loudness.feed(slices, b.channels, n) || !truePeak.feed(slices, b.channels, n))
        return false;
    // The position moves only after both meters took the chunk, so it counts fully metered frames.
    meteringPosition += chunk;
    return true;
}

void SolvePass::writeReadings()
{
    PassBinding& b = binding;
    PassReadings& r = *b.readings;
    const MasteringChain& chain = *b.chain;
    // The floor of 1e-12 keeps the logarithm finite; a silent input reads -240 dB.
    r.limiterInputPeakDb = 20 * math::log10(std::max(static_cast<double>(statistics.limiterInputMax), 1e-12));
    if (chain.prepared && chain.topology.limiter) {
        r.limiterReading = static_cast<double>(chain.limiter.maxPeak);
        r.limiterP95Db = MasteringChain::limiterReductionP95(chain);
        // With no frames counted the ratio reads -1, which cannot be mistaken for a real share of
        // 0.
        r.limiterRatio = chain.limiter.clipperFrames > 0
                             ? static_cast<double>(chain.limiter.clippedFrames) / static_cast<double>(chain.limiter.clipperFrames)
                             : -1;
    } else {
        // Without a limiter the reading is 0, while the 95 % figure and the ratio take the same -1
        // marker.
        r.limiterReading = 0;
        r.limiterP95Db = -1;
        r.limiterRatio = -1;
    }
    r.limiterExtra[0] = r.limiterExtra[1] = r.limiterExtra[2] = 0;
    if (chain.prepared && chain.topology.stereoAir) {
        r.stereoAir[0] = chain.midSide.midAirEnergy;
        r.stereoAir[1] = chain.midSide.sideInAirEnergy;
        r.stereoAir[2] = chain.midSide.sideOutAirEnergy;
        r.stereoAirLast = static_cast<double>(chain.midSide.meteredFrames);
    } else {
        r.stereoAir[0] = r.stereoAir[1] = r.stereoAir[2] = 0;
        r.stereoAirLast = 0;
    }
    r.stereoAirShareOne = MasteringChain::stereoAirShareOne(chain);
    r.stereoAirShareTwo = MasteringChain::stereoAirShareTwo(chain);
    r.blocks = static_cast<std::uint32_t>(std::max(loudness.momentaryCount, 0));
    r.droppedBlocks = static_cast<std::uint32_t>(std::max(loudness.momentaryDropped, 0));
    r.nonFiniteSamples = static_cast<std::uint32_t>(outputNonFinite);
    // Comes last because it takes the loudness from stepIntegrate and the peaks after the flush,
    // all of which are final by now.
    settleReadings(r, r.integratedLufs, truePeak.truePeak, truePeak.samplePeak, static_cast<std::uint64_t>(b.frames), rate);
}

} // namespace korvane::mastering
