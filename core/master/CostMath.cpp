/*
 * Grades what mastering did to a recording in three costs: lost crest per band, pumping of the
 * gain reduction, and drift of the loudness shape. Crest and shape gather their values in a
 * max-heap inside the caller's scratch span and pop the largest until the wanted share or quantile
 * is reached; pumping streams a trace through two filters into an RMS. A scan is started once and
 * then stepped until it returns true. It keeps counts and positions but no pointers, so every step
 * must get the same inputs and the untouched scratch and sections. Failures end a computation with
 * a status instead of a value.
 */
#include "core/master/CostMath.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane::session::detail {
namespace {

// A budget of 5000 gives 1024 items. Zero or a negative budget gives none, so the step changes
// nothing; testing the sign first keeps a negative number from becoming a huge unsigned one.
std::uint64_t itemsOf(std::int64_t budget)
{
    return budget <= 0 ? 0 : static_cast<std::uint64_t>(std::min(budget, kCostStepItems));
}

// hasValue stays false, so value must not be read. The count tells how many items had been taken
// in before the failure.
CostAnswer failed(CostStatus status, std::uint64_t count = 0)
{
    CostAnswer a;
    a.status = code(status);
    a.count = count;
    return a;
}

CostAnswer graded(double value, std::uint64_t count)
{
    CostAnswer a;
    a.status = code(CostStatus::graded);
    a.value = value;
    a.hasValue = true;
    a.count = count;
    return a;
}

// Max-heap over the first n doubles of a span.
void siftUp(std::span<double> h, std::uint64_t i)
{
    while (i > 0) {
        const std::uint64_t parent = (i - 1) / 2;
        // Equal values stop the climb, so duplicates cost no extra swaps.
        if (!(h[parent] < h[i]))
            break;
        std::swap(h[parent], h[i]);
        i = parent;
    }
}

// Restores the heap below i, provided both subtrees of i are heaps already. Entries from n on are
// never touched, which lets popMax shrink the heap in place.
void siftDown(std::span<double> h, std::uint64_t i, std::uint64_t n)
{
    for (;;) {
        const std::uint64_t l = 2 * i + 1;
        if (l >= n)
            return;
        std::uint64_t big = l;
        if (l + 1 < n && h[big] < h[l + 1])
            big = l + 1;
        if (!(h[i] < h[big]))
            return;
        std::swap(h[i], h[big]);
        i = big;
    }
}

/** Takes the largest of the n-value heap out; the heap then holds n - 1 values. */
double popMax(std::span<double> h, std::uint64_t n)
{
    // Needs n of at least 1, as h[n - 1] would otherwise lie outside the span. The last value
    // moves to the root and sinks to its place.
    const double top = h[0];
    h[0] = h[n - 1];
    siftDown(h, 0, n - 1);
    return top;
}

/** Joins b onto a: a's start, b's end, the duration-weighted mean level. */
void mergeSections(MasterSection& a, const MasterSection& b)
{
    // The mean must be taken before a.endFrame moves, because da is a's old length. Two seconds at
    // -20 joined with one second at -14 give (-40 - 14) / 3 = -18.
    const double da = static_cast<double>(a.endFrame - a.startFrame);
    const double db = static_cast<double>(b.endFrame - b.startFrame);
    a.sourceLu = (a.sourceLu * da + b.sourceLu * db) / (da + db);
    a.endFrame = b.endFrame;
}

// ---- impact ----

bool crestFits(const analysis::BandCrestResult& source, const MasterCrestBlocks& master, int band,
               std::span<double> scratch)
{
    if (band < 0 || band > 4 || master.state != MeasurementStatus::ready || !master.hasData || source.invalidReason != 0)
        return false;
    // Both value arrays hold ten doubles per block and activity holds five, so these size checks
    // are what keep the indexing in blockLoss in range. Scratch needs one slot per block, for the
    // case that each block yields a loss.
    const std::uint64_t blocks = master.blocks;
    return source.blocks != nullptr && source.blockCount / 10 == blocks && master.valueCount == 10 * blocks &&
           master.activityCount == 5 * blocks && master.values != nullptr && master.activity != nullptr &&
           scratch.size() >= blocks;
}

// skip leaves the block out and goes on, take adds its loss, and stop ends the whole band with
// nonFinite.
enum class Loss : std::uint8_t { skip, take, stop };

/** Block b's loss of `band`, or why there is none. */
Loss blockLoss(const analysis::BandCrestResult& source, const MasterCrestBlocks& master, int band,
               std::uint64_t b, double& loss)
{
    // Written as a negated comparison so that a NaN weight also counts as inactive.
    if (!(master.activity[5 * b + static_cast<std::uint64_t>(band)] > 0.0))
        return Loss::skip;
    // Each band has a pair, the peak and then the mean square: block 2, band 3 reads entries 26
    // and 27.
    const std::uint64_t at = 10 * b + 2 * static_cast<std::uint64_t>(band);
    const double g = source.blocks[at], f = source.blocks[at + 1];
    const double h = master.values[at], m = master.values[at + 1];
    // A band that is exactly silent in the block, in the source or in the master, has no crest
    // to compare: the block is left out rather than stopping the band's comparison.
    if ((g == 0.0 && f == 0.0) || (h == 0.0 && m == 0.0))
        return Loss::skip;
    // Exact silence was left out above, so a zero here stands beside a nonzero partner and cannot
    // give a crest factor. Negative and non-finite values stop the band as well.
    for (double v : {g, f, h, m})
        if (!std::isfinite(v) || !(v > 0.0))
            return Loss::stop;
    // Peaks are amplitudes and mean squares are powers, hence the factors 20 and 10. With source
    // peak 1.0, master peak 0.5 and both mean squares 0.01, the crest falls from 20 dB to about
    // 13.98 dB, a loss of 6.02 dB.
    loss = 20.0 * math::log10(g / h) - 10.0 * math::log10(f / m);
    if (!std::isfinite(loss))
        return Loss::stop;
    // A block whose crest grew counts as a loss of zero. It still enters the heap, so it raises
    // the number of blocks that the worst share is taken from.
    loss = std::max(loss, 0.0);
    return Loss::take;
}

/** The worst-5 % mean from the running sum of the largest floor(s) losses and the next one. */
double worstShare(double share, double sum, double next, double largest)
{
    const double whole = std::floor(share);
    if (whole < 1.0)
        return largest; // fewer than 20 losses: the largest alone
    // The loss after the whole ones enters with the fractional part as its weight. For 50 losses
    // the share is 2.5, giving (first + second + 0.5 * third) / 2.5; a whole share gives `next` no
    // weight.
    return (sum + (share - whole) * next) / share;
}

// ---- pumping ----

double bucketValue(const mastering::TraceBucket& b) { return b.sum; }
// The two overloads let pumpOver serve both bucket types, whose figure sits in `sum` in one and in
// `mean` in the other.
double bucketValue(const LandingTraceBucket& b) { return b.mean; }

// Feeds the buckets in order to one meter. The first non-finite or excluded bucket ends the
// grading, since leaving it out would close up the time axis the filters run on.
template <typename Bucket>
CostAnswer pumpOver(const Bucket* buckets, std::uint64_t n, double traceRate, const CostRules& rules)
{
    PumpMeter meter;
    if (!meter.start(traceRate, rules))
        return failed(CostStatus::unfit);
    for (std::uint64_t i = 0; i < n; ++i) {
        const double v = bucketValue(buckets[i]);
        if (!std::isfinite(v) || buckets[i].excluded != 0)
            return failed(CostStatus::nonFinite, meter.counted());
        meter.add(v);
    }
    return meter.answer();
}

bool traceQualifies(const mastering::GainReductionTrace& t, std::uint32_t rate)
{
    // The endFrame test also guards traceRateOf, which divides by it, and the records test covers
    // the indices up to `buckets`.
    return t.ready && rate != 0 && t.active && t.buckets > 0 && t.records.size() >= t.buckets && t.endFrame > 0;
}

double traceRateOf(const mastering::GainReductionTrace& t, std::uint32_t rate)
{
    // Buckets per second: 1000 buckets over 480000 frames at 48000 Hz last 10 s, so the rate is
    // 100 Hz.
    return static_cast<double>(t.buckets) * static_cast<double>(rate) / static_cast<double>(t.endFrame);
}

} // namespace

