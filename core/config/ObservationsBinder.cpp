/*
 * Binds the observations section into ObservationRules. readObservations reads doubtfulBelow
 * first, then opens one sub-table per observation through a local helper that also rejects
 * leftover keys. Larger tables have a reader function of their own, and small ones are read in a
 * lambda on the spot. Most rules concern a pair of thresholds: both are read and stored, then
 * order refuses one key if they are the wrong way round. The values stay stored after a refusal,
 * so the recorded faults decide whether the result can be used.
 */
#include "core/config/EngineBinder.h"
#include "core/config/ShapeReaders.h"

namespace korvane::session::config::detail {

namespace {

// The range for shares and other values that run from 0 to 1, ends included. Where zero is not
// allowed, the code adds its own test after the read.
const Bounds kShare{0.0, 1.0};

// Refuses `key` as OutOfOrder when both values were read and the order test fails.
void order(TableReader& r, std::string_view key, bool both, bool inOrder)
{
    // The caller works out inOrder before the call, even when a read failed, so the result counts
    // only if `both` is true. Strict or loose order is the caller's choice.
    if (both && !inOrder)
        r.refuse(key, Refusal::OutOfOrder);
}

// Two independent pairs, each strictly rising. Nothing ties warningFrom to from or fullAt.
void readDcOffset(TableReader& r, ObservationRules::DcOffset& d)
{
    const bool from = r.readNumber("from", &d.from, kShare);
    const bool fullAt = r.readNumber("fullAt", &d.fullAt, kShare);
    order(r, "fullAt", from && fullAt, d.fullAt > d.from);
    const bool warning = r.readNumber("warningFrom", &d.warningFrom, kShare);
    const bool error = r.readNumber("errorFrom", &d.errorFrom, kShare);
    order(r, "errorFrom", warning && error, d.errorFrom > d.warningFrom);
}

void readBitsUnused(TableReader& r, ObservationRules::BitsUnused& b)
{
    const IntBounds bits{1, 32};
    r.readInt("depthBits", &b.depthBits, bits);
    const bool from = r.readInt("fromBitsShort", &b.fromBitsShort, bits);
    const bool fullAt = r.readInt("fullAtBitsShort", &b.fullAtBitsShort, bits);
    order(r, "fullAtBitsShort", from && fullAt, b.fullAtBitsShort > b.fromBitsShort);
    const bool error = r.readInt("errorFromBitsShort", &b.errorFromBitsShort, bits);
    // Looser than the test above: with fromBitsShort 4, an error threshold of 4 passes and 3 is
    // refused, while fullAtBitsShort has to be at least 5.
    order(r, "errorFromBitsShort", from && error, !(b.errorFromBitsShort < b.fromBitsShort));
}

// Prominence and power are checked as separate pairs, so a fault in one does not hide a fault in
// the other.
void readHum(TableReader& r, ObservationRules::Hum& h)
{
    const Bounds prominence{0.0, 120.0};
    // Power is given at or below zero, so a rising pair moves towards zero: -60 then -40 passes,
    // -40 then -60 is refused.
    const Bounds power{-200.0, 0.0};
    const bool fromProminence = r.readNumber("fromProminenceDb", &h.fromProminenceDb, prominence);
    const bool fullAtProminence = r.readNumber("fullAtProminenceDb", &h.fullAtProminenceDb, prominence);
    order(r, "fullAtProminenceDb", fromProminence && fullAtProminence, h.fullAtProminenceDb > h.fromProminenceDb);
    const bool fromPower = r.readNumber("fromPowerDb", &h.fromPowerDb, power);
    const bool fullAtPower = r.readNumber("fullAtPowerDb", &h.fullAtPowerDb, power);
    order(r, "fullAtPowerDb", fromPower && fullAtPower, h.fullAtPowerDb > h.fromPowerDb);
    r.readNumber("warningFromSeverity", &h.warningFromSeverity, kShare);
}

// Reads the largest table. It takes the fault list as well as the reader because refuseElement
// needs it to report a single list element.
void readSibilance(FaultList& faults, TableReader& r, ObservationRules::Sibilance& s)
{
    const IntBounds hops{1, 10000};
    const bool minHops = r.readInt("minHops", &s.minHops, hops);
    const bool maxHops = r.readInt("maxHops", &s.maxHops, hops);
    order(r, "maxHops", minHops && maxHops, s.maxHops > s.minHops);
    const bool fromShare = r.readNumber("fromShareOverDomeDb", &s.fromShareOverDomeDb, Bounds{-60.0, 0.0});
    const bool fullAtShare = r.readNumber("fullAtShareOverDomeDb", &s.fullAtShareOverDomeDb, Bounds{-60.0, 0.0});
    // Both shares are zero or negative, so the full value must be the one closer to zero, such as
    // -12 and then -6.
    order(r, "fullAtShareOverDomeDb", fromShare && fullAtShare, s.fullAtShareOverDomeDb > s.fromShareOverDomeDb);
    r.readNumber("sideBelowMidDb", &s.sideBelowMidDb, Bounds{0.0, 60.0});
    r.readNumber("nearMonoShare", &s.nearMonoShare, kShare);
    const bool fromRate = r.readNumber("fromPerMinute", &s.fromPerMinute, Bounds{0.0, 10000.0});
    const bool fullAtRate = r.readNumber("fullAtPerMinute", &s.fullAtPerMinute, Bounds{0.0, 10000.0});
    order(r, "fullAtPerMinute", fromRate && fullAtRate, s.fullAtPerMinute > s.fromPerMinute);
    r.readInt("periodicToleranceHops", &s.periodicToleranceHops, IntBounds{0, 1000});
    if (readInts(r, "periodicMultiples", &s.periodicMultiples, IntBounds{1, 64})) {
        // Starts at 1 because each element is compared with the one before it. An empty list or a
        // single element therefore passes.
        for (std::size_t i = 1; i < s.periodicMultiples.size(); ++i) {
            if (!(s.periodicMultiples[i] > s.periodicMultiples[i - 1])) {
                refuseElement(faults, r, "periodicMultiples", i, Refusal::OutOfOrder);
                // Stops at the first break. For 2, 4, 3, 1 only index 2 is reported, and the 1
                // behind it is not.
                break;
            }
        }
    }
    const bool periodicFrom = r.readNumber("periodicFrom", &s.periodicFrom, kShare);
    const bool periodicFullAt = r.readNumber("periodicFullAt", &s.periodicFullAt, kShare);
    order(r, "periodicFullAt", periodicFrom && periodicFullAt, s.periodicFullAt > s.periodicFrom);
    r.readNumber("blindAtDuty", &s.blindAtDuty, kShare);
    const bool severityFrom = r.readNumber("severityFromDb", &s.severityFromDb, Bounds{0.0, 120.0});
    const bool severityFullAt = r.readNumber("severityFullAtDb", &s.severityFullAtDb, Bounds{0.0, 120.0});
    // These are positive decibels, in contrast to the share thresholds above, but the rule is the
    // same: the full value must be strictly greater.
    order(r, "severityFullAtDb", severityFrom && severityFullAt, s.severityFullAtDb > s.severityFromDb);
    r.readNumber("excessQuantile", &s.excessQuantile, kShare);
    r.readNumber("shareQuantile", &s.shareQuantile, kShare);
    r.readNumber("sideMidQuantile", &s.sideMidQuantile, kShare);
    r.readInt("loudestMoments", &s.loudestMoments, IntBounds{0, 1000});
}

// Pairs each key with the field that receives its level and reads them in one loop.
void readKinds(TableReader& r, ObservationRules::Kinds& k)
{
    // The key and the field must agree within a row, as nothing else checks it. A kind without a
    // row would keep its start level, and its key would still be unread when rejectUnread runs.
    const std::pair<std::string_view, ObservationLevel*> kinds[] = {
        {"clipping", &k.clipping},         {"dcOffset", &k.dcOffset},         {"bitsUnused", &k.bitsUnused},
        {"dualMono", &k.dualMono},         {"edgeSilence", &k.edgeSilence},   {"hum", &k.hum},
        {"humWandered", &k.humWandered},   {"spectralWall", &k.spectralWall}, {"loudestLowNote", &k.loudestLowNote},
        {"sibilance", &k.sibilance},       {"lowestLowBand", &k.lowestLowBand}, {"infraLow", &k.infraLow},
        {"wideBass", &k.wideBass},         {"polarity", &k.polarity},         {"alreadyLimited", &k.alreadyLimited},
        {"tooQuiet", &k.tooQuiet},         {"tooShort", &k.tooShort},
    };
    for (const auto& [key, level] : kinds)
        readLevel(r, key, level);
}

} // namespace

// Fills o in place. A sub-table that is not opened leaves its part of o unchanged, so the start
// values of the struct remain there.
void readObservations(FaultList& faults, TableReader& observations, ObservationRules& o)
{
    // Read before the sub-tables because humWandered compares its ceiling with this value. The
    // result is kept so that the comparison is skipped if the read failed.
    const bool doubtful = observations.readNumber("doubtfulBelow", &o.doubtfulBelow, kShare);
    // Opens a sub-table, runs the given reader on it and then rejects what was not read.
    // rejectUnread comes after the reader so that the keys it asked for already count as read. The
    // lambdas passed in must therefore not call it themselves.
    auto sub = [&](std::string_view key, auto&& read) {
        if (std::optional<TableReader> r = openTable(observations, key)) {
            read(*r);
            r->rejectUnread();
        }
    };
    sub("clipping", [&](TableReader& r) {
        if (r.readNumber("fullAtShareOfProgramme", &o.clipping.fullAtShareOfProgramme, kShare) &&
            !(o.clipping.fullAtShareOfProgramme > 0))
            recordOutOfRange(faults, r, "fullAtShareOfProgramme");
    });
    sub("dcOffset", [&](TableReader& r) { readDcOffset(r, o.dcOffset); });
    sub("bitsUnused", [&](TableReader& r) { readBitsUnused(r, o.bitsUnused); });
    sub("edgeSilence", [&](TableReader& r) {
        const bool from = r.readNumber("fromSeconds", &o.edgeSilence.fromSeconds, Bounds{0.0, 600.0});
        const bool fullAt = r.readNumber("fullAtSeconds", &o.edgeSilence.fullAtSeconds, Bounds{0.0, 600.0});
        order(r, "fullAtSeconds", from && fullAt, o.edgeSilence.fullAtSeconds > o.edgeSilence.fromSeconds);
    });
    sub("hum", [&](TableReader& r) { readHum(r, o.hum); });
    sub("humWandered", [&](TableReader& r) {
        const bool ceiling = r.readNumber("confidenceCeiling", &o.humWandered.confidenceCeiling, kShare);
        // The ceiling must lie strictly below doubtfulBelow: with 0.5 there, 0.4 passes and 0.5 is
        // refused.
        order(r, "confidenceCeiling", ceiling && doubtful, o.humWandered.confidenceCeiling < o.doubtfulBelow);
    });
    sub("spectralWall", [&](TableReader& r) {
        ObservationRules::SpectralWall& w = o.spectralWall;
        // The usable range is above 24 up to 200. The bounds alone would let lower values through,
        // so the extra test reports them.
        if (r.readNumber("fullAtDropDb", &w.fullAtDropDb, Bounds{0.0, 200.0}) && !(w.fullAtDropDb > 24))
            recordOutOfRange(faults, r, "fullAtDropDb");
        const bool from = r.readNumber("fromFractionBelowNyquist", &w.fromFractionBelowNyquist, kShare);
        const bool fullAt = r.readNumber("fullAtFractionBelowNyquist", &w.fullAtFractionBelowNyquist, kShare);
        order(r, "fullAtFractionBelowNyquist", from && fullAt,
              w.fullAtFractionBelowNyquist > w.fromFractionBelowNyquist);
    });
    sub("infraLow", [&](TableReader& r) {
        ObservationRules::InfraLow& i = o.infraLow;
        const bool low = r.readNumber("low", &i.low, kShare);
        const bool high = r.readNumber("high", &i.high, kShare);
        order(r, "high", low && high, i.high > i.low);
        const bool warning = r.readNumber("warningFrom", &i.warningFrom, kShare);
        // The warning may start exactly at `low` and may even lie above `high`, since only the
        // lower end is compared.
        order(r, "warningFrom", low && warning, !(i.warningFrom < i.low));
    });
    sub("wideBass", [&](TableReader& r) {
        ObservationRules::WideBass& w = o.wideBass;
        const bool side = r.readNumber("sideFractionAtLeast", &w.sideFractionAtLeast, kShare);
        // Needs only its own read, while the order test below needs both. A zero is recorded as
        // out of range, and fullAt is still compared with it.
        if (side && !(w.sideFractionAtLeast > 0))
            recordOutOfRange(faults, r, "sideFractionAtLeast");
        const bool fullAt = r.readNumber("fullAt", &w.fullAt, kShare);
        order(r, "fullAt", side && fullAt, w.fullAt > w.sideFractionAtLeast);
    });
    sub("polarity", [&](TableReader& r) {
        ObservationRules::Polarity& p = o.polarity;
        r.readNumber("correlationBelow", &p.correlationBelow, Bounds{-1.0, 1.0});
        r.readNumber("rawSideFractionAbove", &p.rawSideFractionAbove, kShare);
        // Of the allowed -1 to 1 only the negative part is accepted, so 0 is out of range. It is
        // not compared with correlationBelow.
        if (r.readNumber("fullAtLowCorrelation", &p.fullAtLowCorrelation, Bounds{-1.0, 1.0}) &&
            !(p.fullAtLowCorrelation < 0))
            recordOutOfRange(faults, r, "fullAtLowCorrelation");
    });
    sub("alreadyLimited", [&](TableReader& r) {
        ObservationRules::AlreadyLimited& a = o.alreadyLimited;
        const bool below = r.readNumber("plrBelowDb", &a.plrBelowDb, Bounds{0.0, 40.0});
        const bool fullAt = r.readNumber("fullAtPlrDb", &a.fullAtPlrDb, Bounds{0.0, 40.0});
        // A falling pair, unlike the others: the full value must be the smaller one. With
        // plrBelowDb 8, a fullAtPlrDb of 5 passes and 8 is refused.
        order(r, "fullAtPlrDb", below && fullAt, a.fullAtPlrDb < a.plrBelowDb);
    });
    sub("vinylTop", [&](TableReader& r) { r.readNumber("aboveHz", &o.vinylTop.aboveHz, Bounds{1000.0, 192000.0}); });
    sub("alreadyMastered", [&](TableReader& r) {
        // Three independent limits with no order between them, so the key table is enough. This
        // plrBelowDb allows up to 60, against 40 in alreadyLimited.
        readNumberKeys(r, {
                              {"aboveLufs", &o.alreadyMastered.aboveLufs, {-120.0, 0.0}},
                              {"peakAboveDbTp", &o.alreadyMastered.peakAboveDbTp, {-60.0, 24.0}},
                              {"plrBelowDb", &o.alreadyMastered.plrBelowDb, {0.0, 60.0}},
                          });
    });
    sub("kinds", [&](TableReader& r) { readKinds(r, o.kinds); });
    sub("sibilance", [&](TableReader& r) { readSibilance(faults, r, o.sibilance); });
}

} // namespace korvane::session::config::detail
