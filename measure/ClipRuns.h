#pragma once

#include <vector>

namespace orvello::detail {

/**
    Counts runs of three or more consecutive full-scale samples in one channel. A run
    counts once however long it lasts, and runs continue across feeds.
*/
class ClipRuns
{
public:
    /** Starts counting for `channels` channels. */
    void prepare(int channels);

    /** Adds `frames` samples of each prepared channel. */
    void feed(const float* const* channels, int frames);

    /** The current run length of each channel. */
    std::vector<int> runs;
    /** The number of runs counted. */
    int count = 0;
};

} // namespace orvello::detail
