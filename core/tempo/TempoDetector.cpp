/*
 * Turns audio into a tempo in two stages. While feeding, samples are mixed to mono in a ring of
 * 1024, and each full hop of 512 adds one spectral-flux value to odf_. finishStep then walks
 * phase_ from 0 to 8: prefix sums, removal of the local mean, an energy check, autocorrelation,
 * the whole-track pick, one window per call and the conclusion. The order is binding, because odf_
 * is rewritten in place and acf_ is reused by the windows once the whole-track pick has read it.
 * Callers run prepare, then feed, then finishStep until it returns true.
 */
#include "core/tempo/TempoDetector.h"

#include "core/dsp/Fft.h"
#include "core/math/math.h"
#include "core/tempo/WindowCount.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane::tempo {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The most onset frames, or autocorrelation products, that one finishStep call handles in phases 1
// to 4.
constexpr std::int64_t kSlice = 4096;
constexpr double kSqrt2 = 1.4142135623730951;
/** The least score of a tempo: the onset envelope of a source that pulses at about -70 dBFS
    scores this much (scores grow with the square of the level); dither or silence stays far under. */
constexpr double kLeastScore = 1e-4;
constexpr std::uint64_t kMostFrames = std::uint64_t(1) << 33;

// Testing the fraction avoids floor(v + 0.5), which would lift the largest double below 0.5 to 1.
// Halves go up for negatives too: -2.5 gives -2. NaN passes through.
double roundHalfUp(double v)
{
    const double whole = std::floor(v);
    return v - whole >= 0.5 ? whole + 1.0 : whole;
}

// steps is the number of steps per unit: with 10, 127.96 becomes 1279.6, then 1280, then 128.0.
double roundTo(double v, double steps)
{
    return roundHalfUp(v * steps) / steps;
}

/** The magnitude of a complex value without the C library: sqrt(re^2 + im^2), an infinite part
    giving +inf even beside a NaN. */
double magnitude(std::complex<double> z)
{
    const double re = z.real(), im = z.imag();
    if (std::isinf(re) || std::isinf(im))
        return std::numeric_limits<double>::infinity();
    return std::sqrt(re * re + im * im);
}

/** The core's own e^y: exact splitting and the base-2 exponential, the same bits everywhere. */
double exponential(double y)
{
    if (std::isnan(y))
        return y;
    // Both limits lie well past where e^y leaves the range of a double. They also keep infinities
    // out of the split below, where infinity minus infinity would give NaN.
    if (y < -1100)
        return 0.0;
    if (y > 1100)
        return std::numeric_limits<double>::infinity();
    // The factor 2^27 + 1 cuts y into a short high part and a remainder, with hi + lo equal to y.
    // The product of hi and the equally short constant then has no rounding error.
    const double split = y * 134217729.0;
    const double hi = split - (split - y);
    const double lo = y - hi;
    const double th = hi * 1.4426950216293335;
    const double tl = lo * 1.9259629911266175e-8 + lo * 1.4426950216293335 + hi * 1.9259629911266175e-8;
    const double s = th + tl;
    // Recovers what rounding lost in th + tl. Under floating-point options that let the compiler
    // reorder sums this would fold to zero and the correction would vanish.
    const double g = (th - s) + tl;
    // The second factor is e^(g ln 2) to second order, which is ample because g is only a rounding
    // error.
    return math::exp2(s) * (1.0 + (g * 0.34657359027997264 + 1.0) * (0.6931471805599453 * g));
}

// NaN marks a value as not determined, while found stays false. A run that ends early leaves the
// results in this state.
TempoEstimate resetEstimate()
{
    TempoEstimate e;
    e.bpm = kNaN;
    e.beatPeriodSec = kNaN;
    e.beatOffsetSec = kNaN;
    return e;
}

/** Sorts the first `count` candidates by score, highest first, keeping equal scores in their
    order: a bottom-up merge through `scratch`. */
