#pragma once

#include "core/config/Targets.h"
#include "core/session/records/LoudnessMode.h"
#include "core/session/records/SaturationType.h"
#include "core/toml/Decimal.h"
#include "core/toml/embedded/View.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane::session::detail {

/** What values a control accepts. */
enum class KnobDomain : std::uint8_t {
    range = 0,         ///< between the knob's low and high, both inclusive
    finite = 1,        ///< any finite number
    sourceNyquist = 2, ///< above 0 and below half the source's sample rate
};

/** The rule of one control: its travel, its grid and the values it accepts. */
struct Knob {
    /** Lower end of the travel. */
    toml::Decimal from{};
    /** Upper end of the travel. */
    toml::Decimal to{};
    /** Grid counted from `from`; 0 is continuous. Clients snap typed values to it. */
    toml::Decimal step{};
    KnobDomain domain = KnobDomain::range;
    /** Bounds of a range domain; 0 otherwise. */
    toml::Decimal low{};
    toml::Decimal high{};

    /** True when `value` lies in the domain. `rate` is the source's sample rate in Hz and is
        read only by a sourceNyquist domain (0 accepts nothing there). A range bound that is
        not a valid decimal refuses everything. Callers refuse non-finite values first. */
    bool accepts(double value, unsigned rate) const;
};

/** How a target is classed: the bound targets document's own classes. */
using TargetClass = config::TargetClass;

/** One target's rule values. */
struct TargetRules {
    /** The target's name, a view into the targets document. */
    std::string_view name{};
    toml::Decimal lufs{};
    toml::Decimal tp{};
    /** Mono-bass crossover, Hz. */
    toml::Decimal monoBass{};
    /** High-pass floor, Hz. */
    toml::Decimal hpfFloor{};
    std::int32_t hpfSlopeDbPerOct = 0;
    /** The loss the high-pass may take from the lowest note, dB. */
    toml::Decimal noteLossDb{};
    std::int32_t bitDepth = 0;
    /** Delivery sample rate in Hz; 0 keeps the source's. */
    std::int32_t sampleRate = 0;
    bool noClipper = false;
    bool vinyl = false;
    TargetClass targetClass = TargetClass::other;
    LoudnessMode loudnessMode = LoudnessMode::manual;
    /** Low-shelf gain, dB. */
    std::optional<toml::Decimal> lowDb{};
    /** The glue depth the engine gives this target, dB. */
    std::optional<toml::Decimal> glueByTarget{};
};

/** The planner's rules: the three compiled-in documents as views, and the control ranges,
    default device values and stage switches bound from them. Immutable once bound; the views
    point into documents that live as long as the program, so copies stay valid. */
struct Rules {
    toml::embedded::View targets{};
    toml::embedded::View engine{};
    /** The bands document's "bands" table. */
    toml::embedded::View bands{};
    std::uint16_t targetCount = 0;
    std::uint16_t defaultTarget = 0;
    Knob targetLufs{};
    Knob targetTp{};
    Knob hpfFq{};
    toml::Decimal hpfMachineTopHz{};
    Knob monoBassFq{};
    Knob monoBassWidth{};
    toml::Decimal monoBassWidthDefault{};
    Knob glueUpToDb{};
    toml::Decimal glueUpToDbDefault{};
    Knob glueMix{};
    toml::Decimal glueMixDefault{};
    Knob glueThresholdDb{};
    Knob glueRatio{};
    Knob glueKneeDb{};
    Knob glueAttackMs{};
    Knob glueReleaseMs{};
    Knob saturationDrive{};
    Knob saturationMix{};
    toml::Decimal saturationDriveDefault{};
    toml::Decimal saturationMixDefault{};
    /** The default saturation shape word; empty when the engine names none. */
    std::string_view saturationShape{};
    Knob tiltDb{};
    Knob lowDb{};
    Knob bandsBody{};
    Knob bandsMud{};
    Knob bandsForward{};
    Knob bandsBrightness{};
    Knob bandsAir{};
    Knob limiterNeedlesDb{};
    toml::Decimal limiterNeedlesBetweenCutDb{};
    Knob limiterReleaseMs{};
    Knob limiterLookaheadMs{};
    toml::Decimal limiterReleaseMsDefault{};
    toml::Decimal limiterLookaheadMsDefault{};
    std::int32_t oversampleFactor = 0;
    bool stageEq = false;
    bool stageMonoBass = false;
    bool stageCompressor = false;
    bool stageClipper = false;
    bool stageDither = false;
    std::int32_t ditherOnUpToBits = 0;

    /** The rule values of target `target` (its index in document order). An index at or
        beyond the table, or a row missing a required value, is a broken build and traps. */
    TargetRules row(std::uint16_t target) const;

    /** The index of the target named exactly `name` (case-sensitive); none when no target
        has that name. */
    std::optional<std::uint16_t> find(std::string_view name) const;

    /** True when a high-pass slope of `dbPerOct` lies in the engine's slope domain and is a
        whole multiple of its slope step. */
    bool slope(int dbPerOct) const;

    /** True when `factor` is a power of two inside the engine's oversampling domain. */
    bool oversampling(int factor) const;
};

/** Binds rules from the root of a targets document, the root of an engine document and the
    "bands" table of a bands document. Only compiled-in documents reach it: a missing key, a
    value of the wrong kind or an unknown domain word is a broken build and traps. */
Rules readRules(toml::embedded::View targets, toml::embedded::View engine, toml::embedded::View bands);

/** The built-in rules, bound once from the compiled-in documents. */
const Rules& rules();

/** The saturation type an exact, case-sensitive shape word names; none for any other text. */
std::optional<SaturationType> saturationTypeNamed(std::string_view word);

} // namespace korvane::session::detail
