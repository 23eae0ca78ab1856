#pragma once

#include "measure/picture/SampleSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <mutex>

namespace orvello::vantrel
{

/**
    The plots' samples of a master WAV file, read from the file as they are asked for, so that a
    long master costs no memory beyond its reader. Reads are positioned reads of the open file:
    a master that shrinks under it (cut, or rewritten shorter) reads nothing past its new end,
    and the process goes on. Every call into the reader is serialised by one mutex, so one object
    may be shared by the message thread and a plot reader's thread.
*/
class FileSamples : public meter::SampleSource
{
public:
    /** A reader of a regular WAV file, or null when the file is missing, is no regular file (a
        pipe or a device is never opened), or holds no WAV audio this program reads. */
    static std::unique_ptr<FileSamples> map(const juce::File& file);

    /** Reads through the reader, which it owns. */
    explicit FileSamples(std::unique_ptr<juce::AudioFormatReader> reader);

    double sampleRate() const override;
    /** The length the file announced when it was opened. */
    std::int64_t frames() const override;
    /** The mean of the first two channels' extremes over the span, cut at the end (one
        channel's own extremes); (0, 0) for an empty span, one outside the file, or one that can
        no longer be read. */
    std::pair<float, float> range(std::int64_t from, std::int64_t count) const override;
    /** At most 2. */
    int channels() const override;
    /** Reads the span's first channel into left and the second (the first again for one
        channel) into right; 0 when the span lies outside the file or cannot be read. */
    int read(std::int64_t from, int count, float* left, float* right) const override;

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    mutable std::mutex lock;
};

} // namespace orvello::vantrel
