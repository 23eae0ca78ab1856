#include "cli/FailureLines.h"

#include "cli/Echoed.h"

#include <algorithm>
#include <ostream>
#include <utility>

namespace orvello::cli {

void FailureLines::add(std::ostream& text, std::string_view file, std::string_view reason, std::string_view ending)
{
    if (said < kSaid) {
        ++said;
        text << echoed(file) << ": " << reason << ending;
        return;
    }
    std::string told = echoed(reason);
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
    const auto line = [&](std::size_t n) {
        text << "and " << n << " more " << (n == 1 ? "file" : "files") << " could not be read";
    };
    for (const auto& [reason, n] : untold) {
        line(n);
        text << ": " << reason << ending;
    }
    if (untoldElse > 0) {
        line(untoldElse);
        text << ending;
    }
}

} // namespace orvello::cli