// ---- CrestScan ----

void CrestScan::start(const analysis::BandCrestResult& source, const MasterCrestBlocks& master, int band,
                      std::span<double> scratch)
{
    *this = CrestScan{};
    // The reset leaves the phase at done, so after a refusal the next step returns true at once
    // with the unfit answer.
    if (!crestFits(source, master, band, scratch)) {
        answer_ = failed(CostStatus::unfit);
        return;
    }
    band_ = band;
    blocks_ = master.blocks;
    phase_ = Phase::collect;
}

bool CrestScan::step(const analysis::BandCrestResult& source, const MasterCrestBlocks& master,
                     std::span<double> scratch, std::int64_t budget)
{
    // One item is one block read while collecting, or one value popped while summing. The fit of
    // the inputs was checked in start and is not checked again here.
    for (std::uint64_t items = itemsOf(budget); items > 0 && phase_ != Phase::done; --items) {
        if (phase_ == Phase::collect) {
            if (block_ == blocks_) {
                if (heap_ == 0) {
                    answer_ = failed(CostStatus::nothingComparable);
                    phase_ = Phase::done;
                    break;
                }
                share_ = 0.05 * static_cast<double>(heap_);
                // Rounded up so that the partly weighted loss is popped too: 50 losses give a
                // share of 2.5 and three pops.
                pops_ = static_cast<std::uint64_t>(std::ceil(share_));
                phase_ = Phase::sum;
                ++items; // the switch costs no item
                continue;
            }
            double loss = 0.0;
            const Loss l = blockLoss(source, master, band_, block_++, loss);
            if (l == Loss::stop) {
                answer_ = failed(CostStatus::nonFinite, heap_);
                phase_ = Phase::done;
            } else if (l == Loss::take) {
                // heap_ never exceeds the number of blocks read, so the slot exists. Sifting at
                // once keeps scratch a valid heap between steps.
                scratch[heap_] = loss;
                siftUp(scratch, heap_++);
            }
        } else {
            const double whole = std::floor(share_);
            // The remaining heap has heap_ - popped_ values, and the count must be taken before
            // popped_ advances.
            const double v = popMax(scratch, heap_ - popped_);
            if (popped_ == 0)
                largest_ = v;
            ++popped_;
            // With fewer than 20 losses `whole` is 0, so the single popped value goes to next_ and
            // worstShare answers with largest_.
            if (static_cast<double>(popped_) <= whole)
                sum_ += v;
            else
                next_ = v;
            if (popped_ == pops_) {
                // The count reported is that of all losses collected, not of the few that were
                // popped.
                answer_ = graded(worstShare(share_, sum_, next_, largest_), heap_);
                phase_ = Phase::done;
            }
        }
    }
    return phase_ == Phase::done;
}

