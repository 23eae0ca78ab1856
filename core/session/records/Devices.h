#pragma once

#include "core/session/records/Device.h"
#include "core/session/records/SaturationType.h"
#include "core/units/StoredCode.h"

#include <cstdint>

namespace korvane::session {

/** A field of the machine layer: the plain value. */
template <class T>
using Value = T;

/** A field of the hand layer: the value the user set and whether they set it. An untouched
    field's value means nothing. */
template <class T>
struct Touched {
    T value{};
    bool touched = false;
};

/** The peak-clipper mode of the limiter device. */
enum class NeedlesMode : std::uint8_t {
    automatic = 0, ///< "auto"
    manual = 1,    ///< "manual"
    off = 2,       ///< "off"
};

/** High-pass filter. */
template <template <class> class W>
struct HpfFields {
    W<bool> on{};
    /** Cutoff, Hz. */
    W<double> fq{};
    /** dB per octave. */
    W<std::int32_t> slope{};
};

/** Mono bass below a crossover. */
template <template <class> class W>
struct MonoBassFields {
    W<bool> on{};
    /** Crossover, Hz. */
    W<double> fq{};
    /** The stereo width kept below the crossover, 0..1. */
    W<double> width{};
};

/** The glue compressor. */
template <template <class> class W>
struct GlueFields {
    W<bool> on{};
    /** The static reduction the glue may take, dB: the glue's one knob. */
    W<double> upToDb{};
    W<double> mix{};
    W<double> thresholdDb{};
    W<double> ratio{};
    W<double> kneeDb{};
    W<double> attackMs{};
    W<double> releaseMs{};
    W<double> share{};
};

/** The saturation (clipper) stage. */
template <template <class> class W>
struct SaturationFields {
    W<bool> on{};
    /** dB. */
    W<double> drive{};
    /** 0..1. */
    W<double> mix{};
    W<SaturationType> type{};
    W<double> share{};
};

/** Spectral tilt. */
template <template <class> class W>
struct TiltFields {
    W<bool> on{};
    W<double> db{};
};

/** The limiter and its peak clipper ("needles"); it has no switch of its own. */
template <template <class> class W>
struct LimiterFields {
    W<NeedlesMode> needles{};
    /** The manual clip depth, dB. */
    W<double> needlesDb{};
    W<double> releaseMs{};
    W<double> lookaheadMs{};
    W<std::int32_t> oversampling{};
    W<double> cutShare{};
};

/** Dither. */
template <template <class> class W>
struct DitherFields {
    W<bool> on{};
};

/** Low shelf. */
template <template <class> class W>
struct LowFields {
    W<bool> on{};
    W<double> db{};
};

/** The five bell and shelf bands, dB each. */
template <template <class> class W>
struct BandsFields {
    W<double> body{};
    W<double> mud{};
    W<double> forward{};
    W<double> brightness{};
    W<double> air{};
    W<bool> on{};
};

/** One device's values twice: as the machine proposed them and as the user set them. */
template <template <template <class> class> class Fields>
struct Layers {
    Fields<Value> machine{};
    Fields<Touched> hand{};
};

/** A project's values of every device, in Device order. A value-initialised record is all
    zero; defaults are placed into it by the planner. */
struct Devices {
    Layers<HpfFields> hpf{};
    Layers<MonoBassFields> monoBass{};
    Layers<GlueFields> glue{};
    Layers<SaturationFields> saturation{};
    Layers<TiltFields> tilt{};
    Layers<LimiterFields> limiter{};
    Layers<DitherFields> dither{};
    Layers<LowFields> low{};
    Layers<BandsFields> bands{};
};

/** The value a reader takes of one field: the hand value when touched, else the machine's. */
template <class T>
constexpr T effective(const T& machine, const Touched<T>& hand)
{
    return hand.touched ? hand.value : machine;
}

/** Whether any field of a hand layer other than its switch is touched. */
constexpr bool othersTouched(const HpfFields<Touched>& h) { return h.fq.touched || h.slope.touched; }
constexpr bool othersTouched(const MonoBassFields<Touched>& h) { return h.fq.touched || h.width.touched; }
constexpr bool othersTouched(const GlueFields<Touched>& h)
{
    return h.upToDb.touched || h.mix.touched || h.thresholdDb.touched || h.ratio.touched || h.kneeDb.touched
           || h.attackMs.touched || h.releaseMs.touched || h.share.touched;
}
constexpr bool othersTouched(const SaturationFields<Touched>& h)
{
    return h.drive.touched || h.mix.touched || h.type.touched || h.share.touched;
}
constexpr bool othersTouched(const TiltFields<Touched>& h) { return h.db.touched; }
constexpr bool othersTouched(const DitherFields<Touched>&) { return false; }
constexpr bool othersTouched(const LowFields<Touched>& h) { return h.db.touched; }
constexpr bool othersTouched(const BandsFields<Touched>& h)
{
    return h.body.touched || h.mud.touched || h.forward.touched || h.brightness.touched || h.air.touched;
}

/** A device's effective switch: the hand switch when touched; else on when any other field
    is touched (turning a control switches its device on); else the machine's. */
template <template <template <class> class> class Fields>
constexpr bool effectiveOn(const Layers<Fields>& layers)
{
    if (layers.hand.on.touched)
        return layers.hand.on.value;
    if (othersTouched(layers.hand))
        return true;
    return layers.machine.on;
}

/** Who set a device: the values of DevicePlan::provenance. */
enum class DeviceProvenance : std::uint8_t {
    machine = 0,
    /** The hand switch is touched. */
    switchByHand = 1,
    /** Only other hand fields are touched. */
    valuesByHand = 2,
};

/** Stored as `code(p)` in a device plan; read by name: `plan.provenance == DeviceProvenance::machine`. */
constexpr bool storedCode(DeviceProvenance) { return true; }

/** Who set a device: the switch by hand when its hand switch is touched, the values by hand when
    only other fields are, the machine when nothing is. */
template <template <template <class> class> class Fields>
constexpr DeviceProvenance provenanceOf(const Layers<Fields>& layers)
{
    if (layers.hand.on.touched)
        return DeviceProvenance::switchByHand;
    return othersTouched(layers.hand) ? DeviceProvenance::valuesByHand : DeviceProvenance::machine;
}

/** The limiter's effective peak-clipper mode: the hand mode when touched; manual when only the
    hand depth is touched; else the machine's. */
constexpr NeedlesMode effectiveNeedles(const Layers<LimiterFields>& layers)
{
    if (layers.hand.needles.touched)
        return layers.hand.needles.value;
    if (layers.hand.needlesDb.touched)
        return NeedlesMode::manual;
    return layers.machine.needles;
}

} // namespace korvane::session
