#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace korvane::session {

/** One lever of a curve landing: what it was planned to take and what it took. */
struct MasterCurveLever {
    /** The planned amount. */
    std::optional<double> planned;
    /** The amount taken, dB. */
    std::optional<double> taken;
    /** A third figure; for the peak cut the peak that the start clipper measured, dB. */
    std::optional<double> measured;
    /** 0 on plan, 1 missed, 2 saturation at its ceiling, 3 saturation off, 4 no lever, 5 renders
        spent, 6 no push, 7 fallback landing. */
    std::uint8_t stop = 0;
};

/** The curve-4 result of a master: the push on the limiter and its pumping prediction. */
struct MasterCurve4 {
    /** Least LU gained per dB of saturation drive (and of push). */
    double lambda = 0.0;
    /** The push on the limiter, dB. */
    double pushDb = 0.0;
    /** A SaturationType value, 0..7. */
    std::uint8_t saturationType = 0;
    /** The push after lowering it under the pumping cap, dB. */
    std::optional<double> loweredPushDb;
    std::optional<double> pumpCapDb;
    /** The pumping predicted at the lowered push, dB. */
    std::optional<double> pumpingAtLoweredDb;
    /** The pumping predicted at the push, dB. */
    std::optional<double> pumpingAtPushDb;
    /** The push was lowered to respect the cap. */
    bool lowered = false;
    /** The loudness ceiling reached, LUFS. */
    std::optional<double> ceilingLufs;
    /** How far the master is held below the ceiling, LU. */
    std::optional<double> heldLu;
    /** Any one of them makes the ceiling worth reporting. */
    std::array<bool, 3> held{};
    /** The saturation drive the walk settled on, dB. */
    std::optional<double> driveDb;
    /** The walk stopped at that drive because one more step of drive bought less than `lambda`
        per dB (not capped, not held by the loudness ceiling, not fixed, not off). */
    bool driveSpent = false;
};

/** What a curve-mode landing planned and took. A curve-4 master carries `curve4` and leaves the
    rest at its defaults. */
struct MasterCurve {
    /** The limiter budget, dB. */
    double limiterBudgetDb = 0.0;
    /** The peak cut's budget from the source's rare peaks, dB. */
    double cutBudgetDb = 0.0;
    MasterCurveLever cut;
    MasterCurveLever glue;
    MasterCurveLever saturation;
    MasterCurveLever limiter;
    /** The limiter outcome is known; then 2 means the ceiling was reached, any other value missed. */
    bool limiterOutcomeKnown = false;
    std::uint8_t limiterOutcome = 0;
    /** The reduction of the limiter's own clipper alone, dB. */
    std::optional<double> clipperAloneDb;
    /** The saturation drive on the knob, dB. */
    std::optional<double> knobDriveDb;
    std::uint32_t wholeRenders = 0;
    std::uint32_t replayedRenders = 0;
    /** The steering's stop, as a lever's. */
    std::uint8_t steeringStop = 0;
    std::optional<MasterCurve4> curve4;
};

} // namespace korvane::session
