/*
 * Binds the glue settings in dependency order: the domain is read first, and the bounds it yields
 * limit the knob ends, the comfort values, the defaults and the per-target amounts. The mix
 * settings and the ticked values likewise depend on ranges read before them, so moving a read can
 * change what it is checked against.
 */
#include "core/config/EngineBinder.h"
#include "core/config/ShapeReaders.h"

#include <algorithm>

namespace korvane::session::config::detail {

namespace {

Bounds boundsOf(const Pair& p)
{
    return Bounds{p.low, p.high};
}

// The keys here are target names, not fixed settings, so the table's own entries are walked.
// Accepted pairs are appended to glue.byTarget in entry order.
void readByTarget(EngineBinding& binding, TableReader& glue, const Bounds& amount)
{
    std::optional<TableReader> r = openTable(glue, "byTarget");
    if (!r)
        return;
    for (const toml::Entry& e : r->table().entries()) {
        double value = 0;
        if (!r->readNumber(e.key, &value, amount))
            continue;
        // Without a list of target names, any key whose value reads is kept. With one, an unknown
        // name is refused and not stored, even though its value was accepted.
        if (binding.targetNames) {
            const std::vector<std::string>& names = *binding.targetNames;
            if (std::find(names.begin(), names.end(), e.key) == names.end()) {
                r->refuse(e.key, Refusal::NotATarget);
                continue;
            }
        }
        binding.engine.glue.byTarget.push_back({e.key, value});
    }
    r->rejectUnread();
}

} // namespace

void bindGlue(EngineBinding& binding, TableReader& glue)
{
    Engine::Glue& g = binding.engine.glue;
    const Bounds amount = readPair(glue, "domain", &g.domain, Bounds{0.0, 6.0});
    const bool knobMin = glue.readNumber("knobMinDb", &g.knobMinDb, amount);
    const bool knobMax = glue.readNumber("knobMaxDb", &g.knobMaxDb, amount);
    if (knobMin && knobMax && !(g.knobMaxDb > g.knobMinDb))
        glue.refuse("knobMaxDb", Refusal::OutOfOrder);
    glue.readNumber("knobStepDb", &g.knobStepDb, Bounds{0.0, 3.0});
    readComfort(glue, "comfort", &g.comfort, amount);
    glue.readNumber("detectorOverP95Db", &g.detectorOverP95Db, Bounds{-12.0, 12.0});
    const Bounds mixBounds = readPair(glue, "mixDomain", &g.mixDomain, Bounds{0.0, 1.0});
    // The bounds returned here limit mix below, while mixComfort is checked against those from
    // mixDomain.
    const Bounds mixTravel = readPair(glue, "mixRange", &g.mixRange, mixBounds);
    glue.readNumber("mixStep", &g.mixStep, Bounds{0.0, 1.0});
    glue.readNumber("mix", &g.mix, mixTravel);
    readComfort(glue, "mixComfort", &g.mixComfort, mixBounds);
    readControlRange(glue, "thresholdDbDomain", "thresholdDbRange", "thresholdDbStep", "thresholdDbComfort",
                     &g.thresholdDbControl, Bounds{-60.0, 0.0});
    readControlRange(glue, "ratioDomain", "ratioRange", "ratioStep", "ratioComfort", &g.ratioControl,
                     Bounds{1.0, 20.0});
    readControlRange(glue, "kneeDbDomain", "kneeDbRange", "kneeDbStep", "kneeDbComfort", &g.kneeDbControl,
                     Bounds{0.0, 24.0});
    readControlRange(glue, "attackMsDomain", "attackMsRange", "attackMsStep", "attackMsComfort", &g.attackMsControl,
                     Bounds{0.01, 1000.0});
    readControlRange(glue, "releaseMsDomain", "releaseMsRange", "releaseMsStep", "releaseMsComfort",
                     &g.releaseMsControl, Bounds{1.0, 5000.0});
    // The upper end becomes knobMaxDb when that was read, while the lower end stays at amount.min,
    // not knobMinDb. With amount 0 to 6 and a knobMaxDb of 4, the bounds for default, whenTicked
    // and byTarget are 0 to 4.
    const Bounds setting{amount.min, knobMax ? std::optional<double>(g.knobMaxDb) : amount.max};
    glue.readNumber("default", &g.defaultDb, setting);
    glue.readNumber("whenTicked", &g.whenTicked, setting);
    if (std::optional<TableReader> ticked = openTable(glue, "ticked")) {
        // The limits come from the control domains, so the readControlRange calls have to run
        // first; otherwise the domain fields would still hold what the engine came in with.
        ticked->readNumber("ratio", &g.ticked.ratio, boundsOf(g.ratioControl.domain));
        ticked->readNumber("kneeDb", &g.ticked.kneeDb, boundsOf(g.kneeDbControl.domain));
        ticked->readNumber("attackMs", &g.ticked.attackMs, boundsOf(g.attackMsControl.domain));
        ticked->readNumber("releaseMs", &g.ticked.releaseMs, boundsOf(g.releaseMsControl.domain));
        ticked->rejectUnread();
    }
    readByTarget(binding, glue, setting);
    readLaw(glue, "ratio", &g.ratio, Bounds{1.0, 20.0}, true);
    readLaw(glue, "threshOffset", &g.threshOffset, Bounds{-60.0, 60.0}, false);
    readLaw(glue, "attack", &g.attack, Bounds{0.01, 1000.0}, false);
    readLaw(glue, "knee", &g.knee, Bounds{0.0, 48.0}, false);
    readLaw(glue, "divisor", &g.divisor, Bounds{0.01, 1000.0}, false);
}

} // namespace korvane::session::config::detail
