/*
 * Binds the landing section: bindLanding reads the plain keys, then hands the same reader to one
 * helper per sub-table. A helper opens its table, returns at once if there is none, stores the
 * values, tests the rules between them and finishes with rejectUnread. The max, curve and rule4
 * helpers go one level deeper and open a table per character, whose place in the local name list
 * is the index into the arrays of the target struct. Values are stored before they are judged, so
 * a refused value remains in the struct and the recorded fault is what marks it.
 */
#include "core/config/LandingBinder.h"

#include "core/config/ShapeReaders.h"
#include "core/experiment/Rule4.h"

#include <limits>

namespace korvane::session::config::detail {

namespace {

// The smallest positive normal double. As a lower bound it shuts out zero and negative values
// while leaving any practical positive value in range.
constexpr double kSmallestNormal = std::numeric_limits<double>::min();

// The written value, taken exactly, is a whole multiple of 0.25: 4 m / 10^s whole.
void refuseOffQuarterStep(TableReader& reader, std::string_view key)
{
    // Works on the decimal as written, not on the double, because a number very close to a quarter
    // step could round onto it. When no decimal is found the function returns without a refusal.
    const std::optional<toml::Decimal> d = decimalAt(reader.table(), key);
    if (!d)
        return;
    // Builds 10^scale, the divisor that turns the mantissa back into the written number.
    std::int64_t unit = 1;
    for (int i = 0; i < d->scale; ++i)
        unit *= 10;
    // 1.75 has mantissa 175 and scale 2, so 700 % 100 is 0 and it passes. 1.3 has mantissa 13 and
    // scale 1, so 52 % 10 is 2 and it is refused. Multiplying by 4 first keeps the whole test in
    // integers.
    if ((d->mantissa * 4) % unit != 0)
        reader.refuse(key, Refusal::NotOnStep);
}

// Keeps quietDb <= middleDb <= loudDb, each on a quarter step. Equal neighbours are allowed.
void bindLimiterBudget(TableReader& landing, Engine::Landing::LimiterBudget& b)
{
    std::optional<TableReader> r = openTable(landing, "limiterBudget");
    if (!r)
        return;
    const Bounds db{1.0, 60.0};
    const bool quiet = r->readNumber("quietDb", &b.quietDb, db);
    const bool middle = r->readNumber("middleDb", &b.middleDb, db);
    const bool loud = r->readNumber("loudDb", &b.loudDb, db);
    // Runs for all three keys whatever the reads returned, since it looks the key up in the table
    // itself.
    for (std::string_view key : {"quietDb", "middleDb", "loudDb"})
        refuseOffQuarterStep(*r, key);
    // The refusal names the later key of the pair: with quietDb 3 and middleDb 2.75 it falls on
    // middleDb.
    if (quiet && middle && b.middleDb < b.quietDb)
        r->refuse("middleDb", Refusal::OutOfOrder);
    if (middle && loud && b.loudDb < b.middleDb)
        r->refuse("loudDb", Refusal::OutOfOrder);
    readPair(*r, "middleLufs", &b.middleLufs, Bounds{-120.0, 0.0});
    r->rejectUnread();
}

// Reads the loudness limits and then one budget per character, which may not fall from one
// character to the next.
void bindMax(TableReader& landing, Engine::Landing::Max& m)
{
    std::optional<TableReader> r = openTable(landing, "max");
    if (!r)
        return;
    const bool ceiling = r->readNumber("ceilingLufs", &m.ceilingLufs, Bounds{-20.0, 0.0});
    const bool floor = r->readNumber("floorLufs", &m.floorLufs, Bounds{-30.0, 0.0});
    // The floor may equal the ceiling. When it lies above, the refusal is put on ceilingLufs.
    if (ceiling && floor && m.floorLufs > m.ceilingLufs)
        r->refuse("ceilingLufs", Refusal::OutOfOrder);
    r->readNumber("budgetResolutionDb", &m.budgetResolutionDb, Bounds{0.05, 1.0});
    // The order of the names is both the array index and the order of rising budgets, so
    // reordering them changes the stored slots and the rule below.
    const std::string_view characters[] = {"clean", "dense", "extreme", "nuke"};
    for (std::size_t i = 0; i < 4; ++i) {
        bindMaxBudget(*r, characters[i], &m.budgetDb[i]);
        // Compares neighbours as soon as the second is bound: 6, 8, 8, 7 is refused only at
        // "nuke". The stored fields are compared, so an entry that bindMaxBudget did not write
        // takes part with the value it already had.
        if (i > 0 && m.budgetDb[i - 1] > m.budgetDb[i])
            r->refuse(characters[i], Refusal::OutOfOrder);
    }
    r->rejectUnread();
}

// Takes the whole Landing rather than only its curve because bindCurveCharacter, declared in the
// header, expects it.
void bindCurve(TableReader& landing, Engine::Landing& out)
{
    std::optional<TableReader> r = openTable(landing, "curve");
    if (!r)
        return;
    Engine::Landing::Curve& c = out.curve;
    // Each row ties a key to its target field and its bounds. A row aimed at the wrong field would
    // still compile, because the targets shown are all of one pointer type.
    readNumberKeys(*r, {
                           {"limiterA", &c.limiterA, {0.01, 10.0}},
                           {"limiterB", &c.limiterB, {0.01, 60.0}},
                           {"glueShare", &c.glueShare, {0.0, 1.0}},
                           {"limiterToleranceDb", &c.limiterToleranceDb, {0.01, 3.0}},
                           {"cutToleranceDb", &c.cutToleranceDb, {0.01, 3.0}},
                           {"gainProbeDb", &c.gainProbeDb, {0.1, 6.0}},
                           {"saturationKnobDb", &c.saturationKnobDb, {0.5, 24.0}},
                           {"minLever", &c.minLever, {0.0, 1.0}},
                       });
    r->readInt("renders", &c.renders, IntBounds{1, 3});
    r->readInt("passes", &c.passes, IntBounds{3, 6});
    const std::string_view characters[] = {"clean", "dense", "extreme", "nuke"};
    // The same index picks the slot in cutMaxDb, priorU, lever and gainSlope, so "dense" fills
    // entry 1 of all four.
    for (std::size_t i = 0; i < 4; ++i)
        bindCurveCharacter(*r, out, characters[i], i);
    r->rejectUnread();
}

// One flat table with no characters below it. Its keys are checked one by one against their
// bounds, and no rule here compares two of them.
void bindCurve3(TableReader& landing, Engine::Landing::Curve3& c)
{
    std::optional<TableReader> r = openTable(landing, "curve3");
    if (!r)
        return;
    readNumberKeys(*r, {
                           {"needA", &c.needA, {-5.0, 5.0}},
                           {"needB", &c.needB, {0.0, 5.0}},
                           {"cutMaxDb", &c.cutMaxDb, {0.0, 40.0}},
                           {"curveStepDb", &c.curveStepDb, {0.25, 1.0}},
                           {"cutEventsPerSecond", &c.cutEventsPerSecond, {0.01, 100.0}},
                           {"cutMergeMs", &c.cutMergeMs, {0.0, 1000.0}},
                           {"cutRunMaxMs", &c.cutRunMaxMs, {0.1, 1000.0}},
                           {"cutWindowS", &c.cutWindowS, {0.5, 60.0}},
                           {"cutColumnMs", &c.cutColumnMs, {0.05, 10.0}},
                           {"glueShare", &c.glueShare, {0.0, 1.0}},
                           {"glueMaxDb", &c.glueMaxDb, {0.0, 6.0}},
                           {"gluePlrFromDb", &c.gluePlrFromDb, {0.0, 30.0}},
                           {"gluePlrSpanDb", &c.gluePlrSpanDb, {0.1, 30.0}},
                           {"glueFloor", &c.glueFloor, {0.0, 1.0}},
                           {"limiterBaseDb", &c.limiterBaseDb, {0.0, 6.0}},
                           {"limiterSoftDb", &c.limiterSoftDb, {0.0, 12.0}},
                           {"saturationSoftDb", &c.saturationSoftDb, {0.0, 12.0}},
                           {"saturationSlope", &c.saturationSlope, {0.1, 20.0}},
                           {"toleranceDb", &c.toleranceDb, {0.01, 3.0}},
                           {"softToleranceDb", &c.softToleranceDb, {0.01, 3.0}},
                           {"cutToleranceDb", &c.cutToleranceDb, {0.01, 3.0}},
                           {"gainProbeDb", &c.gainProbeDb, {0.1, 6.0}},
                           {"firstGainSlope", &c.firstGainSlope, {0.001, 1.0}},
                           {"saturationKnobDb", &c.saturationKnobDb, {0.5, 24.0}},
                           {"leverPrior", &c.leverPrior, {-20.0, -0.01}},
                           {"minLever", &c.minLever, {0.0, 1.0}},
                       });
    r->readInt("renders", &c.renders, IntBounds{1, 5});
    r->readInt("passes", &c.passes, IntBounds{3, 6});
    r->rejectUnread();
}

// Reads ceilingApproach before ceilingApproachProbes, because the permitted number of probes
// depends on the approach.
void bindRule4(TableReader& landing, Engine::Landing& out)
{
    std::optional<TableReader> r = openTable(landing, "rule4");
    if (!r)
        return;
    Engine::Landing::Rule4& q = out.rule4;
    readNumberKeys(*r, {
                           {"asIsLimiterMaxDb", &q.asIsLimiterMaxDb, {0.0, 6.0}},
                           {"asIsGainMaxDb", &q.asIsGainMaxDb, {0.0, 6.0}},
                           {"targetLambdaMax", &q.targetLambdaMax, {0.05, 1.0}},
                           {"targetPushMinDb", &q.targetPushMinDb, {0.0, 12.0}},
                           {"targetDamageMin", &q.targetDamageMin, {kSmallestNormal, 4.0}},
                           {"quietLimiterMaxDb", &q.quietLimiterMaxDb, {0.0, 6.0}},
                       });
    std::string word;
    if (r->readString("ceilingApproach", &word)) {
        // The target changes only for a known word. After an unknown one the earlier approach
        // stays and is used for the probe limit below.
        if (const auto approach = experiment::Rule4::approachNamed(word))
            q.ceilingApproach = *approach;
        else
            r->refuse("ceilingApproach", Refusal::NotOneOf);
    }
    if (r->readInt("ceilingApproachProbes", &q.ceilingApproachProbes, IntBounds{1, 5})) {
        using experiment::Rule4Approach;
        const Rule4Approach a = q.ceilingApproach;
        // These four approaches have their own maximum, applied on top of the general 1..5. For
        // other approaches the general range is the only limit.
        const bool limited = a == Rule4Approach::bisect || a == Rule4Approach::secant || a == Rule4Approach::aimed ||
                             a == Rule4Approach::hybrid;
        if (limited && q.ceilingApproachProbes > experiment::Rule4::approachProbesMax(a))
            recordOutOfRange(r->faults(), *r, "ceilingApproachProbes");
    }
    r->readNumber("ceilingApproachWithinLu", &q.ceilingApproachWithinLu, Bounds{0.001, 1.0});
    // Three characters here, not the four of max and curve, so a "nuke" table is not opened under
    // rule4.
    const std::string_view characters[] = {"clean", "dense", "extreme"};
    for (std::size_t i = 0; i < 3; ++i)
        bindRule4Character(*r, out, characters[i], i);
    r->rejectUnread();
}

} // namespace

// Binds one character's budget. The caller compares it with the previous character, so only the
// value itself is checked here.
void bindMaxBudget(TableReader& max, std::string_view character, double* budgetDb)
{
    std::optional<TableReader> r = openTable(max, character);
    if (!r)
        return;
    r->readNumber("budgetDb", budgetDb, Bounds{0.25, 60.0});
    refuseOffQuarterStep(*r, "budgetDb");
    bool cleaner = false;
    // Only a written false passes: true is refused as WrittenDefault. The flag lives in a local
    // and is not stored with the budget.
    if (r->readBool("cleaner", &cleaner, true) && cleaner)
        r->refuse("cleaner", Refusal::WrittenDefault);
    r->rejectUnread();
}

// The caller must pass an index that fits the arrays of the curve, as it is used without a check.
// If the character has no table, the entries stay as they were.
void bindCurveCharacter(TableReader& curve, Engine::Landing& out, std::string_view character, std::size_t index)
{
    std::optional<TableReader> r = openTable(curve, character);
    if (!r)
        return;
    Engine::Landing::Curve& c = out.curve;
    readNumberKeys(*r, {
                           {"cutMaxDb", &c.cutMaxDb[index], {0.0, 6.0}},
                           {"priorU", &c.priorU[index], {0.0, 2.0}},
                           {"lever", &c.lever[index], {-20.0, -0.01}},
                           {"gainSlope", &c.gainSlope[index], {0.001, 1.0}},
                       });
    r->rejectUnread();
}

// Fills entry index of six parallel arrays in rule4. As in bindCurveCharacter, the index is not
// checked here.
void bindRule4Character(TableReader& rule4, Engine::Landing& out, std::string_view character, std::size_t index)
{
    std::optional<TableReader> r = openTable(rule4, character);
    if (!r)
        return;
    Engine::Landing::Rule4& q = out.rule4;
    r->readNumber("lambda", &q.lambda[index], Bounds{0.05, 1.0});
    r->readNumber("limiterPushDb", &q.limiterPushDb[index], Bounds{0.0, 12.0});
    r->readNumber("pumpCapDb", &q.pumpCapDb[index], Bounds{0.0, 24.0}, true);
    r->readNumber("ceilingLufs", &q.ceilingLufs[index], Bounds{-40.0, 0.0});
    // The lower bound excludes a damage limit of exactly zero.
    r->readNumber("damageMax", &q.damageMax[index], Bounds{kSmallestNormal, 4.0});
    r->readNumber("asIsAtLufs", &q.asIsAtLufs[index], Bounds{-40.0, 0.0});
    r->rejectUnread();
}

// The fault list is left unnamed because faults are reported through the readers. Unlike the
// helpers, this function does not call rejectUnread on the reader it was given.
void bindLanding(FaultList&, TableReader& landing, Engine::Landing& out)
{
    landing.readInt("passes", &out.passes, IntBounds{1, 12});
    landing.readNumber("toleranceLu", &out.toleranceLu, Bounds{0.001, 1.0});
    landing.readNumber("truePeakAimDb", &out.truePeakAimDb, Bounds{0.0, 1.0});
    landing.readBool("onSourceGate", &out.onSourceGate);
    landing.readNumber("limiterSlopeBelow", &out.limiterSlopeBelow, Bounds{0.001, 1.0});
    landing.readNumber("limiterSlopeSpacingDb", &out.limiterSlopeSpacingDb, Bounds{0.01, 60.0});
    landing.readInt("preLimiterCacheMb", &out.preLimiterCacheMb, IntBounds{0, 4096});
    bindLimiterBudget(landing, out.limiterBudget);
    bindMax(landing, out.max);
    bindCurve(landing, out);
    bindCurve3(landing, out.curve3);
    bindRule4(landing, out);
}

} // namespace korvane::session::config::detail
