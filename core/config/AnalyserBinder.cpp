/*
 * Reads the low-end and crest sections of the engine document into the engine record, then asks
 * the two analysers whether they could plan a run with those values. Each read applies its own
 * range first; a planner is asked once the values it needs have been read, because it judges their
 * combination. Both checks plan for two channels, walk the same list of rates and stop at the
 * first refusal. A refused plan is recorded as a fault beside those of the single keys.
 */
#include "core/analysis/BandCrest.h"
#include "core/analysis/LowEnd.h"
#include "core/config/EngineBinder.h"
#include "core/config/ShapeReaders.h"

#include <cmath>

namespace korvane::session::config::detail {

namespace {

// Both planner checks must pass at every rate listed here, so adding a rate narrows what documents
// are accepted.
constexpr double kCheckedRates[] = {8000.0, 44100.0, 48000.0, 96000.0};

// The transform order at a rate: fftOrder grows by one for each doubling of fftOrderUpToHz the
// rate needs, at most 32 steps.
std::int32_t fftOrderAt(const Engine::LowEnd::Run& run, double rate)
{
    double upTo = run.fftOrderUpToHz;
    std::int32_t k = 0;
    // A limit of zero stays zero when doubled, so the loop would run to its cap; such a limit, or
    // a rate that is not finite and positive, gets the base order.
    if (!(std::isfinite(rate) && rate > 0 && std::isfinite(upTo) && upTo > 0))
        return run.fftOrder;
    // With a base order of 12 and a limit of 48000, a rate of 96000 passes this test once and
    // gives 13; the comparison is strict, so 48000 itself stays at 12.
    while (rate > upTo && k <= 31) {
        ++k;
        upTo *= 2;
    }
    return run.fftOrder + k;
}

// Whether the low-end analyser plans a stereo run at every checked rate with this crossover.
bool lowEndPlans(const Engine::LowEnd& lowEnd, double crossoverHz)
{
    const Engine::LowEnd::Run& run = lowEnd.run;
    for (const double rate : kCheckedRates) {
        analysis::LowEndParams p;
        // Taken from the caller rather than from run, so bindLowEnd can test both of its
        // crossovers against otherwise equal parameters.
        p.crossoverHz = crossoverHz;
        p.lowNoteHz = run.lowNoteHz;
        p.highNoteHz = run.highNoteHz;
        p.noteTopHz = run.noteTopHz;
        p.lowestNoteFromHz = lowEnd.lowestNoteFromHz;
        p.referenceHz = 440.0;
        p.fftOrder = fftOrderAt(run, rate);
        p.fftHop = 0;
        p.dutyThresholdDb = run.dutyThresholdDb;
        p.skipBlocks = static_cast<std::uint32_t>(run.skipBlocks);
        p.hopCapacity = 65536;
        if (!analysis::LowEnd::plan(2, p, rate).ok)
            return false;
    }
    return true;
}

// The written hop is a whole multiple of 10 ms: mantissa m at scale s divisible by 10^(s+1).
bool onTenMsStep(const toml::Decimal& d)
{
    constexpr std::int64_t kLimit = std::int64_t{1} << 62;
    if (d.mantissa >= kLimit || d.mantissa <= -kLimit)
        return false;
    std::int64_t unit = 10;
    for (int i = 0; i < d.scale; ++i)
        unit *= 10;
    // Mantissa 125 at scale 1 is 12.5: unit is 100 and the remainder 25, so it fails. Mantissa 200
    // at scale 1 is 20 and passes.
    return d.mantissa % unit == 0;
}

} // namespace

void bindLowEnd(EngineBinding& binding, TableReader& lowEnd)
{
    Engine::LowEnd& l = binding.engine.lowEnd;
    lowEnd.readNumber("occupiedFromDuty", &l.occupiedFromDuty, Bounds{0.0, 1.0});
    lowEnd.readNumber("occupiedMarginWhenOnDb", &l.occupiedMarginWhenOnDb, Bounds{0.0, 40.0});
    lowEnd.readNumber("noteRangeShareAtLeastDb", &l.noteRangeShareAtLeastDb, Bounds{-240.0, 0.0});
    // Has to be read before run is checked, since lowEndPlans takes this value too.
    lowEnd.readNumber("lowestNoteFromHz", &l.lowestNoteFromHz, Bounds{0.0, 200.0});
    bool runChecked = false;
    if (std::optional<TableReader> run = openTable(lowEnd, "run")) {
        Engine::LowEnd::Run& r = l.run;
        const Bounds hz{0.0, 1000000.0};
        bool all = run->readNumber("crossoverHz", &r.crossoverHz, hz);
        // The read stands to the left of && so that it still happens after an earlier failure and
        // each key gets its own check.
        all = run->readNumber("lowNoteHz", &r.lowNoteHz, hz) && all;
        all = run->readNumber("highNoteHz", &r.highNoteHz, hz) && all;
        all = run->readNumber("noteTopHz", &r.noteTopHz, hz) && all;
        all = run->readInt("fftOrder", &r.fftOrder, IntBounds{0, 30}) && all;
        all = run->readNumber("fftOrderUpToHz", &r.fftOrderUpToHz, Bounds{1.0, 10000000.0}) && all;
        all = run->readNumber("dutyThresholdDb", &r.dutyThresholdDb, Bounds{-1000000.0, 1000000.0}) && all;
        all = run->readInt("skipBlocks", &r.skipBlocks) && all;
        run->rejectUnread();
        if (all) {
            // Set before planning, so a run that the analyser refuses still serves as the
            // comparison for infraLowCrossoverHz.
            runChecked = true;
            if (!lowEndPlans(l, r.crossoverHz))
                lowEnd.refuse("run", Refusal::AnalyzerRefuses);
        }
    }
    if (lowEnd.readNumber("infraLowCrossoverHz", &l.infraLowCrossoverHz, Bounds{0.0, 1000000.0}) && runChecked) {
        // An equal crossover is refused as well: 120 against 120 is out of order.
        if (!(l.infraLowCrossoverHz < l.run.crossoverHz))
            lowEnd.refuse("infraLowCrossoverHz", Refusal::OutOfOrder);
        else if (!lowEndPlans(l, l.infraLowCrossoverHz))
            lowEnd.refuse("infraLowCrossoverHz", Refusal::AnalyzerRefuses);
    }
}

void bindCrest(EngineBinding& binding, TableReader& crest)
{
    Engine::Crest& c = binding.engine.crest;
    const Bounds wide{-1e9, 1e9};
    bool edges = false;
    if (readNumbers(crest, "bandEdgesHz", &c.bandEdgesHz, wide)) {
        edges = c.bandEdgesHz.size() == 3;
        if (!edges)
            crest.refuse("bandEdgesHz", Refusal::NotOneOf);
    }
    // The step is tested on the decimal as written, in whole numbers, because a double cannot hold
    // most decimal fractions exactly.
    const std::optional<toml::Decimal> written = decimalAt(crest.table(), "hopMs");
    const bool hop = crest.readNumber("hopMs", &c.hopMs, wide);
    if (hop && written && !onTenMsStep(*written))
        crest.refuse("hopMs", Refusal::NotOnStep);
    const bool blockHops = crest.readInt("blockHops", &c.blockHops);
    const bool shareFloor = crest.readNumber("bandShareFloorDb", &c.bandShareFloorDb, wide);
    const bool floor = crest.readNumber("floorDb", &c.floorDb, wide);
    crest.readNumber("belowMeanSquareDb", &c.belowMeanSquareDb, Bounds{0.0, 200.0});
    crest.readNumber("noProgrammeDb", &c.noProgrammeDb, Bounds{-1000.0, 0.0});
    crest.rejectUnread();
    // Protects the three index reads below. The two keys left out of this test are not planner
    // parameters, so their failure does not stop the check.
    if (!(edges && hop && blockHops && shareFloor && floor))
        return;
    analysis::BandCrestParams params;
    params.bandEdgesHz = {c.bandEdgesHz[0], c.bandEdgesHz[1], c.bandEdgesHz[2]};
    params.hopMs = c.hopMs;
    params.blockHops = c.blockHops;
    params.floorDb = c.floorDb;
    params.bandShareFloorDb = c.bandShareFloorDb;
    for (const double rate : kCheckedRates) {
        if (!analysis::BandCrest::plan(2, 0, params, rate).ok) {
            binding.root.refuse("crest", Refusal::AnalyzerRefuses);
            // Leaving at the first failing rate records the refusal once instead of once per rate.
            return;
        }
    }
}

} // namespace korvane::session::config::detail
