#pragma once

#include "core/session/records/measurement/MeasurementArray.h"
#include "core/session/records/measurement/MeasurementNumber.h"
#include "core/session/records/measurement/MeasurementReason.h"
#include "core/session/records/measurement/MeasurementStatus.h"

#include <cstddef>
#include <cstdint>

namespace korvane::session {

/** The one record in which an analyser stores what it found: which analyser, how far it got,
    why it is missing or partial, and its named numbers and arrays, which it does not own. */
struct MeasurementResult
{
    /** The most named numbers of one result. */
    static constexpr std::size_t kMostNumbers = 256;
    /** The most named arrays of one result. */
    static constexpr std::size_t kMostArrays = 16;

    /** The analyser slot, 0..13. */
    std::uint8_t analyzer = 0;
    /** A MeasurementStatus: 0 pending, 1 ready (exactly when reason is none), 2 will not come,
        3 stopped. */
    std::uint8_t status = 0;
    /** 0..10. */
    MeasurementReason reason = MeasurementReason::pending;
    /** An identifier the writing session stores with the result. */
    std::uint64_t key = 0;
    /** Input frames taken in. */
    std::int64_t frames = 0;
    /** Units of work planned. */
    std::int64_t total = 0;
    /** Units of work done, at most total. */
    std::int64_t done = 0;
    /** True only when done equals total. */
    bool complete = false;
    /** The named numbers, at most 256. */
    const MeasurementNumber* numbers = nullptr;
    std::size_t numberCount = 0;
    /** The named arrays, at most 16. */
    const MeasurementArray* arrays = nullptr;
    std::size_t arrayCount = 0;
};

} // namespace korvane::session
