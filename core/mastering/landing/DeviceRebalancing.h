#pragma once

#include "core/mastering/landing/LandingSettings.h"
#include "core/mastering/landing/DeviceBalance.h"
#include "core/mastering/landing/LandingRecords.h"
#include "core/mastering/chain/MasteringChain.h"
#include "core/mastering/chain/MasteringChainParams.h"
#include "core/mastering/landing/PassReadings.h"

#include <cstdint>

namespace korvane::mastering {

/** The reduction, dB, that a wet path reducing by `wetDb` gives when mixed in at `mix` (0..1)
    with the dry signal; 0 when the blend would not be positive. */
double blendedReductionDb(double wetDb, double mix);

/** The mix at which a wet reduction of `fullDb` blends to `wantedDb`, within 0..1: the inverse
    of `blendedReductionDb`. */
double mixForReductionDb(double fullDb, double wantedDb);

/** What the decision step knows of the pass just run. */
struct RebalancePass {
    /** The pass's record: its true peak and limiter budget reading. */
    const SolvePassRecord& record;
    /** The pass's readings: compressor and limiter summaries, the limiter's input peak. */
    const PassReadings& readings;
    /** The loudness the pass landed at, LUFS (NaN when not measured). */
    double landedLufs;
    /** Passes the landing may still run. */
    std::uint32_t passesLeft;
    /** The call is made on the pass that took the peak clipper's reference. */
    bool referencePass;
};

/** Shares the loudness work out between the devices by the asked shares of `settings`: measures
    what the glue (parallel compressor), the saturation (clipper) and the peak clipper took in
    the pass, works out what each should take, and moves the compressor mix, the clipper's
    drive and mix or the peak cut of a device that is off by more than the tolerance. Takes the
    start peak clipper's reference peak once when it is missing.

    `chain` is the chain the pass ran through (its clipper levels and start peak clipper's
    statistics are read); `params` is the solver's copy of its parameters. On a change both the
    copy and the chain's pending parameters are updated, `balance` counts the rebalance, and the
    answer is true: another pass is needed, whose pre-limiter gain must give back
    `correctionDb` (the level change the move is expected to cause; 0 when nothing changed).
    False, with nothing changed, after four rebalances, with fewer than four passes left, or
    when no device needs or can make a move. */
bool rebalanceDevices(DeviceBalance& balance, MasteringChain& chain, MasteringChainParams& params,
                      const session::detail::LandingSettings& settings, const RebalancePass& pass,
                      double& correctionDb);

} // namespace korvane::mastering
