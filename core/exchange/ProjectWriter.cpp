/*
 * Turns a project into sparse TOML: edition and manual switch, the target table, then a table for
 * each device that has a line to put. Machine values are compared with defaults placed afresh for
 * the same target and channel count, so an untouched project at its defaults gives no device
 * tables. Everything goes through one sink, so the same code serves the counting and the writing
 * pass, and both must see the same project, rules and channels.
 */
#include "core/exchange/ProjectWriter.h"

#include "core/exchange/ProjectFields.h"
#include "core/exchange/TomlText.h"
#include "core/planner/DevicePlacement.h"

#include <tuple>
#include <utility>

namespace korvane::session::detail {

namespace {

// The key is dropped because layerSwitchLine spells it "on" itself. The overloads let writeField
// pick the line form from the field's type alone.
void putLine(TextSink& sink, std::string_view, std::string_view layer, bool v) { layerSwitchLine(sink, layer, v); }
void putLine(TextSink& sink, std::string_view key, std::string_view layer, double v)
{
    layerNumberLine(sink, key, layer, v);
}
void putLine(TextSink& sink, std::string_view key, std::string_view layer, std::int32_t v)
{
    layerIntLine(sink, key, layer, v);
}
void putLine(TextSink& sink, std::string_view key, std::string_view layer, SaturationType v)
{
    layerStringLine(sink, key, layer, saturationKeyword(v));
}
void putLine(TextSink& sink, std::string_view key, std::string_view layer, NeedlesMode v)
{
    layerStringLine(sink, key, layer, needlesKeyword(v));
}

// Gives no line, one or two, machine before hand. A touched hand value is put even when it equals
// the machine value, because the touch itself is part of the project.
template <class T>
void writeField(DeviceTable& table, std::string_view key, const T& machine, const T& fallback, const Touched<T>& hand)
{
    if (valueDiffers(machine, fallback))
        putLine(table.open(), key, kMachineLayer, machine);
    if (hand.touched)
        putLine(table.open(), key, kHandLayer, hand.value);
}

template <template <template <class> class> class F>
void writeDevice(TextSink& sink, Device device, const Layers<F>& layers, const F<Value>& defaults)
{
    // The table holds a reference to this flag, so it must outlive the table. A device without
    // lines leaves no header behind.
    bool opened = false;
    DeviceTable table{opened, sink, kDeviceKeys[static_cast<std::size_t>(device)]};
    const auto machine = fieldsOf(layers.machine);
    const auto fallback = fieldsOf(defaults);
    const auto hand = fieldsOf(layers.hand);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (writeField(table, memberKey(device, I), std::get<I>(machine), std::get<I>(fallback), std::get<I>(hand)),
         ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(machine)>>{});
}

} // namespace

std::string_view rulesEdition(const Rules& rules)
{
    const toml::embedded::View edition = rules.engine.find("defaults");
    return edition.kind() == 0 ? edition.text() : std::string_view{};
}

void writeProject(TextSink& sink, const Project& project, unsigned channels, const Rules& rules)
{
    sink.put("defaults = ");
    tomlString(sink, rulesEdition(rules));
    sink.put("\nmanual = ");
    tomlSwitch(sink, project.manual);
    sink.put('\n');

    tableHeader(sink, "target");
    sink.put("name = ");
    tomlString(sink, rules.row(project.target).name);
    sink.put('\n');
    // Only touched edits are put; the target's own values are represented by its name.
    const TargetFields<Touched>& edits = project.targetEdits;
    if (edits.lufs.touched)
        layerNumberLine(sink, "lufs", kHandLayer, edits.lufs.value);
    if (edits.tp.touched)
        layerNumberLine(sink, "tp", kHandLayer, edits.tp.value);
    if (edits.loudnessMode.touched)
        layerStringLine(sink, "loudnessMode", kHandLayer, LoudnessModes::keyword(edits.loudnessMode.value));

    // The baseline must be placed before the first device is written, since each table is measured
    // against its machine layer.
    Devices defaults{};
    placeDefaults(rules, project.target, channels, defaults);
    const Devices& d = project.devices;
    writeDevice(sink, Device::hpf, d.hpf, defaults.hpf.machine);
    writeDevice(sink, Device::monoBass, d.monoBass, defaults.monoBass.machine);
    writeDevice(sink, Device::glue, d.glue, defaults.glue.machine);
    writeDevice(sink, Device::saturation, d.saturation, defaults.saturation.machine);
    writeDevice(sink, Device::tilt, d.tilt, defaults.tilt.machine);
    writeDevice(sink, Device::limiter, d.limiter, defaults.limiter.machine);
    writeDevice(sink, Device::dither, d.dither, defaults.dither.machine);
    writeDevice(sink, Device::low, d.low, defaults.low.machine);
    writeDevice(sink, Device::bands, d.bands, defaults.bands.machine);
}

} // namespace korvane::session::detail
