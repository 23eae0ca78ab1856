/*
 * Checks, prices and deep-copies a span of measurement results. `valid` tests a record's header
 * before it follows that record's pointers; `totalsOf` counts what the records point to and feeds
 * both the byte figures and the allocations of `copy`. `copy` sizes five pools from those counts,
 * fills them front to back with running offsets and turns each borrowed pointer into one to its
 * own pool. It tests nothing itself, so `valid` must have accepted the same span first.
 */
#include "core/session/records/measurement/OwnedMeasurements.h"

#include "core/toml/TextCheck.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

namespace korvane::session {

namespace {

// One result per analyser slot: 14 is kMostAnalyzer + 1, so a longer span would have to repeat a
// slot.
constexpr std::size_t kMostResults = 14;
constexpr std::uint8_t kMostAnalyzer = 13;
constexpr std::uint8_t kMostStatus = 3;
constexpr std::uint8_t kMostStoredReason = 10;
constexpr std::size_t kMostNameBytes = 64;

// Charges per item, independent of sizeof: a changed record layout moves allocatedFor but not
// storageFor.
constexpr std::uint64_t kResultBytes = 80;
constexpr std::uint64_t kNumberBytes = 40;
constexpr std::uint64_t kArrayBytes = 96;
constexpr std::uint64_t kValueBytes = 8;

bool nameOk(const char* name, std::size_t length)
{
    // The null test stands before the string_view is built. The length alone bounds the name; no
    // terminator is needed.
    return length >= 1 && length <= kMostNameBytes && name != nullptr &&
           korvane::toml::isValidUtf8(std::string_view(name, length));
}

bool storedReason(MeasurementReason r)
{
    return static_cast<std::uint8_t>(r) <= kMostStoredReason;
}

bool numberOk(const MeasurementNumber& n)
{
    // A value is present exactly when the reason is none, so a missing value must say why.
    return nameOk(n.name, n.nameLength) && storedReason(n.reason) &&
           n.hasValue == (n.reason == MeasurementReason::none);
}

bool arrayOk(const MeasurementArray& a)
{
    if (!nameOk(a.name, a.nameLength) || a.columns < 1)
        return false;
    // Dividing avoids the overflow that rows * columns could meet; the test above keeps the
    // divisor from being 0. With 3 columns, 12 values need rows == 4, and 13 values are refused.
    if (a.count % a.columns != 0 || a.count / a.columns != a.rows)
        return false;
    if (a.count > 0 && a.values == nullptr)
        return false;
    // A partial array may hold fewer rows than expected, but one marked complete must hold them
    // all.
    return a.rows <= a.expectedRows && (!a.complete || a.rows == a.expectedRows);
}

bool headerOk(const MeasurementResult& r)
{
    if (r.numberCount > MeasurementResult::kMostNumbers ||
        r.arrayCount > MeasurementResult::kMostArrays)
        return false;
    if ((r.numberCount > 0 && r.numbers == nullptr) || (r.arrayCount > 0 && r.arrays == nullptr))
        return false;
    // The bound on `analyzer` also protects `valid`, which uses it as an index into `seen`.
    if (r.analyzer > kMostAnalyzer || r.status > kMostStatus || !storedReason(r.reason))
        return false;
    if (r.done > r.total || (r.complete && r.done != r.total))
        return false;
    // Holds both ways: a ready result with a reason is refused, and so is any other status whose
    // reason is none.
    return (r.status == MeasurementStatus::ready) == (r.reason == MeasurementReason::none);
}

/** The counts the five arrays of a copy hold. */
struct Totals
{
    std::uint64_t results = 0;
    std::uint64_t numbers = 0;
    std::uint64_t arrays = 0;
    std::uint64_t values = 0;
    std::uint64_t nameBytes = 0;
};

Totals totalsOf(std::span<const MeasurementResult> results)
{
    Totals t;
    t.results = results.size();
    for (const MeasurementResult& r : results)
    {
        t.numbers += r.numberCount;
        t.arrays += r.arrayCount;
        for (std::size_t i = 0; i < r.numberCount; ++i)
            t.nameBytes += r.numbers[i].nameLength;
        for (std::size_t i = 0; i < r.arrayCount; ++i)
        {
            t.nameBytes += r.arrays[i].nameLength;
            t.values += r.arrays[i].count;
        }
    }
    return t;
}

std::array<std::uint64_t, 5> termsOf(std::span<const MeasurementResult> results)
{
    if (results.empty())
        return {};
    const Totals t = totalsOf(results);
    // One result with two numbers of 5-byte names and one array of 12 values with a 4-byte name
    // gives 80, 80, 96, 96 and 14: storageFor answers 366, largestBlockFor 96.
    return {kResultBytes * t.results, kNumberBytes * t.numbers, kArrayBytes * t.arrays,
            kValueBytes * t.values, t.nameBytes};
}

/** Appends `length` bytes at `name` to the name pool; an empty name takes no bytes. */
const char* appendName(char* pool, std::uint64_t& used, const char* name, std::size_t length)
{
    // Also keeps memcpy away from a null pool, which `copy` passes when no record has any name
    // bytes.
    if (length == 0)
        return nullptr;
    char* at = pool + used;
    std::memcpy(at, name, length);
    used += length;
    return at;
}

} // namespace

bool OwnedMeasurements::valid(std::span<const MeasurementResult> results)
{
    if (results.size() > kMostResults)
        return false;
    std::array<bool, kMostAnalyzer + 1> seen{};
    for (const MeasurementResult& r : results)
    {
        // headerOk must come first: the index into `seen` and the two loops below rely on the
        // bounds and pointers it checks.
        if (!headerOk(r) || seen[r.analyzer])
            return false;
        seen[r.analyzer] = true;
        for (std::size_t i = 0; i < r.numberCount; ++i)
            if (!numberOk(r.numbers[i]))
                return false;
        for (std::size_t i = 0; i < r.arrayCount; ++i)
            if (!arrayOk(r.arrays[i]))
                return false;
    }
    return true;
}

std::uint64_t OwnedMeasurements::storageFor(std::span<const MeasurementResult> results)
{
    std::uint64_t sum = 0;
    for (std::uint64_t term : termsOf(results))
        sum += term;
    return sum;
}

std::uint64_t OwnedMeasurements::allocatedFor(std::span<const MeasurementResult> results)
{
    if (results.empty())
        return 0;
    const Totals t = totalsOf(results);
    return sizeof(MeasurementResult) * t.results + sizeof(MeasurementNumber) * t.numbers +
           sizeof(MeasurementArray) * t.arrays + sizeof(double) * t.values + t.nameBytes;
}

std::uint64_t OwnedMeasurements::largestBlockFor(std::span<const MeasurementResult> results)
{
    const auto terms = termsOf(results);
    return *std::max_element(terms.begin(), terms.end());
}

OwnedMeasurements OwnedMeasurements::copy(std::span<const MeasurementResult> source)
{
    OwnedMeasurements owned;
    if (source.empty())
        return owned;
    const Totals t = totalsOf(source);
    owned.results = std::make_unique<MeasurementResult[]>(t.results);
    if (t.numbers != 0)
        owned.ownedNumbers = std::make_unique<MeasurementNumber[]>(t.numbers);
    if (t.arrays != 0)
        owned.ownedArrays = std::make_unique<MeasurementArray[]>(t.arrays);
    // Values and names are left uninitialised here; the loop below writes every one, because it
    // walks the same counts that totalsOf added up.
    if (t.values != 0)
        owned.ownedValues = std::make_unique_for_overwrite<double[]>(t.values);
    if (t.nameBytes != 0)
        owned.ownedNames = std::make_unique_for_overwrite<char[]>(t.nameBytes);

    std::uint64_t numbersUsed = 0, arraysUsed = 0, valuesUsed = 0, namesUsed = 0;
    for (std::size_t k = 0; k < source.size(); ++k)
    {
        const MeasurementResult& from = source[k];
        MeasurementResult& to = owned.results[k];
        // This also copies the source's two pointers, which must both be replaced below or the
        // copy would point into memory it does not own.
        to = from;

        // Taken before the loop moves numbersUsed on, so it marks the first of this record's
        // consecutive numbers.
        to.numbers = from.numberCount > 0 ? owned.ownedNumbers.get() + numbersUsed : nullptr;
        for (std::size_t i = 0; i < from.numberCount; ++i)
        {
            MeasurementNumber n = from.numbers[i];
            n.name = appendName(owned.ownedNames.get(), namesUsed, n.name, n.nameLength);
            owned.ownedNumbers[numbersUsed++] = n;
        }

        to.arrays = from.arrayCount > 0 ? owned.ownedArrays.get() + arraysUsed : nullptr;
        for (std::size_t i = 0; i < from.arrayCount; ++i)
        {
            MeasurementArray a = from.arrays[i];
            a.name = appendName(owned.ownedNames.get(), namesUsed, a.name, a.nameLength);
            if (a.count > 0)
            {
                double* at = owned.ownedValues.get() + valuesUsed;
                std::memcpy(at, a.values, a.count * sizeof(double));
                valuesUsed += a.count;
                a.values = at;
            }
            else
            {
                // An empty array may come with a non-null pointer; dropping it keeps borrowed
                // memory out of the copy.
                a.values = nullptr;
            }
            owned.ownedArrays[arraysUsed++] = a;
        }
    }
    owned.size = source.size();
    return owned;
}

std::span<const MeasurementResult> OwnedMeasurements::view() const
{
    // Tests the pointer, not `size`, because a moved-from copy keeps its old size.
    if (results == nullptr)
        return {};
    return {results.get(), static_cast<std::size_t>(size)};
}

// The heap blocks change owner without changing address, so the pointers inside the records and
// arrays stay right with no rewriting.
OwnedMeasurements::OwnedMeasurements(OwnedMeasurements&& other) noexcept
    : size(other.size), results(std::move(other.results)),
      ownedNumbers(std::move(other.ownedNumbers)), ownedArrays(std::move(other.ownedArrays)),
      ownedValues(std::move(other.ownedValues)), ownedNames(std::move(other.ownedNames))
{
}

OwnedMeasurements& OwnedMeasurements::operator=(OwnedMeasurements&& other) noexcept
{
    if (this != &other)
    {
        size = other.size;
        results = std::move(other.results);
        ownedNumbers = std::move(other.ownedNumbers);
        ownedArrays = std::move(other.ownedArrays);
        ownedValues = std::move(other.ownedValues);
        ownedNames = std::move(other.ownedNames);
    }
    return *this;
}

} // namespace korvane::session
