#pragma once

#include "core/eq/BandParams.h"
#include "core/planner/EqDesigns.h"
#include "core/planner/EqStage.h"
#include "core/planner/Rules.h"
#include "core/session/records/Device.h"
#include "core/session/records/Project.h"

#include <span>

namespace korvane::session {

/** One point of an equaliser curve. */
struct EqPoint {
    double hz = 0.0;
    double db = 0.0;
};

/** The largest deviation of the equaliser (high-pass left out) and the device most
    responsible for it. */
struct EqFinding {
    /** The deviation is above the engine's warning level. */
    bool warn = false;
    /** Where it lies, Hz. */
    double hz = 0.0;
    /** The signed level there, dB. */
    double db = 0.0;
    /** tilt, low or bands. */
    Device device = Device::tilt;
};

} // namespace korvane::session

namespace korvane::session::detail {

/** Fills every point with its frequency on the logarithmic grid from 20 Hz to the smaller of
    20 kHz and 0.49 x `rate`, and the summed level of the enabled bands there. One point is the
    20 Hz point; at most 16 sections are evaluated. An enabled band of a type the planner never
    writes (4 to 7) traps. */
void eqCurve(std::span<const eq::BandParams> bands, double rate, std::span<EqPoint> points);

/** The curve of a project's equaliser devices, high-pass included. */
void eqCurve(const Project& project, const Rules& rules, double rate, std::span<EqPoint> points);

/** The same curve with the high-pass switched off. */
void eqOnlyCurve(const Project& project, const Rules& rules, double rate, std::span<EqPoint> points);

/** The finding of the devices' equaliser at `rate`. */
EqFinding eqFinding(const Devices& devices, const Rules& rules, double rate);

/** The finding of a written stage: the largest deviation over the 128-point grid of every band
    but the high-pass, and whether the tilt, the low shelf or the bands cause it. */
EqFinding eqFinding(const EqStage& stage, const Rules& rules, double rate);

/** The summed level of `sections` at `hz`, dB; each section floored at -240 dB. */
double levelDb(std::span<const BandSection> sections, double hz, double rate);

/** The attenuation of the high-pass design at `atHz`, dB (positive; 0 when the slope gives no
    section). The cutoff is held between 10 Hz and 0.49 x `rate`. */
double highPassLossDb(double cutoffHz, int slopeDbPerOct, double rate, double atHz);

/** The highest cutoff, not below 10 Hz, whose loss at `atHz` stays below `lossDb`. */
double highPassCutoffFor(double atHz, double lossDb, int slopeDbPerOct, double rate);

} // namespace korvane::session::detail
