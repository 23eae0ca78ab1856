#pragma once

#include "core/session/Device.h"
#include "core/session/SaturationType.h"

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

} // namespace korvane::session
