#pragma once

#include "core/analysis/StereoColumns.h"
#include "core/session/detail/measurement/MeasurementStore.h"

#include <cstdint>

namespace korvane::session::detail {

/** The stereo stage's sums over the whole source: of L², R², L·R, mid² and side² over the
    finite frames, the finite and non-finite frame counts, and whether the two channels were
    equal in every frame. */
struct StereoSums
{
    double left = 0.0;
    double right = 0.0;
    double product = 0.0;
    double mid = 0.0;
    double side = 0.0;
    std::int64_t finiteFrames = 0;
    std::int64_t nonFiniteFrames = 0;
    bool dualMono = true;
};

/** The stereo slot's result: whole-source width, correlation and level, the mono and dual-mono
    flags, and the "columns" array (width, correlation, rms per column) copied from the
    analyser's profile. */
struct StereoResults
{
    /** Adds `frames` frames to the sums; `right` is null for one channel (measured as L = R). */
    static void accumulate(StereoSums& sums, const float* left, const float* right, std::uint64_t frames);

    /** Appends the numbers and declares the "columns" array (its rows filled with `row`). */
    static void write(MeasurementStore& store, const analysis::StereoColumns& columns, const StereoSums& sums,
                      std::uint32_t channels, std::uint64_t frames, std::uint32_t sampleRate);

    /** Column `row`'s width, correlation and rms into `out`. */
    static void row(const analysis::StereoColumns& columns, std::uint64_t row, double* out);
};

} // namespace korvane::session::detail
