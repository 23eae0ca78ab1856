/*
 * Sends each call to one of two oversampling engines, chosen by the record's kind. The storage
 * count repeats the engines' own size arithmetic and limits, so an owner can budget first and
 * prepare afterwards. Prepare fixes the kind, and later decimation, clearing and latency queries
 * read it from the record.
 */
#include "core/dsp/Oversampler.h"

#include <algorithm>

namespace korvane::dsp {

std::optional<OversamplerStorage> Oversampler::storageFor(std::int32_t kind, std::int32_t factor,
                                                          std::int32_t channels,
                                                          std::int32_t tapsPerPhase, double rate)
{
    if (tapsPerPhase < 4 || tapsPerPhase > 1024)
        return std::nullopt;
    OversamplerStorage s;
    if (kind == 0)
    {
        if (factor < 2 || factor > 64)
            return std::nullopt;
        const std::int64_t c = std::clamp(channels, 1, 16);
        // Rounds up to a multiple of 4 as the polyphase prepare does: 30 taps become 32, and the
        // largest count, 1024, still fits the mask.
        const std::int64_t tp = (tapsPerPhase + 3) & 0xFFC;
        const std::int64_t np = (factor * tapsPerPhase + 3) & 0x7FFFC;
        s.prototypeFloats = np;
        s.phaseTableFloats = tp * factor;
        // The factor 2 is for rings stored twice over, which lets a filter window be read without
        // wrapping.
        s.upHistoryFloats = c * 2 * tp;
        s.downHistoryFloats = c * 2 * np;
        s.upPositions = c;
        s.downPositions = c;
        return s;
    }
    // Unlike the polyphase branch, a channel count out of range is refused here, not clamped.
    if (channels < 1 || channels > 16)
        return std::nullopt;
    const auto plan = HalfbandCascade::plan(factor, rate);
    if (!plan)
        return std::nullopt;
    HalfbandCascade layout;
    HalfbandCascade::layOut(layout, *plan, channels);
    s.cascadeCoefficientFloats = layout.coefficientCount;
    s.cascadeStateFloats = static_cast<std::int64_t>(channels) * layout.statePerChannel;
    s.cascadeScratchFloats = static_cast<std::int64_t>(factor / 2) * 128;
    s.cascadePositions = static_cast<std::int64_t>(channels) * plan->stages * 3;
    s.halfband = 1;
    return s;
}

bool Oversampler::prepare(Oversampler& record, std::int32_t kind, std::int32_t factor,
                          std::int32_t channels, std::int32_t tapsPerPhase, double rate)
{
    if (kind != 0)
    {
        // The cascade itself takes no tapsPerPhase, but a value outside 4..1024 still fails here,
        // before the record is touched.
        if (!storageFor(kind, factor, channels, tapsPerPhase, rate))
            return false;
        if (record.cascade.empty())
            record.cascade.emplace_back();
        if (!HalfbandCascade::prepare(record.cascade.front(), factor, channels, rate))
            return false;
        // Replaced only after the cascade succeeds, so a failed call leaves the polyphase engine
        // and kind as they were.
        record.polyphase = PolyphaseOversampler();
        record.kind = kind;
        return true;
    }
    if (!PolyphaseOversampler::prepare(record.polyphase, factor, channels, tapsPerPhase))
        return false;
    record.cascade.clear();
    // Clearing alone would keep the vector's capacity.
    record.cascade.shrink_to_fit();
    record.kind = 0;
    return true;
}

void Oversampler::down(Oversampler& record, const float* const* in, std::int32_t channels,
                       std::int32_t frames, float* const* out)
{
    if (record.kind == 0)
        PolyphaseOversampler::down(record.polyphase, in, channels, frames, out);
    else if (!record.cascade.empty())
        HalfbandCascade::down(record.cascade.front(), in, channels, frames, out);
}

void Oversampler::clear(Oversampler& record)
{
    if (record.kind == 0)
        PolyphaseOversampler::clear(record.polyphase);
    else if (!record.cascade.empty())
        HalfbandCascade::clear(record.cascade.front());
}

void Oversampler::clearChannel(Oversampler& record, std::int32_t channel)
{
    if (record.kind == 0)
        PolyphaseOversampler::clearChannel(record.polyphase, channel);
    else if (!record.cascade.empty())
        HalfbandCascade::clearChannel(record.cascade.front(), channel);
}

std::int32_t Oversampler::latency(const Oversampler& record)
{
    // With 32 taps per phase this gives 31 base frames, whatever the factor.
    if (record.kind == 0)
        return record.polyphase.factor > 0 ? record.polyphase.tapsPerPhase - 1 : 0;
    return record.cascade.empty() ? 0 : record.cascade.front().preparedPlan.latency;
}

} // namespace korvane::dsp
