#pragma once

#include "core/config/Engine.h"
#include "core/config/TableReader.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane::session::config::detail {

/** What the section binders share while one engine document is bound. */
struct EngineBinding {
    FaultList& faults;
    Engine& engine;
    /** The target names of the targets document bound in the same call, if any. */
    const std::optional<std::vector<std::string>>& targetNames;
    /** The engine document's root reader; whole-section refusals are recorded through it. */
    TableReader& root;
    /** EQ lanes claimed so far; each may be claimed once. */
    std::vector<std::int32_t> usedBands;
};

/** Binds the engine document's root: `defaults`, then every section in the
    engine's reading order, each through the section frame. The caller runs
    rejectUnread on the root afterwards. */
void bindEngine(FaultList& faults, TableReader& root, Engine& engine,
                const std::optional<std::vector<std::string>>& targetNames);

/** The `[input]` section. */
void bindInput(EngineBinding& binding, TableReader& input);
/** The `[tilt]` device. */
void bindTilt(EngineBinding& binding, TableReader& tilt);
/** The `[low]` shelf device. */
void bindLow(EngineBinding& binding, TableReader& low);
/** The `[bands]` devices. */
void bindBandDevices(EngineBinding& binding, TableReader& bands);
/** The `[eq]` section. */
void bindEq(EngineBinding& binding, TableReader& eq);
/** The `[hpf]` high-pass filter device; the first to claim an EQ lane. */
void bindHpf(EngineBinding& binding, TableReader& hpf);
/** The `[monoBass]` device. */
void bindMonoBass(EngineBinding& binding, TableReader& monoBass);
/** The `[limiter]` section. */
void bindLimiter(EngineBinding& binding, TableReader& limiter);
/** The `[compressor]` section. */
void bindCompressor(EngineBinding& binding, TableReader& compressor);
/** The `[glue]` device. */
void bindGlue(EngineBinding& binding, TableReader& glue);
/** The `[saturation]` device. */
void bindSaturation(EngineBinding& binding, TableReader& saturation);
/** The `[chain]` section and its check against the chain planner. */
void bindChain(EngineBinding& binding, TableReader& chain);
/** The `[stages]` section. */
void bindStages(EngineBinding& binding, TableReader& stages);
/** The `[dither]` section. */
void bindDither(EngineBinding& binding, TableReader& dither);
/** The `[masteredDelivery]` section. */
void bindMasteredDelivery(EngineBinding& binding, TableReader& masteredDelivery);
/** The `[deEsser]` device. */
void bindDeEsser(EngineBinding& binding, TableReader& deEsser);
/** Claims an EQ lane: reads `band` (0..23) and refuses it as Duplicate when already claimed. */
void claimBand(EngineBinding& binding, TableReader& device, std::int32_t* band);
/** The `[observations]` table: thresholds and levels of the observation kinds. */
void readObservations(FaultList& faults, TableReader& observations, ObservationRules& out);
/** The `[cost]` section. */
void bindCost(EngineBinding& binding, TableReader& cost);
/** The `[progress]` section. */
void bindProgress(EngineBinding& binding, TableReader& progress);
/** The `[blindTest]` section. */
void bindBlindTest(EngineBinding& binding, TableReader& blindTest);
/** The `[lowEnd]` section and its checks against the low-end analyser's planner. */
void bindLowEnd(EngineBinding& binding, TableReader& lowEnd);
/** The `[stereoBursts]` section and its check against the analyser's acceptance test. */
void bindStereoBursts(EngineBinding& binding, TableReader& stereoBursts);
/** The `[crest]` section and its check against the band-crest planner. */
void bindCrest(EngineBinding& binding, TableReader& crest);

} // namespace korvane::session::config::detail
