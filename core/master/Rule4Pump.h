#pragma once

#include "core/master/CostMath.h"
#include "core/master/CostRules.h"

#include <array>
#include <cstdint>

namespace korvane::session::detail {

/** What the limiter's pumping is predicted from: the chain's limiter and the master's length,
    and the cost settings whose pumping band the meters grade. */
struct Rule4PumpModel {
    /** The chain's rate, Hz. */
    double rate = 0;
    /** The oversampling factor of the fine columns. */
    std::int32_t factor = 1;
    /** The limiter's look-ahead and the chain's other delay before it, frames. */
    std::int32_t lookahead = 0;
    std::int64_t offset = 0;
    double releaseMs = 0;
    double kneeDb = 0;
    /** No prediction is made. */
    bool off = false;
    /** The master's frames, and the points of its gain-reduction trace. */
    std::int64_t frames = 0;
    std::int64_t tracePoints = 0;
    CostRules cost{};
};

/** The pump prediction's work: a grid of pushes, each with its simulated envelope and a pumping
    meter, and the pumping each push is predicted to cause. */
struct Rule4PumpWork {
    static constexpr std::size_t kPushes = 121;
    /** The fixed charge of the work in a master's storage, bytes. */
    static constexpr std::uint64_t kBytes = 26312;

    Rule4PumpModel model{};
    std::uint32_t count = 0;
    /** A CostStatus: 8 before any prediction, 3 while one runs or after it failed, 0 when every
        meter answered, else the status of a meter that did not. */
    std::uint8_t status = code(CostStatus::running);
    std::array<double, kPushes> pushes{};
    /** Predicted pumping per push, dB; NaN where there is none. */
    std::array<double, kPushes> pumping{};
    std::array<double, kPushes> envelope{};
    std::array<double, kPushes> accumulator{};
    std::array<PumpMeter, kPushes> meters{};
};

/** Predicts the limiter's pumping for a grid of pushes from 0 up to the planned push `pushDb`
    (or the larger fill push `fillDb`): simulates the limiter's gain reduction over `count` fine
    peak columns of `width` oversampled frames each, with the clip level at `offsetDb` +
    `gainDb` on the columns' scale, and grades each push's trace with a pumping meter. False,
    with no prediction, when an input does not fit or a meter cannot start or answer. */
bool rule4PumpPredict(const Rule4PumpModel& model, const float* columns, std::uint64_t count, std::int64_t width,
                      double offsetDb, double gainDb, double pushDb, Rule4PumpWork& work, double fillDb);

/** The largest grid push up to `limitDb` whose predicted pumping is at most `capDb`; 0 when none
    qualifies, the cap is negative or there is no prediction. */
double rule4PumpChoose(const Rule4PumpWork& work, double capDb, double limitDb);

/** The predicted pumping at push `pushDb` (the first grid push within 1e-4 dB); NaN without a
    prediction or such a push. */
double rule4PumpAt(const Rule4PumpWork& work, double pushDb);

} // namespace korvane::session::detail
