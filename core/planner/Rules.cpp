/*
 * Turns the compiled-in targets, engine and bands documents into typed rules and answers questions
 * about them. Control ranges, defaults and stage switches are read once into a shared Rules
 * object, while target rows, slopes and oversampling factors are looked up in the stored views on
 * each call. Small helpers turn the documents' different key layouts into the same Knob form.
 * Required values that are missing or malformed end in a trap, whereas optional ones are tested
 * first and keep their defaults.
 */
#include "core/planner/Rules.h"

#include "core/config/EmbeddedDocuments.h"
#include "core/planner/Readings.h"
#include "core/numbers/StorageOverflow.h"

#include <array>
#include <limits>

namespace korvane::session::detail {

namespace {

using toml::Decimal;
using toml::embedded::View;

// These codes are compared with View::kind(), so they have to agree with the numbering the
// embedded documents use.
constexpr std::uint8_t kString = 0;
constexpr std::uint8_t kArray = 4;
constexpr std::uint8_t kTable = 5;
constexpr std::uint8_t kArrayOfTables = 6;

bool isArray(View v)
{
    return v.kind() == kArray || v.kind() == kArrayOfTables;
}

// The range is checked before narrowing, because 2147483648 does not fit 32 bits and the cast
// would yield a different number.
std::int32_t int32At(View node)
{
    const std::int64_t n = integerAt(node);
    if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
        storageOverflow();
    return static_cast<std::int32_t>(n);
}

// A range is an array's first two numbers or a table's "min" and "max".
void readRange(View node, Decimal* low, Decimal* high)
{
    // Entries after the second are ignored. A node that is no array is treated as a table, so a
    // missing key ends in the trap of decimalAt.
    if (isArray(node)) {
        if (node.childCount() < 2)
            storageOverflow();
        *low = decimalAt(node.child(0));
        *high = decimalAt(node.child(1));
        return;
    }
    *low = decimalAt(node.find("min"));
    *high = decimalAt(node.find("max"));
}

// A string picks a named domain and leaves low and high at 0, and any other node is read as a
// range. An unknown word traps instead of falling back to some domain.
void readDomain(View node, Knob* knob)
{
    if (node.kind() == kString) {
        const std::string_view word = node.text();
        if (word == "sourceNyquist")
            knob->domain = KnobDomain::sourceNyquist;
        else if (word == "finite")
            knob->domain = KnobDomain::finite;
        else
            storageOverflow();
        return;
    }
    knob->domain = KnobDomain::range;
    readRange(node, &knob->low, &knob->high);
}

// The edit tables name their knob's members "from", "to", "step" and "domain".
Knob knobTable(View table)
{
    Knob k;
    k.from = decimalAt(table.find("from"));
    k.to = decimalAt(table.find("to"));
    k.step = decimalAt(table.find("step"));
    readDomain(table.find("domain"), &k);
    return k;
}

// Serves tables that hold several knobs side by side, where each knob has its own key names. The
// range key fills the travel and the domain key the accepted values, and the two may differ.
Knob knobByKeys(View table, std::string_view rangeKey, std::string_view stepKey, std::string_view domainKey)
{
    Knob k;
    readRange(table.find(rangeKey), &k.from, &k.to);
    k.step = decimalAt(table.find(stepKey));
    readDomain(table.find(domainKey), &k);
    return k;
}

// The engine's glue knobs are named by their word and the suffixes Range, Step and Domain.
Knob glueKnob(View glue, std::string_view word)
{
    // Each name needs its own buffer because the three string views are in use together, and the
    // buffers must outlive the knobByKeys call. The longest name built here, thresholdDb with
    // Domain, takes 17 of the 32 characters.
    std::array<char, 32> range{};
    std::array<char, 32> step{};
    std::array<char, 32> domain{};
    auto join = [&](std::array<char, 32>& out, std::string_view suffix) {
        if (word.size() + suffix.size() > out.size())
            storageOverflow();
        std::size_t n = 0;
        for (char c : word)
            out[n++] = c;
        for (char c : suffix)
            out[n++] = c;
        return std::string_view(out.data(), n);
    };
    const std::string_view r = join(range, "Range");
    const std::string_view s = join(step, "Step");
    const std::string_view d = join(domain, "Domain");
    return knobByKeys(glue, r, s, d);
}

// The travel of these knobs is stored under the key "hard".
Knob hardKnob(View table)
{
    return knobByKeys(table, "hard", "step", "domain");
}

// A missing or differently typed table counts as 0 here without a trap, and the failed lookup of
// the default target then stops the binding. The upper check matters because 65536 entries would
// narrow to 0.
std::uint16_t entryCount(View targets)
{
    const View table = targets.find("targets");
    const std::uint8_t kind = table.kind();
    if (kind != kTable && kind != kArray && kind != kArrayOfTables)
        return 0;
    const std::uint32_t n = table.childCount();
    if (n > std::numeric_limits<std::uint16_t>::max())
        storageOverflow();
    return static_cast<std::uint16_t>(n);
}

} // namespace

// Tests the domain and not the travel or the grid: a knob travelling from 20 to 40 with a domain
// of 10 to 80 accepts 60, and also a value between two steps.
bool Knob::accepts(double value, unsigned rate) const
{
    switch (domain) {
    case KnobDomain::finite:
        return true;
    case KnobDomain::sourceNyquist:
        // Both ends are excluded. At a rate of 48000, 23999.9 passes and 24000 does not, and a
        // rate of 0 leaves no value that is both above and below 0.
        return 0.0 < value && value < static_cast<double>(rate) * 0.5;
    case KnobDomain::range: {
        const double lo = low.toDouble();
        const double hi = high.toDouble();
        // Both bounds are inclusive, and NaN fails because each comparison with it is false.
        return value >= lo && value <= hi;
    }
    }
    return false;
}

// Reads the row afresh from the document on each call. The name is a view of the entry's key, not
// a copy.
TargetRules Rules::row(std::uint16_t target) const
{
    if (target >= targetCount)
        storageOverflow();
    const View entry = targets.find("targets").child(target);
    if (entry.kind() != kTable)
        storageOverflow();
    TargetRules r;
    r.name = entry.key();
    r.lufs = decimalAt(entry.find("lufs"));
    r.tp = decimalAt(entry.find("tp"));
    r.monoBass = decimalAt(entry.find("monoBass"));
    r.hpfFloor = decimalAt(entry.find("hpfFloor"));
    r.hpfSlopeDbPerOct = int32At(entry.find("hpfSlopeDbPerOct"));
    r.noteLossDb = decimalAt(entry.find("noteLossDb"));
    r.bitDepth = int32At(entry.find("bitDepth"));
    r.sampleRate = int32At(entry.find("sampleRate"));
    // Optional keys are tested for presence first. An absent key keeps the default, but a present
    // one of the wrong kind still traps in the typed reader.
    if (const View v = entry.find("noClipper"); v.valid)
        r.noClipper = boolAt(v);
    if (const View v = entry.find("vinyl"); v.valid)
        r.vinyl = boolAt(v);
    const std::string_view klass = textAt(entry.find("class"));
    r.targetClass = config::targetClassNamed(klass);
    // Here the kind is tested instead of mere presence, so a loudnessMode that is not a string
    // leaves the mode at manual without a trap.
    if (const View v = entry.find("loudnessMode"); v.kind() == kString)
        r.loudnessMode = LoudnessModes::ofTargetKeyword(v.text());
    if (const View v = entry.find("lowDb"); v.valid)
        r.lowDb = decimalAt(v);
    // The glue depth comes from the engine document and is joined to the target by name, so a
    // renamed target loses its entry unless the key under byTarget is renamed as well.
    if (const View v = engine.find("glue").find("byTarget").find(r.name); v.valid && !r.name.empty())
        r.glueByTarget = decimalAt(v);
    return r;
}

// Searches in document order. An empty name finds nothing, even if an entry had an empty key.
std::optional<std::uint16_t> Rules::find(std::string_view name) const
{
    const View table = targets.find("targets");
    for (std::uint16_t i = 0; i < targetCount; ++i) {
        const std::string_view key = table.child(i).key();
        if (key.size() == name.size() && key == name && !name.empty())
            return i;
    }
    return std::nullopt;
}

bool Rules::slope(int dbPerOct) const
{
    const View hpf = engine.find("hpf");
    const View domain = hpf.find("slopeDomain");
    if (!isArray(domain) || domain.childCount() < 2)
        storageOverflow();
    const std::int64_t low = integerAt(domain.child(0));
    const std::int64_t high = integerAt(domain.child(1));
    const std::int64_t multiple = integerAt(hpf.find("slopeMultiple"));
    // A multiple of zero would make the remainder below undefined, so it has to be ruled out
    // first.
    if (multiple <= 0)
        storageOverflow();
    // With a domain of 6 to 48 and a multiple of 6, 18 passes while 20 fails on the remainder and
    // 54 on the upper bound.
    return low <= dbPerOct && dbPerOct <= high && dbPerOct % multiple == 0;
}

bool Rules::oversampling(int factor) const
{
    const View domain = engine.find("limiter").find("oversamplingDomain");
    if (!isArray(domain) || domain.childCount() < 2)
        storageOverflow();
    const std::int64_t low = integerAt(domain.child(0));
    const std::int64_t high = integerAt(domain.child(1));
    // A power of two has a single bit set, so 8 & 7 is 0 while 6 & 5 is 4. The factor > 0 test is
    // needed because 0 would pass the bit test, and it must come first so that factor - 1 cannot
    // overflow. A factor of 1 counts as a power of two.
    return factor >= low && factor > 0 && factor <= high && (factor & (factor - 1)) == 0;
}

Rules readRules(View targets, View engine, View bands)
{
    Rules r;
    r.targets = targets;
    r.engine = engine;
    r.bands = bands;
    // The views and the count must be set before the default target is looked up, since find()
    // walks r.targets up to targetCount and would see no rows otherwise.
    r.targetCount = entryCount(targets);

    const View named = targets.find("default");
    if (named.kind() != kString)
        storageOverflow();
    const std::optional<std::uint16_t> index = r.find(named.text());
    if (!index)
        storageOverflow();
    r.defaultTarget = *index;

    const View edit = targets.find("edit");
    r.targetLufs = knobTable(edit.find("lufs"));
    r.targetTp = knobTable(edit.find("tp"));

    // Built field by field because the ends of the travel sit under two separate keys, not in one
    // range node as knobByKeys expects.
    const View hpf = engine.find("hpf");
    r.hpfFq.from = decimalAt(hpf.find("hzMin"));
    r.hpfFq.to = decimalAt(hpf.find("hzMax"));
    r.hpfMachineTopHz = decimalAt(hpf.find("machineTopHz"));
    r.hpfFq.step = decimalAt(hpf.find("hzStep"));
    readDomain(hpf.find("frequencyDomain"), &r.hpfFq);

    const View monoBass = engine.find("monoBass");
    r.monoBassFq = knobByKeys(monoBass, "frequencyRange", "frequencyStep", "frequencyDomain");
    r.monoBassWidth = knobByKeys(monoBass, "lowWidthRange", "lowWidthStep", "lowWidthDomain");
    r.monoBassWidthDefault = decimalAt(monoBass.find("lowWidth"));

    const View glue = engine.find("glue");
    r.glueUpToDb.from = decimalAt(glue.find("knobMinDb"));
    r.glueUpToDb.to = decimalAt(glue.find("knobMaxDb"));
    r.glueUpToDb.step = decimalAt(glue.find("knobStepDb"));
    r.glueUpToDbDefault = decimalAt(glue.find("default"));
    // The domain is read from the glue table's plain "domain" key, and the default from plain
    // "default", while the other glue knobs use prefixed names.
    readDomain(glue.find("domain"), &r.glueUpToDb);
    r.glueMix = knobByKeys(glue, "mixRange", "mixStep", "mixDomain");
    r.glueMixDefault = decimalAt(glue.find("mix"));
    r.glueThresholdDb = glueKnob(glue, "thresholdDb");
    r.glueRatio = glueKnob(glue, "ratio");
    r.glueKneeDb = glueKnob(glue, "kneeDb");
    r.glueAttackMs = glueKnob(glue, "attackMs");
    r.glueReleaseMs = glueKnob(glue, "releaseMs");

    const View saturation = engine.find("saturation");
    r.saturationDrive = knobByKeys(saturation, "driveRange", "driveStep", "driveDomain");
    r.saturationMix = knobByKeys(saturation, "mixRange", "mixStep", "mixDomain");
    r.saturationDriveDefault = decimalAt(saturation.find("driveDb"));
    r.saturationMixDefault = decimalAt(saturation.find("mix"));
    // The shape is optional and kept as the document's word. It is not checked against the known
    // types here; saturationTypeNamed does that translation.
    if (const View shape = saturation.find("shape"); shape.kind() == kString)
        r.saturationShape = shape.text();

    r.tiltDb = hardKnob(engine.find("tilt"));
    r.lowDb = hardKnob(engine.find("low"));
    const View bandKnobs = engine.find("bands");
    r.bandsBody = hardKnob(bandKnobs.find("body"));
    r.bandsMud = hardKnob(bandKnobs.find("mud"));
    r.bandsForward = hardKnob(bandKnobs.find("forward"));
    r.bandsBrightness = hardKnob(bandKnobs.find("brightness"));
    r.bandsAir = hardKnob(bandKnobs.find("air"));

    const View limiter = engine.find("limiter");
    // The needles knob lives one level deeper, in the peakClipper table, while release and
    // lookahead are read from the limiter table itself.
    const View peakClipper = limiter.find("peakClipper");
    r.limiterNeedlesDb.from = decimalAt(peakClipper.find("manualMinDb"));
    r.limiterNeedlesDb.to = decimalAt(peakClipper.find("manualMaxDb"));
    r.limiterNeedlesDb.step = decimalAt(peakClipper.find("manualStepDb"));
    r.limiterNeedlesBetweenCutDb = decimalAt(peakClipper.find("betweenCutDb"));
    readDomain(peakClipper.find("manualDomain"), &r.limiterNeedlesDb);
    r.limiterReleaseMs = knobByKeys(limiter, "releaseMsRange", "releaseMsStep", "releaseMsDomain");
    r.limiterLookaheadMs = knobByKeys(limiter, "lookaheadMsRange", "lookaheadMsStep", "lookaheadMsDomain");
    r.limiterReleaseMsDefault = decimalAt(limiter.find("releaseMs"));
    r.limiterLookaheadMsDefault = decimalAt(limiter.find("lookaheadMs"));

    r.oversampleFactor = int32At(engine.find("chain").find("oversampleFactor"));
    // The stage switches are required: a missing one traps and is not taken as false.
    const View stages = engine.find("stages");
    r.stageEq = boolAt(stages.find("eq"));
    r.stageMonoBass = boolAt(stages.find("monoBass"));
    r.stageCompressor = boolAt(stages.find("compressor"));
    r.stageClipper = boolAt(stages.find("clipper"));
    r.stageDither = boolAt(stages.find("dither"));
    r.ditherOnUpToBits = int32At(engine.find("dither").find("onUpToBits"));
    return r;
}

const Rules& rules()
{
    // A function-local static is initialised on the first call, once even with several threads,
    // and the reference stays good until the program ends its statics. The bands root is narrowed
    // to its "bands" table here, because readRules stores that view as it is given.
    static const Rules bound = readRules(View::of(config::embedded::targets), View::of(config::embedded::engine),
                                         View::of(config::embedded::bands).find("bands"));
    return bound;
}

std::optional<SaturationType> saturationTypeNamed(std::string_view word)
{
    // The position in this list becomes the enum value, so the order must match SaturationType:
    // "cubic" gives 2. Inserting or moving a word without changing the enum would map shapes to
    // the wrong type.
    static constexpr std::array<std::string_view, 8> kShapes = {
        "tanh", "atan", "cubic", "asym", "tube", "transistor", "transformer", "tape",
    };
    for (std::size_t i = 0; i < kShapes.size(); ++i)
        if (kShapes[i] == word)
            return static_cast<SaturationType>(i);
    return std::nullopt;
}

} // namespace korvane::session::detail