CostAnswer CostMath::crest(const analysis::BandCrestResult& source, const MasterCrestBlocks& master, int band,
                           std::span<double> scratch)
{
    if (!crestFits(source, master, band, scratch))
        return failed(CostStatus::unfit);
    std::uint64_t n = 0;
    for (std::uint64_t b = 0; b < master.blocks; ++b) {
        double loss = 0.0;
        const Loss l = blockLoss(source, master, band, b, loss);
        if (l == Loss::stop)
            return failed(CostStatus::nonFinite, n);
        if (l == Loss::take)
            scratch[n++] = loss;
    }
    if (n == 0)
        return failed(CostStatus::nothingComparable);
    // Heap sort, largest first, and the weighted sum over the worst share.
    for (std::uint64_t i = n / 2; i-- > 0;)
        siftDown(scratch, i, n);
    // The heap above was built in one pass, unlike the insertions of CrestScan, but values leave
    // either heap in descending order. The sums are therefore added in the same order and come out
    // bit for bit equal.
    const double share = 0.05 * static_cast<double>(n);
    const double whole = std::floor(share);
    const auto pops = static_cast<std::uint64_t>(std::ceil(share));
    double sum = 0.0, next = 0.0, largest = 0.0;
    for (std::uint64_t k = 0; k < pops; ++k) {
        const double v = popMax(scratch, n - k);
        if (k == 0)
            largest = v;
        if (static_cast<double>(k + 1) <= whole)
            sum += v;
        else
            next = v;
    }
    return graded(worstShare(share, sum, next, largest), n);
}

