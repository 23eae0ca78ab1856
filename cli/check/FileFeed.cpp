/*
 * Serves decoded frames of a file by position, keeping a separate forward-only pass for each
 * reader. A read opens the pass if needed, then advances it twice: first decoding and dropping
 * frames up to the wanted position, then filling the caller's buffers. Dropped frames land in one
 * scratch buffer that the passes share.
 */
#include "cli/check/FileFeed.h"

#include "measure/sources/JuceSourceFactory.h"

#include <algorithm>

namespace orvello::cli::check {

namespace {

/** Frames decoded a call, as a whole read of the file decodes them. */
constexpr std::uint64_t kBlockFrames = 65536;

} // namespace

FileFeed::FileFeed(juce::File file, int channels) : file_(std::move(file)), channels_(channels) {}

bool FileFeed::read(std::uint32_t reader, std::uint64_t from, std::uint64_t frames, float* const* into)
{
    if (reader >= passes_.size() || channels_ <= 0)
        return false;
    Pass& pass = passes_[reader];
    // A pass cannot step back: at position 1000, a read from 400 reopens the file and drops 400
    // frames, while one from 1500 just drops 500.
    if (pass.source == nullptr || from < pass.position)
    {
        const JuceSourceFactory factory;
        OpenedReader opened = factory.openReader(file_);
        if (opened.reader == nullptr)
            return false;
        pass.source = std::make_unique<FileSource>(std::move(opened.reader), opened.watched);
        pass.position = 0;
    }
    // Here from is at least pass.position, so the unsigned difference cannot wrap.
    return advance(pass, from - pass.position, nullptr) && advance(pass, frames, into);
}

bool FileFeed::advance(Pass& pass, std::uint64_t frames, float* const* into)
{
    const auto channels = static_cast<std::size_t>(channels_);
    std::vector<float*> at(channels);
    if (into == nullptr)
        passed_.resize(channels * kBlockFrames);
    for (std::uint64_t done = 0; done < frames;)
    {
        // The cap keeps a block within the scratch buffer and the count within int.
        const auto n = static_cast<int>(std::min(frames - done, kBlockFrames));
        for (std::size_t c = 0; c < channels; ++c)
            at[c] = into != nullptr ? into[c] + done : passed_.data() + c * kBlockFrames;
        const int got = pass.source->read(at.data(), n);
        if (got <= 0)
        {
            // A pass that ends or fails early starts over on its next read.
            pass.source.reset();
            return false;
        }
        done += static_cast<std::uint64_t>(got);
        pass.position += static_cast<std::uint64_t>(got);
    }
    return true;
}

} // namespace orvello::cli::check
