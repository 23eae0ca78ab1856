#pragma once

#include "core/dsp/HalfbandCascade.h"
#include "core/dsp/OversamplerStorage.h"
#include "core/dsp/PolyphaseOversampler.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace korvane::dsp {

/** The oversampler that the limiter, the peak clipper and the clipper stage hold: one record of
    either kind, sized, prepared, cleared and decimated through whichever kind was chosen.
    Interpolation has no facade: owners call `PolyphaseOversampler::up` or
    `HalfbandCascade::up` on the member that `kind` selects. */
struct Oversampler
{
    /** 0: polyphase FIR; non-zero: half-band cascade. */
    std::int32_t kind = 0;
    /** The polyphase record (empty while the cascade is chosen). */
    PolyphaseOversampler polyphase;
    /** None or one cascade record. */
    std::vector<HalfbandCascade> cascade;

    /** What prepare would allocate, or nothing: tapsPerPhase must be 4..1024 for both kinds;
        the polyphase kind needs factor 2..64 and clamps channels to 1..16; the cascade needs
        channels 1..16 and a successful half-band plan for factor and rate. */
    static std::optional<OversamplerStorage> storageFor(std::int32_t kind, std::int32_t factor,
                                                        std::int32_t channels,
                                                        std::int32_t tapsPerPhase, double rate);

    /** Prepares the chosen kind and frees the other; sets `kind` on success. */
    static bool prepare(Oversampler& record, std::int32_t kind, std::int32_t factor,
                        std::int32_t channels, std::int32_t tapsPerPhase, double rate);

    /** Decimates frames x factor samples per channel into `frames` through the prepared kind;
        the cascade kind does nothing when no cascade record is present. */
    static void down(Oversampler& record, const float* const* in, std::int32_t channels,
                     std::int32_t frames, float* const* out);

    /** Zeroes the prepared kind's rings and positions; coefficients stay. */
    static void clear(Oversampler& record);

    /** Zeroes one channel's history of the prepared kind; coefficients stay. */
    static void clearChannel(Oversampler& record, std::int32_t channel);

    /** The up-and-down round trip in base frames: tapsPerPhase - 1 for the polyphase kind, the
        plan's latency for the cascade, 0 when nothing is prepared. */
    static std::int32_t latency(const Oversampler& record);
};

} // namespace korvane::dsp
