#pragma once

#include "core/session/records/Pcm.h"
#include "core/session/records/SourceAnalysis.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace korvane::session {

/**
    The file form of a source analysis, so that a measurement outlives the program run that made
    it: every result, the measurement's last Phase and stage counter and the waveform copy, bound
    to the analysis's measurement key (the source's audio, the measurement parameters, the
    configuration and the core's versions) and the Load's bit depth.

    The form: the 8 bytes "KVSRCANA", the format (4 bytes), the key (8), the bit depth (1), the
    body, then a checksum (8) over everything before it; every number little-endian, a double as
    its bits. A file of another format, cut short, changed anywhere, or of another key or bit depth
    is refused as a whole.
*/
class SourceAnalysisFile
{
public:
    /** The bytes every file of the form begins with, "KVSRCANA". */
    static constexpr std::array<std::uint8_t, 8> kMagic = {'K', 'V', 'S', 'R', 'C', 'A', 'N', 'A'};
    /** The format written, and the only one read. */
    static constexpr std::uint32_t kFormat = 1;

    /** The file form of `analysis`; empty when the platform cannot supply its bytes. */
    static std::vector<std::uint8_t> bytesOf(const SourceAnalysis& analysis);

    /** The bytes of the header a file begins with: the magic, the format, the key and the bit depth. */
    static constexpr std::size_t kHeaderBytes = 8 + 4 + 8 + 1;

    /** The analysis `bytes` hold when they are a whole file of this format for the measurement
        key `key` and bit depth `bitDepth`, no longer than mostBytesFor(source), whose results
        are valid measurement results that hold together as a measurement of `source`
        (SourceAnalysisCheck::fits: its shape, its samples); null otherwise, and when the
        platform cannot supply the analysis's storage. */
    static std::unique_ptr<SourceAnalysis> read(std::span<const std::uint8_t> bytes, std::uint64_t key,
                                                std::uint8_t bitDepth, const Pcm& source);

    /** Whether `header`, a file's first kHeaderBytes bytes or more, begins a file of this format
        for the measurement key `key` and bit depth `bitDepth`: what a reader looks at before it
        reads the rest. */
    static bool opens(std::span<const std::uint8_t> header, std::uint64_t key, std::uint8_t bitDepth);

    /** The most bytes a file of an analysis of a source of `source`'s shape takes: its waveform
        index's exact size, a byte per frame for the results that grow with the source's length
        and a fixed allowance for the rest. */
    static std::uint64_t mostBytesFor(const Pcm& source);

    /** The checksum a file ends with, over the bytes before it: FNV-1a 64 over the bytes taken as
        little-endian 64-bit words (the last one filled with zeros), then over their count. */
    static std::uint64_t checksum(std::span<const std::uint8_t> bytes);

    /** The measurement key a session gives a Load of `pcm`'s shape whose audio has the source key
        `sourceKey` (detail::sourceKey): the key an analysis of that source carries in this build. */
    static std::uint64_t keyFor(std::uint64_t sourceKey, const Pcm& pcm);
};

} // namespace korvane::session
