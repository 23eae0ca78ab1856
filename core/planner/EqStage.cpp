/*
 * Turns the hpf, tilt, low and bands devices into entries of the 24-band stage. Each device's
 * machine and hand layers are first resolved to effective values, which are then written over
 * default bands, with frequencies and Q values read from the rules. The overload taking Devices
 * only resolves and forwards, so both overloads write alike. A slot outside 0 to 23, or a band
 * type that is not a string, goes to storageOverflow.
 */
#include "core/planner/EqStage.h"

#include "core/planner/Readings.h"
#include "core/numbers/StorageOverflow.h"

#include <string_view>

namespace korvane::session::detail {

namespace {

// The order is shared with the gains array in writeEq, where one index picks both. Each name is
// also a key in the engine's and the rules' band tables.
constexpr std::string_view kBandNames[5] = {"body", "mud", "forward", "brightness", "air"};

constexpr std::int32_t kHighPass = 3;
constexpr std::int32_t kLowShelf = 1;
constexpr std::int32_t kHighShelf = 2;
constexpr std::int32_t kTilt = 8;
constexpr std::int32_t kBell = 0;
// A kind of toml value, compared with kind() and not with a band type, although it shares 0 with
// kBell.
constexpr std::uint8_t kString = 0;

template <template <template <class> class> class Fields>
Fields<Value> resolved(const Layers<Fields>& layers);

template <>
HpfFields<Value> resolved(const Layers<HpfFields>& l)
{
    return {effectiveOn(l), effective(l.machine.fq, l.hand.fq), effective(l.machine.slope, l.hand.slope)};
}

template <>
TiltFields<Value> resolved(const Layers<TiltFields>& l)
{
    return {effectiveOn(l), effective(l.machine.db, l.hand.db)};
}

template <>
LowFields<Value> resolved(const Layers<LowFields>& l)
{
    return {effectiveOn(l), effective(l.machine.db, l.hand.db)};
}

// The switch comes last in this initialiser, not first as in the other three, because the values
// are matched to members by position.
template <>
BandsFields<Value> resolved(const Layers<BandsFields>& l)
{
    return {effective(l.machine.body, l.hand.body),
            effective(l.machine.mud, l.hand.mud),
            effective(l.machine.forward, l.hand.forward),
            effective(l.machine.brightness, l.hand.brightness),
            effective(l.machine.air, l.hand.air),
            effectiveOn(l)};
}

// Starting from a whole default band clears what an earlier write left. Q, gain and slope keep
// their defaults until the caller sets them.
eq::BandParams bandOf(bool on, std::int32_t type, double hz)
{
    eq::BandParams band = defaultBand();
    band.on = on;
    band.type = type;
    band.lanes[0].freq = hz;
    return band;
}

} // namespace

eq::BandParams defaultBand()
{
    return eq::BandParams{};
}

void resetStage(EqStage& stage)
{
    stage.fill(defaultBand());
}

std::int32_t eqBand(Device device)
{
    switch (device) {
    case Device::hpf:
        return 0;
    case Device::tilt:
        return 1;
    case Device::low:
        return 2;
    case Device::monoBass:
    case Device::glue:
    case Device::saturation:
    case Device::limiter:
    case Device::dither:
    case Device::bands:
        return -1;
    }
    storageOverflow();
}

std::int32_t bandsSlot(const Rules& rules, int n)
{
    const std::int64_t slot = integerAt(rules.engine.find("bands").find(kBandNames[n]).find("band"));
    if (slot < 0 || slot >= 24)
        storageOverflow();
    return static_cast<std::int32_t>(slot);
}

void writeEq(const Devices& devices, const Rules& rules, EqStage& stage)
{
    writeEq(resolved(devices.hpf), resolved(devices.tilt), resolved(devices.low), resolved(devices.bands), rules,
            stage);
}

void writeEq(const HpfFields<Value>& hpf, const TiltFields<Value>& tilt, const LowFields<Value>& low,
             const BandsFields<Value>& bands, const Rules& rules, EqStage& stage)
{
    eq::BandParams& highPass = stage[0];
    highPass = bandOf(hpf.on, kHighPass, hpf.fq);
    highPass.lanes[0].slope = hpf.slope;

    eq::BandParams& tiltBand = stage[1];
    // At 0 dB this band is off but keeps its frequency and slope, whereas an idle band of the
    // bands device returns to the full default.
    tiltBand = bandOf(tilt.on && tilt.db != 0.0, kTilt, numberAt(rules.bands.find("tilt").find("hz")));
    tiltBand.lanes[0].gainDb = tilt.db;
    tiltBand.lanes[0].slope = 6;

    const toml::embedded::View lowTable = rules.bands.find("low");
    eq::BandParams& lowBand = stage[2];
    lowBand = bandOf(low.on && low.db != 0.0, kLowShelf, numberAt(lowTable.find("hz")));
    lowBand.lanes[0].Q = numberAt(lowTable.find("q"));
    lowBand.lanes[0].gainDb = low.db;

    const double gains[5] = {bands.body, bands.mud, bands.forward, bands.brightness, bands.air};
    for (int i = 0; i < 5; ++i) {
        // The slot is looked up before the gain is tested, so a band turned down to 0 dB loses its
        // old settings, and a bad slot traps even while the device is off.
        eq::BandParams& slot = stage[static_cast<std::size_t>(bandsSlot(rules, i))];
        if (!bands.on || gains[i] == 0.0) {
            slot = defaultBand();
            continue;
        }
        const toml::embedded::View table = rules.bands.find(kBandNames[i]);
        const toml::embedded::View type = table.find("type");
        if (type.kind() != kString)
            storageOverflow();
        // Any type text other than highShelf gives a bell.
        slot = bandOf(true, type.text() == "highShelf" ? kHighShelf : kBell, numberAt(table.find("hz")));
        slot.lanes[0].Q = numberAt(table.find("q"));
        slot.lanes[0].gainDb = gains[i];
    }
}

} // namespace korvane::session::detail
