/*
 * Binds two engine sections, hpf and monoBass, from their table readers into the Engine held by
 * the binding. Values are written into the engine structs as they are read, and rules between keys
 * are tested afterwards on the stored values, so a refusal records a fault but does not undo the
 * write. Such a test mostly runs only when the reads it depends on succeeded. Order matters:
 * bounds for later keys come from pairs read earlier, as with the comfort and zone frequencies.
 * The sub-tables opened here are closed with rejectUnread after their last read.
 */
#include "core/config/EngineBinder.h"
#include "core/config/ShapeReaders.h"

#include <algorithm>
#include <limits>

namespace korvane::session::config::detail {

namespace {

// A comfort sub-table whose keys carry the unit: warningLowHz, lowHz, highHz, warningHighHz.
void readHzComfort(TableReader& reader, Comfort* out, const Bounds& bounds)
{
    // The order kept is warningLow <= low < high <= warningHigh. With 20, 30, 120, 150 all tests
    // pass; 30, 30, 120, 120 passes too, since only low and high must differ. Each test needs both
    // of its reads, so one bad key does not cause an order refusal on its neighbour.
    std::optional<TableReader> c = openTable(reader, "comfort");
    if (!c)
        return;
    const bool warningLow = c->readNumber("warningLowHz", &out->warningLow, bounds);
    const bool low = c->readNumber("lowHz", &out->low, bounds);
    if (warningLow && low && out->low < out->warningLow)
        c->refuse("lowHz", Refusal::OutOfOrder);
    const bool high = c->readNumber("highHz", &out->high, bounds);
    if (low && high && !(out->high > out->low))
        c->refuse("highHz", Refusal::OutOfOrder);
    const bool warningHigh = c->readNumber("warningHighHz", &out->warningHigh, bounds);
    if (high && warningHigh && out->warningHigh < out->high)
        c->refuse("warningHighHz", Refusal::OutOfOrder);
    c->rejectUnread();
}

// Fills the slope lists in dependency order: slopesNormal is looked up in h.slopes, so slopes has
// to be read first.
void readSlopes(EngineBinding& binding, TableReader& hpf, Engine::Hpf& h)
{
    const IntBounds slopeBounds{6, 96};
    if (readInts(hpf, "slopes", &h.slopes, slopeBounds)) {
        if (h.slopes.empty())
            hpf.refuse("slopes", Refusal::NotOneOf);
        // Cleared at the first element that breaks the rising order, so one misplaced value gives
        // one order refusal. For 12, 24, 18, 12 only index 2 is refused as OutOfOrder, while the
        // multiple-of-6 test still runs on the rest.
        bool ordered = true;
        for (std::size_t i = 0; i < h.slopes.size(); ++i) {
            if (h.slopes[i] % 6 != 0)
                refuseElement(binding.faults, hpf, "slopes", i, Refusal::NotOnStep);
            if (ordered && i > 0 && !(h.slopes[i] > h.slopes[i - 1])) {
                refuseElement(binding.faults, hpf, "slopes", i, Refusal::OutOfOrder);
                ordered = false;
            }
        }
    }
    if (readInts(hpf, "slopesNormal", &h.slopesNormal, slopeBounds)) {
        bool ordered = true;
        for (std::size_t i = 0; i < h.slopesNormal.size(); ++i) {
            // An entry of slopesNormal must also occur in slopes. An empty slopesNormal passes,
            // unlike an empty slopes.
            if (std::find(h.slopes.begin(), h.slopes.end(), h.slopesNormal[i]) == h.slopes.end())
                refuseElement(binding.faults, hpf, "slopesNormal", i, Refusal::NotOneOf);
            if (ordered && i > 0 && !(h.slopesNormal[i] > h.slopesNormal[i - 1])) {
                refuseElement(binding.faults, hpf, "slopesNormal", i, Refusal::OutOfOrder);
                ordered = false;
            }
        }
    }
    if (hpf.readInt("slopeDefault", &h.slopeDefault, slopeBounds) && h.slopeDefault % 6 != 0)
        hpf.refuse("slopeDefault", Refusal::NotOneOf);
}

// Appends one Mark per table. A missing key leaves the list as it was, and a mark with a refused
// key is still appended, so positions in the list match those in the document.
void readMarks(TableReader& hpf, std::vector<Engine::Hpf::Mark>& marks)
{
    const toml::Value* v = hpf.find("marks");
    if (v == nullptr)
        return;
    // An empty array has no tables in it and arrives with the kind Array, so it is accepted here
    // as "no marks" before the TableArray test would call it a wrong type.
    if (v->kind() == toml::Kind::Array && v->array().empty())
        return;
    if (v->kind() != toml::Kind::TableArray) {
        hpf.record(Fault::WrongType, hpf.pathOf("marks"), v->position());
        return;
    }
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < v->tables().size(); ++i) {
        // The index goes into the path, so a fault in the first table is reported under marks[0].
        TableReader mark(v->tables()[i], hpf.faults(), hpf.pathOf("marks") + "[" + std::to_string(i) + "]");
        Engine::Hpf::Mark m;
        if (mark.readString("key", &m.key)) {
            if (std::find(seen.begin(), seen.end(), m.key) != seen.end())
                mark.refuse("key", Refusal::Duplicate);
            // The key is copied here before m is moved into marks below.
            seen.push_back(m.key);
        }
        mark.readNumber("hz", &m.hz, Bounds{10.0, 200.0});
        mark.rejectUnread();
        marks.push_back(std::move(m));
    }
}

} // namespace

