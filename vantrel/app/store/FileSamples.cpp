/*
 * Serves spans of a WAV file's samples through one JUCE reader. map() checks and opens the file;
 * range() and read() then cut the span to the announced length and take the lock before they read.
 */
#include "vantrel/app/store/FileSamples.h"

#include "measure/sources/PcmFileFormats.h"

#include <algorithm>
#include <sys/stat.h>

namespace orvello::vantrel
{

std::unique_ptr<FileSamples> FileSamples::map(const juce::File& file)
{
    struct stat state{};
    // stat follows links, so a link to a regular file passes.
    if (::stat(file.getFullPathName().toRawUTF8(), &state) != 0 || !S_ISREG(state.st_mode))
        return nullptr;
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (!stream->openedOk())
        return nullptr;
    WavFileFormat wav;
    // The reader takes over the stream; true has it deleted even when no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
    if (reader == nullptr)
        return nullptr;
    return std::make_unique<FileSamples>(std::move(reader));
}

FileSamples::FileSamples(std::unique_ptr<juce::AudioFormatReader> r) : reader(std::move(r))
{
}

double FileSamples::sampleRate() const
{
    return reader->sampleRate;
}

std::int64_t FileSamples::frames() const
{
    return reader->lengthInSamples;
}

int FileSamples::channels() const
{
    // The cap matches the two-entry arrays that range() and read() hand to the reader.
    return static_cast<int>(std::min<unsigned int>(reader->numChannels, 2));
}

std::pair<float, float> FileSamples::range(std::int64_t from, std::int64_t count) const
{
    const std::int64_t length = frames();
    const int offered = channels();
    if (offered == 0 || from < 0 || count <= 0 || from >= length)
        return {0.0f, 0.0f};
    juce::Range<float> levels[2];
    {
        const std::lock_guard<std::mutex> held(lock);
        // Of 1000 frames, a span of 200 from 900 is cut to 100; subtracting avoids an overflowing
        // from + count.
        reader->readMaxLevels(from, std::min(count, length - from), levels, offered);
    }
    if (offered == 1)
        return {levels[0].getStart(), levels[0].getEnd()};
    // Extremes of -0.5 to 0.3 and -0.1 to 0.5 give -0.3 to 0.4.
    return {(levels[0].getStart() + levels[1].getStart()) * 0.5f, (levels[0].getEnd() + levels[1].getEnd()) * 0.5f};
}

int FileSamples::read(std::int64_t from, int count, float* left, float* right) const
{
    const std::int64_t length = frames();
    const int offered = channels();
    if (offered == 0 || from < 0 || count <= 0 || from >= length)
        return 0;
    // The minimum is taken in 64 bits and never exceeds count, so it fits an int.
    const int n = static_cast<int>(std::min<std::int64_t>(count, length - from));
    float* destinations[2] = {left, right};
    {
        const std::lock_guard<std::mutex> held(lock);
        if (!reader->read(destinations, offered, from, n))
            return 0;
    }
    if (offered == 1)
        std::copy_n(left, n, right);
    return n;
}

} // namespace orvello::vantrel
