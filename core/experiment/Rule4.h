#pragma once

#include "core/experiment/Rule4Approach.h"

#include <optional>
#include <string_view>

namespace korvane::experiment {

/** The rule4 settings' words and limits shared by the engine binder and the master job. */
struct Rule4 {
    /** The approach spelled exactly (case-sensitive) as one of "whole", "bisect",
        "secant", "aimed", "hybrid", "fill"; nothing for any other text. */
    static std::optional<Rule4Approach> approachNamed(std::string_view name);

    /** The most probe renders an approach may spend: whole 0, bisect 5, secant 2,
        aimed 1, hybrid 5, fill 0. */
    static int approachProbesMax(Rule4Approach approach);
};

} // namespace korvane::experiment
