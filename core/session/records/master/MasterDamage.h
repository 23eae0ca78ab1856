#pragma once

#include "core/units/StoredCode.h"

#include <cstdint>
#include <optional>

namespace korvane::session {

/** How far a master's damage grading got: the values of MasterDamage::state. */
enum class DamageState : std::uint8_t
{
    pending = 0,
    graded = 1,
    /** Not graded, for the row's reason. */
    notGraded = 2,
    /** Given up, for the row's reason. */
    givenUp = 3,
};

/** Stored as `code(s)`; a stored state code read by name: `damage.state == DamageState::graded`. */
constexpr bool storedCode(DamageState) { return true; }

/** The published damage grade of one master row: how audibly the master's processing damages
    its source, on the five-step impairment scale (5 imperceptible ... 1 very annoying). */
struct MasterDamage
{
    /** A DamageState: 0 not graded yet; 1 graded; 2 not graded, for `reason`; 3 given up, for
        `reason`. */
    std::uint8_t state = 0;
    /** A MeasurementReason: 0 when graded. */
    std::uint8_t reason = 0;
    /** When graded: 1 a grade from the model, 2 a transparent worst window or an identical copy.
        When not graded after a run: the failed windows' status (3..6), or 0. */
    std::uint8_t basis = 0;
    /** 1..5; 0 when absent. */
    std::int32_t grade = 0;
    /** The worst window's difference grade as graded (0 for a transparent window). */
    std::optional<double> odg{};
    /** The worst window's distortion index. */
    std::optional<double> distortionIndex{};
    /** Where the worst window starts, in seconds of the 48 kHz rendering. */
    std::optional<double> worstStartSeconds{};
    std::uint32_t windowsGraded = 0;
    /** Graded windows whose grade lies below the lowest grade-5 floor. */
    std::uint32_t windowsAudible = 0;
    std::uint32_t windowsFailed = 0;
    /** windowsAudible / windowsGraded, 0..1. */
    std::optional<double> audibleShare{};
    double windowSeconds = 0.0;
    double hopSeconds = 0.0;
    /** The master's integrated loudness minus the reference rendering's, at 48 kHz, LU. */
    std::optional<double> loudnessGapLu{};
    /** The loudness range of the source and of the master, LU. */
    std::optional<double> sourceLra{};
    std::optional<double> masterLra{};
    /** Master minus source range, LU, and the same as a share of the source's range, in
        percent: 100 (master - source) / source. */
    std::optional<double> lraChangeLu{};
    std::optional<double> lraChangePercent{};
    /** A MeasurementReason: why the range change is missing (8, not implemented, until
        something measures it). */
    std::uint8_t lraReason = 8;
};

} // namespace korvane::session
