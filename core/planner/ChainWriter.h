#pragma once

#include "core/mastering/clipper/ClipperParams.h"
#include "core/mastering/chain/MasteringChainParams.h"
#include "core/planner/PlanInputs.h"
#include "core/planner/Rules.h"
#include "core/session/records/Devices.h"
#include "core/session/records/master/MasterReady.h"
#include "core/session/records/SaturationType.h"

namespace korvane::session::detail {

/** Writes the chain a master is rendered with into `ready`: a fresh request whose topology and
    parameters come from the engine document, the project's devices and the planner's findings.
    The request's target and delivery fields keep their defaults. */
void writeChain(const PlanInputs& inputs, const Devices& devices, command::MasterReady& ready);

/** The compressor group, its mix and bypass, and the clipper group and its bypass, from the
    glue and saturation findings. */
void writeDynamics(const PlanInputs& inputs, const Devices& devices, mastering::MasteringChainParams& params);

/** The limiter group with its peak clip, its bypass, and the dither group and its bypass, from
    the limiter and dither findings. */
void writeLimiter(const PlanInputs& inputs, const Devices& devices, mastering::MasteringChainParams& params);

/** The clipper settings of a saturation shape, drive and mix; the bias and DC blocker belong to
    the asymmetric shape only. */
mastering::ClipperParams clipperParams(const Rules& rules, SaturationType shape, double driveDb, double mix);

} // namespace korvane::session::detail
