#pragma once

#include "core/session/records/Observation.h"
#include "core/text/Fact.h"

#include <array>
#include <cstdint>
#include <optional>

namespace korvane::session {

/** One observation's sentence. */
struct ObservationFact {
    ObservationKind kind = ObservationKind::clipping;
    text::Fact fact{};
};

/** The sentences of a source's observations, in kind order. */
struct ObservationFacts {
    std::array<ObservationFact, kObservationKindCount> entries{};
    std::uint8_t count = 0;
};

/** Words the source observations as text facts. */
class ObservationText {
public:
    /** The record of `kind`; a kind of 17 or more traps. */
    static const Observation& of(const Observations& observations, ObservationKind kind);

    /** The sentence of one record: why it is unmeasured, its finding when observed, none when
        absent. A record outside the kinds, or an unmeasured one without a reason, traps. */
    static std::optional<text::Fact> fact(ObservationKind kind, const Observation& observation);

    /** The sentence of every kind that has one, in kind order. */
    static ObservationFacts facts(const Observations& observations);
};

} // namespace korvane::session
