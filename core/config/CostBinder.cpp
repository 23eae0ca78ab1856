/*
 * Binds the cost section and its pumping, damage and sections tables. Plain numbers go through
 * lists of key, destination and range; the rest of the code keeps rules between keys. Such a rule
 * is tested when the reads it depends on have succeeded, so a missing or bad value is not reported
 * a second time as an ordering fault. Each nested table rejects its own leftover keys.
 */
#include "core/config/EngineBinder.h"
#include "core/config/ShapeReaders.h"

#include <cmath>

namespace korvane::session::config::detail {

namespace {

void bindPumping(TableReader& cost, Engine::Cost::Pumping& p)
{
    std::optional<TableReader> r = openTable(cost, "pumping");
    if (!r)
        return;
    const bool high = r->readNumber("highPassHz", &p.highPassHz, Bounds{0.01, 1000.0});
    const bool low = r->readNumber("lowPassHz", &p.lowPassHz, Bounds{0.01, 1000.0});
    // The low-pass corner must lie strictly above the high-pass corner, or no band would remain
    // between them.
    if (high && low && !(p.lowPassHz > p.highPassHz))
        r->refuse("lowPassHz", Refusal::OutOfOrder);
    r->readNumber("settleSeconds", &p.settleSeconds, Bounds{0.0, 60.0});
    const bool rate = r->readNumber("minTraceRateHz", &p.minTraceRateHz, Bounds{1.0, 10000.0});
    // The low-pass corner must stay below half the slowest trace rate. With 10 Hz, a rate of 20
    // gives 10 and is refused, while 21 gives 10.5 and passes.
    if (low && rate && !(0.5 * p.minTraceRateHz > p.lowPassHz))
        r->refuse("lowPassHz", Refusal::AboveNyquist);
    r->rejectUnread();
}

void bindDamage(TableReader& cost, Engine::Cost::Damage& d)
{
    std::optional<TableReader> r = openTable(cost, "damage");
    if (!r)
        return;
    const bool window = r->readNumber("windowSeconds", &d.windowSeconds, Bounds{1.0, 60.0});
    const bool hop = r->readNumber("hopSeconds", &d.hopSeconds, Bounds{0.25, 60.0});
    if (window && hop) {
        // The divisor cannot be zero here, as an accepted hop is at least 0.25.
        const double hops = d.windowSeconds / d.hopSeconds;
        const double whole = std::floor(hops + 0.5);
        // The window must hold one to four whole hops. A window of 10 with a hop of 2.5 gives 4
        // and passes; a hop of 3 gives 3.33 and a hop of 2 gives 5, both refused. The small
        // tolerance absorbs rounding in the division.
        if (!(whole >= 1 && whole <= 4 && std::fabs(hops - whole) <= 1e-9))
            recordOutOfRange(r->faults(), *r, "hopSeconds");
    }
    if (readNumbers(*r, "gradeFloorsOdg", &d.gradeFloorsOdg, Bounds{-4.0, 0.0})) {
        const std::vector<double>& f = d.gradeFloorsOdg;
        // Four floors are required, each strictly below the one before: -1, -2, -3, -4 passes, a
        // repeated value does not. A wrong count is reported as OutOfOrder too.
        bool ordered = f.size() == 4;
        for (std::size_t i = 1; ordered && i < f.size(); ++i)
            ordered = f[i] < f[i - 1];
        if (!ordered)
            r->refuse("gradeFloorsOdg", Refusal::OutOfOrder);
    }
    r->readNumber("referenceBelowDb", &d.referenceBelowDb, Bounds{20.0, 120.0});
    r->readInt("resamplerTaps", &d.resamplerTaps, IntBounds{8, 256});
    r->rejectUnread();
}

void bindSections(TableReader& cost, Engine::Cost::Sections& s)
{
    std::optional<TableReader> r = openTable(cost, "sections");
    if (!r)
        return;
    readNumberKeys(*r, {
                           {"changeLu", &s.changeLu, {0.1, 40.0}},
                           {"minSeconds", &s.minSeconds, {0.0, 600.0}},
                           {"masterShorterByAtMost", &s.masterShorterByAtMost, {0.0, 1.0}},
                           {"minComparedShare", &s.minComparedShare, {0.0, 1.0}},
                       });
    r->readInt("worstNamedAbove", &s.worstNamedAbove, IntBounds{0, 1000});
    r->readNumber("quantile", &s.quantile, Bounds{0.0, 1.0});
    r->rejectUnread();
}

} // namespace

void bindCost(EngineBinding& binding, TableReader& cost)
{
    Engine::Cost& c = binding.engine.cost;
    readNumberKeys(cost, {
                             {"activityBelowIntegratedLu", &c.activityBelowIntegratedLu, {0.0, 120.0}},
                             {"activityFloorLufs", &c.activityFloorLufs, {-120.0, 0.0}},
                             {"limiterActiveInputDb", &c.limiterActiveInputDb, {-200.0, 0.0}},
                             {"firstBlockSeconds", &c.firstBlockSeconds, {0.1, 60.0}},
                             {"blockSeconds", &c.blockSeconds, {0.01, 10.0}},
                             {"histogramStepDb", &c.histogramStepDb, {0.001, 10.0}},
                             {"absoluteGateLufs", &c.absoluteGateLufs, {-120.0, 0.0}},
                             {"relativeGateLu", &c.relativeGateLu, {-60.0, 0.0}},
                             {"tooQuietBelowLufs", &c.tooQuietBelowLufs, {-120.0, 0.0}},
                             {"grWindowSeconds", &c.grWindowSeconds, {0.0001, 1.0}},
                         });
    const bool bucketsMin = cost.readInt("grTraceBucketsMin", &c.grTraceBucketsMin, IntBounds{1, 1048576});
    // Equal bucket limits are allowed. The read comes first in the condition, so the maximum is
    // read even when the minimum failed.
    if (cost.readInt("grTraceBucketsMax", &c.grTraceBucketsMax, IntBounds{1, 1048576}) && bucketsMin &&
        c.grTraceBucketsMax < c.grTraceBucketsMin)
        cost.refuse("grTraceBucketsMax", Refusal::OutOfOrder);
    if (readNumbers(cost, "printedQuantiles", &c.printedQuantiles, Bounds{0.0, 1.0}) &&
        !(c.printedQuantiles == std::vector<double>{0.5, 0.95}))
        cost.refuse("printedQuantiles", Refusal::Fixed);
    bindPumping(cost, c.pumping);
    bindDamage(cost, c.damage);
    bindSections(cost, c.sections);
}

} // namespace korvane::session::config::detail