void sortByScore(std::vector<TempoCandidate>& list, std::size_t count, std::vector<TempoCandidate>& scratch)
{
    TempoCandidate* from = list.data();
    TempoCandidate* to = scratch.data();
    bool inScratch = false;
    for (std::size_t width = 1; width < count; width *= 2) {
        for (std::size_t left = 0; left < count; left += 2 * width) {
            const std::size_t mid = std::min(left + width, count);
            const std::size_t right = std::min(left + 2 * width, count);
            std::size_t i = left, j = mid, k = left;
            // The right run wins only with a strictly higher score, so on a tie the earlier entry,
            // here the shorter lag, stays first.
            while (i < mid && j < right)
                to[k++] = (from[j].score > from[i].score) ? from[j++] : from[i++];
            while (i < mid)
                to[k++] = from[i++];
            while (j < right)
                to[k++] = from[j++];
        }
        // Each pass swaps the roles of the two buffers. Two entries take one pass and end in
        // scratch, so they are copied back below; three take two passes and are already in list.
        std::swap(from, to);
        inScratch = !inScratch;
    }
    if (inScratch)
        std::copy(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(count), list.begin());
}

} // namespace

double octaveWeight(double x, double reference, double width)
{
    const double d = math::log2(x / reference) / width;
    return exponential(-0.5 * d * d);
}

bool TempoDetector::prepare(std::int32_t channels, std::uint64_t frames, double sampleRate)
{
    // Results are cleared before the checks, so a refused prepare can't leave the previous
    // source's tempo readable.
    working_ = TempoParameters{};
    headline_ = resetEstimate();
    wholeTrack_ = resetEstimate();
    prepared_ = false;
    finished_ = false;
    const TempoParameters& s = settings;
    // NaN limits are tested by name because every ordinary comparison with NaN is false. A least
    // BPM of 1 or more also keeps the divisions by it below finite.
    const bool usable = sampleRate >= 8000 && sampleRate <= 768000 && frames <= kMostFrames && channels >= 1
        && channels <= 16 && !(s.minBpm < 1) && !std::isnan(s.minBpm) && !(s.maxBpm > 1000) && !std::isnan(s.maxBpm)
        && !(s.minBpm > s.maxBpm) && std::isfinite(s.windowSeconds) && s.windowSeconds > 0
        && std::isfinite(s.hopSeconds) && s.hopSeconds > 0;
    if (!usable)
        return false;

    // The run works on a copy, so changes to the public settings take effect at the next prepare
    // only.
    working_ = settings;
    sampleRate_ = sampleRate;
    // One onset value per 512 frames; the power of two makes the scaling exact. 48000 Hz gives
    // 93.75 values a second.
    odfSampleRate_ = sampleRate * 0x1p-9;
    channels_ = channels;
    frames_ = frames;
    windowFrames_ = std::max(8.0, roundHalfUp(working_.windowSeconds * odfSampleRate_));
    hopFrames_ = std::max(1.0, roundHalfUp(working_.hopSeconds * odfSampleRate_));

    // One value for the first 1024 frames and one for each further 512: 1535 frames give 1 and
    // 1536 give 2. The test on short input also keeps the unsigned subtraction from wrapping.
    const std::int64_t n = frames < 1024 ? 0 : static_cast<std::int64_t>((frames - 1024) / 512 + 1);
    // Lags are used directly as indices, hence the extra slot: a least BPM of 60 at 93.75 values a
    // second gives 94 as the longest lag and 95 slots. The candidate lists can share this size, as
    // a lag yields at most one candidate.
    const auto lagCapacity = static_cast<std::size_t>(
        std::min<double>(static_cast<double>(n), std::ceil(60.0 / working_.minBpm * odfSampleRate_) + 1.0));
    const auto windows = static_cast<std::size_t>(windowCount(n, working_, odfSampleRate_));
    ring_.fill(0.0f);
    spectrum_.assign(1024, {});
    magnitudes_.fill(0.0);
    odf_.assign(static_cast<std::size_t>(n), 0.0);
    prefix_.assign(frames < 1024 ? 0 : static_cast<std::size_t>(n) + 1, 0.0);
    acf_.assign(lagCapacity, 0.0);
    candidates_.assign(lagCapacity, {});
    windowCandidates_.assign(lagCapacity, {});
    mergeScratch_.assign(lagCapacity, {});
    const TempoPoint unset{0.0, kNaN, 0.0, false};
    rawPoints_.assign(windows, unset);
    points_.assign(windows, unset);
    sortScratch_.assign(windows, 0.0);
    for (int i = 0; i < 1024; ++i)
        window_[static_cast<std::size_t>(i)] = 0.5 - 0.5 * math::cos(i * 6.283185307179586 / 1023);

    // Set after the allocations, so if one throws the detector stays unprepared.
    prepared_ = true;
    phase_ = 0;
    written_ = 0;
    onsetFrames_ = 0;
    nonFiniteSamples_ = 0;
    varies_ = hasRange_ = false;
    rangeLowBpm_ = rangeHighBpm_ = kNaN;
    candidateCount_ = 0;
    curvePoints_ = 0;
    anchorBpm_ = anchorLag_ = kNaN;
    anchorConfidence_ = 0;
    return true;
}

