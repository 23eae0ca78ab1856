#pragma once

#include "core/planner/DevicePlans.h"
#include "core/planner/EqCurve.h"
#include "core/planner/Findings.h"
#include "core/planner/GlueFinding.h"
#include "core/planner/Proposal.h"
#include "core/session/records/Device.h"
#include "core/text/Fact.h"

#include <array>
#include <cstdint>
#include <optional>

namespace korvane::session {

/** Where the plan stands. */
enum class PlanState : std::uint8_t {
    /** The project is not placed and nothing is missing yet. */
    none = 0,
    /** The machine's plan waits for measurements still outstanding. */
    measuring = 1,
    /** As measuring, and an awaited measurement was stopped. */
    stopped = 2,
    planned = 3,
    /** The loudness stage ended without integrated loudness or true peak. */
    mandatoryMissing = 4,
};

/** The measurement the plan waits for first and the first device waiting for it. */
struct PlanAwaited {
    std::uint8_t analyzer = 0;
    bool hasAnalyzer = false;
    std::uint8_t device = 0;
    bool hasDevice = false;
};

/** One plan sentence and the device it speaks of. */
struct PlanTextEntry {
    Device device = Device::hpf;
    text::Fact fact = text::Fact::of(1);
};

/** The session's view of its plan: state, device plans, findings and sentences. */
struct PlanView {
    static constexpr std::size_t kMostTexts = 18;

    PlanState state = PlanState::none;
    /** The fingerprint of the inputs the view was built from. */
    std::uint64_t key = 0;
    /** The measurements the devices wait for, hand values counting (a bit per analyser slot). */
    std::uint32_t needsMask = 0;
    /** The part of needsMask still outstanding. */
    std::uint32_t waitingMask = 0;
    PlanAwaited awaited{};
    /** How far the awaited measurement has come, 0..1, where the session knows it. */
    double progress = 0.0;
    bool unplaced = false;
    bool imported = false;
    DevicePlans plans{};
    HpfFinding hpf{};
    MonoBassFinding monoBass{};
    /** The gain that brings the source to the reference loudness, dB. */
    std::optional<double> inputGainDb;
    GlueFinding glue{};
    SaturationFinding saturation{};
    LimiterFinding limiter = emptyLimiter();
    DitherFinding dither{};
    std::array<PlanTextEntry, kMostTexts> texts{};
    std::uint8_t textCount = 0;

    static LimiterFinding emptyLimiter()
    {
        LimiterFinding f;
        f.why = NeedlesWhy::noReadings;
        return f;
    }
};

} // namespace korvane::session

namespace korvane::session::detail {

/** Which advice sentences the hand layer asks for. */
struct AdviceHands {
    bool hpfCutoff = false;
    bool hpfSlope = false;
    bool monoBassCrossover = false;
    /** Any tilt, low-shelf or bands switch or gain is touched. */
    bool eqShape = false;
};

/** The advice a project's hand layer asks for. */
AdviceHands adviceHands(const Devices& devices);

/** Appends a sentence; a full list traps. */
void addText(PlanView& view, Device device, const text::Fact& fact);

/** The sentences of a finished plan, in device order, the EQ advice beside the device that
    causes the largest deviation. */
void stateReasons(PlanView& view, const EqFinding& eq, const AdviceHands& hands);

/** One sentence per device whose values still wait for a measurement that has a name. */
void stateUnmeasured(PlanView& view);

/** Renews the last sentence that tells which measurement the plan waits for and how far it
    has come. */
void stateWaiting(PlanView& view);

/** Whether any device plan still waits for a measurement. */
bool anyPending(const DevicePlans& plans);

} // namespace korvane::session::detail
