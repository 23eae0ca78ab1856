#pragma once

#include "jobs/MasterRecords.h"
#include "measure/picture/SampleSource.h"

#include <memory>

namespace orvello::vantrel
{

/**
    The plots' samples of a source already decoded in memory. The audio is shared with the
    mastering jobs, never copied or changed, so any number of threads may read at once.
*/
class SourceSamples : public meter::SampleSource
{
public:
    /** Reads from the decoded audio. */
    explicit SourceSamples(std::shared_ptr<const SourceAudio> audio);

    double sampleRate() const override;
    /** The first channel's length; 0 without channels. */
    std::int64_t frames() const override;
    /** The lowest and highest mid value ((first + second) × 0.5; the sample itself for one
        channel) over the span, cut at the end; (0, 0) for an empty span or one that starts
        before frame 0. */
    std::pair<float, float> range(std::int64_t from, std::int64_t count) const override;
    /** At most 2. */
    int channels() const override;
    /** Copies the span's first and second channel (the first twice for one channel). */
    int read(std::int64_t from, int count, float* left, float* right) const override;

private:
    std::shared_ptr<const SourceAudio> audio;
};

} // namespace orvello::vantrel
