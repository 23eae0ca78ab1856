#include "measure/sources/WholeRead.h"

#include "measure/sources/FileSource.h"

#include <algorithm>

namespace orvello {

namespace {

/** Samples of all channels read per block: 65,536 frames of stereo. The frames of a block shrink
    as the channels grow, so that a header claiming thousands of channels costs no more. */
constexpr std::int64_t kBlockSamples = std::int64_t(1) << 17;
constexpr int kBlockFrames = 65536;
/** Samples reserved before any sample arrived: about 95 seconds of stereo at 44.1 kHz. */
constexpr std::int64_t kReserveSamples = std::int64_t(1) << 23;

bool losslessFormat(const std::string& name)
{
    const auto lower = juce::String(name).toLowerCase();
    return lower.contains("wav") || lower.contains("aiff") || lower.contains("flac");
}

bool flacFormat(const std::string& name)
{
    return juce::String(name).toLowerCase().contains("flac");
}

} // namespace

ReaderForm formOfReader(const OpenedReader& opened)
{
    if (opened.reader == nullptr)
        return {};
    const auto& r = *opened.reader;
    ReaderForm form{r.sampleRate, static_cast<int>(r.numChannels), r.lengthInSamples, 0, false, r.bitsPerSample};
    if (losslessFormat(opened.formatName))
    {
        form.bits = r.bitsPerSample;
        // The FLAC reader hands out floats, but a FLAC stream always holds integers.
        form.isFloat = r.usesFloatingPointData && !flacFormat(opened.formatName);
    }
    return form;
}

bool readAllFrames(OpenedReader& opened, std::vector<std::vector<float>>& channels)
{
    const ReaderForm form = formOfReader(opened);
    channels.assign(static_cast<std::size_t>(std::max(form.channels, 0)), {});
    if (opened.reader == nullptr || form.channels <= 0)
        return false;
    const std::int64_t reserve = std::clamp<std::int64_t>(form.frames, 0, kReserveSamples / form.channels);
    for (auto& channel : channels)
        channel.reserve(static_cast<std::size_t>(reserve));
    const int blockFrames = static_cast<int>(std::clamp<std::int64_t>(kBlockSamples / form.channels, 1, kBlockFrames));

    FileSource source(std::move(opened.reader), opened.watched);
    std::vector<float*> pointers(channels.size());
    std::size_t filled = 0;
    for (;;)
    {
        for (auto& channel : channels)
            channel.resize(filled + static_cast<std::size_t>(blockFrames));
        for (std::size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data() + filled;
        const int got = source.read(pointers.data(), blockFrames);
        if (got < 0)
        {
            channels.clear();
            return false;
        }
        filled += static_cast<std::size_t>(got);
        for (auto& channel : channels)
            channel.resize(filled);
        if (got == 0)
            return true;
    }
}

} // namespace orvello
