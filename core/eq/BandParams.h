#pragma once

#include "core/eq/LaneParams.h"

#include <array>
#include <cstdint>

namespace korvane::eq {

/** The settings of one of the 24 EQ bands, with its dynamics and five lanes. */
struct BandParams
{
    /** Band in use. */
    bool on = false;
    /** A band type code (0 = bell). */
    std::int32_t type = 0;
    /** Swept band. */
    bool swept = false;
    /** Band bypassed. */
    bool bypass = false;
    /** Dynamics on ("dyn.on"). */
    bool dynOn = false;
    /** Dynamic range, dB ("dyn.rangeDb"). */
    double dynRangeDb = 0.0;
    /** Dynamics threshold, dB ("dyn.thrDb"). */
    double dynThrDb = -24.0;
    /** Automatic threshold ("dyn.thrAuto"). */
    bool dynThrAuto = true;
    /** Attack knob 0..1 ("dyn.atk"). */
    double dynAtk = 0.5;
    /** Release knob 0..1 ("dyn.rel"). */
    double dynRel = 0.5;
    /** The five lanes; lane 0 is on by default. */
    std::array<LaneParams, 5> lanes = {LaneParams{true}, LaneParams{}, LaneParams{}, LaneParams{},
                                       LaneParams{}};
};

} // namespace korvane::eq