bool TempoDetector::feed(const float* const* channelData, std::int32_t channelCount, std::uint64_t first,
                         std::uint64_t count)
{
    // written_ never exceeds frames_, so the subtraction can't wrap, whereas adding count to
    // written_ could.
    if (!prepared_ || phase_ != 0 || channelData == nullptr || channelCount != channels_ || count > frames_ - written_)
        return false;
    for (std::int32_t c = 0; c < channelCount; ++c)
        if (channelData[c] == nullptr)
            return false;
    // first is a position in the caller's buffers only; the samples are appended after those
    // already fed. All checks are done by now, so a refused call has pushed nothing.
    for (std::uint64_t f = first; f < first + count; ++f) {
        float value = channelData[0][f];
        if (channels_ > 1) {
            for (std::int32_t c = 1; c < channels_; ++c)
                value += channelData[c][f];
            value /= static_cast<float>(channels_);
        }
        push(value);
    }
    return true;
}

void TempoDetector::push(float value)
{
    // The sample is counted but still stored, since each push has to advance the ring by exactly
    // one place.
    if (!std::isfinite(value))
        ++nonFiniteSamples_;
    ring_[written_ % 1024] = value;
    ++written_;
    // The next frame count at which a spectrum is due: 1024, 1536, 2048 and so on. At 1025 frames
    // it is 1536. Frames after the last such point reach no spectrum.
    const std::uint64_t boundary = written_ <= 1024 ? 1024 : ((written_ - 1) / 512) * 512 + 512;
    if (written_ == boundary)
        onsetFrame();
}

void TempoDetector::onsetFrame()
{
    // written_ already points past the newest sample, so this index starts at the oldest and
    // restores time order.
    for (std::size_t i = 0; i < 1024; ++i)
        spectrum_[i] = {static_cast<double>(ring_[(written_ + i) % 1024]) * window_[i], 0.0};
    dsp::fft(spectrum_, -1);
    // The two halves of 513 magnitudes swap roles on every frame, which saves copying the current
    // spectrum into the previous one.
    double* current = magnitudes_.data() + (onsetFrames_ % 2 == 0 ? 0 : 513);
    const double* previous = magnitudes_.data() + (onsetFrames_ % 2 == 0 ? 513 : 0);
    for (std::size_t k = 0; k <= 512; ++k)
        current[k] = magnitude(spectrum_[k]);
    double flux = 0.0;
    // The first frame has nothing to compare with and stores 0, so the start of the source doesn't
    // count as an onset.
    if (onsetFrames_ > 0)
        for (std::size_t k = 0; k <= 512; ++k) {
            // Only rises count, as an onset adds energy. A NaN difference fails the test as well
            // and adds nothing.
            const double rise = current[k] - previous[k];
            if (rise > 0)
                flux += rise;
        }
    odf_[static_cast<std::size_t>(onsetFrames_)] = flux;
    ++onsetFrames_;
}

// Phase 8 falls into the default case of finishStep, so later calls return true and do no work.
// Early exits come here too, with the estimates still reset.
bool TempoDetector::done()
{
    finished_ = true;
    phase_ = 8;
    return true;
}

