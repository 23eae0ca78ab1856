/*
 * Looks for steady 50 or 60 Hz hum in power spectra taken where the programme outside the mains
 * bands is quiet. `prepare` plans the bins and sizes the tables; `feed` then pushes samples
 * through the sliding spectrum and classes each completed transform per channel, adding quiet ones
 * to a whole-run sum and to the sum of the current stretch. `finish` closes open stretches, judges
 * both candidates and chooses between them, after which `feed` refuses until `reset` or `prepare`.
 * One peak finder serves single frames and sums alike, so it is told how many frames a row holds.
 */
#include "core/analysis/HumDetector.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>

namespace korvane::analysis {

namespace {

// A bin index from a real position, clamped to low..high; `otherwise` when it is not finite.
std::int32_t clampedBin(double position, std::int64_t low, std::int64_t high, std::int64_t otherwise)
{
    // Converting a NaN or an out-of-range double to an integer is undefined, so these cases are
    // settled before the cast. The cast truncates, which is why callers apply floor or ceil
    // themselves.
    if (!std::isfinite(position))
        return static_cast<std::int32_t>(otherwise);
    if (position < static_cast<double>(low))
        return static_cast<std::int32_t>(low);
    if (position > static_cast<double>(high))
        return static_cast<std::int32_t>(high);
    return static_cast<std::int32_t>(position);
}

bool parametersAccepted(const HumParameters& p, double rate)
{
    // Written as comparisons that must hold, so a NaN in any of the compared settings is refused.
    // Negative stretch capacities pass; `prepare` gives them an empty table and `closeStretch`
    // then stores nothing.
    return rate >= 8000.0 && rate <= 768000.0 && p.toleranceHz > 0.0 && p.toleranceHz <= 100000.0
           && p.toleranceHz <= p.wanderHz && p.wanderHz <= 100000.0 && p.guardHz > 0.0
           && p.guardHz < p.neighbourhoodHz && p.neighbourhoodHz <= 100000.0
           && p.harmonicToleranceBins > 0.0 && p.harmonicToleranceBins <= 1000000.0
           && std::isfinite(p.quietDb) && std::isfinite(p.minProminenceDb) && std::isfinite(p.floorDb)
           && p.harmonicCount >= 1 && p.harmonicCount <= 64 && p.minStretchFrames >= 1
           && p.minStretchFrames <= 1048576 && p.stretchCapacity <= 1048576 && p.traceCapacity <= 1048576;
}

} // namespace

HumPlan HumDetector::plan(const HumParameters& p, double rate)
{
    const HumPlan invalid;
    if (!parametersAccepted(p, rate))
        return invalid;

    // Order 0 picks the shortest transform whose bins are no wider than `kWidestBinHz`, or 22 if
    // none of 4..21 will do. An explicit order may give wider bins; the plan accepts it and
    // `finishChannel` reports `binTooWide`.
    std::int32_t order = p.fftOrder;
    if (order == 0)
    {
        order = 22;
        for (std::int32_t o = 4; o <= 21; ++o)
            if (rate / static_cast<double>(std::int64_t{1} << o) <= kWidestBinHz)
            {
                order = o;
                break;
            }
    }
    if (order < 4 || order > 22)
        return invalid;
    HumPlan plan;
    plan.order = order;
    plan.fftSize = std::int64_t{1} << order;
    const std::int64_t n = plan.fftSize;
    plan.binHz = rate / static_cast<double>(n);
    // Refuses very long transforms at low rates: 8,000 Hz at order 22 gives bins of about 0.0019
    // Hz.
    if (!(plan.binHz >= 0.01))
        return invalid;
    plan.hop = p.hop == 0 ? n / 2 : p.hop;
    if (plan.hop < 1 || plan.hop > n)
        return invalid;
    plan.bins = n / 2 + 1;
    plan.firstBin = 2;

    const double binHz = plan.binHz;
    const std::int64_t lastInner = n / 2 - 1;
    plan.mainsHarmonics = p.harmonicCount < 3 ? 2 : p.harmonicCount;
    // Reaches past the highest harmonic of 60 Hz by its tolerance, a noise neighbourhood and one
    // spare bin. At least two harmonics are covered even when one is asked for, because 100 and
    // 120 Hz are followed too.
    const double reach = p.harmonicToleranceBins * binHz
                         + static_cast<double>(plan.mainsHarmonics) * (p.toleranceHz + 60.0) + p.neighbourhoodHz + binHz;
    plan.topBin = clampedBin(std::ceil(reach / binHz), 2, lastInner, lastInner);
    if (plan.topBin < 5)
        return invalid;
    plan.usableBins = plan.topBin - 1;

    // The search rows must hold 50 to 120 Hz plus the wander and the noise neighbourhood on both
    // sides. With 1 Hz bins, a wander of 2 and a neighbourhood of 10, v is 13 and the row runs
    // from bin 37 to 133, 97 bins, if `topBin` reaches that far.
    const double v = p.wanderHz + p.neighbourhoodHz + binHz;
    plan.lowSearchBin = clampedBin(std::floor((50.0 - v) / binHz), 2, plan.topBin, plan.topBin);
    plan.highSearchBin = clampedBin(std::ceil((v + 120.0) / binHz), 2, plan.topBin, plan.topBin);
    if (!(plan.lowSearchBin + 2 < plan.highSearchBin))
        return invalid;
    plan.searchBins = plan.highSearchBin - plan.lowSearchBin + 1;

    plan.wanderBins = clampedBin(std::ceil(p.wanderHz / binHz), 1, lastInner, lastInner);
    plan.neighbourhoodBins = clampedBin(std::ceil(p.neighbourhoodHz / binHz), 2, lastInner, lastInner);
    plan.guardBins = clampedBin(std::ceil(p.guardHz / binHz), 1, lastInner, lastInner);
    // The distances left between guard and neighbourhood, one bin pair for each. `noiseAround`
    // gives no reading from fewer than four pairs, so a plan that cannot supply them is refused.
    plan.noiseBins = plan.neighbourhoodBins - plan.guardBins;
    if (plan.noiseBins <= 3)
        return invalid;
    // Two mains frequencies for each harmonic number, before overlapping intervals are merged.
    plan.mainsIntervalCapacity = 2 * plan.mainsHarmonics;
    plan.valid = true;
    return plan;
}

namespace {

// The frequencies followed per frame and per stretch; the odd ones are second harmonics.
constexpr double kFollowedHz[4] = {50.0, 100.0, 60.0, 120.0};

// Counts a find at `hz` and widens the range it falls in; the first find sets both ends.
void takeFind(std::int64_t& finds, double& low, double& high, double hz)
{
    if (finds == 0)
    {
        low = hz;
        high = hz;
    }
    else
    {
        low = std::min(low, hz);
        high = std::max(high, hz);
    }
    ++finds;
}

// A peak's powers per frame, out of a spectrum summed over `frames` frames.
void perFrame(HumPeak& peak, std::int64_t frames)
{
    // Needs at least one frame. The peak-to-noise ratio is unchanged, since both powers are
    // divided alike.
    const auto q = static_cast<double>(frames);
    peak.summedPower /= q;
    peak.centrePower /= q;
    peak.noise /= q;
}

} // namespace

bool HumDetector::prepare(const HumParameters& params, std::int32_t channels, double rate)
{
    // Cleared first, so that after a failed prepare `feed` and `finish` do nothing, even if an
    // earlier prepare succeeded.
    ready_ = false;
    const HumPlan planned = plan(params, rate);
    if (channels < 1 || channels > dsp::SlidingSpectrum::kMostChannels || !planned.valid || planned.order < 4
        || planned.order > 22 || !std::isnormal(rate) || !(rate > 0.0) || planned.hop < 1
        || planned.hop > planned.fftSize)
        return false;
    spectrum_.order = planned.order;
    spectrum_.hopSetting = params.hop;
    if (!spectrum_.prepare(channels, rate))
        return false;

    params_ = params;
    plan_ = planned;
    rate_ = rate;
    channels_ = channels;
    // The thresholds are powers, hence the division by 10: -60 dB becomes 1e-6.
    quietPower_ = math::exp10(params.quietDb / 10.0);
    prominenceRatio_ = math::exp10(params.minProminenceDb / 10.0);
    floorPower_ = math::exp10(params.floorDb / 10.0);
    harmonicToleranceHz_ = params.harmonicToleranceBins * plan_.binHz;

    const auto ch = static_cast<std::size_t>(channels);
    const auto search = static_cast<std::size_t>(plan_.searchBins);
    quietSpectrum_.assign(ch * static_cast<std::size_t>(plan_.usableBins), 0.0);
    stretchSpectrum_.assign(ch * search, 0.0);
    enclosedFaint_.assign(ch * search, 0.0);
    pendingFaint_.assign(ch * search, 0.0);
    noiseScratch_.assign(static_cast<std::size_t>(plan_.noiseBins), 0.0);
    stretches_.assign(ch * static_cast<std::size_t>(std::max(0, params.stretchCapacity)), HumStretch{});
    harmonics_.assign(ch * 2 * static_cast<std::size_t>(params.harmonicCount), HumHarmonic{});
    channelRecords_.assign(ch, HumChannel{});
    mainsIntervals_.clear();
    mainsIntervals_.reserve(static_cast<std::size_t>(plan_.mainsIntervalCapacity));
    buildMainsIntervals();
    ready_ = true;
    reset();
    return true;
}

// Lists the bins that count as mains power as sorted intervals that neither overlap nor touch.
// `frame` walks the list once with a single rising bin index and relies on that order.
void HumDetector::buildMainsIntervals()
{
    const double binHz = plan_.binHz;
    const std::int64_t half = plan_.fftSize / 2;
    const double wander = params_.wanderHz;
    for (std::int32_t i = 1; i <= plan_.mainsHarmonics; ++i)
        for (const double mains : {50.0, 60.0})
        {
            const double f = mains * static_cast<double>(i);
            // Bins 0 and 1 are not summed by `frame`, so a range ending below bin 2 has nothing to
            // cover.
            if ((f + wander) / binHz < 2.0)
                continue;
            std::int32_t lo = clampedBin(std::floor((f - wander) / binHz), 2, half, half);
            std::int32_t hi = clampedBin(std::ceil((f + wander) / binHz), 2, half, half);
            if (hi < lo)
                continue;
            // Absorb every listed interval that overlaps or touches this one.
            for (auto it = mainsIntervals_.begin(); it != mainsIntervals_.end();)
                if (it->first <= hi + 1 && it->second + 1 >= lo)
                {
                    // One pass is enough: listed intervals do not touch one another, so widening
                    // to this one cannot reach an interval already passed over. With 1 Hz bins and
                    // a wander of 2, 5 x 60 Hz lists 298..302 and 6 x 50 Hz later absorbs it.
                    lo = std::min(lo, it->first);
                    hi = std::max(hi, it->second);
                    it = mainsIntervals_.erase(it);
                }
                else
                    ++it;
            if (mainsIntervals_.size() < static_cast<std::size_t>(plan_.mainsIntervalCapacity))
            {
                // Inserting before the first interval that starts above `hi` keeps the list
                // sorted.
                const auto at = std::find_if(mainsIntervals_.begin(), mainsIntervals_.end(),
                                             [&](const auto& listed) { return listed.first > hi; });
                mainsIntervals_.insert(at, {lo, hi});
            }
        }
}

void HumDetector::reset()
{
    // Starts a new programme with the same plan: thresholds and mains intervals stay, while sums,
    // finds and results are cleared.
    spectrum_.reset();
    std::fill(quietSpectrum_.begin(), quietSpectrum_.end(), 0.0);
    std::fill(stretchSpectrum_.begin(), stretchSpectrum_.end(), 0.0);
    std::fill(enclosedFaint_.begin(), enclosedFaint_.end(), 0.0);
    std::fill(pendingFaint_.begin(), pendingFaint_.end(), 0.0);
    std::fill(noiseScratch_.begin(), noiseScratch_.end(), 0.0);
    std::fill(stretches_.begin(), stretches_.end(), HumStretch{});
    std::fill(harmonics_.begin(), harmonics_.end(), HumHarmonic{});
    for (HumChannel& ch : channelRecords_)
    {
        ch = HumChannel{};
        // Index 0 is 50 Hz and index 1 is 60 Hz throughout; `judgeCandidate` reads the nominal
        // frequency from here, and the order matches the pairs in `kFollowedHz`.
        ch.candidates[0].mainsHz = 50.0;
        ch.candidates[1].mainsHz = 60.0;
    }
    finished_ = false;
}

bool HumDetector::feed(const float* const* channels, std::int32_t channelCount, std::int32_t frames)
{
    // Fewer channels than prepared are accepted, more are not. The pointers are checked before the
    // first sample is pushed, so a refused call leaves the sums as they were.
    if (frames < 0 || channelCount < 0 || !ready_ || finished_ || channelCount > channels_)
        return false;
    if (frames > 0 && channelCount > 0)
    {
        if (channels == nullptr)
            return false;
        for (std::int32_t c = 0; c < channelCount; ++c)
            if (channels[c] == nullptr)
                return false;
    }
    std::array<float, dsp::SlidingSpectrum::kMostChannels> sample{};
    for (std::int32_t i = 0; i < frames; ++i)
    {
        for (std::int32_t c = 0; c < channelCount; ++c)
            sample[static_cast<std::size_t>(c)] = channels[c][i];
        // A completed transform is classed for all prepared channels, including those beyond
        // `channelCount`.
        if (spectrum_.push(sample.data(), channelCount))
            for (std::int32_t c = 0; c < channels_; ++c)
                frame(c);
    }
    return true;
}

void HumDetector::finish()
{
    if (!ready_ || finished_)
        return;
    spectrum_.finished = true;
    for (std::int32_t c = 0; c < channels_; ++c)
    {
        // The open stretch must be closed first, because the judging reads the stretch counts and
        // finds that closing records.
        closeStretch(c);
        finishChannel(c);
    }
    finished_ = true;
}

double* HumDetector::quietSpectrum(std::int32_t c)
{
    return quietSpectrum_.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(plan_.usableBins);
}

double* HumDetector::searchRow(std::vector<double>& rows, std::int32_t c)
{
    return rows.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(plan_.searchBins);
}

void HumDetector::foldPendingFaint(std::int32_t c)
{
    // Faint frames count as enclosed once programme follows them. Those still pending at the end,
    // such as a fade-out, are never folded in and so cannot speak against a hum.
    HumChannel& ch = channelRecords_[static_cast<std::size_t>(c)];
    double* enclosed = searchRow(enclosedFaint_, c);
    double* pending = searchRow(pendingFaint_, c);
    for (std::int32_t k = 0; k < plan_.searchBins; ++k)
    {
        enclosed[k] += pending[k];
        pending[k] = 0.0;
    }
    ch.enclosedFaintFrames += ch.pendingFaintFrames;
    ch.pendingFaintFrames = 0;
}

void HumDetector::frame(std::int32_t c)
{
    // Sorts a transform into one of four kinds: holed, silent, loud or quiet. The first three end
    // the current stretch, so a stretch is an unbroken run of quiet frames; a quiet frame is added
    // to the sums and searched for peaks.
    HumChannel& ch = channelRecords_[static_cast<std::size_t>(c)];
    ++ch.frames;
    if (!spectrum_.frameValid[static_cast<std::size_t>(c)])
    {
        ++ch.holedFrames;
        closeStretch(c);
        return;
    }
    ++ch.validFrames;

    // Programme power outside the mains intervals, mains power inside them; the Nyquist bin
    // counts once, the others twice (one-sided spectrum).
    const double* p = spectrum_.powerRow(c);
    const std::int32_t half = spectrum_.bins - 1;
    const std::int32_t lastInner = half - 1;
    double outside = 0.0;
    double inside = 0.0;
    bool nyquistCovered = false;
    // Starting at 2 leaves the two lowest bins out of both sums. With intervals 48..52 and 58..62,
    // bins 2..47 and 53..57 go outside, and k carries on from each interval's end so no bin is
    // added twice.
    std::int32_t k = 2;
    for (const auto& [lo, hi] : mainsIntervals_)
    {
        for (; k < lo && k <= lastInner; ++k)
            outside += p[k];
        for (k = std::max(k, lo); k <= hi && k <= lastInner; ++k)
            inside += p[k];
        nyquistCovered = nyquistCovered || hi >= half;
        k = std::max(k, hi + 1);
    }
    for (; k <= lastInner; ++k)
        outside += p[k];
    const double programme = 2.0 * outside + (nyquistCovered ? 0.0 : p[half]);
    const double mains = 2.0 * inside + (nyquistCovered ? p[half] : 0.0);

    // Silence is judged on the programme alone, so a frame with power solely in the mains bins
    // also counts as silent. Pending faint frames are left waiting.
    if (programme <= 0.0)
    {
        ++ch.silentFrames;
        closeStretch(c);
        return;
    }
    // Mains power is left out of this test, since a strong hum would otherwise make its own quiet
    // passages look loud.
    if (programme >= quietPower_)
    {
        ch.programmeSeen = true;
        foldPendingFaint(c);
        closeStretch(c);
        return;
    }

    double* stretchRow = searchRow(stretchSpectrum_, c);
    if (!ch.inStretch)
    {
        // A new stretch clears its own row and per-stretch finds; the whole-run finds in the same
        // stats go on accumulating.
        ch.inStretch = true;
        ch.stretchStart = spectrum_.frameStart;
        ch.stretchEnd = spectrum_.frameStart;
        ch.stretchFrames = 0;
        for (HumPeakStats& s : ch.stats)
        {
            s.stretchFrameFinds = 0;
            s.stretchFrameMinHz = 0.0;
            s.stretchFrameMaxHz = 0.0;
        }
        std::fill(stretchRow, stretchRow + plan_.searchBins, 0.0);
    }
    ++ch.stretchFrames;
    // The end lies one past the last sample of the latest window. Three windows of 16384 at a hop
    // of 8192, starting at 0, end at 32768.
    ch.stretchEnd = spectrum_.frameStart + spectrum_.windowSamples;
    ++ch.quietFrames;

    double* quiet = quietSpectrum(c);
    // Entry 0 is bin 2, which is why this row is later searched with a first bin of 2.
    for (std::int32_t b = 2; b <= plan_.topBin; ++b)
        quiet[b - 2] += p[b];
    const std::int32_t low = plan_.lowSearchBin;
    for (std::int32_t b = low; b <= plan_.highSearchBin; ++b)
        stretchRow[b - low] += p[b];

    // The frame is quiet only without its mains power. With a threshold of 1e-6, programme of 4e-7
    // and mains of 8e-7 sum to 1.2e-6, so it acts as programme and encloses the faint frames
    // before it. A frame below the threshold even with its mains power is faint, and is kept only
    // after programme has been seen.
    if (mains + programme >= quietPower_)
    {
        ch.programmeSeen = true;
        foldPendingFaint(c);
    }
    else if (ch.programmeSeen)
    {
        double* pending = searchRow(pendingFaint_, c);
        for (std::int32_t b = low; b <= plan_.highSearchBin; ++b)
            pending[b - low] += p[b];
        ++ch.pendingFaintFrames;
    }

    for (std::size_t q = 0; q < 4; ++q)
    {
        // Second harmonics get twice the tolerance and are halved before being recorded, so the
        // ranges are in Hz of the fundamental: 100.2 Hz is stored as 50.1.
        const bool second = q % 2 == 1;
        const double tolerance = second ? 2.0 * params_.toleranceHz : params_.toleranceHz;
        const HumPeak peak = findPeak(kFollowedHz[q], tolerance, params_.wanderHz, 1, p, 0, half, nullptr);
        if (!peak.prominent)
            continue;
        const double hz = second ? peak.frequencyHz * 0.5 : peak.frequencyHz;
        HumPeakStats& s = ch.stats[q];
        takeFind(s.frameFinds, s.frameMinHz, s.frameMaxHz, hz);
        takeFind(s.stretchFrameFinds, s.stretchFrameMinHz, s.stretchFrameMaxHz, hz);
    }
}

void HumDetector::closeStretch(std::int32_t c)
{
    HumChannel& ch = channelRecords_[static_cast<std::size_t>(c)];
    // Callers need not know whether a stretch is open; without one this does nothing.
    if (!ch.inStretch)
        return;
    ch.inStretch = false;
    // Stretches are numbered and counted even when too short to be eligible or beyond the table's
    // capacity; those beyond it are simply not stored.
    const std::int64_t index = ch.stretches++;
    const bool eligible = ch.stretchFrames >= params_.minStretchFrames;
    if (eligible)
        ++ch.eligibleStretches;

    const double* row = searchRow(stretchSpectrum_, c);
    for (std::size_t q = 0; q < 4; ++q)
    {
        const bool second = q % 2 == 1;
        const double tolerance = second ? 2.0 * params_.toleranceHz : params_.toleranceHz;
        HumPeak strongest;
        // The row is a sum, so the frame count goes along to scale the power floor. `strongest`
        // also reports peaks within the wander but outside the tolerance, which count as rejects.
        const HumPeak peak = findPeak(kFollowedHz[q], tolerance, params_.wanderHz, ch.stretchFrames, row,
                                      plan_.lowSearchBin, plan_.highSearchBin, &strongest);
        HumPeakStats& s = ch.stats[q];
        if (eligible && peak.prominent)
            takeFind(s.stretchFinds, s.stretchMinHz, s.stretchMaxHz, second ? peak.frequencyHz * 0.5 : peak.frequencyHz);
        else if (strongest.found && strongest.prominent)
            ++s.stretchRejects; // a prominent tone off the nominal frequency, or a stretch too short
        // A single find has no spread, so the range within a stretch needs at least two.
        if (s.stretchFrameFinds > 1)
            s.largestInStretchRangeHz = std::max(s.largestInStretchRangeHz, s.stretchFrameMaxHz - s.stretchFrameMinHz);
    }
    if (index < params_.stretchCapacity)
        stretches_[static_cast<std::size_t>(c) * static_cast<std::size_t>(params_.stretchCapacity)
                   + static_cast<std::size_t>(index)] = HumStretch{index, ch.stretchStart, ch.stretchEnd, ch.stretchFrames};
}

HumPeak HumDetector::findPeak(double f0, double tolerance, double wander, std::int64_t frames, const double* row,
                              std::int32_t first, std::int32_t last, HumPeak* strongest)
{
    // Looks for local maxima within `wander` of f0 and keeps two: the strongest inside
    // `tolerance`, which is returned, and the strongest of all, for `strongest`. `row` starts at
    // bin `first`, and the limits stay one bin inside its ends so that both neighbours can be
    // read.
    const double binHz = plan_.binHz;
    const std::int32_t lo = std::max(clampedBin(std::floor((f0 - wander) / binHz), 0, last, last), first + 1);
    const std::int32_t hi = std::min(clampedBin(std::ceil((f0 + wander) / binHz), 0, last, last), last - 1);
    const auto at = [&](std::int32_t k) { return row[k - first]; };

    HumPeak best;
    HumPeak top;
    for (std::int32_t k = lo; k <= hi; ++k)
    {
        const double centre = at(k);
        const double left = at(k - 1);
        const double right = at(k + 1);
        // Strict on the left and loose on the right, so two equal bins yield one peak: in powers
        // 1, 4, 4, 1 the first 4 is taken and the second is not.
        if (!(centre > 0.0 && centre > left && right <= centre))
            continue;
        double delta = 0.0;
        if (left > 0.0 && right > 0.0)
        {
            const double a = math::log10(left);
            const double b = math::log10(centre);
            const double cc = math::log10(right);
            const double d = a - 2.0 * b + cc;
            if (d < 0.0)
            {
                // The vertex of a parabola through the three log powers. Powers 1, 100 and 10 have
                // logs 0, 2 and 1, so d is -3 and delta is 1/6 of a bin towards the stronger
                // neighbour. A zero neighbour has no logarithm and leaves delta at 0.
                delta = 0.5 * (a - cc) / d;
                delta = std::isfinite(delta) ? std::clamp(delta, -0.5, 0.5) : 0.0;
            }
        }
        HumPeak here;
        here.found = true;
        here.bin = k;
        here.frequencyHz = binHz * (static_cast<double>(k) + delta);
        // Doubled for a one-sided spectrum, to compare with the power floor. The centre power
        // stays undoubled because the noise it is compared with comes from the same raw bins.
        here.summedPower = 2.0 * (left + centre + right);
        here.centrePower = centre;
        if (!top.found || centre > top.centrePower)
            top = here;
        // The tolerance applies to the interpolated frequency, not the bin centre. On equal power
        // the lower bin stays.
        if (std::abs(here.frequencyHz - f0) <= tolerance && (!best.found || centre > best.centrePower))
            best = here;
    }
    if (best.found)
        judgePeak(best, row, first, last, frames);
    if (strongest != nullptr)
    {
        if (top.found)
            judgePeak(top, row, first, last, frames);
        *strongest = top;
    }
    return best;
}

double HumDetector::noiseAround(const double* row, std::int32_t first, std::int32_t last, std::int32_t k)
{
    std::size_t count = 0;
    for (std::int32_t d = plan_.guardBins + 1; d <= plan_.neighbourhoodBins; ++d)
    {
        // Bins are taken in pairs at equal distance on both sides and averaged geometrically, so a
        // steady slope in dB cancels out: 4 and 9 give 6. Pairing ends where either side leaves
        // the row.
        const std::int64_t l = static_cast<std::int64_t>(k) - d;
        const std::int64_t r = static_cast<std::int64_t>(k) + d;
        if (l < first || r > last)
            break;
        const double a = row[l - first];
        const double b = row[r - first];
        // Taking the roots separately keeps the product of two very small or very large powers
        // from underflowing or overflowing.
        if (a > 0.0 && std::isfinite(a) && b > 0.0 && std::isfinite(b) && count < noiseScratch_.size())
            noiseScratch_[count++] = std::sqrt(a) * std::sqrt(b);
    }
    // Zero means no reading, and `judgePeak` then refuses to call the peak prominent.
    if (count < 4)
        return 0.0;
    const auto end = noiseScratch_.begin() + static_cast<std::ptrdiff_t>(count);
    std::sort(noiseScratch_.begin(), end);
    // The lower median, so a few neighbouring tones barely move the result; four pairs give the
    // second smallest.
    return noiseScratch_[(count - 1) / 2];
}

void HumDetector::judgePeak(HumPeak& peak, const double* row, std::int32_t first, std::int32_t last,
                            std::int64_t frames)
{
    peak.noise = noiseAround(row, first, last, peak.bin);
    // The floor is a per-frame power, so it is multiplied by the frames in the sum; the prominence
    // ratio needs no such scaling.
    const double floor = floorPower_ * static_cast<double>(frames > 0 ? frames : 1);
    peak.prominent = peak.centrePower > 0.0 && peak.noise > 0.0 && peak.centrePower >= prominenceRatio_ * peak.noise
                     && peak.summedPower >= floor;
    peak.prominentAgain = peak.prominent;
    peak.prominenceDb = peak.centrePower > 0.0 && peak.noise > 0.0 ? 10.0 * math::log10(peak.centrePower / peak.noise) : 0.0;
}

void HumDetector::judgeCandidate(std::int32_t c, std::int32_t i)
{
    HumChannel& ch = channelRecords_[static_cast<std::size_t>(c)];
    HumCandidate& k = ch.candidates[static_cast<std::size_t>(i)];
    const std::int64_t q = ch.quietFrames;
    const double* s = quietSpectrum(c);
    const std::int32_t top = plan_.topBin;
    const double m = k.mainsHz;
    const double tolerance = params_.toleranceHz;
    const double wander = params_.wanderHz;

    // The fundamental is tried first, then the second harmonic, in the sum of all quiet frames.
    // The harmonics are measured next, and last the steadiness over time decides whether the
    // candidate is accepted.
    HumPeak peak = findPeak(m, tolerance, wander, q, s, 2, top, &k.strongest);
    if (peak.prominent)
    {
        k.found = true;
        k.baseHarmonic = 1;
        k.peak = peak;
        k.fundamentalHz = peak.frequencyHz;
        k.observed = true;
    }
    else
    {
        peak = findPeak(2.0 * m, 2.0 * tolerance, wander, q, s, 2, top, nullptr);
        if (peak.prominent)
        {
            k.found = true;
            k.baseHarmonic = 2;
            k.peak = peak;
            k.fundamentalHz = peak.frequencyHz * 0.5;
            k.observed = false;
        }
    }
    // Must follow the judging, which compared summed powers with a floor scaled by the same count.
    perFrame(k.peak, q);
    perFrame(k.strongest, q);

    const double f0 = k.found ? k.fundamentalHz : m;
    const std::int32_t count = params_.harmonicCount;
    double lowestImplied = 0.0;
    double impliedMin = 0.0;
    double impliedMax = 0.0;
    std::int64_t implied = 0;
    for (std::int32_t h = 1; h <= count; ++h)
    {
        HumHarmonic& r = harmonics_[static_cast<std::size_t>((c * 2 + i) * count + h - 1)];
        r.harmonic = h;
        const double target = static_cast<double>(h) * f0;
        // With a base found, harmonics are sought close to its exact multiples. Without one the
        // nominal frequency is used, and its uncertainty grows with the number: a tolerance of 0.5
        // Hz becomes 1.5 Hz at the third harmonic.
        const double within = k.found ? harmonicToleranceHz_ : static_cast<double>(h) * tolerance;
        if (!(target > 0.0))
        {
            r.searchable = false;
            continue;
        }
        const std::int32_t b = clampedBin(std::ceil((target + within) / plan_.binHz), 0, top, top);
        // Leaves room above the search range for the guard and the four bins `noiseAround` needs.
        // With a guard of 3, an upper edge at bin 150 needs a `topBin` of at least 157.
        r.searchable = static_cast<std::int64_t>(b) + plan_.guardBins + 4 <= top;
        if (!r.searchable)
            continue;
        r.peak = findPeak(target, within, std::max(within, wander), q, s, 2, top, nullptr);
        perFrame(r.peak, q);
        if (!r.peak.prominent)
            continue;
        ++k.harmonicsObserved;
        if (k.firstObservedHarmonic == 0)
            k.firstObservedHarmonic = h;
        const double fundamental = r.peak.frequencyHz / static_cast<double>(h);
        if (implied == 0)
            lowestImplied = fundamental;
        takeFind(implied, impliedMin, impliedMax, fundamental);
    }

    if (!k.found)
    {
        // Without a base, two or more harmonics may still point to one fundamental. Harmonics at
        // 150.3 and 250 Hz imply 50.1 and 50.0; within a tolerance of 0.2 they agree, and 50.1 is
        // reported, from the lowest-numbered harmonic rather than the smallest value.
        k.harmonicsAgree = implied >= 2 && impliedMax - impliedMin <= tolerance;
        k.impliedFundamentalHz = k.harmonicsAgree ? lowestImplied : 0.0;
        return;
    }
    // Picks the followed frequency the base came from: candidate 1 found by its second harmonic
    // gives index 3, the 120 Hz entry.
    const HumPeakStats& st = ch.stats[static_cast<std::size_t>(i * 2 + k.baseHarmonic - 1)];
    k.stretchFinds = st.stretchFinds;
    k.stretchRejects = st.stretchRejects;
    k.frameFinds = st.frameFinds;
    k.stretchRangeHz = st.stretchFinds > 0 ? st.stretchMaxHz - st.stretchMinHz : 0.0;
    k.frameRangeHz = st.frameFinds > 0 ? st.frameMaxHz - st.frameMinHz : 0.0;
    k.largestInStretchRangeHz = st.largestInStretchRangeHz;
    // A hum must show in at least two eligible stretches and hold its frequency both between
    // stretches and between frames.
    k.steady = k.stretchFinds >= 2 && k.stretchRangeHz <= tolerance && k.frameRangeHz <= tolerance;
    k.absentInFaintFrames = false;
    // Hum from the mains should persist when the programme turns faint. The test is skipped when
    // too few enclosed faint frames exist to judge by, and the candidate is then not held absent.
    if (k.steady && ch.enclosedFaintFrames >= params_.minStretchFrames)
    {
        const double base = static_cast<double>(k.baseHarmonic);
        const HumPeak faint = findPeak(m * base, tolerance * base, wander, ch.enclosedFaintFrames,
                                       searchRow(enclosedFaint_, c), plan_.lowSearchBin, plan_.highSearchBin, nullptr);
        k.absentInFaintFrames = !faint.prominent;
    }
    k.accepted = k.steady && !k.absentInFaintFrames;
}

void HumDetector::finishChannel(std::int32_t c)
{
    HumChannel& ch = channelRecords_[static_cast<std::size_t>(c)];
    // `judgeCandidate` divides by the number of quiet frames, so it must not run without one.
    if (ch.quietFrames >= 1)
        for (std::int32_t i = 0; i < 2; ++i)
            judgeCandidate(c, i);

    ch.chosen = -1;
    ch.mains = 0;
    const HumCandidate& a = ch.candidates[0];
    const HumCandidate& b = ch.candidates[1];
    // The first matching reason wins, so the order matters: a count of eligible stretches below 2
    // would also catch the cases of no stretch and one stretch. If nothing was found and no
    // harmonics agree, the reason is still `measured`, with `chosen` at -1 and `mains` at 0.
    if (plan_.binHz > kWidestBinHz)
        ch.reason = HumReason::binTooWide;
    else if (ch.frames == 0)
        ch.reason = HumReason::noSpectrumFrame;
    else if (ch.validFrames == 0)
        ch.reason = HumReason::noValidFrame;
    else if (ch.stretches == 1)
        ch.reason = HumReason::oneQuietStretch;
    else if (ch.stretches == 0)
        ch.reason = HumReason::noQuietStretch;
    else if (ch.eligibleStretches < 2)
        ch.reason = HumReason::tooFewEligibleStretches;
    else if ((a.found || b.found) && !a.accepted && !b.accepted)
        ch.reason = (a.found && !a.steady) || (b.found && !b.steady) ? HumReason::unsteady : HumReason::notInFaintFrames;
    else if (!a.found && !b.found && (a.harmonicsAgree || b.harmonicsAgree))
        ch.reason = HumReason::harmonicsOnly;
    else
    {
        ch.reason = HumReason::measured;
        // The larger peak-to-noise ratio wins, compared without dividing; 50 Hz on a tie.
        if (a.accepted)
            ch.chosen = b.accepted && b.peak.centrePower * a.peak.noise > a.peak.centrePower * b.peak.noise ? 1 : 0;
        else if (b.accepted)
            ch.chosen = 1;
        // Gives 0 for no hum, 1 for 50 Hz and 2 for 60 Hz.
        ch.mains = static_cast<std::uint8_t>(ch.chosen + 1);
    }
}

const HumStretch& HumDetector::stretch(std::int32_t c, std::int64_t index) const
{
    // The index is not checked: it must be 0 or more and below the stretch capacity, although the
    // channel's stretch count may be larger.
    return stretches_[static_cast<std::size_t>(c) * static_cast<std::size_t>(params_.stretchCapacity)
                      + static_cast<std::size_t>(index)];
}

const HumHarmonic& HumDetector::harmonic(std::int32_t c, std::int32_t candidate, std::int32_t h) const
{
    // h counts from 1. With 8 harmonics, channel 1, candidate 1 and h = 3 give entry (2 + 1) x 8 +
    // 2 = 26.
    return harmonics_[static_cast<std::size_t>((c * 2 + candidate) * params_.harmonicCount + h - 1)];
}

} // namespace korvane::analysis
