#pragma once

#include "core/session/records/measurement/MeasurementResult.h"
#include "core/toml/Decimal.h"
#include "core/toml/embedded/View.h"

#include <optional>
#include <string_view>

namespace korvane::session::detail {

/** The first number named exactly `name` that counts (present and finite) in a ready result;
    none when the result is not ready or no such number counts. */
std::optional<double> readingOf(const MeasurementResult& result, std::string_view name);

/** The array named exactly `name`, or null. */
const MeasurementArray* arrayOf(const MeasurementResult& result, std::string_view name);

/** The number of a looked-up engine key: an integer as its value, a decimal converted
    exactly. A missing key or a node of another kind is a broken build and traps. */
double numberAt(toml::embedded::View node);

/** The number of a looked-up document key as an exact decimal; an integer n is held as
    n x 10 at scale 1. A missing key or a node of another kind traps. */
toml::Decimal decimalAt(toml::embedded::View node);

/** The integer of a looked-up document key; a missing key or another kind traps. */
std::int64_t integerAt(toml::embedded::View node);

/** The bool of a looked-up document key; a missing key or another kind traps. */
bool boolAt(toml::embedded::View node);

/** The text of a looked-up document key; a missing key or another kind traps. */
std::string_view textAt(toml::embedded::View node);

/** A per-channel or per-band name: the base followed by the index in square brackets. */
class IndexedName {
public:
    IndexedName(std::string_view base, std::uint32_t index);
    std::string_view view() const { return {text_, length_}; }
    operator std::string_view() const { return view(); }

private:
    char text_[80] = {};
    std::size_t length_ = 0;
};

/** Normalises a value placed from a document: NaN and -0.0 become +0.0. */
double placed(double x);

} // namespace korvane::session::detail
