#pragma once

#include "core/eq/LaneParams.h"

#include <array>
#include <cstddef>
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

/** Visits every field of BandParams `a` beside the same field of `b`, in declaration order (each lane's through `laneFields`), as
    `m(a.field, b.field)`: the one list of the record's fields that its keys, fingerprints and
    comparisons read (`Params` is the record, const or not). */
template <class Params, class Visit>
void bandFields(Params& a, Params& b, Visit& m)
{
    m(a.on, b.on);
    m(a.type, b.type);
    m(a.swept, b.swept);
    m(a.bypass, b.bypass);
    m(a.dynOn, b.dynOn);
    m(a.dynRangeDb, b.dynRangeDb);
    m(a.dynThrDb, b.dynThrDb);
    m(a.dynThrAuto, b.dynThrAuto);
    m(a.dynAtk, b.dynAtk);
    m(a.dynRel, b.dynRel);
    for (std::size_t k = 0; k < a.lanes.size(); ++k)
        laneFields(a.lanes[k], b.lanes[k], m);
}

} // namespace korvane::eq
