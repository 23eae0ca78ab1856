/*
 * Checks the sections of the engine document one by one, first by their bound values and then by
 * what a single wrong value causes. The mutation tests go through expectMutations: replacedIn
 * edits a copy of the printed engine text inside a named section, engineProblems binds it beside
 * the compiled-in targets, and the problems are compared in order as name and key. A few edits are
 * expected to cause nothing, which marks the accepted side of a limit. The expected lists also fix
 * how far checking goes on after a first problem.
 */
#include "core/config/Config.h"
#include "core/config/tests/ConfigFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace korvane::session::config;
using korvane::session::config::fixtures::describe;
using korvane::session::config::fixtures::engineProblems;

namespace {

// Prints the document once, on the first call. The return is by value, so callers can edit their
// copy without touching the cached text.
std::string engineText()
{
    static const std::string text = Config::text(Document::engine);
    return text;
}

// The text with the first occurrence of `from` after `section` replaced by `to`.
std::string replacedIn(const std::string& section, const std::string& from, const std::string& to)
{
    std::string text = engineText();
    const std::size_t start = text.find(section);
    EXPECT_NE(start, std::string::npos) << section;
    // Starting at the heading matters because keys such as `passes` and `band` recur across
    // sections. The search does not stop at the next heading, so `from` must really occur in the
    // named section.
    const std::size_t at = text.find(from, start == std::string::npos ? 0 : start);
    EXPECT_NE(at, std::string::npos) << section << " / " << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

struct Mutation {
    std::string section, from, to;
    std::vector<std::string> expected; // "what key" of every engine problem, in order
};

// Each mutation starts from the unedited text, so the rows are independent and may be reordered.
void expectMutations(const std::vector<Mutation>& mutations)
{
    for (const Mutation& m : mutations) {
        // The section is part of the trace because `to` is empty in a row that deletes a line.
        SCOPED_TRACE(m.section + " " + m.to);
        const auto problems = engineProblems(replacedIn(m.section, m.from, m.to));
        std::vector<std::string> got;
        for (const Problem& p : problems)
            got.push_back(std::string(p.what) + " " + p.key);
        EXPECT_EQ(got, m.expected) << describe(problems);
    }
}

} // namespace

TEST(EngineSections, TextBindsToTheSameEngineWithoutProblems)
{
    const Loaded compiled = Config::load();
    ASSERT_TRUE(compiled.ok()) << describe(compiled.problems);
    const Loaded fromText = Config::bind(Config::text(Document::targets), engineText());
    EXPECT_TRUE(fromText.problems.empty()) << describe(fromText.problems);
    EXPECT_TRUE(fromText.engine == compiled.engine);

    // Values are compared exactly, so a deliberate change of the document needs the same change
    // here.
    const Engine& e = compiled.engine;
    EXPECT_EQ(e.landing.passes, 12);
    EXPECT_EQ(e.landing.limiterBudget.middleLufs, (Pair{-10, -8}));
    // The array gathers the budgets of separate subtables in rising order; 1.75 is written in
    // [landing.max.dense] and 7.0 in [landing.max.nuke].
    EXPECT_EQ(e.landing.max.budgetDb, (std::array<double, 4>{0.5, 1.75, 3.0, 7.0}));
    EXPECT_EQ(e.landing.curve.gainSlope[3], 0.114);
    EXPECT_EQ(e.landing.curve3.passes, 6);
    EXPECT_EQ(e.landing.rule4.ceilingApproach, korvane::experiment::Rule4Approach::hybrid);
    EXPECT_EQ(e.landing.rule4.asIsAtLufs[2], -7.0);
    EXPECT_EQ(e.limiter.releaseMsControl.comfort.warningHigh, 600.0);
    EXPECT_EQ(e.limiter.oversamplingDomain, (Pair{2, 16}));
    EXPECT_EQ(e.limiter.peakClipper.shortCutDb, 3.0);
    EXPECT_EQ(e.hpf.slopes, (std::vector<std::int32_t>{12, 24, 48}));
    EXPECT_EQ(e.hpf.marks.size(), 6u);
    EXPECT_EQ(e.monoBass.zones.vinyl, (Pair{120, 200}));
    EXPECT_EQ(e.saturation.shape, korvane::session::SaturationType::tape);
    EXPECT_EQ(e.saturation.driveComfort.warningHigh, 8.0);
    EXPECT_EQ(e.compressor.detector, CompressorDetector::rms);
    EXPECT_EQ(e.compressor.tempo.trustedConfidence, TempoConfidence::high);
    ASSERT_EQ(e.glue.byTarget.size(), 1u);
    EXPECT_EQ(e.glue.byTarget[0].target, "cd");
    EXPECT_EQ(e.glue.byTarget[0].value, 2.6);
    EXPECT_EQ(e.glue.divisor.kind, LawKind::geometric);
    EXPECT_EQ(e.chain.internalBlock, 256);
    EXPECT_TRUE(e.stages.limiter);
    EXPECT_EQ(e.dither.shaping, Engine::Dither::Shaping::weighted);
    // The document writes the seed as a string of 16 lower-case hex digits. As a number it exceeds
    // the largest signed 64-bit integer.
    EXPECT_EQ(e.dither.seed, 0x853C49E6748FEA9Bull);
    EXPECT_EQ(e.deEsser.band, 8);
    EXPECT_EQ(e.deEsser.witnessQuantiles, (std::vector<double>{0.5, 0.9}));
    EXPECT_EQ(e.stereoBursts.eventCapacity, 16384);
    EXPECT_EQ(e.observations.kinds.loudestLowNote, ObservationLevel::reading);
    EXPECT_EQ(e.observations.sibilance.periodicMultiples, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(e.cost.damage.gradeFloorsOdg, (std::vector<double>{-0.5, -1.5, -2.5, -3.5}));
    EXPECT_EQ(e.progress.analysis.weights[8], 4501.161);
    EXPECT_EQ(e.progress.master.rule4.landingPasses, 4);
    EXPECT_EQ(e.blindTest.targets, (std::vector<std::string>{"allStreaming", "cdDynamic"}));
}

TEST(EngineSections, LandingLimiterAndDither)
{
    // Budgets must rise, so 0.25 for dense falls under the 0.5 before it. 7.25 passes the step
    // check and 7.3 does not; 0.3 breaks range and step and gets both problems. The allowed probe
    // count depends on the approach: 5 passes with hybrid and fill but not with secant. `cleaner =
    // true` is refused as a written default, so leaving the key out is the way to get it, while
    // false may be written. An order problem can name the untouched partner: raising floorLufs is
    // reported at ceilingLufs. Seeds in upper case, with 15 digits or with an x are refused.
    expectMutations({
        {"[landing.max.dense]", "budgetDb = 1.75", "budgetDb = 0.25", {"OutOfOrder landing.max.dense"}},
        {"[landing.rule4]", "ceilingApproach = \"hybrid\"", "ceilingApproach = \"Hybrid\"",
         {"NotOneOf landing.rule4.ceilingApproach"}},
        {"[landing.rule4]", "ceilingApproach = \"hybrid\"", "ceilingApproach = \"secant\"",
         {"OutOfRange landing.rule4.ceilingApproachProbes"}},
        {"[landing.rule4]", "ceilingApproach = \"hybrid\"", "ceilingApproach = \"fill\"", {}},
        {"[landing.rule4]", "ceilingApproachProbes = 5", "ceilingApproachProbes = 6",
         {"OutOfRange landing.rule4.ceilingApproachProbes"}},
        {"[landing.rule4.clean]", "pumpCapDb = 0.25\n", "", {}},
        {"[landing.rule4]", "targetDamageMin = 0.25", "targetDamageMin = 0", {"OutOfRange landing.rule4.targetDamageMin"}},
        {"[landing.limiterBudget]", "loudDb = 7.5", "loudDb = 7.3", {"NotOnStep landing.limiterBudget.loudDb"}},
        {"[landing.limiterBudget]", "loudDb = 7.5", "loudDb = 7.25", {}},
        {"[landing.limiterBudget]", "quietDb = 4", "quietDb = 0.3",
         {"OutOfRange landing.limiterBudget.quietDb", "NotOnStep landing.limiterBudget.quietDb"}},
        {"[landing.limiterBudget]", "middleLufs = [-10, -8]", "middleLufs = [-8, -10]",
         {"OutOfOrder landing.limiterBudget.middleLufs"}},
        {"[landing.max]", "floorLufs = -14", "floorLufs = -4", {"OutOfOrder landing.max.ceilingLufs"}},
        {"[landing.max.nuke]", "budgetDb = 7.0", "budgetDb = 7.0\ncleaner = true",
         {"WrittenDefault landing.max.nuke.cleaner"}},
        {"[landing.max.nuke]", "budgetDb = 7.0", "budgetDb = 7.0\ncleaner = false", {}},
        {"[landing]", "passes = 12", "passes = 12.0", {"WrongType landing.passes"}},
        {"[landing.curve]", "passes = 6", "passes = 2", {"OutOfRange landing.curve.passes"}},
        {"[limiter]", "slowReleaseMs = 200", "slowReleaseMs = 40", {"OutOfOrder limiter.slowReleaseMs"}},
        {"[limiter.peakClipper]", "place = \"both\"", "place = \"Start\"", {"NotOneOf limiter.peakClipper.place"}},
        {"[limiter.peakClipper]", "manualDomain = [0, 6]", "manualDomain = [0, 4]",
         {"OutOfRange limiter.peakClipper.manualMaxDb"}},
        {"[limiter.peakClipper]", "longPlrDb = 8", "longPlrDb = 10", {"OutOfOrder limiter.peakClipper.shortPlrDb"}},
        {"[limiter]", "oversamplingDomain = [2, 16]", "oversamplingDomain = [4, 4]",
         {"OutOfOrder limiter.oversamplingDomain"}},
        {"[limiter]", "oversamplingDomain = [2, 16]", "oversamplingDomain = [2, 17]",
         {"OutOfRange limiter.oversamplingDomain[1]"}},
        {"[dither]", "seed = \"853c49e6748fea9b\"", "seed = \"853C49E6748FEA9B\"", {"NotOneOf dither.seed"}},
        {"[dither]", "seed = \"853c49e6748fea9b\"", "seed = \"853c49e6748fea9\"", {"NotOneOf dither.seed"}},
        {"[dither]", "seed = \"853c49e6748fea9b\"", "seed = \"8x3c49e6748fea9b\"", {"NotOneOf dither.seed"}},
        {"[dither]", "shapingUpToBits = 16", "shapingUpToBits = 24", {"OutOfOrder dither.shapingUpToBits"}},
        {"[dither]", "shaping = \"weighted\"", "shaping = \"Weighted\"", {"NotOneOf dither.shaping"}},
        {"[stages]", "limiter = true", "limiter = false", {"Fixed stages.limiter"}},
    });
}

TEST(EngineSections, ChainAndAnalyserChecks)
{
    // AnalyzerRefuses names the section, not the key that was edited, because the values are
    // judged together. Plain limits come first: internalBlock 70000 gives OutOfRange alone, while
    // 4 passes its own range and is refused at `chain`. For bandHighHz the limit lies between
    // 21609, accepted, and 22000, refused. An eventCapacity of 0 is accepted and -1 is not.
    expectMutations({
        {"[chain]", "internalBlock = 256", "internalBlock = 4", {"AnalyzerRefuses chain"}},
        {"[chain]", "internalBlock = 256", "internalBlock = 8192", {}},
        {"[chain]", "internalBlock = 256", "internalBlock = 70000", {"OutOfRange chain.internalBlock"}},
        {"[chain]", "oversampleFactor = 4", "oversampleFactor = 32", {"AnalyzerRefuses chain"}},
        {"[chain]", "tapsPerPhase = 64", "tapsPerPhase = 2048", {"AnalyzerRefuses chain"}},
        {"[compressor]", "sidechainHpfHz = 0", "sidechainHpfHz = 4000", {"OutOfRange compressor.sidechainHpfHz"}},
        {"[limiter]", "lookaheadMs = 1", "lookaheadMs = 20", {}},
        {"[stereoBursts]", "bandHighHz = 9000", "bandHighHz = 22000", {"AnalyzerRefuses stereoBursts"}},
        {"[stereoBursts]", "bandHighHz = 9000", "bandHighHz = 21609", {}},
        {"[stereoBursts]", "exitDb = 3", "exitDb = 7", {"AnalyzerRefuses stereoBursts"}},
        {"[stereoBursts]", "eventCapacity = 16384", "eventCapacity = -1", {"AnalyzerRefuses stereoBursts"}},
        {"[stereoBursts]", "eventCapacity = 16384", "eventCapacity = 0", {}},
        {"[stereoBursts]", "bandLowHz = 5000", "bandLowHz = 0.5", {"AnalyzerRefuses stereoBursts"}},
    });
}

TEST(EngineSections, DevicesDeliveryCostProgressAndObservations)
{
    std::string zeroWeights = engineText();
    {
        const std::size_t start = zeroWeights.find("[progress.analysis.weights]");
        ASSERT_NE(start, std::string::npos);
        // The section ends at the first blank line, so `block` holds the heading and its keys
        // without the last newline.
        const std::size_t end = zeroWeights.find("\n\n", start);
        std::string block = zeroWeights.substr(start, end - start);
        std::string zeroed;
        std::size_t line = 0;
        while (line < block.size()) {
            std::size_t next = block.find('\n', line);
            // The last line of the block has no newline, so its end is the end of the block.
            if (next == std::string::npos)
                next = block.size();
            std::string l = block.substr(line, next - line);
            const std::size_t eq = l.find(" = ");
            // The heading has no ` = ` and is copied as it stands; `x = 3.5` would become `x = 0`.
            zeroed += (eq == std::string::npos ? l : l.substr(0, eq) + " = 0") + "\n";
            line = next + 1;
        }
        // Each rebuilt line ends in a newline, so one character more than the block is replaced.
        // That keeps the blank line before the next section.
        zeroWeights.replace(start, end - start + 1, zeroed);
    }
    const auto weightProblems = engineProblems(zeroWeights);
    // A zero weight passes on its own; it is the table with nothing but zeros that is refused,
    // once and under the table's key.
    ASSERT_EQ(weightProblems.size(), 1u) << describe(weightProblems);
    EXPECT_EQ(weightProblems[0].fault, Fault::OutOfRange);
    EXPECT_EQ(weightProblems[0].key, "progress.analysis.weights");

    // Some edits spread. With `slopes` empty, both entries of slopesNormal no longer occur in it,
    // and a driveDomain of [0, 6] puts three other values out of range. In [12, 25, 24], 25 is off
    // the step and 24 does not rise above it. slopeDefault is not tied to the list: 30 is
    // accepted. A minTraceRateHz of 16 leaves a Nyquist limit of 8 Hz, which the untouched
    // lowPassHz breaks. In the blind test the unknown target at index 2 is listed before the
    // duplicate at index 1, so problems there do not follow the index.
    expectMutations({
        {"[hpf]", "slopeDomain = [6, 96]", "slopeDomain = [6, 48]", {"Fixed hpf.slopeDomain"}},
        {"[hpf]", "slopes = [12, 24, 48]", "slopes = [12, 25, 24]",
         {"NotOnStep hpf.slopes[1]", "OutOfOrder hpf.slopes[2]"}},
        {"[hpf]", "slopes = [12, 24, 48]", "slopes = []", {"NotOneOf hpf.slopes", "NotOneOf hpf.slopesNormal[0]",
                                                           "NotOneOf hpf.slopesNormal[1]"}},
        {"[hpf]", "slopesNormal = [12, 24]", "slopesNormal = [18]", {"NotOneOf hpf.slopesNormal[0]"}},
        {"[hpf]", "slopeDefault = 24", "slopeDefault = 30", {}},
        {"[hpf]", "band = 0", "band = 1", {"Duplicate tilt.band"}},
        {"[hpf]", "machineTopHz = 50", "machineTopHz = 15", {"OutOfOrder hpf.machineTopHz"}},
        {"[monoBass]", "frequencyRange = [60, 300]", "frequencyRange = [60]", {"NotAPair monoBass.frequencyRange"}},
        {"[monoBass.loss]", "warnFromDb = 1", "warnFromDb = 4", {"OutOfOrder monoBass.loss.offAboveDb"}},
        {"[monoBass]", "lowWidthStep = 0.05", "lowWidthStep = 0", {"OutOfRange monoBass.lowWidthStep"}},
        {"[compressor]", "detector = \"rms\"", "detector = \"RMS\"", {"NotOneOf compressor.detector"}},
        {"[glue]", "knobMinDb = 0", "knobMinDb = 3", {"OutOfOrder glue.knobMaxDb"}},
        {"[glue]", "whenTicked = 2.6", "whenTicked = 3.5", {"OutOfRange glue.whenTicked"}},
        {"[glue.byTarget]", "cd = 2.6", "nowhere = 2.6", {"NotATarget glue.byTarget.nowhere"}},
        {"[saturation]", "shape = \"tape\"", "shape = \"Tape\"", {"NotOneOf saturation.shape"}},
        {"[saturation]", "driveDomain = [0, 12]", "driveDomain = [0, 6]",
         {"OutOfRange saturation.driveComfort.warningHigh", "OutOfRange saturation.driveRange[1]",
          "OutOfRange saturation.steerDriveMaxDb"}},
        {"[saturation]", "mixRange = [0, 1]", "mixRange = [0.5, 1.0]", {}},
        {"[saturation]", "mixStep = 0.05", "mixStep = 0", {"OutOfRange saturation.mixStep"}},
        {"[saturation.cut]", "loudShare = 0.05", "loudShare = 0", {"OutOfRange saturation.cut.loudShare"}},
        {"[deEsser]", "band = 8", "band = 7", {"Duplicate deEsser.band"}},
        {"[deEsser]", "witnessQuantiles = [0.5, 0.9]", "witnessQuantiles = [0.9, 0.5, 0.4]",
         {"OutOfOrder deEsser.witnessQuantiles[1]"}},
        {"[deEsser]", "depthDb = [-10, 0]", "depthDb = [0, -10]",
         {"OutOfOrder deEsser.depthDb"}},
        {"[masteredDelivery]", "loudCeilingDbTp = -2", "loudCeilingDbTp = -13",
         {"OutOfRange masteredDelivery.loudCeilingDbTp"}},
        {"[cost]", "printedQuantiles = [0.5, 0.95]", "printedQuantiles = [0.95, 0.5]", {"Fixed cost.printedQuantiles"}},
        {"[cost.damage]", "hopSeconds = 5", "hopSeconds = 2", {"OutOfRange cost.damage.hopSeconds"}},
        {"[cost.damage]", "hopSeconds = 5", "hopSeconds = 3.333333333", {}},
        {"[progress.master]", "expectedPasses = 4", "expectedPasses = 0", {"OutOfRange progress.master.expectedPasses"}},
        {"[blindTest]", "\"allStreaming\", \"cdDynamic\"", "\"cdDynamic\", \"cdDynamic\", \"nowhere\"",
         {"NotATarget blindTest.targets[2]", "Duplicate blindTest.targets[1]"}},
        {"[hpf]", "{ key = \"bass4\"", "{ key = \"kick\"", {"Duplicate hpf.marks[1].key"}},
        {"[cost]", "minTraceRateHz = 40", "minTraceRateHz = 16", {"AboveNyquist cost.pumping.lowPassHz"}},
        {"[cost]", "grTraceBucketsMax = 65536", "grTraceBucketsMax = 999", {"OutOfOrder cost.grTraceBucketsMax"}},
        {"[observations.humWandered]", "confidenceCeiling = 0.25", "confidenceCeiling = 0.5",
         {"OutOfOrder observations.humWandered.confidenceCeiling"}},
        {"[observations.sibilance]", "periodicMultiples = [1, 2, 3]", "periodicMultiples = [1, 3, 3, 2]",
         {"OutOfOrder observations.sibilance.periodicMultiples[2]"}},
        {"[observations.dcOffset]", "fullAt = 0.01", "fullAt = 0.001", {"OutOfOrder observations.dcOffset.fullAt"}},
        {"[observations.kinds]", "clipping = \"error\"", "clipping = \"Error\"", {"NotOneOf observations.kinds.clipping"}},
    });
}

TEST(EngineSections, EmptyTextGivesMissingFirstAndSyntaxComesFirst)
{
    const auto empty = engineProblems("");
    ASSERT_FALSE(empty.empty());
    EXPECT_EQ(empty[0].fault, Fault::Missing);
    EXPECT_EQ(empty[0].key, "defaults");
    // An empty text parses, so nothing but Missing may appear.
    for (const Problem& p : empty)
        EXPECT_EQ(p.fault, Fault::Missing) << p.key;

    // The unclosed heading stands after the complete text, yet its syntax problem must still be
    // the first one listed.
    const auto broken = engineProblems(engineText() + "\n[landing\n");
    ASSERT_FALSE(broken.empty());
    EXPECT_EQ(broken[0].fault, Fault::Syntax);
}

// A run refused for anything but its crossover is refused again by the infra-low check, which
// plans the same parameters with the infra-low crossover.
TEST(EngineSections, LowEndAndCrestAskTheirAnalysers)
{
    // fftOrder 31 breaks the plain range and is reported once; 22 passes it and is refused by both
    // plans, while 21 is accepted. infraLowCrossoverHz must stay below the run's crossover, so 120
    // against 120 is out of order. hopMs may be written 100.0, unlike the landing passes, but must
    // sit on a step that takes 10 and 100 and refuses 105. Off-step values can still reach the
    // analyser: 5 gets both problems, while 0 and 10010 are on the step and only the analyser
    // refuses them. bandEdgesHz needs its three edges; two are refused before the analyser is
    // asked.
    expectMutations({
        {"[lowEnd.run]", "crossoverHz = 120", "crossoverHz = 4000", {"AnalyzerRefuses lowEnd.run"}},
        {"[lowEnd.run]", "dutyThresholdDb = 20", "dutyThresholdDb = 300", {"AnalyzerRefuses lowEnd.run", "AnalyzerRefuses lowEnd.infraLowCrossoverHz"}},
        {"[lowEnd.run]", "fftOrder = 17", "fftOrder = 3", {"AnalyzerRefuses lowEnd.run", "AnalyzerRefuses lowEnd.infraLowCrossoverHz"}},
        {"[lowEnd.run]", "fftOrder = 17", "fftOrder = 31", {"OutOfRange lowEnd.run.fftOrder"}},
        {"[lowEnd.run]", "fftOrder = 17", "fftOrder = 22", {"AnalyzerRefuses lowEnd.run", "AnalyzerRefuses lowEnd.infraLowCrossoverHz"}},
        {"[lowEnd.run]", "fftOrder = 17", "fftOrder = 21", {}},
        {"[lowEnd.run]", "skipBlocks = 0", "skipBlocks = -1", {"AnalyzerRefuses lowEnd.run", "AnalyzerRefuses lowEnd.infraLowCrossoverHz"}},
        {"[lowEnd.run]", "lowNoteHz = 10", "lowNoteHz = 600", {"AnalyzerRefuses lowEnd.run", "AnalyzerRefuses lowEnd.infraLowCrossoverHz"}},
        {"[lowEnd]", "infraLowCrossoverHz = 30", "infraLowCrossoverHz = 120",
         {"OutOfOrder lowEnd.infraLowCrossoverHz"}},
        {"[lowEnd]", "infraLowCrossoverHz = 30", "infraLowCrossoverHz = 0.5",
         {"AnalyzerRefuses lowEnd.infraLowCrossoverHz"}},
        {"[crest]", "hopMs = 100", "hopMs = 105", {"NotOnStep crest.hopMs"}},
        {"[crest]", "hopMs = 100", "hopMs = 100.0", {}},
        {"[crest]", "hopMs = 100", "hopMs = 100.5", {"NotOnStep crest.hopMs"}},
        {"[crest]", "hopMs = 100", "hopMs = 10", {}},
        {"[crest]", "hopMs = 100", "hopMs = 0", {"AnalyzerRefuses crest"}},
        {"[crest]", "hopMs = 100", "hopMs = 5", {"NotOnStep crest.hopMs", "AnalyzerRefuses crest"}},
        {"[crest]", "hopMs = 100", "hopMs = 10010", {"AnalyzerRefuses crest"}},
        {"[crest]", "bandEdgesHz = [120, 2000, 6000]", "bandEdgesHz = [120, 2000]", {"NotOneOf crest.bandEdgesHz"}},
        {"[crest]", "bandEdgesHz = [120, 2000, 6000]", "bandEdgesHz = [120, 2000, 16000]", {"AnalyzerRefuses crest"}},
        {"[crest]", "bandEdgesHz = [120, 2000, 6000]", "bandEdgesHz = [120, 2000, 15680]", {}},
        {"[crest]", "blockHops = 4", "blockHops = 65", {"AnalyzerRefuses crest"}},
        {"[crest]", "blockHops = 4", "blockHops = 64", {}},
        {"[crest]", "belowMeanSquareDb = 42", "belowMeanSquareDb = 201", {"OutOfRange crest.belowMeanSquareDb"}},
    });
}
