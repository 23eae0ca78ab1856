#pragma once

#include "measure/sources/SourceAudio.h"

#include <cstddef>
#include <memory>

namespace orvello::vantrel {

/** Lets go of a decoded source on a thread of the process's own instead of the caller's, when it
    is long: for a stopped call, whose source's pages a loaded computer can take most of a second
    to give back, so that the call ends and the next one starts meanwhile. Where that thread holds
    the source last, its samples' pages are given back a few megabytes at a time, so that the
    process's other threads, which take and give memory meanwhile, never wait long for its memory
    map. Sources are let go in the order given; the thread starts with the first long one and ends
    with the process, after the last. A short source, or one given where no thread can be started,
    is let go here. */
void releaseLater(std::shared_ptr<const SourceAudio> source);

/** The samples from which a source is let go on that thread: 16 MB, a minute and a half of
    stereo at 44.1 kHz. */
inline constexpr std::size_t kLateReleaseBytes = std::size_t(16) << 20;

} // namespace orvello::vantrel
