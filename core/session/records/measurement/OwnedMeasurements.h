#pragma once

#include "core/session/records/measurement/MeasurementResult.h"

#include <cstdint>
#include <memory>
#include <span>

namespace korvane::session {

/** A deep copy of a span of measurement results: the records, their numbers, arrays, array
    values and name bytes in five owned arrays, into which the copied records point. It moves but
    is not copied. */
class OwnedMeasurements
{
public:
    /** Empty: size 0 and no arrays. */
    OwnedMeasurements() = default;
    /** Takes the size and the five arrays; `other` keeps its size but its view becomes empty. */
    OwnedMeasurements(OwnedMeasurements&& other) noexcept;
    /** Frees this copy's arrays, then takes those of `other` as the move constructor does. */
    OwnedMeasurements& operator=(OwnedMeasurements&& other) noexcept;
    OwnedMeasurements(const OwnedMeasurements&) = delete;
    OwnedMeasurements& operator=(const OwnedMeasurements&) = delete;
    ~OwnedMeasurements() = default;

    /** Whether `results` may be stored: at most 14 results of distinct analysers, each with
        consistent status, reason and progress, at most 256 numbers and 16 arrays, names of 1..64
        bytes of valid UTF-8, and arrays whose value counts match their rows and columns. */
    static bool valid(std::span<const MeasurementResult> results);

    /** The bytes a copy of `results` allocates, as fixed charges: 80 per result, 40 per number,
        96 per array, 8 per array value, plus the name bytes; 0 for an empty span. */
    static std::uint64_t storageFor(std::span<const MeasurementResult> results);

    /** The bytes a copy of `results` really allocates, its records at their own sizes; 0 for
        an empty span. Owners of a copy that is not charged to a budget report this. */
    static std::uint64_t allocatedFor(std::span<const MeasurementResult> results);

    /** The largest of the five terms of storageFor (0 for an empty span), for callers that admit
        memory block by block. */
    static std::uint64_t largestBlockFor(std::span<const MeasurementResult> results);

    /** Copies `results` deeply. The caller checks `valid` first; an empty span gives an empty
        copy. */
    static OwnedMeasurements copy(std::span<const MeasurementResult> results);

    /** The owned results; empty when there are none (also after this copy was moved from). */
    std::span<const MeasurementResult> view() const;

    /** The number of results copied; a moved-from copy keeps it. */
    std::uint64_t size = 0;

private:
    std::unique_ptr<MeasurementResult[]> results;
    std::unique_ptr<MeasurementNumber[]> ownedNumbers;
    std::unique_ptr<MeasurementArray[]> ownedArrays;
    std::unique_ptr<double[]> ownedValues;
    std::unique_ptr<char[]> ownedNames;
};

} // namespace korvane::session
