#pragma once

#include <juce_core/juce_core.h>

namespace orvello::detail {

/**
    Checks the chunk list of a WAV (RIFF, RF64) or AIFF (FORM) file before the framework's
    reader parses it.

    That reader copies some metadata chunks ("bext", "smpl", "inst", "cue " in WAV, "INST"
    in AIFF) into a buffer sized by the length the chunk declares, without looking at how
    much the file holds: a damaged or hostile header could make it reserve gigabytes, or
    crash when that reservation fails.
*/
class HeaderChunks
{
public:
    /**
        False when one of those chunks declares more bytes than the file holds after it.
        True for anything else, including files that are not WAV or AIFF at all (their
        readers judge them). The stream's position is restored.
    */
    static bool buffersFit(juce::InputStream& stream);
};

} // namespace orvello::detail
