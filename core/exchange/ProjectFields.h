#pragma once

#include "core/session/records/Device.h"
#include "core/session/records/Devices.h"
#include "core/session/records/SaturationType.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>

namespace korvane::session::detail {

/** The layer keys of a project text's field tables. */
inline constexpr std::string_view kMachineLayer = "machine";
inline constexpr std::string_view kHandLayer = "hand";

/** The table key of each device, in Device order. */
inline constexpr std::array<std::string_view, kDeviceCount> kDeviceKeys = {
    "hpf", "monoBass", "glue", "saturation", "tilt", "limiter", "dither", "low", "bands",
};

/** The field keys of each device, by field number. Saturation keeps an empty entry at number 3,
    so its type is field 4 and its share field 5; the devices have 37 fields in all. */
inline constexpr std::array<std::string_view, 3> kHpfFieldKeys = {"on", "fq", "slope"};
inline constexpr std::array<std::string_view, 3> kMonoBassFieldKeys = {"on", "fq", "width"};
inline constexpr std::array<std::string_view, 9> kGlueFieldKeys = {
    "on", "upToDb", "mix", "thresholdDb", "ratio", "kneeDb", "attackMs", "releaseMs", "share",
};
inline constexpr std::array<std::string_view, 6> kSaturationFieldKeys = {"on", "drive", "mix", "", "type", "share"};
inline constexpr std::array<std::string_view, 2> kTiltFieldKeys = {"on", "db"};
inline constexpr std::array<std::string_view, 6> kLimiterFieldKeys = {
    "needles", "needlesDb", "releaseMs", "lookaheadMs", "oversampling", "cutShare",
};
inline constexpr std::array<std::string_view, 1> kDitherFieldKeys = {"on"};
inline constexpr std::array<std::string_view, 2> kLowFieldKeys = {"on", "db"};
inline constexpr std::array<std::string_view, 6> kBandsFieldKeys = {"body", "mud", "forward", "brightness", "air", "on"};

/** The field-key table of a device; empty past the last device. */
constexpr std::span<const std::string_view> fieldKeys(Device device)
{
    switch (device) {
    case Device::hpf: return kHpfFieldKeys;
    case Device::monoBass: return kMonoBassFieldKeys;
    case Device::glue: return kGlueFieldKeys;
    case Device::saturation: return kSaturationFieldKeys;
    case Device::tilt: return kTiltFieldKeys;
    case Device::limiter: return kLimiterFieldKeys;
    case Device::dither: return kDitherFieldKeys;
    case Device::low: return kLowFieldKeys;
    case Device::bands: return kBandsFieldKeys;
    }
    return {};
}

/** Whether a layer value differs from another: numbers when strictly less or greater, so a NaN
    on either side never differs; every other type when unequal. */
template <class T>
constexpr bool valueDiffers(const T& a, const T& b)
{
    return a != b;
}
constexpr bool valueDiffers(double a, double b) { return a < b || a > b; }

/** The key of the i-th member of a device's field record (`fieldsOf` order): its field key,
    skipping the table's empty entries; empty past the last member. */
constexpr std::string_view memberKey(Device device, std::size_t i)
{
    for (std::string_view key : fieldKeys(device)) {
        if (key.empty())
            continue;
        if (i == 0)
            return key;
        --i;
    }
    return {};
}

/** A device's field record as a tuple of references, in field order (saturation's unused number 3
    has no member). */
template <template <class> class W> constexpr auto fieldsOf(const HpfFields<W>& f) { return std::tie(f.on, f.fq, f.slope); }
template <template <class> class W> constexpr auto fieldsOf(HpfFields<W>& f) { return std::tie(f.on, f.fq, f.slope); }
template <template <class> class W> constexpr auto fieldsOf(const MonoBassFields<W>& f) { return std::tie(f.on, f.fq, f.width); }
template <template <class> class W> constexpr auto fieldsOf(MonoBassFields<W>& f) { return std::tie(f.on, f.fq, f.width); }
template <template <class> class W> constexpr auto fieldsOf(const GlueFields<W>& f) { return std::tie(f.on, f.upToDb, f.mix, f.thresholdDb, f.ratio, f.kneeDb, f.attackMs, f.releaseMs, f.share); }
template <template <class> class W> constexpr auto fieldsOf(GlueFields<W>& f) { return std::tie(f.on, f.upToDb, f.mix, f.thresholdDb, f.ratio, f.kneeDb, f.attackMs, f.releaseMs, f.share); }
template <template <class> class W> constexpr auto fieldsOf(const SaturationFields<W>& f) { return std::tie(f.on, f.drive, f.mix, f.type, f.share); }
template <template <class> class W> constexpr auto fieldsOf(SaturationFields<W>& f) { return std::tie(f.on, f.drive, f.mix, f.type, f.share); }
template <template <class> class W> constexpr auto fieldsOf(const TiltFields<W>& f) { return std::tie(f.on, f.db); }
template <template <class> class W> constexpr auto fieldsOf(TiltFields<W>& f) { return std::tie(f.on, f.db); }
template <template <class> class W> constexpr auto fieldsOf(const LimiterFields<W>& f) { return std::tie(f.needles, f.needlesDb, f.releaseMs, f.lookaheadMs, f.oversampling, f.cutShare); }
template <template <class> class W> constexpr auto fieldsOf(LimiterFields<W>& f) { return std::tie(f.needles, f.needlesDb, f.releaseMs, f.lookaheadMs, f.oversampling, f.cutShare); }
template <template <class> class W> constexpr auto fieldsOf(const DitherFields<W>& f) { return std::tie(f.on); }
template <template <class> class W> constexpr auto fieldsOf(DitherFields<W>& f) { return std::tie(f.on); }
template <template <class> class W> constexpr auto fieldsOf(const LowFields<W>& f) { return std::tie(f.on, f.db); }
template <template <class> class W> constexpr auto fieldsOf(LowFields<W>& f) { return std::tie(f.on, f.db); }
template <template <class> class W> constexpr auto fieldsOf(const BandsFields<W>& f) { return std::tie(f.body, f.mud, f.forward, f.brightness, f.air, f.on); }
template <template <class> class W> constexpr auto fieldsOf(BandsFields<W>& f) { return std::tie(f.body, f.mud, f.forward, f.brightness, f.air, f.on); }

/** The keyword of each saturation type, by value. */
inline constexpr std::array<std::string_view, 8> kSaturationKeywords = {
    "tanh", "atan", "cubic", "asym", "tube", "transistor", "transformer", "tape",
};

/** The keyword of each limiter needles mode, by value. */
inline constexpr std::array<std::string_view, 3> kNeedlesKeywords = {"auto", "manual", "off"};

/** The keyword of a saturation type; empty for a value no keyword names. */
constexpr std::string_view saturationKeyword(SaturationType type)
{
    const auto v = static_cast<std::uint32_t>(type);
    return v < kSaturationKeywords.size() ? kSaturationKeywords[v] : std::string_view{};
}

/** The keyword of a needles mode; empty for a value no keyword names. */
constexpr std::string_view needlesKeyword(NeedlesMode mode)
{
    const auto v = static_cast<std::uint32_t>(mode);
    return v < kNeedlesKeywords.size() ? kNeedlesKeywords[v] : std::string_view{};
}

/** The needles mode an exact, case-sensitive keyword names; false for any other text. */
constexpr bool needlesNamed(std::string_view word, NeedlesMode* out)
{
    for (std::size_t v = 0; v < kNeedlesKeywords.size(); ++v) {
        if (kNeedlesKeywords[v] == word) {
            *out = static_cast<NeedlesMode>(v);
            return true;
        }
    }
    return false;
}

} // namespace korvane::session::detail