bool TempoDetector::finishStep()
{
    if (!prepared_)
        return false;
    const std::int64_t n = onsetFrames_;
    switch (phase_) {
    // The first call leaves phase 0, and feed accepts data in phase 0 only, so the onset count is
    // fixed from here on.
    case 0:
        headline_ = resetEstimate();
        wholeTrack_ = resetEstimate();
        varies_ = hasRange_ = false;
        rangeLowBpm_ = rangeHighBpm_ = kNaN;
        candidateCount_ = 0;
        curvePoints_ = 0;
        anchorBpm_ = anchorLag_ = kNaN;
        anchorConfidence_ = 0;
        cursor_ = 0;
        if (n > 0)
            prefix_[0] = 0.0;
        phase_ = 1;
        return false;
    case 1: {
        const std::int64_t end = std::min(n, cursor_ + kSlice);
        // prefix_[i] is the sum of the first i values, so the sum of any range is one subtraction.
        for (; cursor_ < end; ++cursor_)
            prefix_[static_cast<std::size_t>(cursor_ + 1)] = prefix_[static_cast<std::size_t>(cursor_)]
                + odf_[static_cast<std::size_t>(cursor_)];
        if (cursor_ >= n) {
            cursor_ = 0;
            phase_ = 2;
        }
        return false;
    }
    case 2: {
        // 0.15 s to each side: at 93.75 values a second w is 14, so the mean spans 29 values, and
        // 15 at the very first one.
        const auto w = static_cast<std::int64_t>(std::max(1.0, roundHalfUp(0.15 * odfSampleRate_)));
        const std::int64_t end = std::min(n, cursor_ + kSlice);
        for (; cursor_ < end; ++cursor_) {
            const std::int64_t lo = std::max<std::int64_t>(0, cursor_ - w);
            const std::int64_t hi = std::min(cursor_ + w + 1, n);
            const double mean = (prefix_[static_cast<std::size_t>(hi)] - prefix_[static_cast<std::size_t>(lo)])
                / static_cast<double>(hi - lo);
            const double v = odf_[static_cast<std::size_t>(cursor_)] - mean;
            // Overwriting in place is sound because the means come from prefix_, which still holds
            // the sums of the original values.
            odf_[static_cast<std::size_t>(cursor_)] = v > 0 ? v : 0.0;
        }
        if (cursor_ >= n) {
            cursor_ = 0;
            accumulator_ = 0;
            phase_ = 3;
        }
        return false;
    }
    case 3: {
        const std::int64_t end = std::min(n, cursor_ + kSlice);
        for (; cursor_ < end; ++cursor_)
            accumulator_ += odf_[static_cast<std::size_t>(cursor_)];
        if (cursor_ < n)
            return false;
        // Less than 1.5 s of onset values, 141 at 93.75 a second, or nothing above the local mean
        // ends the run without a tempo. The negated test catches a NaN sum too.
        if (static_cast<double>(n) < 1.5 * odfSampleRate_ || !(accumulator_ > 0))
            return done();
        minLag_ = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(60.0 / working_.maxBpm * odfSampleRate_)));
        // Rounding the shortest lag down and the longest up keeps both BPM limits inside the
        // range. The cap at n - 1 leaves at least one product per lag, so the division by n - lag
        // in phase 4 is never by zero.
        maxLag_ = std::min(static_cast<std::int64_t>(std::ceil(odfSampleRate_ * (60.0 / working_.minBpm))), n - 1);
        if (minLag_ > maxLag_)
            return done();
        lag_ = cursor_ = minLag_;
        accumulator_ = 0;
        phase_ = 4;
        return false;
    }
    case 4: {
        // One lag's sum runs in index order whatever the slicing, so the slices change no bit.
        std::int64_t budget = kSlice;
        // cursor_ and accumulator_ carry a half-summed lag into the next call. A lag starts with
        // cursor_ equal to itself and below n, so each round uses up some budget and the loop
        // ends.
        while (budget > 0 && lag_ <= maxLag_) {
            const std::int64_t start = cursor_;
            const std::int64_t end = std::min(n, cursor_ + budget);
            for (; cursor_ < end; ++cursor_)
                accumulator_ += odf_[static_cast<std::size_t>(cursor_)] * odf_[static_cast<std::size_t>(cursor_ - lag_)];
            budget -= end - start;
            if (cursor_ >= n) {
                // Dividing by the number of products makes lags comparable; otherwise long lags
                // would score lower for having fewer terms.
                acf_[static_cast<std::size_t>(lag_)] = accumulator_ / static_cast<double>(n - lag_);
                ++lag_;
                cursor_ = lag_;
                accumulator_ = 0;
            }
        }
        if (lag_ > maxLag_)
            phase_ = 5;
        return false;
    }
    case 5: {
        // This has to come before the windows, which overwrite acf_. They also use a candidate
        // list of their own, so candidates_ keeps the whole-track peaks.
        global_ = pickTempo(minLag_, maxLag_, Mode::global, 0.0, candidates_);
        if (!global_.found)
            return done();
        anchorBpm_ = global_.bpm;
        anchorConfidence_ = global_.confidence;
        anchorLag_ = global_.lag;
        candidateCount_ = static_cast<std::int32_t>(std::min<std::int64_t>(global_.candidateCount, 5));
        windowLength_ = static_cast<std::int64_t>(std::max(8.0, roundHalfUp(working_.windowSeconds * odfSampleRate_)));
        windowHop_ = static_cast<std::int64_t>(std::max(1.0, roundHalfUp(odfSampleRate_ * working_.hopSeconds)));
        // If the window is longer than the source there is no curve, and the headline rests on the
        // whole-track tempo.
        windowsFit_ = windowLength_ <= n;
        if (windowsFit_)
            windowHop_ = std::min(windowHop_, n + 1);
        cursor_ = 0;
        curvePoints_ = 0;
        phase_ = 6;
        return false;
    }
    case 6:
        if (windowsFit_ && cursor_ + windowLength_ <= n
            && curvePoints_ < static_cast<std::int64_t>(rawPoints_.size())) {
            rawPoints_[static_cast<std::size_t>(curvePoints_)] = analyseWindow(cursor_);
            ++curvePoints_;
            cursor_ += windowHop_;
            return false;
        }
        phase_ = 7;
        return false;
    case 7:
        conclude();
        return done();
    default:
        return true;
    }
}

