#include "measure/sources/WholeRead.h"

#include "measure/sources/FileSource.h"

#include <algorithm>

namespace orvello {

namespace {

constexpr int kBlockFrames = 65536;
/** Frames reserved before any sample arrived: about 95 seconds at 44.1 kHz. */
constexpr std::int64_t kReserveFrames = std::int64_t(1) << 22;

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
    for (auto& channel : channels)
        channel.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(form.frames, 0, kReserveFrames)));

    FileSource source(std::move(opened.reader), opened.watched);
    std::vector<float*> pointers(channels.size());
    std::size_t filled = 0;
    for (;;)
    {
        for (auto& channel : channels)
            channel.resize(filled + kBlockFrames);
        for (std::size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data() + filled;
        const int got = source.read(pointers.data(), kBlockFrames);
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