void bindHpf(EngineBinding& binding, TableReader& hpf)
{
    Engine::Hpf& h = binding.engine.hpf;
    if (hpf.readString("frequencyDomain", &h.frequencyDomain) && h.frequencyDomain != "sourceNyquist")
        hpf.refuse("frequencyDomain", Refusal::Fixed);
    readPair(hpf, "slopeDomain", &h.slopeDomain, Bounds{6.0, 96.0});
    // Tests the stored field rather than a read result, so it also fires when readPair stored
    // nothing and the field holds another pair.
    if (!(h.slopeDomain == Pair{6.0, 96.0}))
        hpf.refuse("slopeDomain", Refusal::Fixed);
    if (hpf.readInt("slopeMultiple", &h.slopeMultiple) && h.slopeMultiple != 6)
        hpf.refuse("slopeMultiple", Refusal::Fixed);
    hpf.readNumber("hzStep", &h.hzStep, Bounds{0.0, 4000.0});
    claimBand(binding, hpf, &h.band);
    // The ends stand just inside 0 and 4000, which keeps both of those values out of the range.
    const Bounds cutoff{std::numeric_limits<double>::min(), 3999.999999999};
    const bool hzMin = hpf.readNumber("hzMin", &h.hzMin, cutoff);
    const bool hzMax = hpf.readNumber("hzMax", &h.hzMax, cutoff);
    if (hzMin && hzMax && !(h.hzMax > h.hzMin))
        hpf.refuse("hzMax", Refusal::OutOfOrder);
    // The accepted place is above hzMin and up to hzMax inclusive. With 20 and 200, a value of 200
    // passes and 20 is refused.
    if (hpf.readNumber("machineTopHz", &h.machineTopHz, cutoff)) {
        if (hzMin && !(h.machineTopHz > h.hzMin))
            hpf.refuse("machineTopHz", Refusal::OutOfOrder);
        if (hzMax && h.machineTopHz > h.hzMax)
            hpf.refuse("machineTopHz", Refusal::OutOfOrder);
    }
    readSlopes(binding, hpf, h);
    if (std::optional<TableReader> note = openTable(hpf, "note")) {
        note->readNumber("soundingAtLeastS", &h.note.soundingAtLeastS, Bounds{0.0, 600.0});
        note->rejectUnread();
    }
    // The comfort values are held to hzMin..hzMax only if that range is itself valid. Otherwise a
    // fixed 1..200 is used, so a broken range does not spill over into comfort faults.
    const bool cutoffs = hzMin && hzMax && h.hzMax > h.hzMin;
    readHzComfort(hpf, &h.comfort, cutoffs ? Bounds{h.hzMin, h.hzMax} : Bounds{1.0, 200.0});
    const bool top = hpf.readNumber("curveTopDb", &h.curveTopDb, Bounds{-60.0, 24.0});
    // Both ends have to be read before they are compared, and the refusal goes to curveTopDb
    // although curveBottomDb is read last.
    if (hpf.readNumber("curveBottomDb", &h.curveBottomDb, Bounds{-120.0, 0.0}) && top &&
        !(h.curveTopDb > h.curveBottomDb))
        hpf.refuse("curveTopDb", Refusal::OutOfOrder);
    hpf.readNumber("curveStepDb", &h.curveStepDb, Bounds{0.5, 24.0});
    hpf.readNumber("curveHeadroomDb", &h.curveHeadroomDb, Bounds{0.0, 24.0});
    readMarks(hpf, h.marks);
}

