#pragma once

#include "measure/sources/JuceSourceFactory.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvello {

/** What an opened reader says of its stream before it is read. */
struct ReaderForm
{
    double sampleRate = 0;
    int channels = 0;
    std::int64_t frames = 0;
    /** Bits per sample for WAV, AIFF and FLAC; 0 for every other format. */
    std::uint32_t bits = 0;
    bool isFloat = false;
    /** Bits per sample as the reader reports them, whatever its format. */
    std::uint32_t readerBits = 0;
};

/** The form of an opened reader. */
ReaderForm formOfReader(const OpenedReader& opened);

/** The frames an opened reader's file really holds: for WAV and AIFF no more than its bytes can
    hold, which is fewer than the form's when the header claims more; the form's frames for every
    other format, whose readers cannot tell before they are read. */
std::int64_t framesHeld(const OpenedReader& opened);

/** Reads every frame of an opened reader into planar channels, block by block straight into the
    vectors, reserving no more than a capped part of the announced length up front so a header
    that lies costs nothing. False when the reader fails or its data runs out before the length
    it announced. The reader is used up either way. `watch`, when given, is told after every block
    the share of the announced frames read (0..1); when it answers true the read stops there and
    answers false with no channels. */
bool readAllFrames(OpenedReader& opened, std::vector<std::vector<float>>& channels,
                   const std::function<bool(double)>& watch = {});

} // namespace orvello