LagEstimate TempoDetector::pickTempo(std::int64_t first, std::int64_t last, Mode mode, double anchor,
                                     std::vector<TempoCandidate>& into)
{
    std::size_t count = 0;
    // The first and last lags can't be peaks, because both neighbours are needed here and again
    // for the refinement. Equal neighbours pass, so a flat top can yield several candidates.
    for (std::int64_t l = first + 1; l < last; ++l) {
        const double a = acf_[static_cast<std::size_t>(l)];
        if (a >= acf_[static_cast<std::size_t>(l - 1)] && a >= acf_[static_cast<std::size_t>(l + 1)]) {
            const double bpm = odfSampleRate_ * 60.0 / static_cast<double>(l);
            // A lag of 47 at 93.75 values a second is 119.7 BPM. The wide weight around 120
            // favours middling tempos: 60 BPM keeps about half of its strength.
            into[count++] = {l, bpm, a, a * octaveWeight(bpm, 120.0, 0.85)};
        }
    }
    if (count == 0)
        return {};
    // A window is judged against the whole-track tempo with a narrower weight: an octave away only
    // about 0.017 of the strength remains, so windows seldom jump to half or double. This must
    // happen before the sort.
    if (mode == Mode::window)
        for (std::size_t i = 0; i < count; ++i)
            into[i].score = into[i].strength * octaveWeight(into[i].bpm, anchor, 0.35);
    sortByScore(into, count, mergeScratch_);

    // Silence, dither or a lone click: no periodicity to lock on.
    if (!(into[0].score > kLeastScore))
        return {};
    const TempoCandidate& best = into[0];
    const TempoCandidate* runnerUp = nullptr;
    // Over the whole track a rival within 2 BPM counts as the same tempo and is passed over, so
    // that neighbouring lags don't depress the confidence. If there is no other, the second best
    // stands in.
    if (mode == Mode::window) {
        if (count >= 2)
            runnerUp = &into[1];
    } else {
        for (std::size_t i = 1; i < count && runnerUp == nullptr; ++i)
            if (std::fabs(into[i].bpm - best.bpm) > 2.0)
                runnerUp = &into[i];
        if (runnerUp == nullptr && count >= 2)
            runnerUp = &into[1];
    }

    const auto at = [this](std::int64_t l) {
        const double v = acf_[static_cast<std::size_t>(l)];
        return std::isnan(v) ? 0.0 : v;
    };
    const double y0 = at(best.lag - 1), y1 = at(best.lag), y2 = at(best.lag + 1);
    // The vertex of the parabola through the peak and its neighbours gives a fractional lag.
    // Values of 2, 4 and 3 around lag 47 give h = -3 and a shift of 1/6, so 47.17 and 119.3 BPM
    // instead of 119.7. A flat top has h = 0 and keeps the whole lag.
    const double h = y0 - 2.0 * y1 + y2;
    const double refined = h != 0.0 ? static_cast<double>(best.lag) + std::clamp(0.5 * (y0 - y2) / h, -1.0, 1.0)
                                    : static_cast<double>(best.lag);
    double bpm = odfSampleRate_ * 60.0 / refined;
    if (mode == Mode::window && anchor != 0.0)
        bpm = fold(bpm, anchor);

    double sum = 0.0;
    for (std::int64_t l = first; l <= last; ++l)
        sum += acf_[static_cast<std::size_t>(l)];
    const double mean = sum / static_cast<double>(last - first + 1);
    double margin = runnerUp != nullptr ? (best.score - runnerUp->score) / best.score : 1.0;
    if (margin < 0)
        margin = 0;
    // The lead over the rival gives up to 0.6 and the height over the mean up to 0.4, reached at
    // five times the mean. A lead of 0.3 and a peak of three times the mean give 0.18 + 0.2 =
    // 0.38.
    const double peak = mean > 0 ? 0.4 * std::min(1.0, (best.strength / mean - 1.0) * 0.25) : 0.0;
    const double confidence = std::clamp(0.6 * margin + peak, 0.0, 1.0);
    return {true, bpm, confidence, refined, static_cast<std::int64_t>(count)};
}

