#pragma once

#include "core/units/StoredCode.h"

#include <cstdint>

namespace korvane::session::detail {

/** How the perceptual model's grading of one window ended: the values of DamageWindow::status. */
enum class WindowStatus : std::int32_t
{
    notSummarised = 0,
    graded = 1,
    /** Graded and transparent: grades as ODG 0. */
    transparent = 2,
    noAudibleData = 3,
    nonFiniteSamples = 4,
    /** A model output variable or the DI not finite. */
    nonFiniteOutput = 5,
    /** Samples beyond plus or minus 8.0. */
    overRange = 6,
};

/** Stored as `code(s)`; a stored status code read by name: `window.status == WindowStatus::graded`. */
constexpr bool storedCode(WindowStatus) { return true; }

/** The perceptual model's result for one window. */
struct DamageWindow
{
    /** A WindowStatus: 0 not summarised; 1 graded; 2 graded and transparent (grades as ODG 0);
        3 no audible data; 4 non-finite samples; 5 a model output variable or the DI not finite;
        6 samples beyond plus or minus 8.0. */
    std::int32_t status = 0;
    /** The eleven model output variables, in the network's input order. */
    double bandwidthRef = 0.0;
    double bandwidthTest = 0.0;
    double totalNmr = 0.0;
    double winModDiff1 = 0.0;
    double adb = 0.0;
    double ehs = 0.0;
    double avgModDiff1 = 0.0;
    double avgModDiff2 = 0.0;
    double rmsNoiseLoud = 0.0;
    double mfpd = 0.0;
    double relDistFrames = 0.0;
    double distortionIndex = 0.0;
    double odg = 0.0;
    /** The ODG the grading job uses: `odg`, or 0 for a transparent window. */
    double gradeOdg = 0.0;
    std::int64_t frames = 0;
    /** The frames that hold the audible data, -1 while not set. */
    std::int64_t firstFrame = -1;
    std::int64_t lastFrame = -1;
    std::int64_t nonFinite = 0;
    std::int64_t overRange = 0;
    /** Each channel's total noise-to-mask ratio in dB (0 for an absent second channel). */
    double totalNmrDb[2] = {0.0, 0.0};
    /** Each channel's difference energy over reference energy for the whole window, in dB. */
    double noiseRatioDb[2] = {0.0, 0.0};
};

} // namespace korvane::session::detail
