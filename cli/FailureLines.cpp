/*
 * Bounds what an answer prints about failed inputs. add asks sayNext for one of the kSaid full
 * lines and otherwise hands the reason to count; finish, called after the last failure, writes the
 * sums that untoldCounts lists.
 */
#include "cli/FailureLines.h"

#include "cli/Echoed.h"

#include <algorithm>
#include <ostream>
#include <utility>

namespace orvello::cli {

FailureLines::FailureLines(std::string one, std::string many) : one(std::move(one)), many(std::move(many)) {}

void FailureLines::add(std::ostream& text, std::string_view file, std::string_view reason, std::string_view ending)
{
    if (sayNext())
        text << echoed(file) << ": " << reason << ending;
    else
        count(reason);
}

bool FailureLines::sayNext()
{
    if (said >= kSaid)
        return false;
    ++said;
    return true;
}

void FailureLines::count(std::string_view reason)
{
    std::string told = echoed(reason);
    // Reasons are compared after the cut, so two long ones that differ only past kEchoedCharacters
    // share one count.
    const auto same = std::find_if(untold.begin(), untold.end(), [&](const auto& r) { return r.first == told; });
    if (same != untold.end())
        ++same->second;
    else if (untold.size() < kSaid)
        untold.emplace_back(std::move(told), 1);
    else
        ++untoldElse;
}

void FailureLines::finish(std::ostream& text, std::string_view ending) const
{
    for (const auto& [reason, n] : untoldCounts()) {
        text << "and " << n << " more " << (n == 1 ? one : many);
        if (!reason.empty())
            text << ": " << reason;
        text << ending;
    }
}

std::vector<std::pair<std::string, std::size_t>> FailureLines::untoldCounts() const
{
    auto counts = untold;
    // The empty reason marks the sum of the others; finish then leaves out the colon.
    if (untoldElse > 0)
        counts.emplace_back(std::string(), untoldElse);
    return counts;
}

} // namespace orvello::cli
