#pragma once

#include "core/session/records/measurement/MeasurementArray.h"
#include "core/session/records/measurement/MeasurementGrid.h"
#include "core/session/records/measurement/MeasurementNumber.h"
#include "core/session/records/measurement/MeasurementReason.h"
#include "core/session/records/measurement/MeasurementResult.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace korvane::session::detail {

/**
    The fixed-size block in which one analyser writes its result: 256 named numbers, 16 named
    arrays, a pool for the numbers' names and a buffer of array values sized from the plan.

    Writers append through `number` and `array`; readers see the slots through a
    MeasurementResult header that `describe` points at them, so the store stays where it is while
    a header refers to it (it neither copies nor moves). Every bound is checked and passed to the
    debug bound hook; a write that breaks one is dropped, never written past the slots.
*/
class MeasurementStore
{
public:
    /** Number slots. */
    static constexpr std::size_t kNumberSlots = MeasurementResult::kMostNumbers;
    /** Array slots. */
    static constexpr std::size_t kArraySlots = MeasurementResult::kMostArrays;
    /** Bytes of one pool name. */
    static constexpr std::size_t kNameBytes = 64;
    /** What the store counts for in the measurement's storage arithmetic, whatever its size. */
    static constexpr std::uint64_t kChargedBytes = 28200;

    /** A fresh store: every slot empty, no value buffer. */
    MeasurementStore();
    ~MeasurementStore();
    MeasurementStore(const MeasurementStore&) = delete;
    MeasurementStore& operator=(const MeasurementStore&) = delete;

    /** Gives the store a zeroed buffer of `capacity` doubles, replacing any earlier one and
        emptying every slot. False, with no buffer and every slot empty, when it cannot be had. */
    bool reserveValues(std::uint64_t capacity) noexcept;

    /** Appends a number under `name`, or under name[c] for a `channel` c of 0..9 (-1 adds no
        suffix). The value is present exactly when `reason` is none; otherwise it holds 0. Dropped
        when every slot is used, the name with its suffix room would not fit the pool (length + 3
        must stay below 64) or the channel is above 9. */
    void number(std::string_view name, double value, int channel, MeasurementReason reason,
                std::uint32_t tag);

    /** Rewrites written number `index` with `value` and `reason` by the same rule as `number`,
        keeping its name and tag; an index beyond the written numbers is dropped. */
    void rewrite(std::size_t index, double value, MeasurementReason reason);

    /** Appends an array of `rows` rows of `columns` values each, of which `storedRows` are kept
        and reserved from the value buffer now, in order (the writer fills them later). `name` is
        not copied: it must outlive the store. Dropped when columns is 0, every slot is used or the
        buffer has no room for the kept rows. */
    void array(std::string_view name, std::uint32_t columns, std::uint64_t rows,
               std::uint64_t storedRows, bool complete, MeasurementGrid grid);

    /** Points `result`'s numbers and arrays at the slots written so far, and sets its row sums
        (total: rows in all, done: rows kept) and `complete` (every array holds all its rows). */
    void describe(MeasurementResult& result) const;

    /** The number slots; the first numberCount() are written. */
    const std::array<MeasurementNumber, kNumberSlots>& numbers() const { return numbers_; }
    /** The array slots; the first arrayCount() are written. */
    const std::array<MeasurementArray, kArraySlots>& arrays() const { return arrays_; }
    /** The values of written array `index`, for the writer to fill; null when it keeps none. */
    double* values(std::size_t index);

    std::uint64_t numberCount() const { return numberCount_; }
    std::uint64_t arrayCount() const { return arrayCount_; }
    std::uint64_t valueCapacity() const { return valueCapacity_; }
    std::uint64_t valueUsed() const { return valueUsed_; }

private:
    void clear();

    std::array<MeasurementNumber, kNumberSlots> numbers_{};
    std::array<MeasurementArray, kArraySlots> arrays_{};
    std::array<std::array<char, kNameBytes>, kNumberSlots> names_{};
    std::unique_ptr<double[]> valueBuffer_;
    std::uint64_t valueCapacity_ = 0;
    std::uint64_t valueUsed_ = 0;
    std::uint64_t numberCount_ = 0;
    std::uint64_t arrayCount_ = 0;
};

} // namespace korvane::session::detail
