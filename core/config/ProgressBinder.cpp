/*
 * Binds the progress weights and the blind test settings from their tables into the Engine held by
 * the binding. bindProgress hands its table to bindAnalysis and bindMaster, and bindMaster passes
 * its own on to bindRule4Bar. When openTable delivers no sub-table, the fields below it are left
 * as they were. Checks that span several keys run after the reads they depend on, and rejectUnread
 * comes last on each opened sub-table, once its keys have been read.
 */
#include "core/config/EngineBinder.h"
#include "core/config/ShapeReaders.h"

#include <algorithm>

namespace korvane::session::config::detail {

namespace {

// Position matters: entry i fills a.weights[i], so reordering the keys here sends weights to other
// slots.
constexpr std::string_view kWeightKeys[13] = {
    "loudness", "report", "lowEnd120", "lowEnd150", "forensics", "stereo", "lowEndSweep",
    "stereoBursts", "crest", "hum", "tempo", "waveformIndex", "excursionsIndex",
};

void bindAnalysis(TableReader& progress, Engine::Progress::Analysis& a)
{
    std::optional<TableReader> r = openTable(progress, "analysis");
    if (!r)
        return;
    r->readNumber("referenceSeconds", &a.referenceSeconds, Bounds{1.0, 36000.0});
    r->readNumber("estimateFromSeconds", &a.estimateFromSeconds, Bounds{0.0, 3600.0});
    if (std::optional<TableReader> weights = openTable(*r, "weights")) {
        double sum = 0;
        for (std::size_t i = 0; i < 13; ++i) {
            weights->readNumber(kWeightKeys[i], &a.weights[i], Bounds{0.0, 10000000.0});
            // Adds what the slot holds after the read, so a key that could not be read still
            // counts.
            sum += a.weights[i];
        }
        // Single weights may be 0, but not all of them: 13 zeros sum to 0 and are recorded on
        // "weights", while one weight of 0.5 is enough. The negated test also catches NaN.
        if (!(sum > 0))
            recordOutOfRange(r->faults(), *r, "weights");
        weights->rejectUnread();
    }
    r->rejectUnread();
}

void bindRule4Bar(TableReader& master, Rule4BarWeights& w)
{
    std::optional<TableReader> r = openTable(master, "rule4");
    if (!r)
        return;
    const Bounds weight{0.0, 1000.0};
    const Bounds positive{0.001, 1000.0};
    readNumberKeys(*r, {
                           {"convertWeight", &w.convertWeight, weight},
                           {"saturationPassWeight", &w.saturationPassWeight, weight},
                           {"statisticsWeight", &w.statisticsWeight, weight},
                           {"wholePassWeight", &w.wholePassWeight, positive},
                           {"replayPassWeight", &w.replayPassWeight, positive},
                           {"tailWeight", &w.tailWeight, positive},
                           {"passRenderShare", &w.passRenderShare, {0.0, 1.0}},
                           {"deliveryRenderWeight", &w.deliveryRenderWeight, positive},
                           {"deliveryCheckWeight", &w.deliveryCheckWeight, positive},
                       });
    r->readInt("saturationPasses", &w.saturationPasses, IntBounds{0, 1000});
    r->readInt("landingPasses", &w.landingPasses, IntBounds{1, 1000});
    readNumberKeys(*r, {
                           {"deliveryReserve", &w.deliveryReserve, {0.001, 1.0}},
                           {"impactReadShare", &w.impactReadShare, {0.0, 1.0}},
                           {"approachProbes", &w.approachProbes, {0.0, 5.0}},
                       });
    r->rejectUnread();
}

void bindMaster(TableReader& progress, Engine::Progress::Master& m)
{
    std::optional<TableReader> r = openTable(progress, "master");
    if (!r)
        return;
    r->readNumber("passWeight", &m.passWeight, Bounds{0.0, 1000.0});
    r->readNumber("measureWeight", &m.measureWeight, Bounds{0.0, 1000.0});
    const IntBounds passes{1, 1000};
    r->readInt("expectedPasses", &m.expectedPasses, passes);
    r->readInt("expectedPassesMaxClean", &m.expectedPassesMaxClean, passes);
    r->readInt("expectedPassesMaxDense", &m.expectedPassesMaxDense, passes);
    r->readInt("expectedPassesMaxExtreme", &m.expectedPassesMaxExtreme, passes);
    r->readInt("expectedPassesMaxNuke", &m.expectedPassesMaxNuke, passes);
    // The total must be above 0. With 3 expected passes, passWeight 0 and measureWeight 2 give 2
    // and pass; with measureWeight 0 the total is 0 and the fault lands on passWeight.
    if (!(m.expectedPasses * m.passWeight + m.measureWeight > 0))
        recordOutOfRange(r->faults(), *r, "passWeight");
    bindRule4Bar(*r, m.rule4);
    r->rejectUnread();
}

} // namespace

void bindProgress(EngineBinding& binding, TableReader& progress)
{
    bindAnalysis(progress, binding.engine.progress.analysis);
    bindMaster(progress, binding.engine.progress.master);
}

void bindBlindTest(EngineBinding& binding, TableReader& blindTest)
{
    Engine::BlindTest& b = binding.engine.blindTest;
    if (blindTest.readStrings("targets", &b.targets)) {
        // Without a list of target names the membership check is skipped; otherwise each unknown
        // name is refused at its own index, so one bad entry does not hide the next.
        if (binding.targetNames) {
            const std::vector<std::string>& names = *binding.targetNames;
            for (std::size_t i = 0; i < b.targets.size(); ++i)
                if (std::find(names.begin(), names.end(), b.targets[i]) == names.end())
                    refuseElement(binding.faults, blindTest, "targets", i, Refusal::NotATarget);
        }
        // Runs whether or not the target names are known, since repeats show in the list alone.
        refuseDuplicates(binding.faults, blindTest, "targets", b.targets);
    }
    blindTest.readNumber("fragmentSeconds", &b.fragmentSeconds, Bounds{1.0, 600.0});
    blindTest.readInt("repeats", &b.repeats, IntBounds{1, 100});
    blindTest.readNumber("matchToleranceLu", &b.matchToleranceLu, Bounds{0.001, 3.0});
    if (std::optional<TableReader> listened = openTable(blindTest, "listened")) {
        listened->readInt("minSwitches", &b.listened.minSwitches, IntBounds{0, 100});
        listened->rejectUnread();
    }
}

} // namespace korvane::session::config::detail
