/*
 * Turns the spectra and band patterns of one frame into a row of eleven numbers, and at the end of
 * the window reduces those rows to averages and a grade. frameVariables reads shared work areas
 * and the channel's own state, so these must already hold the current frame and channel when it
 * runs. It writes to the arena row picked by `frames` and the channel. summarise later picks the
 * range of frames that counts, averages each column by its own rule, and passes the averages
 * through network and odgOf.
 */
#include "core/damage/DamageModel.h"

#include "core/damage/DamageModelLayout.h"
#include "core/damage/DamageTables.h"
#include "core/dsp/Fft.h"
#include "core/math/math.h"

#include <cmath>
#include <limits>

namespace korvane::session::detail {

using namespace damagelayout;

namespace {

constexpr double log2e = 1.4426950408889634;
constexpr double perBand = 0.22018348623853212; // 24 / 109
constexpr double modulationScale = 0.9174311926605505; // 100 / 109
// Marks an average that had no usable frames; it spreads through the sums and ends as a non-finite
// status in summarise.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

/** NaN stays in a maximum against 0, as in a plain comparison. */
double atLeastZero(double v) { return v < 0.0 ? 0.0 : v; }

// Each band adds constant x (base^0.23 - 1), clamped at zero, and the sum is scaled by 24/109.
// With excitation equal to threshold the base is s + (1 - s) = 1, so the band adds nothing; below
// threshold the term turns negative and the clamp removes it.
double totalLoudness(const double* excitation, const double* s, const double* threshold, const double* constant)
{
    double powers[DamageModel::bands];
    for (int j = 0; j < DamageModel::bands; ++j)
        powers[j] = (excitation[j] * s[j]) / threshold[j] + (1.0 - s[j]);
    math::powEach(powers, 0.23, powers, DamageModel::bands);
    double sum = 0.0;
    for (int j = 0; j < DamageModel::bands; ++j) {
        const double n = constant[j] * (powers[j] - 1.0);
        sum += atLeastZero(n);
    }
    return sum * perBand;
}

} // namespace

void DamageModel::frameVariables(std::int32_t channel, bool energyFlag)
{
    double* area = at(channelsAt + channel * channelStride);
    // `frames` is the index of the frame being processed here. With 2 channels, frame 3 and
    // channel 1 use row 7, which starts 77 doubles into the rows.
    double* row = at(rowsAt + (frames * channels + channel) * rowValues);
    const double* internalNoise = at(internalNoiseAt);
    const double* internalNoise03 = at(internalNoise03At);
    const double* threshold = at(thresholdAt);
    const double* s = at(loudnessIndexAt);
    const double* constant = at(loudnessConstantAt);
    const double* mask = at(maskFactorAt);
    const double* eRef = at(excitationRefAt);
    const double* eTest = at(excitationTestAt);
    const double* modRef = at(modulationRefAt);
    const double* modTest = at(modulationTestAt);
    const double* epRef = at(adaptedRefAt);
    const double* epTest = at(adaptedTestAt);
    const double* noiseBands = at(noiseBandsAt);
    const double* avgRef = area + avgLoudRefOffset;
    const double* powerRef = at(powerRefAt);
    const double* powerTest = at(powerTestAt);

    row[9] = totalLoudness(eRef, s, threshold, constant);
    row[10] = totalLoudness(eTest, s, threshold, constant);

    double d1 = 0.0;
    double d2 = 0.0;
    double weight = 0.0;
    for (int j = 0; j < bands; ++j) {
        const double mr = modRef[j];
        const double mt = modTest[j];
        // The first sum treats both directions alike, while the second counts a loss of modulation
        // at a tenth of a gain. For mr = 2, mt = 1 it adds 0.1 / 2.01; for mr = 1, mt = 2 it adds
        // 1 / 1.01.
        if (mr > mt) {
            d1 += (mr - mt) / (mr + 1.0);
            d2 += ((mr - mt) * 0.1) / (mr + 0.01);
        } else {
            d1 += (mt - mr) / (mr + 1.0);
            d2 += (mt - mr) / (mr + 0.01);
        }
        // This frame weight is near 1 per band when the averaged reference loudness is far above
        // the noise term and near 0 when far below. summarise uses it to weight both modulation
        // differences.
        weight += avgRef[j] / (internalNoise03[j] * 100.0 + avgRef[j]);
    }
    row[0] = d1 * modulationScale;
    row[1] = d2 * modulationScale;
    row[2] = weight;

    double noiseLoudness = 0.0;
    for (int j = 0; j < bands; ++j) {
        const double st = modTest[j] * 0.15 + 0.5;
        const double sr = modRef[j] * 0.15 + 0.5;
        const double a = epTest[j] * st;
        const double b = epRef[j] * sr;
        const double c = a - b > 0.0 ? a - b : 0.0;
        // Skipping bands without excess changes nothing, as c = 0 would give 1^0.23 - 1 = 0.
        if (c > 0.0) {
            // The log2e factor makes this e^(-1.5 x (test - ref) / ref). A test pattern twice the
            // reference gives e^-1.5, about 0.22, so a larger excess is masked less by b.
            const double beta = math::exp2((((epTest[j] - epRef[j]) * -1.5) / epRef[j]) * log2e);
            noiseLoudness += math::pow(internalNoise[j] / st, 0.23) *
                             (math::pow(c / (internalNoise[j] + beta * b) + 1.0, 0.23) - 1.0);
        }
    }
    noiseLoudness = noiseLoudness * perBand;
    row[3] = noiseLoudness < 0.0 ? 0.0 : noiseLoudness;

    double nmrSum = 0.0;
    double nmrMax = 0.0;
    for (int j = 0; j < bands; ++j) {
        const double r = noiseBands[j] / (mask[j] * eRef[j]);
        nmrSum += r;
        if (r > nmrMax)
            nmrMax = r;
    }
    // Kept as a linear ratio; summarise averages over frames first and converts to decibels
    // afterwards.
    row[6] = nmrSum / 109.0;
    row[7] = nmrMax;

    // The noise floor is the strongest test bin from 921 to 1023, and it serves for both signals.
    // The searches run downwards and store index + 1, so 0 means that no bin passed.
    double zero = powerTest[921];
    for (int k = 922; k <= 1023; ++k)
        if (powerTest[k] > zero)
            zero = powerTest[k];
    std::int32_t bandwidthRef = 0;
    for (int k = 920; k >= 0; --k)
        if (powerRef[k] >= 10.0 * zero) {
            bandwidthRef = k + 1;
            break;
        }
    std::int32_t bandwidthTest = 0;
    // Starting below the reference edge keeps the test bandwidth from exceeding it. With a
    // reference of 0 the loop does not run and the test stays 0.
    for (int k = bandwidthRef - 1; k >= 0; --k)
        if (powerTest[k] >= bandwidthFactor * zero) {
            bandwidthTest = k + 1;
            break;
        }
    row[4] = static_cast<double>(bandwidthRef);
    row[5] = static_cast<double>(bandwidthTest);

    double* probability = area + detectionProbabilityOffset;
    double* detectionSteps = area + detectionStepsOffset;
    // The logarithms, powers and exponentials of all bands each run over the whole array.
    double levelRef[bands], levelTest[bands], levels[bands], differences[bands], terms[bands];
    math::log10Each(eRef, levelRef, bands);
    math::log10Each(eTest, levelTest, bands);
    for (int j = 0; j < bands; ++j) {
        const double lRef = 10.0 * levelRef[j];
        const double lTest = 10.0 * levelTest[j];
        const double e = lRef - lTest;
        // When the reference is louder, the level leans towards the test signal: 60 dB against 50
        // dB gives 35 + 18 = 53 dB.
        const double l = e > 0.0 ? lTest * 0.7 + lRef * 0.3 : lTest;
        differences[j] = e;
        levels[j] = l;
        terms[j] = 6.39468 / l;
    }
    math::powEach(terms, 1.71332, terms, bands);
    for (int j = 0; j < bands; ++j) {
        const double e = differences[j];
        const double l = levels[j];
        // For a level at or below zero the power term is not used, and this huge step drives the
        // detection probability to practically 0.
        double step = 1e30;
        if (l > 0.0)
            step = ((((l * 9.01033e-11 + 5.05622e-6) * l - 0.00102438) * l + 0.0550197) * l - 0.198719) +
                   5.95072 * terms[j];
        const double x = (e / step) * (e / step);
        // Fourth power when the reference is louder, sixth otherwise. In both cases a difference
        // of exactly one step gives 1 - 2^-1 = 0.5.
        terms[j] = e > 0.0 ? -(x * x) : -(x * (x * x));
        // Whole decibels count here: a difference of 2.7 with a step of 0.5 gives 4 steps, and one
        // below 1 dB gives none.
        detectionSteps[j] = std::fabs(std::trunc(e)) / step;
    }
    math::exp2Each(terms, terms, bands);
    for (int j = 0; j < bands; ++j)
        probability[j] = 1.0 - terms[j];

    // The -1 fills the column for frames without a computed value; summarise averages this column
    // over frames whose third frame value is nonzero.
    row[8] = energyFlag ? harmonicStructure(powerRef, powerTest) : -1.0;
}

// Correlates the log spectral ratio with itself over 256 lags, then returns the strongest peak in
// the power spectrum of that correlation. Identical spectra give a ratio of 1, logs of 0,
// correlations all 1 and a zero spectrum, so the result is 0. It overwrites shared scratch, so
// calls on one model must not overlap.
double DamageModel::harmonicStructure(const double* powerRef, const double* powerTest)
{
    double* d = at(logRatioAt);
    for (int n = 0; n < 512; ++n) {
        // The floor keeps both the division and the logarithm finite for empty bins; bin 0 is left
        // out.
        const double t = powerTest[n + 1] > 1e-30 ? powerTest[n + 1] : 1e-30;
        const double r = powerRef[n + 1] > 1e-30 ? powerRef[n + 1] : 1e-30;
        d[n] = t / r;
    }
    math::log2Each(d, d, 512);
    std::vector<std::complex<double>>& z = correlationSpectrum;
    // Two real sequences share one transform: the first 256 values padded with zeros as the real
    // part, all 512 as the imaginary part. The padding keeps lags 0 to 255 from wrapping round.
    for (int n = 0; n < 512; ++n)
        z[static_cast<std::size_t>(n)] = {n < 256 ? d[n] : 0.0, d[n]};
    dsp::fft(z, -1);
    // Separates the two spectra by symmetry and stores conj(A) x B at k and its conjugate at the
    // mirror bin. Both bins are read before either is written. At k = 0 and 256 they are the same
    // bin, and both formulas reduce to h x m.
    for (int k = 0; k <= 256; ++k) {
        const std::size_t i = static_cast<std::size_t>(k);
        const std::size_t mirror = static_cast<std::size_t>((512 - k) % 512);
        const double b = z[i].real();
        const double c = z[i].imag();
        const double dd = z[mirror].real();
        const double e = z[mirror].imag();
        const double f = (dd - b) * 0.5;
        const double g = (c - e) * 0.5;
        const double h = (b + dd) * 0.5;
        const double m = (c + e) * 0.5;
        z[i] = {f * g + h * m, h * f - g * m};
        const double bd = (b - dd) * 0.5;
        const double ec = (e - c) * 0.5;
        z[mirror] = {bd * ec + h * m, h * bd - ec * m};
    }
    dsp::fft(z, 1);

    double* correlation = at(correlationAt);
    double e0 = 0.0;
    for (int n = 0; n < 256; ++n)
        e0 += d[n] * d[n];
    correlation[0] = 1.0;
    double run = e0;
    for (int t = 1; t < 256; ++t) {
        // Slides the energy window by one, so that `run` covers d[t] to d[t + 255] without summing
        // again.
        run = (run + d[t + 255] * d[t + 255]) - d[t - 1] * d[t - 1];
        const double energy = e0 * run;
        // 0.001953125 is 1/512, the transform length. Zero energy, or a rounded result below zero,
        // yields 1 instead of an invalid root.
        correlation[t] = energy > 0.0 ? (z[static_cast<std::size_t>(t)].real() * 0.001953125) / std::sqrt(energy) : 1.0;
    }
    double mean = 0.0;
    for (int t = 0; t < 256; ++t)
        mean += correlation[t];
    // Removing the mean before windowing keeps the constant part of the correlation from
    // dominating the low bins.
    mean = mean * 0.00390625;
    const double* hw = at(harmonicWindowAt);
    for (int t = 0; t < 256; ++t)
        harmonicSpectrum[static_cast<std::size_t>(t)] = {(correlation[t] - mean) * hw[t], 0.0};
    dsp::fft(harmonicSpectrum, -1);
    auto power = [this](int k) {
        const std::complex<double> v = harmonicSpectrum[static_cast<std::size_t>(k)];
        return v.real() * v.real() + v.imag() * v.imag();
    };
    // Skips the slope falling from bin 0: the peak search begins at the first bin stronger than
    // its predecessor. If the power does not rise anywhere, there is no peak.
    int start = 0;
    for (int k = 1; k <= 128; ++k)
        if (power(k - 1) < power(k)) {
            start = k;
            break;
        }
    if (start == 0)
        return 0.0;
    double best = 0.0;
    for (int k = start; k <= 128; ++k)
        if (power(k) > best)
            best = power(k);
    return best;
}

// Inputs must come in the order summarise builds them. The first ten are scaled by their table
// range, while the last, a fraction of frames, enters unscaled. The grouping of the sums matters
// too, since regrouping floating-point additions can change the last bits.
double DamageModel::network(const double* inputs)
{
    using namespace damagetables;
    double h[hiddenCount];
    for (int j = 0; j < hiddenCount; ++j) {
        double acc = ((inputs[0] - inputMin[0]) * inputWeight[0][j]) / (inputMax[0] - inputMin[0]) + hiddenBias[j];
        for (int i = 1; i <= 9; ++i)
            acc = acc + ((inputs[i] - inputMin[i]) * inputWeight[i][j]) / (inputMax[i] - inputMin[i]);
        acc = acc + inputs[10] * inputWeight[10][j];
        h[j] = 1.0 / (math::exp2(acc * -log2e) + 1.0);
    }
    return ((h[0] * outputWeight[0] + outputBias) + h[1] * outputWeight[1]) + h[2] * outputWeight[2];
}

double DamageModel::odgOf(double distortionIndex)
{
    // An index of 0 gives 0.5 x 4.2 - 3.98 = -1.88.
    return (1.0 / (math::exp2(distortionIndex * -log2e) + 1.0)) * 4.2 - 3.98;
}

void DamageModel::summarise()
{
    result = DamageWindow{};
    result.frames = frames;
    result.nonFinite = nonFinite;
    result.overRange = overRange;
    // The early returns keep the default values in the averages and grades; non-finite samples
    // take precedence over the range check.
    if (nonFinite > 0) {
        result.status = code(WindowStatus::nonFiniteSamples);
        return;
    }
    if (overRange > 0) {
        result.status = code(WindowStatus::overRange);
        return;
    }
    if (boundaryStart == -1 || frames == 0) {
        result.status = code(WindowStatus::noAudibleData);
        return;
    }
    // Picks the earliest frame that contains the start: sample 5000 gives 3976 >> 10 = 3, and
    // frame 3 spans 3072 to 5119. The end picks the last frame starting at or before it, limited
    // to the frames that exist.
    const std::int64_t first = boundaryStart >= 2048 ? (boundaryStart - 1024) >> 10 : 0;
    const std::int64_t last = boundaryEnd / 1024 < frames - 1 ? boundaryEnd / 1024 : frames - 1;
    if (last < first) {
        result.status = code(WindowStatus::noAudibleData);
        return;
    }
    result.firstFrame = first;
    result.lastFrame = last;
    const double count = static_cast<double>(last - first + 1);

    auto row = [this](std::int64_t frame, std::int32_t channel) {
        return at(rowsAt + (frame * channels + channel) * rowValues);
    };
    auto frameValue = [this](std::int64_t frame) { return at(frameValuesAt + frame * 3); };

    // Leaves the first 24 frames, about half a second, out of the modulation and noise loudness
    // averages.
    const std::int64_t delayed = first > 24 ? first : 24;
    // last + 1 stands for "not found". A channel qualifies once both signals have reached a
    // loudness of 0.1, plus 3 frames: 5 and 7 give 10. The earliest channel sets the start for
    // all.
    std::int64_t loud = last + 1;
    for (std::int32_t c = 0; c < channels; ++c) {
        std::int64_t ref = -1;
        std::int64_t test = -1;
        for (std::int64_t n = first; n <= last; ++n) {
            if (ref < 0 && row(n, c)[9] >= 0.1)
                ref = n;
            if (test < 0 && row(n, c)[10] >= 0.1)
                test = n;
        }
        if (ref >= 0 && test >= 0) {
            const std::int64_t candidate = (ref > test ? ref : test) + 3;
            if (candidate < loud)
                loud = candidate;
        }
    }
    const std::int64_t loudStart = delayed > loud ? delayed : loud;

    // 1.5 dB as a linear ratio, about 1.41, because the stored maxima are linear.
    const double distortedFloor = math::exp10(0.15);
    double sums[9] = {};
    for (std::int32_t c = 0; c < channels; ++c) {
        double bwRef = 0.0, bwTest = 0.0;
        std::int64_t bwCount = 0;
        double nmr = 0.0;
        std::int64_t distorted = 0;
        double ehs = 0.0;
        std::int64_t ehsCount = 0;
        for (std::int64_t n = first; n <= last; ++n) {
            const double* r = row(n, c);
            if (r[4] > 346.0) {
                bwRef += r[4];
                bwTest += r[5];
                ++bwCount;
            }
            nmr += r[6];
            if (r[7] >= distortedFloor)
                ++distorted;
            if (frameValue(n)[2] != 0.0) {
                ehs += r[8];
                ++ehsCount;
            }
        }
        const double meanRef = bwCount > 0 ? bwRef / static_cast<double>(bwCount) : nan;
        const double meanTest = bwCount > 0 ? bwTest / static_cast<double>(bwCount) : nan;
        const double totalNmrDb = 10.0 * math::log10(nmr / count);
        result.totalNmrDb[c] = totalNmrDb;
        const double ehsValue = ehsCount > 0 ? (ehs * 1000.0) / static_cast<double>(ehsCount) : nan;

        double winMod = nan;
        // Needs at least four frames. From 24 to 30 the windows start at 24 to 27, which are 4,
        // matching last - delayed - 2.
        if (!(last < delayed || last - delayed < 3)) {
            double acc = 0.0;
            for (std::int64_t n = delayed; n <= last - 3; ++n) {
                const double v = (((std::sqrt(row(n + 3, c)[0]) + std::sqrt(row(n + 2, c)[0])) +
                                   std::sqrt(row(n + 1, c)[0])) +
                                  std::sqrt(row(n, c)[0])) *
                                 0.25;
                acc += (v * v) * (v * v);
            }
            winMod = std::sqrt(acc / static_cast<double>(last - delayed - 2));
        }

        double weight = 0.0, a1 = 0.0, a2 = 0.0;
        for (std::int64_t n = delayed; n <= last; ++n) {
            const double* r = row(n, c);
            weight += r[2];
            a1 += r[0] * r[2];
            a2 += r[2] * r[1];
        }
        const double avg1 = weight > 0.0 ? a1 / weight : nan;
        const double avg2 = weight > 0.0 ? a2 / weight : nan;

        double noise = nan;
        if (last >= loudStart) {
            double sq = 0.0;
            for (std::int64_t n = loudStart; n <= last; ++n)
                sq += row(n, c)[3] * row(n, c)[3];
            noise = std::sqrt(sq / static_cast<double>(last - loudStart + 1));
        }

        const double* area = at(channelsAt + c * channelStride);
        const double diff = area[diffEnergyOffset];
        const double refEnergy = area[refEnergyOffset];
        // No difference at all gives minus infinity, which passes the transparency test; a
        // difference against a silent reference gives plus infinity.
        double ratio = -std::numeric_limits<double>::infinity();
        if (diff != 0.0)
            ratio = refEnergy > 0.0 ? 10.0 * math::log10(diff / refEnergy) : std::numeric_limits<double>::infinity();
        result.noiseRatioDb[c] = ratio;

        const double values[9] = {meanRef, meanTest, totalNmrDb, winMod, ehsValue, avg1, avg2, noise,
                                  static_cast<double>(distorted) / count};
        for (int i = 0; i < 9; ++i)
            sums[i] += values[i];
    }
    const double perChannel = static_cast<double>(channels);
    result.bandwidthRef = sums[0] / perChannel;
    result.bandwidthTest = sums[1] / perChannel;
    result.totalNmr = sums[2] / perChannel;
    result.winModDiff1 = sums[3] / perChannel;
    result.ehs = sums[4] / perChannel;
    result.avgModDiff1 = sums[5] / perChannel;
    result.avgModDiff2 = sums[6] / perChannel;
    result.rmsNoiseLoud = sums[7] / perChannel;
    result.relDistFrames = sums[8] / perChannel;

    std::int64_t detected = 0;
    double q = 0.0;
    double smooth = 0.0;
    double mfpd = 0.0;
    for (std::int64_t n = first; n <= last; ++n) {
        const double* v = frameValue(n);
        if (v[0] > 0.5)
            ++detected;
        q += v[1];
        // The maximum is taken after smoothing, so one frame at probability 1 from rest reaches
        // 0.1, and a second one 0.19.
        smooth = smooth * 0.9 + v[0] * 0.1;
        if (smooth > mfpd)
            mfpd = smooth;
    }
    result.mfpd = mfpd;
    if (detected > 0)
        result.adb = q > 0.0 ? math::log10(q / static_cast<double>(detected)) : -0.5;
    else
        result.adb = 0.0;

    const double inputs[11] = {result.bandwidthRef, result.bandwidthTest, result.totalNmr,   result.winModDiff1,
                               result.adb,          result.ehs,           result.avgModDiff1, result.avgModDiff2,
                               result.rmsNoiseLoud, result.mfpd,          result.relDistFrames};
    result.distortionIndex = network(inputs);
    result.odg = odgOf(result.distortionIndex);
    bool valid = std::isfinite(result.distortionIndex);
    for (double v : inputs)
        valid = valid && std::isfinite(v);
    bool transparent = true;
    // Every channel must pass both limits, so one audible channel prevents the transparent status.
    // In that status `odg` still holds the network's value and `gradeOdg` becomes 0.
    for (std::int32_t c = 0; c < channels; ++c)
        transparent = transparent && result.totalNmrDb[c] < -90.0 && result.noiseRatioDb[c] < -40.0;
    if (valid && transparent) {
        result.status = code(WindowStatus::transparent);
        result.gradeOdg = 0.0;
    } else {
        result.status = code(valid ? WindowStatus::graded : WindowStatus::nonFiniteOutput);
        result.gradeOdg = result.odg;
    }
}

} // namespace korvane::session::detail
