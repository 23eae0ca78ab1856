#pragma once

#include "core/eq/BandParams.h"
#include "core/planner/Rules.h"
#include "core/session/records/Devices.h"

#include <array>
#include <cstdint>

namespace korvane::session::detail {

/** The chain equaliser's 24 bands as the planner writes them: band 0 the high-pass, 1 the
    tilt, 2 the low shelf, and the five bands of the bands device at the engine's slots. */
using EqStage = std::array<eq::BandParams, 24>;

/** The band every writer starts from: off, a bell, lane 0 on at 1000 Hz, Q 1, 0 dB, 12 dB
    per octave. */
eq::BandParams defaultBand();

/** Sets all 24 bands to the default band. */
void resetStage(EqStage& stage);

/** The stage band of a single-band device (hpf 0, tilt 1, low 2); -1 for every other device.
    A value outside the enumeration traps. */
std::int32_t eqBand(Device device);

/** The stage slot of the `n`-th band of the bands device (body, mud, forward, brightness,
    air; n from 0 to 4), as the engine document names it. A slot that is not an integer below
    24 traps. */
std::int32_t bandsSlot(const Rules& rules, int n);

/** Writes the project's four equaliser devices, each resolved to its effective values, into
    bands 0, 1, 2 and the bands device's slots. The other bands are left as they are. */
void writeEq(const Devices& devices, const Rules& rules, EqStage& stage);

/** Writes effective equaliser values into bands 0, 1, 2 and the bands device's slots. A tilt or
    low shelf of exactly 0 dB, and a band of exactly 0 dB, are written off. */
void writeEq(const HpfFields<Value>& hpf, const TiltFields<Value>& tilt, const LowFields<Value>& low,
             const BandsFields<Value>& bands, const Rules& rules, EqStage& stage);

} // namespace korvane::session::detail
