#include "measure/sources/MeasuredFormats.h"

#include "measure/sources/FlacAudioFormat.h"
#include "measure/sources/Mp3AudioFormat.h"
#include "measure/sources/OpusAudioFormat.h"
#include "measure/sources/PcmFileFormats.h"
#include "measure/sources/VorbisAudioFormat.h"

namespace orvello {

void registerMeasuredFormats(juce::AudioFormatManager& manager)
{
    // The framework's basic formats in its own order, each read by the program's own reader:
    // they fail on a damaged stream where the framework's read silence, know an MP3 stream's
    // exact length, and read the WAV and AIFF words the framework's cannot.
    manager.registerFormat(new WavFileFormat(), true);
    manager.registerFormat(new AiffFileFormat(), false);
    manager.registerFormat(new FlacAudioFormat(), false);
    manager.registerFormat(new VorbisAudioFormat(), false);
    manager.registerFormat(new Mp3AudioFormat(), false);
    manager.registerFormat(new OpusAudioFormat(), false);
}

} // namespace orvello
