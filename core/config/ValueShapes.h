#pragma once

#include <cstdint>

namespace korvane::session::config {

/** Two numbers, low then high; an accepted pair has low < high. */
struct Pair {
    double low = 0;
    double high = 0;

    friend bool operator==(const Pair&, const Pair&) = default;
};

/** The comfort band of a control (low..high) inside its wider warning band;
    accepted as warningLow <= low < high <= warningHigh. */
struct Comfort {
    friend bool operator==(const Comfort&, const Comfort&) = default;
    double low = 0;
    double high = 0;
    double warningLow = 0;
    double warningHigh = 0;
};

/** The four-key control convention: xDomain, xRange, xStep, xComfort. */
struct ControlRange {
    friend bool operator==(const ControlRange&, const ControlRange&) = default;
    Pair domain;
    Pair range;
    double step = 0;
    Comfort comfort;
};

/** How a law runs from `from` to `to`. */
enum class LawKind : std::uint8_t { byDepth = 0, linear = 1, geometric = 2 };

/** A law: from, to and its kind. */
struct Law {
    friend bool operator==(const Law&, const Law&) = default;
    double from = 0;
    double to = 0;
    LawKind kind = LawKind::byDepth;
};

/** How strongly an observation speaks. */
enum class ObservationLevel : std::uint8_t { error = 0, warning = 1, note = 2, reading = 3 };

} // namespace korvane::session::config
