/*
 * Fills an Engine from its configuration document, one table per section. bindEngine walks a fixed
 * list of sections, opens each table, hands its reader to that section's binder and then rejects
 * the keys left unread. The binders share one EngineBinding, which carries the fault list, the
 * engine being filled and the EQ lanes claimed so far. Values are written straight into the
 * engine, while refusals are recorded through the readers.
 */
#include "core/config/EngineBinder.h"

#include "core/config/LandingBinder.h"
#include "core/config/ShapeReaders.h"

#include <algorithm>
#include <string_view>

namespace korvane::session::config::detail {

namespace {

using SectionBinder = void (*)(EngineBinding&, TableReader&);

// The sections in reading order. A section without a binder of its own yet is
// only checked to be a table; its keys are left to its binder.
struct Section {
    std::string_view key;
    SectionBinder bind;
};

// Order decides which device keeps a contested EQ lane, because claims go into one shared list:
// with band 4 in both tilt and low, tilt claims it and low is refused. The lambdas adapt functions
// that take the fault list and one engine part to the common signature.
constexpr Section kSections[] = {
    {"input", bindInput},
    {"landing", [](EngineBinding& b, TableReader& r) { bindLanding(b.faults, r, b.engine.landing); }},
    {"limiter", bindLimiter},
    {"lowEnd", bindLowEnd},
    {"observations", [](EngineBinding& b, TableReader& r) { readObservations(b.faults, r, b.engine.observations); }},
    {"hpf", bindHpf},
    {"monoBass", bindMonoBass},
    {"compressor", bindCompressor},
    {"glue", bindGlue},
    {"saturation", bindSaturation},
    {"tilt", bindTilt},
    {"low", bindLow},
    {"bands", bindBandDevices},
    {"eq", bindEq},
    {"chain", bindChain},
    {"stages", bindStages},
    {"dither", bindDither},
    {"masteredDelivery", bindMasteredDelivery},
    {"deEsser", bindDeEsser},
    {"stereoBursts", bindStereoBursts},
    {"crest", bindCrest},
    {"cost", bindCost},
    {"progress", bindProgress},
    {"blindTest", bindBlindTest},
};

} // namespace

// A failed read returns early and claims nothing. On a duplicate the lane list is unchanged, but
// *band still holds the refused number.
void claimBand(EngineBinding& binding, TableReader& device, std::int32_t* band)
{
    if (!device.readInt("band", band, IntBounds{0, 23}))
        return;
    auto& used = binding.usedBands;
    if (std::find(used.begin(), used.end(), *band) != used.end())
        device.refuse("band", Refusal::Duplicate);
    else
        used.push_back(*band);
}

void bindInput(EngineBinding& binding, TableReader& input)
{
    Engine::Input& in = binding.engine.input;
    input.readNumber("referenceLufs", &in.referenceLufs, Bounds{-40.0, -6.0});
    if (std::optional<TableReader> quiet = openTable(input, "quiet")) {
        const bool warning = quiet->readNumber("warningLufs", &in.quiet.warningLufs, Bounds{-120.0, 0.0});
        const bool gainOnly = quiet->readNumber("gainOnlyLufs", &in.quiet.gainOnlyLufs, Bounds{-120.0, 0.0});
        // Compared only when both reads succeeded. Equal values are refused too: -30 for both is
        // out of order, while -30 over -40 passes.
        if (warning && gainOnly && !(in.quiet.warningLufs > in.quiet.gainOnlyLufs))
            quiet->refuse("warningLufs", Refusal::OutOfOrder);
        // bindEngine calls this only on the section's own reader, so a nested table has to do it
        // itself, after its last read.
        quiet->rejectUnread();
    }
    input.readNumber("shortSeconds", &in.shortSeconds, Bounds{0.0, 600.0});
}

void bindTilt(EngineBinding& binding, TableReader& tilt)
{
    Engine::Tilt& t = binding.engine.tilt;
    claimBand(binding, tilt, &t.band);
    readDeviceRange(binding.faults, tilt, &t.normal, &t.hard, &t.domain);
    tilt.readNumber("step", &t.step, Bounds{0.0, 3.0});
}

void bindLow(EngineBinding& binding, TableReader& low)
{
    Engine::Low& l = binding.engine.low;
    claimBand(binding, low, &l.band);
    readDeviceRange(binding.faults, low, &l.normal, &l.hard, &l.domain);
    low.readNumber("step", &l.step, Bounds{0.0, 3.0});
}

void bindBandDevices(EngineBinding& binding, TableReader& bands)
{
    Engine::Bands& b = binding.engine.bands;
    const std::pair<std::string_view, Engine::Band*> devices[] = {
        {"body", &b.body}, {"mud", &b.mud}, {"forward", &b.forward}, {"brightness", &b.brightness}, {"air", &b.air},
    };
    for (const auto& [key, band] : devices) {
        if (std::optional<TableReader> device = openTable(bands, key)) {
            // Passing usedBands makes these devices share the lane list with tilt and low, which
            // bindEngine runs earlier.
            readBand(binding.faults, *device, band, binding.usedBands);
            device->rejectUnread();
        }
    }
}

void bindEq(EngineBinding& binding, TableReader& eq)
{
    Engine::Eq::Curve& c = binding.engine.eq.curve;
    if (std::optional<TableReader> curve = openTable(eq, "curve")) {
        const Bounds db{0.0, 24.0};
        curve->readNumber("warnDb", &c.warnDb, db);
        curve->readNumber("scaleDb", &c.scaleDb, db);
        curve->readNumber("fieldDb", &c.fieldDb, db);
        curve->rejectUnread();
    }
}

void bindEngine(FaultList& faults, TableReader& root, Engine& engine,
                const std::optional<std::vector<std::string>>& targetNames)
{
    // The lane list starts empty on each call, so claims do not carry over between documents.
    EngineBinding binding{faults, engine, targetNames, root, {}};
    root.readString("defaults", &engine.defaults);
    for (const Section& section : kSections) {
        std::optional<TableReader> reader = openTable(root, section.key);
        if (!reader || section.bind == nullptr)
            continue;
        section.bind(binding, *reader);
        reader->rejectUnread();
    }
}

} // namespace korvane::session::config::detail
