#include "measure/sources/WholeRead.h"

#include "measure/sources/FileSource.h"
#include "measure/sources/PcmChunkReader.h"

#include <algorithm>

namespace orvello {

namespace {

/** Samples of all channels read per block: 65,536 frames of stereo. The frames of a block shrink
    as the channels grow, so that a header claiming thousands of channels costs no more. */
constexpr std::int64_t kBlockSamples = std::int64_t(1) << 17;
constexpr int kBlockFrames = 65536;
/** Samples reserved before any sample arrived when the file is smaller: about 95 seconds of
    stereo at 44.1 kHz. A larger file may reserve a sample per byte it holds, as uncompressed audio
    needs at least that, so a whole WAV or AIFF is reserved at once and never copied while growing;
    a header's claims alone never reserve more. */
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
        // The program's WAV and AIFF reader and the FLAC reader hand out floats whatever the
        // stream holds: a FLAC stream always holds integers, a WAV or AIFF says so in its header.
        if (const auto* pcm = dynamic_cast<const detail::PcmChunkReader*>(&r))
            form.isFloat = pcm->storesFloats();
        else
            form.isFloat = r.usesFloatingPointData && !flacFormat(opened.formatName);
    }
    return form;
}

std::int64_t framesHeld(const OpenedReader& opened)
{
    if (const auto* pcm = dynamic_cast<const detail::PcmChunkReader*>(opened.reader.get()))
        return pcm->framesHeld();
    return formOfReader(opened).frames;
}

bool readAllFrames(OpenedReader& opened, std::vector<std::vector<float>>& channels,
                   const std::function<bool(double)>& watch)
{
    const ReaderForm form = formOfReader(opened);
    channels.assign(static_cast<std::size_t>(std::max(form.channels, 0)), {});
    if (opened.reader == nullptr || form.channels <= 0)
        return false;
    const std::int64_t fileBytes = opened.reader->input != nullptr ? opened.reader->input->getTotalLength() : 0;
    const std::int64_t reserve =
        std::clamp<std::int64_t>(form.frames, 0, std::max(kReserveSamples, fileBytes) / form.channels);
    for (auto& channel : channels)
        channel.reserve(static_cast<std::size_t>(reserve));
    const int blockFrames = static_cast<int>(std::clamp<std::int64_t>(kBlockSamples / form.channels, 1, kBlockFrames));

    FileSource source(std::move(opened.reader), opened.watched);
    std::vector<float*> pointers(channels.size());
    std::size_t filled = 0;
    for (;;)
    {
        // No block reaches past the announced length, which the source never reads beyond: a
        // reservation of the whole length is then never outgrown by the last block.
        const int frames = static_cast<int>(
            std::clamp<std::int64_t>(form.frames - static_cast<std::int64_t>(filled), 0, blockFrames));
        for (auto& channel : channels)
            channel.resize(filled + static_cast<std::size_t>(frames));
        for (std::size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data() + filled;
        const int got = source.read(pointers.data(), frames);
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
        if (watch && watch(form.frames > 0 ? std::min(1.0, static_cast<double>(filled) / static_cast<double>(form.frames)) : 0.0))
        {
            channels.clear();
            return false;
        }
    }
}

} // namespace orvello