void bindMonoBass(EngineBinding& binding, TableReader& monoBass)
{
    Engine::MonoBass& m = binding.engine.monoBass;
    // The bounds handed back by readPair limit both lowWidthRange and lowWidth, so the domain must
    // be read before them.
    const Bounds width = readPair(monoBass, "lowWidthDomain", &m.lowWidthDomain, Bounds{0.0, 1.0});
    readPair(monoBass, "lowWidthRange", &m.lowWidthRange, width);
    monoBass.readNumber("lowWidthStep", &m.lowWidthStep, Bounds{0.001, 1.0});
    monoBass.readNumber("lowWidth", &m.lowWidth, width);
    const Bounds frequency = readPair(monoBass, "frequencyDomain", &m.frequencyDomain, Bounds{60.0, 300.0});
    // An accepted pair always has low < high, so the initial {0, 0} tells a range that was not stored.
    Pair range;
    readPair(monoBass, "frequencyRange", &range, frequency);
    const bool accepted = range.high > range.low;
    if (accepted)
        m.frequencyRange = range;
    // Comfort and zones follow the accepted range, for example 80..200. Without one,
    // m.frequencyRange keeps its earlier value and the wider 20..1000 applies.
    const Bounds zones = accepted ? Bounds{range.low, range.high} : Bounds{20.0, 1000.0};
    monoBass.readNumber("frequencyStep", &m.frequencyStep, Bounds{0.0, 50.0});
    if (std::optional<TableReader> loss = openTable(monoBass, "loss")) {
        const bool warn = loss->readNumber("warnFromDb", &m.loss.warnFromDb, Bounds{0.0, 40.0});
        // The two thresholds may be equal; only warnFromDb above offAboveDb is refused.
        if (loss->readNumber("offAboveDb", &m.loss.offAboveDb, Bounds{0.0, 40.0}) && warn &&
            m.loss.warnFromDb > m.loss.offAboveDb)
            loss->refuse("offAboveDb", Refusal::OutOfOrder);
        loss->readNumber("soundingWithinDb", &m.loss.soundingWithinDb, Bounds{0.0, 120.0});
        loss->readNumber("soundingAtLeastS", &m.loss.soundingAtLeastS, Bounds{0.0, 600.0});
        loss->rejectUnread();
    }
    readHzComfort(monoBass, &m.comfort, zones);
    if (std::optional<TableReader> z = openTable(monoBass, "zones")) {
        readZone(*z, zones, "club", &m.zones.club);
        readZone(*z, zones, "vinyl", &m.zones.vinyl);
        z->rejectUnread();
    }
}

} // namespace korvane::session::config::detail
