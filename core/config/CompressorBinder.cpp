/*
 * Binds the compressor section: its words become enum values, its numbers are held to ranges, and
 * the nested limits and tempo tables are read when they can be opened. There are no rules between
 * keys here. The lookahead and side-chain filter values go on to the planner check behind
 * bindChain, so this has to run before it.
 */
#include "core/config/EngineBinder.h"
#include "core/config/ShapeReaders.h"

#include <limits>

namespace korvane::session::config::detail {

void bindCompressor(EngineBinding& binding, TableReader& compressor)
{
    Engine::Compressor& c = binding.engine.compressor;
    readWord(compressor, "detector", {"peak", "rms"}, &c.detector);
    compressor.readNumber("rmsWindowMs", &c.rmsWindowMs, Bounds{0.1, 1000.0});
    readWord(compressor, "link", {"max", "meanPower"}, &c.link);
    readWord(compressor, "mode", {"downCompress", "upCompress", "downExpand"}, &c.mode);
    compressor.readNumber("rangeDb", &c.rangeDb, Bounds{0.0, 120.0});
    compressor.readNumber("makeupDb", &c.makeupDb, Bounds{-24.0, 24.0});
    compressor.readBool("autoMakeup", &c.autoMakeup);
    compressor.readNumber("lookaheadMs", &c.lookaheadMs, Bounds{0.0, 20.0});
    compressor.readNumber("sidechainHpfHz", &c.sidechainHpfHz, Bounds{0.0, 1000.0});
    // One word is accepted today; another source needs a new ThresholdFrom value as well as a new
    // word.
    readWord(compressor, "thresholdFrom", {"shortTermP95"}, &c.thresholdFrom);
    if (std::optional<TableReader> limits = openTable(compressor, "limits")) {
        readLimits(*limits, "threshOffset", &c.limits.threshOffset, Bounds{-60.0, 60.0});
        readLimits(*limits, "attack", &c.limits.attack, Bounds{0.01, 1000.0});
        // The largest double as upper bound leaves the release without a practical ceiling, while
        // 1 remains its floor.
        readLimits(*limits, "release", &c.limits.release, Bounds{1.0, std::numeric_limits<double>::max()});
        readLimits(*limits, "knee", &c.limits.knee, Bounds{0.0, 48.0});
        limits->rejectUnread();
    }
    if (std::optional<TableReader> tempo = openTable(compressor, "tempo")) {
        tempo->readNumber("bpmWhenUnsure", &c.tempo.bpmWhenUnsure, Bounds{20.0, 400.0});
        readWord(*tempo, "trustedConfidence", {"low", "medium", "high"}, &c.tempo.trustedConfidence);
        tempo->rejectUnread();
    }
}

} // namespace korvane::session::config::detail
