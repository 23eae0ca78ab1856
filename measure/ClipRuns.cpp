#include "measure/ClipRuns.h"

#include <cmath>

namespace orvello::detail {

void ClipRuns::prepare(int channels)
{
    runs.assign(static_cast<std::size_t>(channels > 0 ? channels : 0), 0);
    count = 0;
}

void ClipRuns::feed(const float* const* channels, int frames)
{
    // The largest 16-bit value: anything at or above it (or not a number) is full scale.
    constexpr float fullScale = 32767.0f / 32768.0f;
    for (std::size_t c = 0; c < runs.size(); ++c)
    {
        const float* samples = channels[c];
        int run = runs[c];
        for (int i = 0; i < frames; ++i)
        {
            if (std::fabs(samples[i]) < fullScale)
                run = 0;
            else if (++run == 3)
                ++count;
        }
        runs[c] = run;
    }
}

} // namespace orvello::detail
