#pragma once

#include <juce_core/juce_core.h>

namespace orvello::detail {

/**
    Tells whether an Ogg stream ends where its last page says it does.

    The Ogg decoders take a stream's length from the last complete page they find, so a file
    cut short (or with its last pages damaged) would read as a shorter, whole programme. The
    final page of a whole stream is complete, ends the file, and carries the end-of-stream flag.
*/
class OggPages
{
public:
    /** True when the last bytes of `stream` are one complete page marked as the end of its
        stream. The stream's position is put back where it was. */
    static bool endsWithLastPage(juce::InputStream& stream);
};

} // namespace orvello::detail
