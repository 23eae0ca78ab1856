#pragma once

// The master benches' generated programme: the core's music-like stereo material as a WAV.
#include "bench/GeneratedWav.h"
#include "core/master/tests/LoadedSource.h"

#include <string>
#include <utility>
#include <vector>

namespace bench {

/** Writes `seconds` of the core's music-like stereo programme at `rate` under `name` in the
    temporary folder; answers the path. */
inline std::string musicLikeWav(const std::string& name, int seconds, int rate)
{
    const std::vector<float> planar = korvane::session::detail::musicLike(seconds, rate, 0.25, true);
    const std::size_t frames = planar.size() / 2;
    return generatedWav(name, seconds, rate, [&](std::int64_t n) {
        const auto i = static_cast<std::size_t>(n);
        return std::pair<float, float>(planar[i], planar[frames + i]);
    });
}

} // namespace bench
