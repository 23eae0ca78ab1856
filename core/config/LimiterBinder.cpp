/*
 * Binds the limiter section: its base keys, the peakClipper sub-table, two control ranges and the
 * oversampling pair. Numbers go straight into Engine::Limiter and are then compared in pairs, a
 * comparison being skipped when either read failed. The oversampling pair is different: it passes
 * through a local list and reaches the engine only once it has been accepted.
 */
#include "core/config/EngineBinder.h"
#include "core/config/ShapeReaders.h"

#include <limits>

namespace korvane::session::config::detail {

namespace {

// Refuses `key` with OutOfOrder when both reads succeeded and `upper` is not strictly above `lower`.
void refuseUnlessAbove(TableReader& reader, std::string_view key, bool read, double upper, bool otherRead,
                       double lower)
{
    // Written as a negated "greater than", so equal values are refused as well. The key should be
    // the one that holds `upper`, since that is where the refusal is reported.
    if (read && otherRead && !(upper > lower))
        reader.refuse(key, Refusal::OutOfOrder);
}

// Binds the peak clipper thresholds. manualDomain has to come first, because its bounds limit
// manualMinDb, manualMaxDb and betweenCutDb.
void bindPeakClipper(TableReader& limiter, Engine::Limiter::PeakClipper& p)
{
    std::optional<TableReader> r = openTable(limiter, "peakClipper");
    if (!r)
        return;
    std::uint8_t place = 0;
    readWordIndex(*r, "place", {"both", "limiter", "start"}, &place);
    const Bounds manual = readPair(*r, "manualDomain", &p.manualDomain, Bounds{0.0, 6.0});
    r->readNumber("littleNeedDb", &p.littleNeedDb, Bounds{0.0, 24.0});
    const Bounds ms{0.0, 1000.0};
    const bool shortP90 = r->readNumber("shortP90Ms", &p.shortP90Ms, ms);
    const bool longP90 = r->readNumber("longP90Ms", &p.longP90Ms, ms);
    // The long threshold must exceed the short one: 5 and 20 pass, 20 and 20 do not.
    refuseUnlessAbove(*r, "longP90Ms", longP90, p.longP90Ms, shortP90, p.shortP90Ms);
    const bool shortBass = r->readNumber("shortBassShare", &p.shortBassShare, Bounds{0.0, 1.0});
    const bool longBass = r->readNumber("longBassShare", &p.longBassShare, Bounds{0.0, 1.0});
    refuseUnlessAbove(*r, "longBassShare", longBass, p.longBassShare, shortBass, p.shortBassShare);
    const bool shortPlr = r->readNumber("shortPlrDb", &p.shortPlrDb, Bounds{0.0, 40.0});
    const bool longPlr = r->readNumber("longPlrDb", &p.longPlrDb, Bounds{0.0, 40.0});
    // For PLR the direction is reversed: here the short threshold must be the larger one, such as
    // 12 against 8.
    refuseUnlessAbove(*r, "shortPlrDb", shortPlr, p.shortPlrDb, longPlr, p.longPlrDb);
    // The bounds take in 0, so a second test turns a written 0 into an out-of-range fault.
    if (r->readNumber("clippedPerMinute", &p.clippedPerMinute, Bounds{0.0, 100000.0}) && !(p.clippedPerMinute > 0))
        recordOutOfRange(r->faults(), *r, "clippedPerMinute");
    r->readNumber("bassBelowHz", &p.bassBelowHz, Bounds{20.0, 2000.0});
    const bool minus = r->readNumber("densityMinusDb", &p.densityMinusDb, Bounds{0.0, 24.0});
    const bool within = r->readNumber("densityWithinDb", &p.densityWithinDb, Bounds{0.0, 24.0});
    refuseUnlessAbove(*r, "densityMinusDb", minus, p.densityMinusDb, within, p.densityWithinDb);
    r->readNumber("kneeDb", &p.kneeDb, Bounds{0.0, 1.0});
    const bool manualMin = r->readNumber("manualMinDb", &p.manualMinDb, manual);
    const bool manualMax = r->readNumber("manualMaxDb", &p.manualMaxDb, manual);
    refuseUnlessAbove(*r, "manualMaxDb", manualMax, p.manualMaxDb, manualMin, p.manualMinDb);
    r->readNumber("manualStepDb", &p.manualStepDb, Bounds{0.0, 3.0});
    const bool between = r->readNumber("betweenCutDb", &p.betweenCutDb, manual);
    const bool shortCut = r->readNumber("shortCutDb", &p.shortCutDb, Bounds{0.0, 12.0});
    // shortCutDb has its own range up to 12 and may go beyond the manual domain, but it must be
    // larger than betweenCutDb.
    refuseUnlessAbove(*r, "shortCutDb", shortCut, p.shortCutDb, between, p.betweenCutDb);
    r->rejectUnread();
}

} // namespace

void bindLimiter(EngineBinding& binding, TableReader& limiter)
{
    Engine::Limiter& l = binding.engine.limiter;
    // In effect only a lower limit of 1 ms, as the upper end is the largest finite double.
    const Bounds release{1.0, std::numeric_limits<double>::max()};
    limiter.readNumber("ceilingMarginDb", &l.ceilingMarginDb, Bounds{0.0, 3.0});
    limiter.readNumber("lookaheadMs", &l.lookaheadMs, Bounds{0.0, 20.0});
    const bool fast = limiter.readNumber("releaseMs", &l.releaseMs, release);
    limiter.readBool("dualRelease", &l.dualRelease);
    // The slow release may equal the fast one but not be shorter: 100 and 100 pass, 100 and 80 are
    // refused. The test does not depend on dualRelease.
    if (limiter.readNumber("slowReleaseMs", &l.slowReleaseMs, release) && fast && l.releaseMs > l.slowReleaseMs)
        limiter.refuse("slowReleaseMs", Refusal::OutOfOrder);
    bindPeakClipper(limiter, l.peakClipper);
    readControlRange(limiter, "releaseMsDomain", "releaseMsRange", "releaseMsStep", "releaseMsComfort",
                     &l.releaseMsControl, Bounds{1.0, 5000.0});
    readControlRange(limiter, "lookaheadMsDomain", "lookaheadMsRange", "lookaheadMsStep", "lookaheadMsComfort",
                     &l.lookaheadMsControl, Bounds{0.0, 20.0});
    std::vector<std::int32_t> factors;
    if (readInts(limiter, "oversamplingDomain", &factors, IntBounds{2, 16})) {
        // The size is tested first because the next branch indexes both elements. A single 4 gives
        // NotAPair, 8 and 8 give OutOfOrder, and 2 and 8 are stored as the pair 2.0, 8.0. After a
        // refusal the field keeps its earlier value.
        if (factors.size() != 2)
            limiter.refuse("oversamplingDomain", Refusal::NotAPair);
        else if (!(factors[1] > factors[0]))
            limiter.refuse("oversamplingDomain", Refusal::OutOfOrder);
        else
            l.oversamplingDomain = Pair{static_cast<double>(factors[0]), static_cast<double>(factors[1])};
    }
}

} // namespace korvane::session::config::detail
