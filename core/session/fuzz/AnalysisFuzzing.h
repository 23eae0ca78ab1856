#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane::session::fuzzing {

/**
    What the fuzz target of the source-analysis reader does with one input, shared by the
    libFuzzer target and the replayer that runs the seed corpus in every build.

    An input that begins with the file's magic is a file, read as it is and again with the
    programme's key and bit depth and its checksum made anew, so that changes reach past the
    header and the checksum. Any other input is a list of
    edits to the analysis file of the target's own programme (half a second of generated mono
    audio at 8 kHz, measured once): records of an offset (4 bytes, little-endian), a count (1) and
    that many bytes written there, or a count of 0 and a length (4) of bytes erased there; the
    edited file's checksum is made anew. Whatever the reader accepts is adopted by a session that
    loads the programme and then answers every kind of source query over the whole source and a
    part of it, so that an analysis that passes the reader but would not hold together crashes
    here. Answers whether the reader accepted the input.
*/
bool readInput(std::span<const std::uint8_t> input);

/** The analysis file of the programme, as a fresh measurement of this build writes it. */
const std::vector<std::uint8_t>& programmeFile();

/** The programme's channel count. */
std::uint32_t programmeChannels();

/** The programme's file with the edit list `edits` applied and its checksum made anew. */
std::vector<std::uint8_t> programmeEdited(std::span<const std::uint8_t> edits);

/** The edit list that turns `from` into `to` (the checksum left out), where `to` is `from` with
    bytes overwritten and at most one stretch erased. */
std::vector<std::uint8_t> editsBetween(const std::vector<std::uint8_t>& from, const std::vector<std::uint8_t>& to);

} // namespace korvane::session::fuzzing
