/*
 * Gives the planner checked access to two kinds of data: measurement results and the nodes of the
 * embedded rules. The two differ in how they fail. A missing or unusable measurement comes back as
 * an empty optional or null, while a rule node of the wrong kind ends in storageOverflow, on which
 * the functions rely not to return.
 */
#include "core/planner/Readings.h"

#include "core/numbers/StorageOverflow.h"

#include <cmath>
#include <limits>

namespace korvane::session::detail {

namespace {

constexpr std::uint8_t kString = 0;
constexpr std::uint8_t kInteger = 1;
constexpr std::uint8_t kDecimal = 2;
constexpr std::uint8_t kBool = 3;

bool named(const char* text, std::size_t length, std::string_view name)
{
    return text != nullptr && std::string_view(text, length) == name;
}

} // namespace

// Passes over entries of the right name that are empty, NaN or infinite and keeps searching, so
// callers get finite numbers only.
std::optional<double> readingOf(const MeasurementResult& result, std::string_view name)
{
    if (result.status != MeasurementStatus::ready || result.numbers == nullptr)
        return std::nullopt;
    for (std::size_t i = 0; i < result.numberCount; ++i) {
        const MeasurementNumber& n = result.numbers[i];
        if (n.hasValue && std::isfinite(n.value) && named(n.name, n.nameLength, name))
            return n.value;
    }
    return std::nullopt;
}

// Does not look at the result's status, so callers check for ready themselves. The array found may
// still have null values.
const MeasurementArray* arrayOf(const MeasurementResult& result, std::string_view name)
{
    if (result.arrays == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < result.arrayCount; ++i)
        if (named(result.arrays[i].name, result.arrays[i].nameLength, name))
            return &result.arrays[i];
    return nullptr;
}

// Accepts integers as well as decimals, so a rule may be written as 3 or 3.0.
double numberAt(toml::embedded::View node)
{
    const std::uint8_t kind = node.kind();
    if (kind == kInteger)
        return static_cast<double>(node.integer());
    if (kind == kDecimal)
        return node.decimal().toDouble();
    storageOverflow();
}

toml::Decimal decimalAt(toml::embedded::View node)
{
    const std::uint8_t kind = node.kind();
    if (kind == kInteger) {
        const std::int64_t n = node.integer();
        // Tested before the multiplication, because signed overflow is undefined. An integer of 12
        // is then held as 120 with 1 beside it.
        if (n > std::numeric_limits<std::int64_t>::max() / 10 || n < std::numeric_limits<std::int64_t>::min() / 10)
            storageOverflow();
        return toml::Decimal{n * 10, 1, false};
    }
    if (kind == kDecimal)
        return node.decimal();
    storageOverflow();
}

std::int64_t integerAt(toml::embedded::View node)
{
    if (node.kind() != kInteger)
        storageOverflow();
    return node.integer();
}

bool boolAt(toml::embedded::View node)
{
    if (node.kind() != kBool)
        storageOverflow();
    return node.boolean();
}

std::string_view textAt(toml::embedded::View node)
{
    if (node.kind() != kString)
        storageOverflow();
    return node.text();
}

IndexedName::IndexedName(std::string_view base, std::uint32_t index)
{
    char digits[12];
    std::size_t n = 0;
    // Collects the digits last first, and the loop further down writes them back in reverse: 12 is
    // stored as 2, 1. The body runs at least once, so index 0 still yields a digit.
    do {
        digits[n++] = static_cast<char>('0' + index % 10);
        index /= 10;
    } while (index != 0);
    // The 2 is for the brackets; the whole name must fit before anything is written.
    if (base.size() + n + 2 > sizeof(text_))
        storageOverflow();
    for (char c : base)
        text_[length_++] = c;
    text_[length_++] = '[';
    while (n > 0)
        text_[length_++] = digits[--n];
    text_[length_++] = ']';
}

double placed(double x)
{
    // Negative zero also equals 0.0, so it comes out as plain zero, as NaN does.
    return std::isnan(x) || x == 0.0 ? 0.0 : x;
}

} // namespace korvane::session::detail
