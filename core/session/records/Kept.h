#pragma once

#include "core/session/records/master/LandingSummary.h"
#include "core/session/records/master/MasterReport.h"
#include "core/session/records/Project.h"

#include <cstdint>
#include <optional>

namespace korvane::session {

/** What a master was asked for: the project it renders and its delivery. */
struct MasterRecipe {
    Project project{};
    /** The loaded source's key when the master began. */
    std::uint64_t sourceKey = 0;
    /** Identifies the built-in documents. */
    std::uint64_t rulesHash = 0;
    /** The resolved chain request's fingerprint; 0 until the job starts. */
    std::uint64_t fingerprint = 0;
    /** Hz. */
    std::uint32_t deliveryRate = 0;
    /** 1 when the master command brought its own chain, 0 when the session wrote it. */
    std::uint32_t origin = 0;
    /** The delivery's word length; 0 unknown. */
    std::uint8_t deliveryBits = 0;
};

/** One finished master as the session keeps it. */
struct Kept {
    /** The master id: the job id of the master job that made the row. */
    std::uint32_t master = 0;
    /** Names this row's contents: queries about the master pass it back. */
    std::uint64_t stamp = 0;
    MasterRecipe recipe{};
    /** Absent for a rule-4 master and until the row is finished. */
    std::optional<LandingSummary> landing;
    /** Present once the row is finished. */
    std::optional<MasterReport> report;
    /** The key of the master's gain-reduction traces. */
    std::uint64_t traceKey = 0;
};

} // namespace korvane::session
