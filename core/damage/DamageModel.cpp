/*
 * Compares one window of test audio with its reference through a model of hearing. prepare lays
 * out tables, per-channel state and scratch in one arena of doubles and must succeed before push
 * accepts samples. push keeps the last 2048 samples of both signals in rings and has processFrame
 * turn them, every 1024 samples, into spectra, band patterns and a few values per frame. finish
 * pads the last frame and closes the window, and reset opens the next one on the same tables. The
 * channels share the scratch areas, so they are worked through one after the other.
 */
#include "core/damage/DamageModel.h"

#include "core/damage/DamageModelLayout.h"
#include "core/damage/DamageTables.h"
#include "core/dsp/Fft.h"
#include "core/math/math.h"

#include <cmath>
#include <new>

namespace korvane::session::detail {

using namespace damagelayout;

namespace {

// Width of one FFT bin in Hz, 48000 / 2048; the model is tied to that sample rate.
constexpr double binWidth = 23.4375;
// Lets exp2 serve as the natural exponential: exp(x) = exp2(x * log2e).
constexpr double log2e = 1.4426950408889634;

/** A band value no lower than the floor of 10^-12. */
double atLeastFloor(double v) { return v > 1e-12 ? v : 1e-12; }

} // namespace

// One frame covers up to 2048 samples, and each further 1024, even if just begun, adds one: 3072
// samples give 2 frames and 3073 give 3. The count has to agree with push and finish, since it
// sizes the rows for the frames.
std::int64_t DamageModel::framesFor(std::uint64_t capacity)
{
    if (capacity == 0)
        return 0;
    if (capacity <= 2048)
        return 1;
    return static_cast<std::int64_t>((capacity - 1025) >> 10) + 1;
}

// Works out the memory a window needs without allocating it. Channel counts other than 1 or 2 and
// windows above 2^40 samples are refused.
DamageModel::Plan DamageModel::plan(std::uint32_t channelCount, std::uint64_t windowCapacity)
{
    Plan p{};
    if ((channelCount != 1 && channelCount != 2) || windowCapacity > (std::uint64_t{1} << 40))
        return p;
    const std::int64_t c = channelCount;
    const std::int64_t f = framesFor(windowCapacity);
    p.ok = true;
    p.doubles = channelStride * c + constantDoubles + sharedDoubles + f * (rowValues * c + 3);
    p.complexValues = 2048 + 512 + 256;
    return p;
}

bool DamageModel::prepare(std::int32_t channelCount, std::uint64_t windowCapacity)
{
    prepared = false;
    if (channelCount != 1 && channelCount != 2)
        return false;
    const Plan p = plan(static_cast<std::uint32_t>(channelCount), windowCapacity);
    if (!p.ok)
        return false;
    channels = channelCount;
    capacity = windowCapacity;
    maxFrames = framesFor(windowCapacity);

    std::int64_t o = 0;
    // Hands out offsets, not pointers, because the arena is allocated only when the total is
    // known: the window starts at 0, the ear weights at 2048, and so on.
    auto take = [&o](std::int64_t size) {
        const std::int64_t start = o;
        o += size;
        return start;
    };
    windowAt = take(2048);
    earWeightAt = take(bins);
    firstFractionAt = take(bands);
    lastFractionAt = take(bands);
    internalNoiseAt = take(bands);
    internalNoise03At = take(bands);
    thresholdAt = take(bands);
    loudnessIndexAt = take(bands);
    loudnessConstantAt = take(bands);
    upperSlopeBaseAt = take(bands);
    lowerSlopeSumAt = take(bands);
    spreadNormAt = take(bands);
    maskFactorAt = take(bands);
    a30At = take(bands);
    oneMinusA30At = take(bands);
    a50At = take(bands);
    oneMinusA50At = take(bands);
    harmonicWindowAt = take(256);
    // reset clears the arena from here to its end. Tables that must last belong above this line,
    // state and scratch below it.
    channelsAt = take(channelStride * channels);
    powerRefAt = take(bins);
    powerTestAt = take(bins);
    weightedRefAt = take(bins);
    weightedTestAt = take(bins);
    noiseSpectrumAt = take(bins);
    bandRefAt = take(bands);
    bandTestAt = take(bands);
    spreadRefAt = take(bands);
    spreadTestAt = take(bands);
    excitationRefAt = take(bands);
    excitationTestAt = take(bands);
    adaptedRefAt = take(bands);
    adaptedTestAt = take(bands);
    modulationRefAt = take(bands);
    modulationTestAt = take(bands);
    noiseBandsAt = take(bands);
    ratioRefAt = take(bands);
    ratioTestAt = take(bands);
    spreadTermsAt = take(bands);
    upperFactorsAt = take(bands);
    spreadSumsAt = take(bands);
    logRatioAt = take(512);
    correlationAt = take(256);
    rowsAt = take(maxFrames * rowValues * channels);
    frameValuesAt = take(maxFrames * 3);

    try {
        arena.assign(static_cast<std::size_t>(o), 0.0);
        spectrum.assign(2048, {});
        correlationSpectrum.assign(512, {});
        harmonicSpectrum.assign(256, {});
    } catch (const std::bad_alloc&) {
        arena.clear();
        arena.shrink_to_fit();
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    // buildTables uses band areas as scratch, so the clearing by reset has to follow it; reset in
    // turn leaves the arena alone until prepared is set.
    buildTables();
    prepared = true;
    reset();
    return true;
}

void DamageModel::buildTables()
{
    double* w = at(windowAt);
    for (int n = 0; n < 2048; ++n)
        w[n] = (1.0 - math::cos((static_cast<double>(n) * 6.283185307179586) / 2047.0)) * 0.5;

    // The window's scale comes from measuring a full-scale calibration sine in its best of ten
    // phases, so that it peaks at 92 dB.
    double peak = 0.0;
    // 1019.5 Hz falls almost midway between bins 43 and 44, so the peak depends on the phase at
    // which the frame starts; each t starts 1024 samples later.
    for (int t = 0; t < 10; ++t) {
        for (int n = 0; n < 2048; ++n) {
            const double m = static_cast<double>(1024 * t + n);
            spectrum[static_cast<std::size_t>(n)] = {math::sin(((m * 1019.5) / 48000.0) * 6.283185307179586) * w[n], 0.0};
        }
        dsp::fft(spectrum, -1);
        for (int k = 0; k < bins; ++k) {
            const std::complex<double> v = spectrum[static_cast<std::size_t>(k)];
            const double mag = std::sqrt(v.imag() * v.imag() + v.real() * v.real());
            if (mag > peak)
                peak = mag;
        }
    }
    // The scale applies to amplitude, and powers are its square: 10^4.6 squared is 10^9.2, which
    // is 92 dB.
    const double scale = math::exp10(4.6) / peak;
    for (int n = 0; n < 2048; ++n)
        w[n] = w[n] * scale;

    double* ear = at(earWeightAt);
    // Bin 0 is set by hand, as a negative power of zero would be infinite. The other weights are
    // worked out in dB from f in kHz and turned into power factors; at 3.3 kHz the terms add up to
    // about 5.6 dB.
    ear[0] = 0.0;
    for (int k = 1; k < bins; ++k) {
        const double f = (static_cast<double>(k) * binWidth) / 1000.0;
        const double a = math::pow(f, -0.8) * -2.184;
        const double b = math::exp2((((f + -3.3) * -0.6) * (f + -3.3)) * log2e) * 6.5 + a;
        const double wdb = (math::pow(f, 3.6) * -0.001 + b) / 10.0;
        ear[k] = math::exp10(wdb);
    }

    double* firstFraction = at(firstFractionAt);
    double* lastFraction = at(lastFractionAt);
    // Bin k reaches from k - 0.5 to k + 0.5 bin widths, and a band takes the share of it that lies
    // inside the band. For a band from 80 to 120 Hz, first is 3 with a share of 0.087, as that bin
    // ends at 82.03 Hz, and last is 5 with 0.62. Bins in between count whole.
    for (int j = 0; j < bands; ++j) {
        const double fl = damagetables::bandLower[j];
        const double fu = damagetables::bandUpper[j];
        std::int32_t first = 1024;
        for (int k = 0; k <= 1023; ++k)
            if (fl < (static_cast<double>(k) + 0.5) * binWidth) {
                first = k;
                break;
            }
        std::int32_t last = 0;
        for (int k = 1024; k >= 0; --k)
            if ((static_cast<double>(k) - 0.5) * binWidth < fu) {
                last = k;
                break;
            }
        firstBin[j] = first;
        lastBin[j] = last;
        const double fb = static_cast<double>(first);
        const double lb = static_cast<double>(last);
        firstFraction[j] = (std::fmin((fb + 0.5) * binWidth, fu) - std::fmax((fb - 0.5) * binWidth, fl)) / binWidth;
        // A band that lies in a single bin has its share in firstFraction already; a second one
        // would count it twice.
        lastFraction[j] = first == last
                              ? 0.0
                              : (std::fmin((lb + 0.5) * binWidth, fu) - std::fmax((lb - 0.5) * binWidth, fl)) / binWidth;
    }

    // Energy spreading downwards falls by 6.75 dB per band, a factor of about 0.211. lowerSlopePow
    // is the same slope in the 0.4 power domain in which spread adds up.
    lowerSlope = math::exp2(-2.24230146404897);
    lowerSlopePow = math::pow(lowerSlope, 0.4);
    bandwidthFactor = math::exp2(1.660964047443681);

    double* internalNoise = at(internalNoiseAt);
    double* internalNoise03 = at(internalNoise03At);
    double* threshold = at(thresholdAt);
    double* loudnessIndex = at(loudnessIndexAt);
    double* loudnessConstant = at(loudnessConstantAt);
    double* upperBase = at(upperSlopeBaseAt);
    double* lowerSum = at(lowerSlopeSumAt);
    double* mask = at(maskFactorAt);
    double* a30 = at(a30At);
    double* oneMinusA30 = at(oneMinusA30At);
    double* a50 = at(a50At);
    double* oneMinusA50 = at(oneMinusA50At);
    double power = 1.0;
    double sum = 0.0;
    for (int j = 0; j < bands; ++j) {
        const double fc = damagetables::bandCentre[j];
        const double u = math::pow(fc / 1000.0, -0.8);
        internalNoise[j] = math::exp10(u * 0.1456);
        internalNoise03[j] = math::pow(internalNoise[j], 0.3);
        threshold[j] = math::exp10(u * 0.364);
        const double s = math::exp10(((math::atan((fc / 1600.0) * (fc / 1600.0)) * -0.75) +
                                      (math::atan(fc / 4000.0) * -2.05 - 2.0)) /
                                     10.0);
        loudnessIndex[j] = s;
        loudnessConstant[j] = math::pow(threshold[j] / (s * 10000.0), 0.23) * 1.07664;
        upperBase[j] = math::exp10(((-23.0 / fc) - 2.4) * 0.25);
        // lowerSum[j] becomes 1 + s + ... + s^j with s as lowerSlope: what band j gives to itself
        // and the j bands below it, relative to its own share.
        sum += power;
        power *= lowerSlope;
        lowerSum[j] = sum;
        const double bark = static_cast<double>(j) * 0.25;
        // A margin of 3 dB up to 12 Bark and of a quarter of the Bark value beyond; the two meet
        // at 12, where 12 * 0.25 = 3.
        mask[j] = bark <= 12.0 ? math::exp10(-0.3) : math::exp10((bark * -0.25) / 10.0);
        // Decay per hop of 1024 samples. At 100 Hz the time constant is 0.03 s or 1440 samples, so
        // a30 is exp(-1024 / 1440), about 0.49; a50 comes to about 0.65 from 0.05 s. Higher bands
        // forget faster.
        const double d30 = ((100.0 / fc) * 0.022 + 0.008) * 48000.0;
        a30[j] = math::exp2((-1024.0 / d30) * log2e);
        oneMinusA30[j] = 1.0 - a30[j];
        const double d50 = ((100.0 / fc) * 0.042 + 0.008) * 48000.0;
        a50[j] = math::exp2((-1024.0 / d50) * log2e);
        oneMinusA50[j] = 1.0 - a50[j];
    }

    // The spreading of a flat pattern normalises every later spreading.
    double* norm = at(spreadNormAt);
    double* ones = at(bandRefAt);
    // With a norm of 1 the first spread returns raw values; once they are the norm, a flat pattern
    // of ones comes out as ones.
    for (int j = 0; j < bands; ++j) {
        norm[j] = 1.0;
        ones[j] = 1.0;
    }
    spread(ones, at(spreadRefAt));
    for (int j = 0; j < bands; ++j)
        norm[j] = at(spreadRefAt)[j];

    double* hw = at(harmonicWindowAt);
    for (int n = 0; n < 256; ++n)
        hw[n] = (1.0 - math::cos((static_cast<double>(n) * 6.283185307179586) / 255.0)) * 0.00318943976924893;
}

void DamageModel::reset()
{
    finished = false;
    pushed = 0;
    frames = 0;
    nonFinite = 0;
    overRange = 0;
    boundaryStart = -1;
    boundaryEnd = -1;
    result = DamageWindow{};
    if (!prepared)
        return;
    for (std::size_t i = static_cast<std::size_t>(channelsAt); i < arena.size(); ++i)
        arena[i] = 0.0;
}

// Input may come in blocks of different sizes: the ring index and the position carry over, so the
// split does not affect the outcome. A bad argument or a block that would pass the capacity is
// refused before a sample is taken.
bool DamageModel::push(const float* const* reference, const float* const* master, std::int32_t channelCount,
                       std::int32_t frameCount)
{
    if (frameCount < 0 || !prepared || finished || channelCount != channels)
        return false;
    if (frameCount == 0)
        return true;
    if (reference == nullptr || master == nullptr)
        return false;
    for (std::int32_t c = 0; c < channels; ++c)
        if (reference[c] == nullptr || master[c] == nullptr)
            return false;
    if (static_cast<std::uint64_t>(pushed) + static_cast<std::uint64_t>(frameCount) > capacity)
        return false;

    double* areas[2] = {};
    std::int32_t ringIndex[2] = {};
    for (std::int32_t c = 0; c < channels; ++c) {
        areas[c] = at(channelsAt + c * channelStride);
        ringIndex[c] = static_cast<std::int32_t>(areas[c][boundaryIndexOffset]);
    }
    for (std::int32_t i = 0; i < frameCount; ++i) {
        const std::size_t slot = static_cast<std::size_t>(pushed) & 2047;
        for (std::int32_t c = 0; c < channels; ++c) {
            double* area = areas[c];
            double r = static_cast<double>(reference[c][i]);
            double t = static_cast<double>(master[c][i]);
            // A value that is not finite would stay in the smoothed states, so it is counted and
            // replaced by zero.
            if (!std::isfinite(r)) {
                ++nonFinite;
                r = 0.0;
            }
            if (!std::isfinite(t)) {
                ++nonFinite;
                t = 0.0;
            }
            // Counted once per channel and frame even when both signals exceed the limit; the
            // sample itself is still used.
            if (std::fabs(r) > 8.0 || std::fabs(t) > 8.0)
                ++overRange;
            area[refEnergyOffset] += r * r;
            area[diffEnergyOffset] += (t - r) * (t - r);
            area[refRingOffset + slot] = r;
            area[testRingOffset + slot] = t;
            // Finds the loud part of the reference: five neighbouring magnitudes in 16-bit units
            // must add up to more than 200, so five samples of 41 pass and five of 40 do not. The
            // start is the first sample of the first such run in either channel, the end the last
            // sample of the latest. The test waits for the fifth sample, when the ring is full.
            double* ring = area + boundaryRingOffset;
            ring[ringIndex[c]] = std::fabs(r) * 32768.0;
            ringIndex[c] = ringIndex[c] == 4 ? 0 : ringIndex[c] + 1;
            if (pushed > 3) {
                const double sum = (((ring[0] + ring[1]) + ring[2]) + ring[3]) + ring[4];
                if (sum > 200.0) {
                    if (boundaryStart == -1)
                        boundaryStart = pushed - 4;
                    boundaryEnd = pushed;
                }
            }
        }
        ++pushed;
        if (pushed >= 2048 && (pushed & 1023) == 0)
            processFrame(pushed);
    }
    for (std::int32_t c = 0; c < channels; ++c)
        areas[c][boundaryIndexOffset] = static_cast<double>(ringIndex[c]);
    return true;
}

void DamageModel::finish()
{
    if (!prepared || finished)
        return;
    finished = true;
    // f frames cover f * 1024 + 1024 samples. With 3000 pushed, one frame has covered 2048, so 72
    // zeros fill up to 3072; with 500 pushed the zeros run to 2048. They must be written, as the
    // rings can still hold older samples there. An empty window gets no frame.
    const std::int64_t processedTo = frames > 0 ? frames * 1024 + 1024 : 0;
    if (pushed > processedTo) {
        std::int64_t target = pushed < 2048 ? 2048 : ((pushed + 1023) / 1024) * 1024;
        for (std::int64_t p = pushed; p < target; ++p)
            for (std::int32_t c = 0; c < channels; ++c) {
                double* area = at(channelsAt + c * channelStride);
                area[refRingOffset + p % 2048] = 0.0;
                area[testRingOffset + p % 2048] = 0.0;
            }
        processFrame(target);
    }
    summarise();
}

// Lets the energy of each band leak into its neighbours and writes the normalised pattern to out.
// Contributions are added as 0.4 powers, which the 2.5 power at the end undoes. The literal 108 is
// the highest band index.
void DamageModel::spread(const double* energy, double* out)
{
    const double* upperBase = at(upperSlopeBaseAt);
    const double* lowerSum = at(lowerSlopeSumAt);
    const double* norm = at(spreadNormAt);
    double* terms = at(spreadTermsAt);
    double* factors = at(upperFactorsAt);
    double* sums = at(spreadSumsAt);
    double slopes[bands];
    // The upper slope is upperBase * energy^0.05, so louder bands reach further up.
    math::powEach(energy, 0.05, slopes, bands);
    for (int j = 0; j < bands; ++j)
        slopes[j] = slopes[j] * upperBase[j];
    // The geometric sums of neighbouring bands run side by side; each keeps its own order.
    double upperSums[bands];
    int j = 0;
    for (; j + 1 < bands; j += 2) {
        const double a0 = slopes[j];
        const double a1 = slopes[j + 1];
        double sum0 = 0.0, power0 = 1.0, sum1 = 0.0, power1 = 1.0;
        // Band j has one more band above it than j + 1, so it takes one last term after the shared
        // loop: 109 terms for band 0, 108 for band 1.
        const int count1 = 108 - (j + 1);
        for (int i = 0; i <= count1; ++i) {
            sum0 += power0;
            power0 *= a0;
            sum1 += power1;
            power1 *= a1;
        }
        sum0 += power0;
        upperSums[j] = sum0;
        upperSums[j + 1] = sum1;
    }
    for (; j < bands; ++j) {
        double sum = 0.0, power = 1.0;
        for (int i = 0; i <= 108 - j; ++i) {
            sum += power;
            power *= slopes[j];
        }
        upperSums[j] = sum;
    }
    // Both sums include the band itself, hence the minus 1. The divisor makes the shares that a
    // band hands out add up to its energy.
    for (int b = 0; b < bands; ++b)
        terms[b] = energy[b] / ((upperSums[b] + lowerSum[b]) - 1.0);
    math::powEach(slopes, 0.4, factors, bands);
    math::powEach(terms, 0.4, terms, bands);
    // The lower slope is the same for all bands, so one sweep from the top gathers what higher
    // bands send down. Upper slopes differ by source band, which is why the loops below carry each
    // source band up separately.
    sums[108] = terms[108];
    for (int b = 107; b >= 0; --b)
        sums[b] = sums[b + 1] * lowerSlopePow + terms[b];
    // Two source bands at a time: every sum still takes the lower source band's term first.
    int l = 0;
    for (; l + 1 < 108; l += 2) {
        const double f0 = factors[l];
        const double f1 = factors[l + 1];
        double m0 = terms[l] * f0;
        double m1 = terms[l + 1];
        sums[l + 1] = sums[l + 1] + m0;
        for (int i = l + 2; i < bands; ++i) {
            m0 = m0 * f0;
            m1 = m1 * f1;
            sums[i] = (sums[i] + m0) + m1;
        }
    }
    for (; l < 108; ++l) {
        double m = terms[l];
        for (int i = l + 1; i < bands; ++i) {
            m = m * factors[l];
            sums[i] = sums[i] + m;
        }
    }
    math::powEach(sums, 2.5, out, bands);
    for (int b = 0; b < bands; ++b)
        out[b] = out[b] / norm[b];
}

// Evens out level and slow spectral differences between the two signals. It reads the excitation
// patterns of the current channel from scratch and must run once per frame, as it advances
// smoothed states.
void DamageModel::adapt(std::int32_t channel)
{
    double* area = at(channelsAt + channel * channelStride);
    const double* a50 = at(a50At);
    const double* oneMinusA50 = at(oneMinusA50At);
    const double* eRef = at(excitationRefAt);
    const double* eTest = at(excitationTestAt);
    double* epRef = at(adaptedRefAt);
    double* epTest = at(adaptedTestAt);
    double* pRef = area + levelRefOffset;
    double* pTest = area + levelTestOffset;
    double num = 0.0;
    double den = 0.0;
    for (int j = 0; j < bands; ++j) {
        pRef[j] = oneMinusA50[j] * eRef[j] + a50[j] * pRef[j];
        pTest[j] = oneMinusA50[j] * eTest[j] + a50[j] * pTest[j];
        num += std::sqrt(pRef[j] * pTest[j]);
        den += pTest[j];
    }
    // If the test has 4 times the reference's energy in all bands, num / den is 0.5 and cl 0.25,
    // which brings the test down to the reference. Above 1 the reference is divided instead, so
    // neither side is raised. Empty patterns keep a factor of 1.
    double cl = 1.0;
    if (den > 0.0)
        cl = (num / den) * (num / den);
    for (int j = 0; j < bands; ++j) {
        if (cl > 1.0) {
            epRef[j] = eRef[j] / cl;
            epTest[j] = eTest[j];
        } else {
            epRef[j] = eRef[j];
            epTest[j] = eTest[j] * cl;
        }
    }

    double* rNum = area + correlationNumOffset;
    double* rDen = area + correlationDenOffset;
    double* rRef = at(ratioRefAt);
    double* rTest = at(ratioTestAt);
    for (int j = 0; j < bands; ++j) {
        // Only the ratio of the two sums is used, so they need no 1 - a50 factor. If the test
        // stays at twice the reference, the ratio is 2 and the test gets 0.5 while the reference
        // keeps 1.
        rNum[j] = epTest[j] * epRef[j] + a50[j] * rNum[j];
        rDen[j] = epRef[j] * epRef[j] + a50[j] * rDen[j];
        if (rDen[j] > 0.0) {
            if (rNum[j] >= rDen[j]) {
                rRef[j] = 1.0;
                rTest[j] = rDen[j] / rNum[j];
            } else {
                rRef[j] = rNum[j] / rDen[j];
                rTest[j] = 1.0;
            }
        } else if (j == 0) {
            rRef[j] = 1.0;
            rTest[j] = rNum[j] > 0.0 ? 0.0 : 1.0;
        } else if (rNum[j] > 0.0) {
            rTest[j] = 0.0;
            rRef[j] = 1.0;
        } else {
            // Both sums are zero: the band takes over the factors of the one below, which the
            // ascending loop has already set. Band 0 has none below and uses 1.
            rRef[j] = rRef[j - 1];
            rTest[j] = rTest[j - 1];
        }
    }

    double* corrRef = area + correctionRefOffset;
    double* corrTest = area + correctionTestOffset;
    for (int j = 0; j < bands; ++j) {
        // The average runs from three bands below to four above, over those that exist: 5 bands at
        // j = 0, 8 in the middle, 4 at j = 108.
        const int from = j - 3 < 0 ? 0 : j - 3;
        const int to = j + 4 > 108 ? 108 : j + 4;
        double sumRef = 0.0;
        double sumTest = 0.0;
        for (int i = from; i <= to; ++i) {
            sumRef += rRef[i];
            sumTest += rTest[i];
        }
        const double count = static_cast<double>(to - from + 1);
        corrRef[j] = (sumRef / count) * oneMinusA50[j] + a50[j] * corrRef[j];
        corrTest[j] = (sumTest / count) * oneMinusA50[j] + a50[j] * corrTest[j];
        epRef[j] = corrRef[j] * epRef[j];
        epTest[j] = corrTest[j] * epTest[j];
    }
}

// position is the sample count at the frame's end, so position % 2048 is the slot of the oldest
// sample. frames remains this frame's index until the last line, as it selects the row of values
// to fill.
void DamageModel::processFrame(std::int64_t position)
{
    if (frames >= maxFrames)
        return;

    bool energyFlag = false;
    for (std::int32_t c = 0; c < channels; ++c) {
        const double* area = at(channelsAt + c * channelStride);
        double sumRef = 0.0;
        double sumTest = 0.0;
        // The newer half of the frame starts here: at position 3072 the oldest sample sits in slot
        // 1024 and sample 2048 in slot 0.
        const std::size_t newest = static_cast<std::size_t>((position + 1024) % 2048);
        for (std::size_t i = 0; i < 1024; ++i) {
            const std::size_t slot = (newest + i) & 2047;
            const double r = area[refRingOffset + slot] * 32768.0;
            const double t = area[testRingOffset + slot] * 32768.0;
            sumRef += r * r;
            sumTest += t * t;
        }
        // Over 1024 samples in 16-bit units this is an RMS of about 2.8; one signal in one channel
        // reaching it is enough for the frame.
        if (sumRef >= 8000.0 || sumTest >= 8000.0)
            energyFlag = true;
    }

    const double* w = at(windowAt);
    const double* ear = at(earWeightAt);
    const double* firstFraction = at(firstFractionAt);
    const double* lastFraction = at(lastFractionAt);
    const double* internalNoise = at(internalNoiseAt);
    const double* a30 = at(a30At);
    const double* oneMinusA30 = at(oneMinusA30At);
    const double* a50 = at(a50At);
    const double* oneMinusA50 = at(oneMinusA50At);

    auto bandValue = [&](const double* p, int j) {
        double s = firstFraction[j] * p[firstBin[j]];
        for (int k = firstBin[j] + 1; k <= lastBin[j] - 1; ++k)
            s += p[k];
        return (lastFraction[j] * p[lastBin[j]]) + s;
    };

    for (std::int32_t c = 0; c < channels; ++c) {
        double* area = at(channelsAt + c * channelStride);
        const std::int64_t rings[2] = {refRingOffset, testRingOffset};
        double* powers[2] = {at(powerRefAt), at(powerTestAt)};
        for (int s = 0; s < 2; ++s) {
            const double* ring = area + rings[s];
            const std::size_t oldest = static_cast<std::size_t>(position % 2048);
            for (std::size_t i = 0; i < 2048; ++i)
                spectrum[i] = {w[i] * ring[(oldest + i) & 2047], 0.0};
            dsp::fft(spectrum, -1);
            for (int k = 0; k < bins; ++k) {
                const std::complex<double> v = spectrum[static_cast<std::size_t>(k)];
                powers[s][k] = v.imag() * v.imag() + v.real() * v.real();
            }
        }

        double* wRef = at(weightedRefAt);
        double* wTest = at(weightedTestAt);
        double* noise = at(noiseSpectrumAt);
        for (int k = 0; k < bins; ++k) {
            wRef[k] = powers[0][k] * ear[k];
            wTest[k] = powers[1][k] * ear[k];
            // The difference of magnitudes, not of complex values, so a pure phase change adds no
            // noise.
            const double d = std::sqrt(wRef[k]) - std::sqrt(wTest[k]);
            noise[k] = d * d;
        }

        double* bRef = at(bandRefAt);
        double* bTest = at(bandTestAt);
        double* noiseBands = at(noiseBandsAt);
        for (int j = 0; j < bands; ++j) {
            bRef[j] = atLeastFloor(bandValue(wRef, j)) + internalNoise[j];
            bTest[j] = atLeastFloor(bandValue(wTest, j)) + internalNoise[j];
            noiseBands[j] = atLeastFloor(bandValue(noise, j));
        }

        double* sRef = at(spreadRefAt);
        double* sTest = at(spreadTestAt);
        spread(bRef, sRef);
        spread(bTest, sTest);

        double* eRef = at(excitationRefAt);
        double* eTest = at(excitationTestAt);
        double* stateRef = area + smoothRefOffset;
        double* stateTest = area + smoothTestOffset;
        for (int j = 0; j < bands; ++j) {
            // A rise shows at once and a fall decays, because the larger of the new and the
            // smoothed value is taken. With a30 at 0.49 and a state of 100, a new value of 0 gives
            // 49, and a new 200 gives 200 rather than 151.
            stateRef[j] = oneMinusA30[j] * sRef[j] + a30[j] * stateRef[j];
            stateTest[j] = oneMinusA30[j] * sTest[j] + a30[j] * stateTest[j];
            eRef[j] = sRef[j] > stateRef[j] ? sRef[j] : stateRef[j];
            eTest[j] = sTest[j] > stateTest[j] ? sTest[j] : stateTest[j];
        }

        double* modDiffRef = area + modDiffRefOffset;
        double* modDiffTest = area + modDiffTestOffset;
        double* avgRef = area + avgLoudRefOffset;
        double* avgTest = area + avgLoudTestOffset;
        double* prevRef = area + prevLoudRefOffset;
        double* prevTest = area + prevLoudTestOffset;
        double* modRef = at(modulationRefAt);
        double* modTest = at(modulationTestAt);
        double loudRef[bands];
        double loudTest[bands];
        math::powEach(sRef, 0.3, loudRef, bands);
        math::powEach(sTest, 0.3, loudTest, bands);
        for (int j = 0; j < bands; ++j) {
            const double wr = loudRef[j];
            const double xt = loudTest[j];
            // 46.875 is the number of hops per second, 48000 / 1024, which turns the change per
            // frame into a rate. prevRef and prevTest may be overwritten only after this.
            modDiffRef[j] = std::fabs(wr - prevRef[j]) * (oneMinusA50[j] * 46.875) + a50[j] * modDiffRef[j];
            modDiffTest[j] = std::fabs(xt - prevTest[j]) * (oneMinusA50[j] * 46.875) + a50[j] * modDiffTest[j];
            avgRef[j] = oneMinusA50[j] * wr + a50[j] * avgRef[j];
            avgTest[j] = oneMinusA50[j] * xt + a50[j] * avgTest[j];
            prevRef[j] = wr;
            prevTest[j] = xt;
            modRef[j] = modDiffRef[j] / (avgRef[j] / 0.3 + 1.0);
            modTest[j] = modDiffTest[j] / (avgTest[j] / 0.3 + 1.0);
        }

        // adapt reads the scratch patterns of channel c, which the next round overwrites.
        adapt(c);
        frameVariables(c, energyFlag);
    }

    const double* firstArea = at(channelsAt);
    double product = 1.0;
    double steps = 0.0;
    // Per band the highest value among the channels counts, chosen separately for probability and
    // steps. The chance of noticing something in at least one band is 1 minus the product of the
    // misses: 0.5 and 0.2 give 1 - 0.5 * 0.8 = 0.6.
    for (int j = 0; j < bands; ++j) {
        double pmax = 0.0;
        double qmax = 0.0;
        for (std::int32_t c = 0; c < channels; ++c) {
            const double* area = firstArea + c * channelStride;
            if (area[detectionProbabilityOffset + j] > pmax)
                pmax = area[detectionProbabilityOffset + j];
            if (area[detectionStepsOffset + j] > qmax)
                qmax = area[detectionStepsOffset + j];
        }
        product = product * (1.0 - pmax);
        steps += qmax;
    }
    double* values = at(frameValuesAt + frames * 3);
    values[0] = 1.0 - product;
    values[1] = steps;
    values[2] = energyFlag ? 1.0 : 0.0;
    ++frames;
}

} // namespace korvane::session::detail