// ---- PumpMeter ----

double PumpMeter::Biquad::run(double x)
{
    // A direct-form filter step with coefficients already divided by the leading one. The older
    // delays must be overwritten first, or x2 and y2 would receive the new sample instead of the
    // previous one.
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

bool PumpMeter::start(double traceRate, const CostRules& rules)
{
    *this = PumpMeter{};
    rate_ = traceRate;
    // The negated comparisons also refuse NaN. The low-pass corner has to stay below half the
    // trace rate, where the tangent used in the design grows without bound.
    if (!(traceRate >= rules.minTraceRateHz) || !(rules.lowPassHz < traceRate / 2.0) || !(rules.highPassHz > 0.0))
        return false;
    const double root2 = std::sqrt(2.0);
    const auto design = [&](double f, Biquad& q, bool high) {
        // The tangent places the corner exactly at f after the bilinear transform, and root2 gives
        // the second-order Butterworth response.
        const double k = math::tan(3.14159265358979323846 * f / traceRate);
        const double n = 1.0 / (1.0 + root2 * k + k * k);
        q.a1 = 2.0 * (k * k - 1.0) * n;
        q.a2 = (1.0 - root2 * k + k * k) * n;
        // The high-pass numerator sums to zero, so a constant gain reduction vanishes. The
        // low-pass numerator sums to 4 * k * k * n, the same as its denominator, so slow movement
        // passes at unit gain.
        if (high) {
            q.b0 = n;
            q.b1 = -2.0 * n;
            q.b2 = n;
        } else {
            q.b0 = k * k * n;
            q.b1 = 2.0 * k * k * n;
            q.b2 = k * k * n;
        }
    };
    design(rules.highPassHz, highPass_, true);
    design(rules.lowPassHz, lowPass_, false);
    settle_ = rules.settleSeconds;
    return true;
}

void PumpMeter::add(double sample)
{
    const double y = lowPass_.run(highPass_.run(sample));
    ++seen_;
    // Early samples run through the filters but are not summed, so the start-up transient stays
    // out. At 100 Hz with a settle time of 2 s, sample 201 is the first to count.
    if (static_cast<double>(seen_) / rate_ > settle_) {
        sum_ += y * y;
        ++counted_;
    }
}

CostAnswer PumpMeter::answer() const
{
    // A trace that ends within the settle time has nothing to average, and this also avoids a
    // division by zero.
    if (counted_ == 0)
        return failed(CostStatus::nothingToGrade);
    return graded(std::sqrt(sum_ / static_cast<double>(counted_)), counted_);
}

// ---- PumpScan ----

void PumpScan::start(const mastering::GainReductionTrace& trace, std::uint32_t sampleRate, const CostRules& rules)
{
    *this = PumpScan{};
    done_ = false;
    // The order matters: the trace must qualify before traceRateOf divides by its endFrame.
    if (!traceQualifies(trace, sampleRate) || !meter_.start(traceRateOf(trace, sampleRate), rules)) {
        answer_ = failed(CostStatus::unfit);
        done_ = true;
    }
}

bool PumpScan::step(const mastering::GainReductionTrace& trace, std::int64_t budget)
{
    for (std::uint64_t items = itemsOf(budget); items > 0 && !done_; --items) {
        // Noticing the end takes an item of its own, so a trace of exactly 1024 buckets needs a
        // second step before the answer is final.
        if (next_ >= trace.buckets || next_ >= trace.records.size()) {
            answer_ = meter_.answer();
            done_ = true;
            break;
        }
        const mastering::TraceBucket& b = trace.records[next_++];
        if (!std::isfinite(b.sum) || b.excluded != 0) {
            answer_ = failed(CostStatus::nonFinite, meter_.counted());
            done_ = true;
            break;
        }
        meter_.add(b.sum);
    }
    return done_;
}

CostAnswer CostMath::pumping(const mastering::GainReductionTrace& trace, std::uint32_t sampleRate,
                             const CostRules& rules)
{
    if (!traceQualifies(trace, sampleRate))
        return failed(CostStatus::unfit);
    return pumpOver(trace.records.data(), trace.buckets, traceRateOf(trace, sampleRate), rules);
}

CostAnswer CostMath::pumping(const LandingTrace& trace, const CostRules& rules)
{
    // Length and rate both act as divisors below, so neither may be zero. The negated comparison
    // also refuses a trace that ends before it starts.
    if (!trace.ready || !trace.active || trace.rate == 0 || trace.buckets == 0 || trace.data == nullptr ||
        trace.size < trace.buckets || !(trace.endFrame > trace.startFrame))
        return failed(CostStatus::unfit);
    const double seconds =
        static_cast<double>(trace.endFrame - trace.startFrame) / static_cast<double>(trace.rate);
    return pumpOver(trace.data, trace.buckets, static_cast<double>(trace.buckets) / seconds, rules);
}

// ---- ShapeScan ----

void ShapeScan::start(std::span<const double> source, std::span<const double> master, std::uint32_t sourceRate,
                      std::uint64_t sourceHop, std::uint32_t masterRate, std::uint64_t masterHop,
                      double sourceIntegrated, double masterIntegrated, const CostRules& rules,
                      std::span<MasterSection> sections, std::span<double> scratch)
{
    *this = ShapeScan{};
    // start returns the result of this void call, so a refusal sets status and phase and leaves in
    // one statement.
    const auto finish = [this](CostStatus status) {
        answer_ = failed(status);
        phase_ = Phase::done;
    };
    // One slot per source value is the worst case for both spans: each value may open a section of
    // its own and add one deviation.
    if (!std::isfinite(sourceIntegrated) || !std::isfinite(masterIntegrated) || sourceRate == 0 ||
        masterRate == 0 || sourceHop == 0 || masterHop == 0 || source.empty() || master.empty() ||
        sections.size() < source.size() || scratch.size() < source.size())
        return finish(CostStatus::unfit);
    const double sourceHopSeconds = static_cast<double>(sourceHop) / static_cast<double>(sourceRate);
    const double masterHopSeconds = static_cast<double>(masterHop) / static_cast<double>(masterRate);
    const double sourceSeconds = static_cast<double>(source.size()) * sourceHopSeconds;
    const double masterSeconds = static_cast<double>(master.size()) * masterHopSeconds;
    // The checks run in a fixed order, so a master that is both too short and too quiet reports
    // nothingToGrade. The small tolerance absorbs rounding in the products.
    if (sourceSeconds > masterSeconds + rules.masterShorterByAtMost + 1e-9)
        return finish(CostStatus::nothingToGrade);
    if (sourceIntegrated < rules.tooQuietBelowLufs || masterIntegrated < rules.tooQuietBelowLufs)
        return finish(CostStatus::nothingComparable);
    // Both hops must be 0.1 s to within 0.1 ms, for instance 4800 frames at 48000 Hz. Moments can
    // then be paired by index even when the sample rates differ.
    if (!(std::fabs(sourceHopSeconds - 0.1) <= 1e-4) || !(std::fabs(masterHopSeconds - 0.1) <= 1e-4))
        return finish(CostStatus::unfit);
    rules_ = rules;
    hop_ = sourceHop;
    hopSeconds_ = sourceHopSeconds;
    rate_ = sourceRate;
    // The overall gain, taken out of each difference later, so that a plain level change costs
    // nothing. From -20 to -14 the offset is 6.
    offset_ = masterIntegrated - sourceIntegrated;
    threshold_ = std::max(sourceIntegrated - rules.activityBelowIntegratedLu, rules.activityFloorLufs);
    sourceCount_ = source.size();
    masterCount_ = master.size();
    phase_ = Phase::values;
}

bool ShapeScan::shortSection(const MasterSection& s) const
{
    return static_cast<double>(s.endFrame - s.startFrame) / static_cast<double>(rate_) < rules_.minSeconds - 1e-9;
}

void ShapeScan::finishValues()
{
    // No section means that no finite value was found from the third second on.
    if (sections_ == 0) {
        answer_ = failed(CostStatus::nothingToGrade, deviations_);
        phase_ = Phase::done;
        return;
    }
    section_ = 0;
    phase_ = Phase::mergeShort;
}

void ShapeScan::afterMerge(Phase from)
{
    // The merged section sits at section_, so the slot after it is free and becomes the start of
    // the gap.
    gapFrom_ = from;
    cursor_ = section_ + 1;
    phase_ = Phase::closeGap;
}

void ShapeScan::startCompare()
{
    section_ = 0;
    moments_ = 0;
    sum_ = 0.0;
    phase_ = Phase::compare;
    moment_ = std::numeric_limits<std::uint64_t>::max(); // the first section's range is set on the next item
}

void ShapeScan::finishCompare()
{
    const double share = static_cast<double>(compared_) / static_cast<double>(sections_);
    if (share < rules_.minComparedShare || deviations_ == 0) {
        answer_ = failed(CostStatus::nothingComparable, deviations_);
        phase_ = Phase::done;
        return;
    }
    // Picks the rank of the quantile, counted from the smallest and held between 1 and n; the
    // negated test catches NaN too. Ten deviations at quantile 0.5 give rank 5 and six pops, as
    // the fifth smallest is the sixth largest.
    double at = std::ceil(static_cast<double>(deviations_) * rules_.quantile);
    if (!(at >= 1.0))
        at = 1.0;
    if (at > static_cast<double>(deviations_))
        at = static_cast<double>(deviations_);
    // The at-th smallest is the (n - at + 1)-th largest.
    pops_ = deviations_ - static_cast<std::uint64_t>(at) + 1;
    heap_ = deviations_;
    phase_ = Phase::pop;
}

bool ShapeScan::step(std::span<const double> source, std::span<const double> master,
                     std::span<MasterSection> sections, std::span<double> scratch, std::int64_t budget)
{
    const std::uint64_t shorter = std::min(sourceCount_, masterCount_);
    for (std::uint64_t items = itemsOf(budget); items > 0 && phase_ != Phase::done; --items) {
        switch (phase_) {
        case Phase::values: {
            if (cursor_ == sourceCount_) {
                finishValues();
                break;
            }
            const std::uint64_t i = cursor_++;
            // Value i covers time up to (i + 1) hops. At 0.1 s per hop, index 29 is the first to
            // pass, and the tolerance keeps rounding from rejecting it.
            if (static_cast<double>(i + 1) * hopSeconds_ + 1e-9 < 3.0 || !std::isfinite(source[i]))
                break;
            const double h = source[i];
            // Compared with the running mean of the open section, not with the previous value, so
            // a slow drift still opens a new section once it has moved far enough.
            if (sections_ == 0 || std::fabs(h - sections[sections_ - 1].sourceLu) > rules_.changeLu) {
                MasterSection s;
                s.startFrame = i * hop_;
                s.endFrame = (i + 1) * hop_;
                s.sourceLu = h;
                sections[sections_++] = s;
            } else {
                MasterSection& s = sections[sections_ - 1];
                // The number of hops covered so far, including non-finite ones inside the section.
                // A mean of -20 over 9 hops and a new value of -19 give -19.9.
                const double k = static_cast<double>((s.endFrame - s.startFrame) / hop_);
                s.endFrame = (i + 1) * hop_;
                s.sourceLu = (s.sourceLu * k + h) / (k + 1.0);
            }
            // The master may be the shorter one, so the index is tested before master[i] is read.
            if (i < masterCount_ && h >= threshold_ && std::isfinite(master[i])) {
                scratch[deviations_] = std::fabs(master[i] - h - offset_);
                siftUp(scratch, deviations_++);
            }
            break;
        }
        case Phase::mergeShort: {
            // A single section is left as it is, however short, since there is no neighbour to
            // join it to.
            if (sections_ <= 1 || section_ >= sections_) {
                section_ = 0;
                phase_ = Phase::mergeSimilar;
                break;
            }
            if (!shortSection(sections[section_])) {
                ++section_;
                break;
            }
            std::uint64_t first = section_;
            // The last section can only join the one before it, and the first only the one after.
            // One in between joins the neighbour nearer in level, and a tie goes to the earlier:
            // -18 between -20 and -15 joins -20.
            if (section_ == sections_ - 1)
                first = section_ - 1;
            else if (section_ > 0) {
                const double level = sections[section_].sourceLu;
                const double before = std::fabs(level - sections[section_ - 1].sourceLu);
                const double after = std::fabs(level - sections[section_ + 1].sourceLu);
                if (before <= after)
                    first = section_ - 1;
            }
            section_ = first;
            mergeSections(sections[first], sections[first + 1]);
            afterMerge(Phase::mergeShort);
            break;
        }
        case Phase::mergeSimilar: {
            if (sections_ <= 1 || section_ + 1 >= sections_) {
                startCompare();
                break;
            }
            // A merge changes the mean and may bring it within reach of a neighbour already
            // passed, which is why closeGap restarts the pass at section 0. Each merge removes a
            // section, so the passes come to an end.
            if (std::fabs(sections[section_].sourceLu - sections[section_ + 1].sourceLu) <= rules_.changeLu) {
                mergeSections(sections[section_], sections[section_ + 1]);
                afterMerge(Phase::mergeSimilar);
            } else
                ++section_;
            break;
        }
        case Phase::closeGap: {
            // Moves one section per item to keep a step bounded. With five sections and a merge of
            // 1 and 2, sections 3 and 4 move to 2 and 3, and the count drops to four.
            if (cursor_ + 1 < sections_) {
                sections[cursor_] = sections[cursor_ + 1];
                ++cursor_;
                break;
            }
            --sections_;
            section_ = 0;
            phase_ = gapFrom_;
            break;
        }
        case Phase::compare: {
            if (section_ == sections_) {
                finishCompare();
                break;
            }
            MasterSection& s = sections[section_];
            // Clamped to the shorter input, so a section beyond the master's end gets no moments
            // and stays uncompared.
            const std::uint64_t end = std::min(s.endFrame / hop_, shorter);
            if (moment_ == std::numeric_limits<std::uint64_t>::max())
                moment_ = s.startFrame / hop_;
            if (moment_ >= end) {
                s.compared = moments_ > 0;
                if (s.compared) {
                    // With a mean difference of 7 and an offset of 6, a section at -20 gets a
                    // shift of 1 and a master level of -13.
                    const double mean = sum_ / static_cast<double>(moments_);
                    s.shiftLu = mean - offset_;
                    s.masterLu = mean + s.sourceLu;
                    ++compared_;
                }
                ++section_;
                moments_ = 0;
                sum_ = 0.0;
                moment_ = std::numeric_limits<std::uint64_t>::max();
                break;
            }
            const double h = source[moment_], m = master[moment_];
            ++moment_;
            if (std::isfinite(h) && h >= threshold_ && std::isfinite(m)) {
                sum_ += m - h;
                ++moments_;
            }
            break;
        }
        case Phase::pop: {
            // popMax needs the size before the removal, which the postfix decrement hands it. The
            // value of the last pop is the quantile, and the larger ones before it are dropped.
            const double v = popMax(scratch, heap_--);
            if (--pops_ == 0) {
                answer_ = graded(v, deviations_);
                phase_ = Phase::done;
            }
            break;
        }
        case Phase::done:
            break;
        }
    }
    return phase_ == Phase::done;
}

CostAnswer CostMath::shape(std::span<const double> source, std::span<const double> master,
                           std::uint32_t sourceRate, std::uint64_t sourceHop, std::uint32_t masterRate,
                           std::uint64_t masterHop, double sourceIntegrated, double masterIntegrated,
                           const CostRules& rules, std::span<MasterSection> sections, std::span<double> scratch,
                           std::uint64_t& sectionCount)
{
    ShapeScan scan;
    scan.start(source, master, sourceRate, sourceHop, masterRate, masterHop, sourceIntegrated, masterIntegrated,
               rules, sections, scratch);
    // A scan refused by start is done already, so the first call ends the loop.
    while (!scan.step(source, master, sections, scratch, kCostStepItems)) {
    }
    // Written on failure too: it is 0 after a refusal by start, but may be positive when the
    // comparison itself found too little.
    sectionCount = scan.sectionCount();
    return scan.answer();
}

} // namespace korvane::session::detail
