/*
 * Lets generic code treat the nine device edits alike by viewing each edit record, and the hand
 * layer it writes, as a tuple of references. An edit's tuple and its hand layer's tuple line up
 * position by position, so a caller can walk both together and set just the engaged fields. The
 * variant's index names the device, which in turn selects the hand fields and their count. Adding,
 * removing or moving a field means changing both tuples and the count together.
 */
#pragma once

#include "core/session/records/Command.h"
#include "core/session/records/Devices.h"
#include "core/numbers/StorageOverflow.h"

#include <tuple>

namespace korvane::session::detail {

// The engaged-or-not fields of each device edit and the hand-layer fields they set, both in the
// device's field order (which is also the order of RevertEdits' flags).

inline auto editFields(const command::HpfEdit& e) { return std::tie(e.on, e.fq, e.slope); }
// The tuple holds references into the edit, so it must not outlive the record it was made from.
inline auto editFields(const command::MonoBassEdit& e) { return std::tie(e.on, e.fq, e.width); }
inline auto editFields(const command::GlueEdit& e)
{
    return std::tie(e.on, e.upToDb, e.mix, e.thresholdDb, e.ratio, e.kneeDb, e.attackMs, e.releaseMs, e.share);
}
inline auto editFields(const command::SaturationEdit& e) { return std::tie(e.on, e.drive, e.mix, e.type, e.share); }
inline auto editFields(const command::TiltEdit& e) { return std::tie(e.on, e.db); }
inline auto editFields(const command::LimiterEdit& e)
{
    // The limiter has no `on` field; its first position, and so its first revert flag, is
    // `needles`.
    return std::tie(e.needles, e.needlesDb, e.releaseMs, e.lookaheadMs, e.oversampling, e.cutShare);
}
inline auto editFields(const command::DitherEdit& e) { return std::tie(e.on); }
inline auto editFields(const command::LowEdit& e) { return std::tie(e.on, e.db); }
inline auto editFields(const command::BandsEdit& e)
{
    // Here `on` comes last, not first as in the other devices that have one, so code must not take
    // position 0 for the switch.
    return std::tie(e.body, e.mud, e.forward, e.brightness, e.air, e.on);
}

inline auto handFields(HpfFields<Touched>& h) { return std::tie(h.on, h.fq, h.slope); }
// These tuples refer to the mutable hand layer: assigning through an element changes the device
// itself.
inline auto handFields(MonoBassFields<Touched>& h) { return std::tie(h.on, h.fq, h.width); }
inline auto handFields(GlueFields<Touched>& h)
{
    return std::tie(h.on, h.upToDb, h.mix, h.thresholdDb, h.ratio, h.kneeDb, h.attackMs, h.releaseMs, h.share);
}
inline auto handFields(SaturationFields<Touched>& h) { return std::tie(h.on, h.drive, h.mix, h.type, h.share); }
inline auto handFields(TiltFields<Touched>& h) { return std::tie(h.on, h.db); }
inline auto handFields(LimiterFields<Touched>& h)
{
    return std::tie(h.needles, h.needlesDb, h.releaseMs, h.lookaheadMs, h.oversampling, h.cutShare);
}
inline auto handFields(DitherFields<Touched>& h) { return std::tie(h.on); }
inline auto handFields(LowFields<Touched>& h) { return std::tie(h.on, h.db); }
inline auto handFields(BandsFields<Touched>& h) { return std::tie(h.body, h.mud, h.forward, h.brightness, h.air, h.on); }

// The hand layer an edit record writes.
inline HpfFields<Touched>& handOf(Devices& d, const command::HpfEdit&) { return d.hpf.hand; }
// The edit parameter has no name because only its type matters: it picks the overload.
inline MonoBassFields<Touched>& handOf(Devices& d, const command::MonoBassEdit&) { return d.monoBass.hand; }
inline GlueFields<Touched>& handOf(Devices& d, const command::GlueEdit&) { return d.glue.hand; }
inline SaturationFields<Touched>& handOf(Devices& d, const command::SaturationEdit&) { return d.saturation.hand; }
inline TiltFields<Touched>& handOf(Devices& d, const command::TiltEdit&) { return d.tilt.hand; }
inline LimiterFields<Touched>& handOf(Devices& d, const command::LimiterEdit&) { return d.limiter.hand; }
inline DitherFields<Touched>& handOf(Devices& d, const command::DitherEdit&) { return d.dither.hand; }
inline LowFields<Touched>& handOf(Devices& d, const command::LowEdit&) { return d.low.hand; }
inline BandsFields<Touched>& handOf(Devices& d, const command::BandsEdit&) { return d.bands.hand; }

/** The Device an edit record belongs to. */
constexpr Device deviceOf(const command::DeviceEdit& edit)
{
    // The cast holds only while the variant lists its alternatives in the order of the Device
    // enumerators.
    return static_cast<Device>(edit.index());
}

/** Calls `f` with the hand-layer fields of device `d` of `devices`. */
template <typename F>
void withHandFields(Devices& devices, Device d, F&& f)
{
    // Each case returns the result of `f` from a void function, so `f` must itself return void for
    // every tuple type.
    switch (d) {
    case Device::hpf: return f(handFields(devices.hpf.hand));
    case Device::monoBass: return f(handFields(devices.monoBass.hand));
    case Device::glue: return f(handFields(devices.glue.hand));
    case Device::saturation: return f(handFields(devices.saturation.hand));
    case Device::tilt: return f(handFields(devices.tilt.hand));
    case Device::limiter: return f(handFields(devices.limiter.hand));
    case Device::dither: return f(handFields(devices.dither.hand));
    case Device::low: return f(handFields(devices.low.hand));
    case Device::bands: return f(handFields(devices.bands.hand));
    }
    // Reached only by a value that matches no case, since each case returns.
    storageOverflow();
}

/** The number of named fields of a device (RevertEdits' flags in use); 0 past the last device. */
constexpr std::size_t fieldCount(Device d)
{
    // Each count must equal the size of that device's tuple: 9 for glue, 5 for saturation, 1 for
    // dither. An outdated count would misstate how many revert flags are in use.
    constexpr std::size_t counts[kDeviceCount] = {3, 3, 9, 5, 2, 6, 1, 2, 6};
    const auto i = static_cast<std::uint32_t>(d);
    return i < kDeviceCount ? counts[i] : 0;
}

/** True when any field of the edit is engaged. */
inline bool anyEngaged(const command::DeviceEdit& edit)
{
    // The visit finds the edit's type and the fold stops at the first engaged field. Only
    // engagement counts, so an edit that sets `on` to false is still an edit.
    return std::visit(
        [](const auto& e) {
            return std::apply([](const auto&... f) { return (f.has_value() || ...); }, editFields(e));
        },
        edit);
}

} // namespace korvane::session::detail
