/*
 * Keeps one analyser's result: named numbers in fixed slots, and arrays that are consecutive
 * slices of one block of doubles. `reserveValues()` must come first, as it empties the store and
 * sizes the block; `array()` then claims slices whose rows can be filled later through `values()`.
 * `describe()` lends out pointers into the store, so a described result is good only until the
 * store is cleared, reserved again or destroyed.
 */
#include "core/session/detail/measurement/MeasurementStore.h"

#include "core/session/detail/DebugBound.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace korvane::session::detail {

MeasurementStore::MeasurementStore()
{
    clear();
}

MeasurementStore::~MeasurementStore() = default;

void MeasurementStore::clear()
{
    for (auto& n : numbers_)
        n = MeasurementNumber{.reason = MeasurementReason::pending};
    for (auto& a : arrays_)
        a = MeasurementArray{};
    valueUsed_ = 0;
    numberCount_ = 0;
    arrayCount_ = 0;
}

bool MeasurementStore::reserveValues(std::uint64_t capacity) noexcept
{
    // The array entries point into the old block, so they are emptied before it is freed. A
    // capacity of 0 succeeds without a block.
    clear();
    valueBuffer_.reset();
    valueCapacity_ = 0;
    if (capacity == 0)
        return true;
    // Checked first because the size in bytes must fit `size_t`. The block itself starts zeroed,
    // so rows not yet copied read as 0.
    if (capacity > SIZE_MAX / sizeof(double))
        return false;
    valueBuffer_.reset(new (std::nothrow) double[static_cast<std::size_t>(capacity)]());
    if (!valueBuffer_)
        return false;
    valueCapacity_ = capacity;
    return true;
}

void MeasurementStore::number(std::string_view name, double value, int channel,
                              MeasurementReason reason, std::uint32_t tag)
{
    // The three spare characters are for a channel suffix, which has room for a single digit:
    // "peak" on channel 1 becomes "peak[1]". A negative channel adds no suffix.
    const bool within = numberCount_ < kNumberSlots && name.size() + 3 < kNameBytes && channel < 10;
    debugBound(within);
    if (!within)
        return;
    char* pooled = names_[numberCount_].data();
    std::memcpy(pooled, name.data(), name.size());
    std::size_t length = name.size();
    if (channel >= 0)
    {
        pooled[length++] = '[';
        pooled[length++] = static_cast<char>('0' + channel);
        pooled[length++] = ']';
    }
    const bool present = reason == MeasurementReason::none;
    // The number points at the copied name, so the caller's text may go away. `array()` keeps the
    // caller's pointer instead, so its names must outlive the store.
    numbers_[numberCount_] = MeasurementNumber{
        .name = pooled,
        .nameLength = length,
        .value = present ? value : 0.0,
        .hasValue = present,
        .reason = reason,
        .tag = tag,
    };
    ++numberCount_;
}

void MeasurementStore::rewrite(std::size_t index, double value, MeasurementReason reason)
{
    const bool within = index < numberCount_;
    debugBound(within);
    if (!within)
        return;
    // Name and tag stay as first written.
    MeasurementNumber& n = numbers_[index];
    n.hasValue = reason == MeasurementReason::none;
    n.value = n.hasValue ? value : 0.0;
    n.reason = reason;
}

void MeasurementStore::array(std::string_view name, std::uint32_t columns, std::uint64_t rows,
                             std::uint64_t storedRows, bool complete, MeasurementGrid grid)
{
    const bool within = columns != 0 && arrayCount_ < kArraySlots
                        && (valueCapacity_ - valueUsed_) / columns >= storedRows;
    debugBound(within);
    if (!within)
        return;
    const std::uint64_t count = storedRows * columns;
    arrays_[arrayCount_] = MeasurementArray{
        .name = name.data(),
        .nameLength = name.size(),
        .grid = grid,
        .columns = columns,
        .expectedRows = rows,
        .rows = storedRows,
        .complete = complete,
        .values = storedRows > 0 ? valueBuffer_.get() + valueUsed_ : nullptr,
        .count = count,
    };
    ++arrayCount_;
    valueUsed_ += count;
}

double* MeasurementStore::values(std::size_t index)
{
    if (index >= arrayCount_ || arrays_[index].values == nullptr)
        return nullptr;
    // Casting away const is sound because the block was allocated as writable doubles.
    return const_cast<double*>(arrays_[index].values);
}

void MeasurementStore::describe(MeasurementResult& result) const
{
    result.numbers = numberCount_ > 0 ? numbers_.data() : nullptr;
    result.numberCount = static_cast<std::size_t>(numberCount_);
    result.arrays = arrayCount_ > 0 ? arrays_.data() : nullptr;
    result.arrayCount = static_cast<std::size_t>(arrayCount_);
    std::uint64_t rows = 0;
    std::uint64_t kept = 0;
    bool complete = true;
    for (std::size_t i = 0; i < arrayCount_; ++i)
    {
        rows += arrays_[i].expectedRows;
        kept += arrays_[i].rows;
        complete = complete && arrays_[i].complete;
    }
    // Arrays expecting 100 and 50 rows and keeping 100 and 40 give a total of 150 and 140 done.
    // Kept rows count as done from the moment their slice is claimed, even before they are filled.
    result.total = static_cast<std::int64_t>(rows);
    result.done = static_cast<std::int64_t>(kept);
    result.complete = complete;
}

} // namespace korvane::session::detail
