#pragma once

#include <cmath>
#include <optional>

namespace orvello::vantrel {

/** A figure of the core's records that counts: present and finite. */
inline bool knownValue(const std::optional<double>& v) { return v.has_value() && std::isfinite(*v); }

} // namespace orvello::vantrel
