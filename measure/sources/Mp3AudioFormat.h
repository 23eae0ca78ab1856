#pragma once

#include "measure/sources/CompressedReadFormat.h"

namespace orvello {

/**
    Reads MPEG audio files (".mp3") through libmpg123 under the framework's format name
    "MP3 file".

    It stands in for the framework's own MP3 reader, which guesses a stream's length from
    its first frames and mis-decodes MPEG-2 and 2.5 streams. This one scans the whole
    stream once for its exact length, trims the encoder delay and padding that a LAME tag
    gives, and fails the read on a decoding error instead of skipping the damage. It
    cannot write.
*/
class Mp3AudioFormat : public CompressedReadFormat
{
public:
    /** The format named "MP3 file" for files ending in ".mp3". */
    Mp3AudioFormat();

    /** The nine rates of MPEG-1, 2 and 2.5 Layer III. */
    juce::Array<int> getPossibleSampleRates() override;

    /**
        A reader for the MPEG stream in `sourceStream`, or null when it holds none. The
        reader owns the stream; when opening fails the stream is deleted if
        `deleteStreamIfOpeningFails` is set.
    */
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};

} // namespace orvello