double TempoDetector::fold(double bpm, double anchor) const
{
    // Brings bpm within half an octave of the anchor, as far as the BPM limits allow: with an
    // anchor of 120, 62 lies below 84.9 and becomes 124. bpm must be above zero, since doubling
    // zero would never end this loop.
    while (bpm < anchor / kSqrt2 && 2.0 * bpm <= working_.maxBpm)
        bpm *= 2.0;
    while (bpm > anchor * kSqrt2 && bpm / 2.0 >= working_.minBpm)
        bpm /= 2.0;
    return bpm;
}

TempoPoint TempoDetector::analyseWindow(std::int64_t start)
{
    TempoPoint point{roundTo((static_cast<double>(start) + static_cast<double>(windowLength_) * 0.5) / odfSampleRate_, 10.0),
                     kNaN, 0.0, false};
    const double* v = odf_.data() + start;
    const std::int64_t length = windowLength_;
    double sum = 0.0;
    for (std::int64_t i = 0; i < length; ++i)
        sum += v[i];
    // The same minimum as for the whole track, so a window setting below 1.5 s yields points that
    // are all not found.
    if (static_cast<double>(length) < 1.5 * odfSampleRate_ || !(sum > 0))
        return point;
    const std::int64_t low = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(60.0 / working_.maxBpm * odfSampleRate_)));
    const std::int64_t high = std::min(static_cast<std::int64_t>(std::ceil(odfSampleRate_ * (60.0 / working_.minBpm))), length - 1);
    if (low > high)
        return point;
    for (std::int64_t l = low; l <= high; ++l) {
        double acc = 0.0;
        for (std::int64_t i = l; i < length; ++i)
            acc += v[i] * v[i - l];
        // Reuses the whole-track array. The indices fit, because a window is no longer than the
        // source and its lags have the same upper limit.
        acf_[static_cast<std::size_t>(l)] = acc / static_cast<double>(length - l);
    }
    const LagEstimate estimate = pickTempo(low, high, Mode::window, global_.bpm, windowCandidates_);
    if (!estimate.found)
        return point;
    // A weak window keeps its confidence but loses its BPM.
    point.found = estimate.confidence >= 0.15;
    point.bpm = point.found ? roundTo(estimate.bpm, 10.0) : kNaN;
    point.confidence = roundTo(estimate.confidence, 100.0);
    return point;
}

void TempoDetector::smoothCurve()
{
    for (std::int64_t i = 0; i < curvePoints_; ++i) {
        // Reads raw points only and writes to points_, so a smoothed value never feeds into the
        // next median.
        const TempoPoint& raw = rawPoints_[static_cast<std::size_t>(i)];
        TempoPoint& out = points_[static_cast<std::size_t>(i)];
        out = raw;
        if (!raw.found) {
            out.bpm = kNaN;
            continue;
        }
        std::array<double, 5> near{};
        std::size_t m = 0;
        for (std::int64_t j = std::max<std::int64_t>(0, i - 2); j <= std::min(i + 2, curvePoints_ - 1); ++j)
            if (rawPoints_[static_cast<std::size_t>(j)].found)
                near[m++] = rawPoints_[static_cast<std::size_t>(j)].bpm;
        std::sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(m));
        // m is at least 1, as the point itself was found. With an even count the upper middle is
        // taken: 118, 120, 124 and 128 give 124.
        out.bpm = near[m / 2];
    }
}

