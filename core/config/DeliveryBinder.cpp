/*
 * Binds the ceilings for already mastered sources and the de-esser device. The first is a plain
 * list of ranges. The de-esser adds rules between keys: each maximum must exceed its minimum, the
 * manual depth follows the depth pair, and the quantile list must rise.
 */
#include "core/config/EngineBinder.h"
#include "core/config/ShapeReaders.h"

#include <limits>

namespace korvane::session::config::detail {

void bindMasteredDelivery(EngineBinding& binding, TableReader& masteredDelivery)
{
    Engine::MasteredDelivery& m = binding.engine.masteredDelivery;
    readNumberKeys(masteredDelivery, {
                                         {"loudAboveLufs", &m.loudAboveLufs, {-120.0, 0.0}},
                                         {"loudCeilingDbTp", &m.loudCeilingDbTp, {-12.0, 0.0}},
                                         {"regularCeilingDbTp", &m.regularCeilingDbTp, {-12.0, 0.0}},
                                     });
}

void bindDeEsser(EngineBinding& binding, TableReader& deEsser)
{
    Engine::DeEsser& d = binding.engine.deEsser;
    deEsser.readBool("offered", &d.offered);
    deEsser.readBool("automatic", &d.automatic);
    claimBand(binding, deEsser, &d.band);
    readNumberKeys(deEsser, {
                                {"q", &d.q, {0.1, 10.0}},
                                {"atk", &d.atk, {0.0, 1.0}},
                                {"rel", &d.rel, {0.0, 1.0}},
                                {"offsetDb", &d.offsetDb, {0.0, 40.0}},
                                {"ratioSlope", &d.ratioSlope, {0.0, 1.0}},
                            });
    const bool minDepth = deEsser.readNumber("minDepthDb", &d.minDepthDb, Bounds{0.0, 24.0});
    const bool maxDepth = deEsser.readNumber("maxDepthDb", &d.maxDepthDb, Bounds{0.0, 24.0});
    // Strict, so equal depths are refused: 6 and 6 would leave no range between them.
    if (minDepth && maxDepth && !(d.maxDepthDb > d.minDepthDb))
        deEsser.refuse("maxDepthDb", Refusal::OutOfOrder);
    deEsser.readNumber("confidenceAbove", &d.confidenceAbove, Bounds{0.0, 1.0});
    const bool minDelta = deEsser.readNumber("minDeltaLufs", &d.minDeltaLufs, Bounds{-6.0, 6.0});
    const bool maxDelta = deEsser.readNumber("maxDeltaLufs", &d.maxDeltaLufs, Bounds{-6.0, 6.0});
    if (minDelta && maxDelta && !(d.maxDeltaLufs > d.minDeltaLufs))
        deEsser.refuse("maxDeltaLufs", Refusal::OutOfOrder);
    readNumberKeys(deEsser, {
                                {"centreStepHz", &d.centreStepHz, {1.0, std::numeric_limits<double>::max()}},
                                {"widthStepOct", &d.widthStepOct, {0.01, 1.0}},
                                {"depthStepDb", &d.depthStepDb, {0.01, 6.0}},
                            });
    readPair(deEsser, "centreHz", &d.centreHz, Bounds{500.0, 24000.0});
    readPair(deEsser, "widthOct", &d.widthOct, Bounds{0.05, 8.0});
    // The bounds returned here become the range of manualDepthDb on the next line, so the pair has
    // to be read first.
    const Bounds depth = readPair(deEsser, "depthDb", &d.depthDb, Bounds{-48.0, 0.0});
    deEsser.readNumber("manualDepthDb", &d.manualDepthDb, depth);
    if (readNumbers(deEsser, "witnessQuantiles", &d.witnessQuantiles, Bounds{0.0, 1.0})) {
        const std::vector<double>& w = d.witnessQuantiles;
        if (w.empty())
            deEsser.refuse("witnessQuantiles", Refusal::NotOneOf);
        // Starts at 1 to compare with the element before, which also means an empty list skips the
        // loop after its own refusal.
        for (std::size_t i = 1; i < w.size(); ++i) {
            if (!(w[i] > w[i - 1])) {
                refuseElement(binding.faults, deEsser, "witnessQuantiles", i, Refusal::OutOfOrder);
                // Stops at the first element that does not rise. In 0.5, 0.5, 0.9 the fault is
                // recorded for index 1 and the rest is not examined.
                break;
            }
        }
    }
}

} // namespace korvane::session::config::detail
