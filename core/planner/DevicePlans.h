#pragma once

#include "core/planner/PlanInputs.h"
#include "core/session/records/Analyzer.h"
#include "core/session/records/Device.h"
#include "core/session/records/Devices.h"

#include <array>
#include <cstdint>
#include <optional>

namespace korvane::session {

/** How a device's proposal stands. */
enum class DevicePlanState : std::uint8_t {
    proposed = 0,
    /** Not in the session's device set. */
    unavailable = 1,
    /** Not offered for this source (mono bass on a mono source). */
    notOffered = 2,
    /** The target rules it out. */
    ruledOut = 3,
    /** Its measurement ended without usable values. */
    unmeasured = 4,
    /** The analysis advises against it. */
    advisedOff = 5,
    /** The input is too quiet for it. */
    quiet = 6,
    /** It waits for its measurement. */
    awaitingMeasure = 7,
};

/** One device's plan: its proposal's state, the measurements it waits for and who set it. */
struct DevicePlan {
    DevicePlanState state = DevicePlanState::proposed;
    /** Bit a: the plan waits for the result of analyser slot a. */
    std::uint32_t waits = 0;
    /** What the target gave: bit 0 the switch, bit 1 the main value, bit 2 the hpf slope. */
    std::uint8_t byTarget = 0;
    /** What a measurement gave: bit 0 the switch, bit 1 the main value. */
    std::uint8_t byMeasurement = 0;
    /** Effectively on and available. */
    bool on = false;
    /** A DeviceProvenance: 0 machine, 1 switch set by hand, 2 values set by hand. */
    std::uint8_t provenance = code(DeviceProvenance::machine);
    /** What still waits for a measurement: bit 0 the switch, bit 1 the main value. */
    std::uint8_t pending = 0;
};

/** One plan per device, in Device order. */
struct DevicePlans {
    std::array<DevicePlan, kDeviceCount> plans{};
};

} // namespace korvane::session

namespace korvane::session::detail {

/** The first outstanding measurement and the first device waiting for it. */
struct Awaited {
    std::optional<Analyzer> analyzer;
    std::optional<Device> device;
};

/** The device's plan; a device outside the enumeration traps. */
DevicePlan& planOf(DevicePlans& plans, Device device);
const DevicePlan& planOf(const DevicePlans& plans, Device device);

/** Sets every plan's waits, on and provenance from the devices (their effective values when
    `handCounts`, else the machine layer alone) and answers the union of the waits. */
std::uint32_t needs(const PlanInputs& inputs, const Devices& devices, bool handCounts, DevicePlans& plans);

/** The slots of `mask` whose results are still outstanding; the whole mask with no results. A
    needles result made for another need stays outstanding. A status above 3 traps. */
std::uint32_t waiting(const PlanInputs& inputs, std::uint32_t mask);

/** The first outstanding slot of `mask` (needles, then tempo, then by slot number with the
    second low end last) and the first device whose plan waits for it. */
Awaited awaited(std::uint32_t mask, const DevicePlans& plans);

} // namespace korvane::session::detail
