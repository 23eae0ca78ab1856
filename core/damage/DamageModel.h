#pragma once

#include "core/damage/DamageWindow.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace korvane::session::detail {

/** The ear model and network that compare a reference and a processed (master) signal over one
    window at 48 kHz: frames of 2,048 samples every 1,024, FFT power spectra, outer and middle
    ear weighting, 109 critical bands with internal noise, spreading, time smoothing, level and
    pattern adaptation and modulation, the per-frame model output variables, their averages over
    the window, and the basic-version network's distortion index and difference grade. All
    tables and state live in one arena sized by `plan`; nothing is allocated after `prepare`.
    Every transcendental function is the core's own, so results are the same bits everywhere. */
struct DamageModel
{
    static constexpr int bands = 109;
    static constexpr int frameSize = 2048;
    static constexpr int hop = 1024;
    static constexpr int bins = 1025;
    static constexpr int rowValues = 11;
    static constexpr std::int64_t channelStride = 5848;

    /** What a model for `channels` and `capacity` samples per channel needs. */
    struct Plan
    {
        bool ok = false;
        std::int64_t doubles = 0;
        std::int64_t complexValues = 0;
    };

    // Arena offsets of the constant tables.
    std::int64_t windowAt = 0, earWeightAt = 0, firstFractionAt = 0, lastFractionAt = 0, internalNoiseAt = 0,
                 internalNoise03At = 0, thresholdAt = 0, loudnessIndexAt = 0, loudnessConstantAt = 0,
                 upperSlopeBaseAt = 0, lowerSlopeSumAt = 0, spreadNormAt = 0, maskFactorAt = 0, a30At = 0,
                 oneMinusA30At = 0, a50At = 0, oneMinusA50At = 0, harmonicWindowAt = 0;
    /** Start of the per-channel areas (channel c at channelsAt + c x channelStride). */
    std::int64_t channelsAt = 0;
    // Arena offsets of the shared work areas.
    std::int64_t powerRefAt = 0, powerTestAt = 0, weightedRefAt = 0, weightedTestAt = 0, noiseSpectrumAt = 0,
                 bandRefAt = 0, bandTestAt = 0, spreadRefAt = 0, spreadTestAt = 0, excitationRefAt = 0,
                 excitationTestAt = 0, adaptedRefAt = 0, adaptedTestAt = 0, modulationRefAt = 0,
                 modulationTestAt = 0, noiseBandsAt = 0, ratioRefAt = 0, ratioTestAt = 0, spreadTermsAt = 0,
                 upperFactorsAt = 0, spreadSumsAt = 0, logRatioAt = 0, correlationAt = 0;
    std::int64_t rowsAt = 0, frameValuesAt = 0;

    std::vector<double> arena;
    std::vector<std::complex<double>> spectrum;
    std::vector<std::complex<double>> correlationSpectrum;
    std::vector<std::complex<double>> harmonicSpectrum;
    std::int32_t firstBin[bands] = {};
    std::int32_t lastBin[bands] = {};
    double lowerSlope = 0.0;
    double lowerSlopePow = 0.0;
    double bandwidthFactor = 0.0;
    std::int32_t channels = 0;
    std::uint64_t capacity = 0;
    std::int64_t maxFrames = 0;
    std::int64_t pushed = 0;
    std::int64_t frames = 0;
    std::int64_t nonFinite = 0;
    std::int64_t overRange = 0;
    std::int64_t boundaryStart = -1;
    std::int64_t boundaryEnd = -1;
    bool prepared = false;
    bool finished = false;
    DamageWindow result{};

    /** The arena doubles and complex values for 1 or 2 channels and at most 2^40 samples. */
    static Plan plan(std::uint32_t channels, std::uint64_t capacity);
    /** The frames a window of `capacity` samples yields, the last one padded. */
    static std::int64_t framesFor(std::uint64_t capacity);
    /** Sizes, clears and builds the tables; false for a refused plan or a failed allocation. */
    bool prepare(std::int32_t channelCount, std::uint64_t windowCapacity);
    /** Empties a prepared model for a new window, keeping the tables. */
    void reset();
    /** Takes `frames` samples of both signals (`channels` pointers each); false, changing
        nothing, when unprepared, finished, mismatched, missing a pointer or over capacity. */
    bool push(const float* const* reference, const float* const* master, std::int32_t channelCount,
              std::int32_t frameCount);
    /** Pads and processes the last frame, then summarises the window into `result`. */
    void finish();

    /** The basic-version network: eleven model output variables -> distortion index. */
    static double network(const double* inputs);
    /** The difference grade of a distortion index, -3.98..0.22. */
    static double odgOf(double distortionIndex);

    double* at(std::int64_t offset) { return arena.data() + offset; }
    const double* at(std::int64_t offset) const { return arena.data() + offset; }

    void buildTables();
    void processFrame(std::int64_t position);
    void spread(const double* energy, double* out);
    void adapt(std::int32_t channel);
    double harmonicStructure(const double* powerRef, const double* powerTest);
    void frameVariables(std::int32_t channel, bool energyFlag);
    void summarise();
};

} // namespace korvane::session::detail
