/*
 * Keeps the words, values and probe limits of the approaches in one table that both lookups scan,
 * so a new approach needs a row here.
 */
#include "core/experiment/Rule4.h"

namespace korvane::experiment {

namespace {

struct Named {
    std::string_view word;
    Rule4Approach approach;
    int probesMax;
};

constexpr Named kApproaches[] = {
    {"whole", Rule4Approach::whole, 0},   {"bisect", Rule4Approach::bisect, 5}, {"secant", Rule4Approach::secant, 2},
    {"aimed", Rule4Approach::aimed, 1},   {"hybrid", Rule4Approach::hybrid, 5}, {"fill", Rule4Approach::fill, 0},
};

} // namespace

std::optional<Rule4Approach> Rule4::approachNamed(std::string_view name)
{
    for (const Named& n : kApproaches)
        if (n.word == name)
            return n.approach;
    return std::nullopt;
}

int Rule4::approachProbesMax(Rule4Approach approach)
{
    for (const Named& n : kApproaches)
        if (n.approach == approach)
            return n.probesMax;
    // An approach without a row gets no probes, the same answer as `whole` and `fill`.
    return 0;
}

} // namespace korvane::experiment
