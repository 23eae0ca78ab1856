#include "measure/sources/CompressedReadFormat.h"

#include <cstdio>

namespace orvello {

CompressedReadFormat::CompressedReadFormat(const char* name, const char* extension)
    : juce::AudioFormat(name, extension)
{
}

juce::Array<int> CompressedReadFormat::getPossibleBitDepths()
{
    return {};
}

bool CompressedReadFormat::canDoStereo()
{
    return true;
}

bool CompressedReadFormat::canDoMono()
{
    return true;
}

bool CompressedReadFormat::isCompressed()
{
    return true;
}

juce::AudioFormatWriter* CompressedReadFormat::createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                                               const juce::StringPairArray&, int)
{
    return nullptr;
}

int CompressedReadFormat::seek(juce::InputStream& stream, std::int64_t offset, int whence)
{
    std::int64_t target = offset;
    if (whence == SEEK_CUR)
        target += stream.getPosition();
    else if (whence == SEEK_END)
        target += stream.getTotalLength();
    else if (whence != SEEK_SET)
        return -1;
    if (target < 0)
        return -1;
    return stream.setPosition(target) ? 0 : -1;
}

} // namespace orvello