void TempoDetector::conclude()
{
    smoothCurve();
    std::size_t n = 0;
    for (std::int64_t i = 0; i < curvePoints_; ++i) {
        const TempoPoint& p = points_[static_cast<std::size_t>(i)];
        // Stricter than the 0.15 that makes a point found, so weak windows show in the curve but
        // don't shape the headline.
        if (p.found && p.confidence >= 0.2)
            sortScratch_[n++] = p.bpm;
    }
    std::sort(sortScratch_.begin(), sortScratch_.begin() + static_cast<std::ptrdiff_t>(n));
    const double a = global_.bpm;
    double b = a;
    // With fewer than three usable windows b stays the whole-track tempo and no range is reported.
    if (n >= 3) {
        b = sortScratch_[n / 2];
        // The 10th and 90th percentiles: of 20 sorted values, those at index 2 and 18. Single
        // outlying windows therefore don't widen the range.
        const double low = sortScratch_[static_cast<std::size_t>(std::floor(0.1 * static_cast<double>(n)))];
        const double high = sortScratch_[static_cast<std::size_t>(std::floor(0.9 * static_cast<double>(n)))];
        hasRange_ = true;
        rangeLowBpm_ = roundTo(low, 10.0);
        rangeHighBpm_ = roundTo(high, 10.0);
        // Both tests must hold: around 120 BPM a spread of 6 is just 5 percent and counts as
        // steady, while 8 is 6.7 percent and varies.
        varies_ = (high - low >= 5.0) && ((high - low) / b > 0.06);
    }
    const double c = (a != 0.0 && !std::isnan(a)) ? fold(b, a) : b;
    headline_ = describe(c);
    // The period and the alternatives come from the folded value, while the BPM shown is the
    // median itself.
    headline_.bpm = roundTo(b, 10.0);
    wholeTrack_ = describe(a);
}

TempoEstimate TempoDetector::describe(double x) const
{
    TempoEstimate e = resetEstimate();
    e.found = true;
    e.bpm = roundTo(x, 10.0);
    e.confidence = roundTo(global_.confidence, 100.0);
    const double c = global_.confidence;
    // The label uses the unrounded confidence, so 0.496 is reported as 0.5 yet labelled 2.
    e.label = c >= 0.5 ? 3 : c >= 0.28 ? 2 : c > 0 ? 1 : 0;
    e.alternativeCount = 0;
    // Half and double tempo in whole BPM, kept only within the limits: for 120 with limits of 60
    // and 200, 60 stays and 240 is dropped.
    for (const double alternative : {roundHalfUp(x * 0.5), roundHalfUp(x * 2.0)})
        if (alternative >= working_.minBpm && alternative <= working_.maxBpm)
            e.alternatives[static_cast<std::size_t>(e.alternativeCount++)] = alternative;
    e.beatPeriodSec = 60.0 / x;
    if (std::isnan(global_.lag)) {
        e.beatOffsetSec = 0.0;
        return e;
    }
    const std::int64_t n = onsetFrames_;
    // The beat grid uses the whole-track lag whatever x is, so the headline and the whole track
    // get the same offset.
    const std::int64_t period = std::min<std::int64_t>(
        std::max<std::int64_t>(1, static_cast<std::int64_t>(roundHalfUp(global_.lag))), n + 1);
    std::int64_t bestPhase = 0;
    double bestSum = -std::numeric_limits<double>::infinity();
    // Tries each start within one period and sums the onset values one period apart; the strongest
    // start is the beat phase. On a tie the earliest wins. A phase of 30 at 93.75 values a second
    // is an offset of 0.32 s.
    for (std::int64_t p = 0; p < period; ++p) {
        double sum = 0.0;
        for (std::int64_t i = p; i < n; i += period)
            sum += odf_[static_cast<std::size_t>(i)];
        if (sum > bestSum) {
            bestSum = sum;
            bestPhase = p;
        }
    }
    e.beatOffsetSec = static_cast<double>(bestPhase) / odfSampleRate_;
    return e;
}

} // namespace korvane::tempo
