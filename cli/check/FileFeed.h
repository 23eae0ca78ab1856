#pragma once

#include "core/session/records/SourceFeed.h"
#include "measure/sources/FileSource.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvello::cli::check {

/** An audio file handed to a measuring session pass by pass: each pass decodes the file in order
    from its start, opened again whenever a pass starts over, so that no more of it is held than a
    block. */
class FileFeed final : public korvane::session::SourceFeed
{
public:
    /** Reads `file`, of `channels` channels. */
    FileFeed(juce::File file, int channels);

    bool read(std::uint32_t reader, std::uint64_t from, std::uint64_t frames, float* const* into) override;

private:
    struct Pass
    {
        std::unique_ptr<FileSource> source;
        std::uint64_t position = 0;
    };

    /** Reads `frames` frames of pass `pass` into `into`, or past them when `into` is null. */
    bool advance(Pass& pass, std::uint64_t frames, float* const* into);

    juce::File file_;
    int channels_ = 0;
    std::array<Pass, 3> passes_;
    std::vector<float> passed_;
};

} // namespace orvello::cli::check
