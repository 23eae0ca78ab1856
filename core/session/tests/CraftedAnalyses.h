#pragma once

#include "core/session/SourceAnalysisFile.h"
#include "core/session/records/measurement/WaveformIndex.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

namespace korvane::session::tests {

// Where the fields of a source analysis file lie, found by walking its results the way the
// reader does, so that a test can change one field of a real file.
class AnalysisLayout
{
public:
    explicit AnalysisLayout(const std::vector<std::uint8_t>& bytes) : b(bytes)
    {
        // Header (21), stage (4), Phase (74), then the result count.
        std::size_t at = SourceAnalysisFile::kHeaderBytes + 4 + 74;
        const std::uint32_t count = u32(at);
        at += 4;
        for (std::uint32_t k = 0; k < count; ++k)
        {
            results.push_back(at);
            // Analyser, status, reason, key, frames, total, done, complete, then the counts.
            const std::uint32_t numbers = u32(at + 36);
            const std::uint32_t arrays = u32(at + 40);
            at += 44;
            for (std::uint32_t i = 0; i < numbers; ++i)
            {
                const std::uint32_t n = u32(at);
                names.push_back({k, std::string_view(reinterpret_cast<const char*>(b.data() + at + 4), n), at + 4 + n});
                at += 4 + n + 8 + 1 + 1 + 4;
            }
            for (std::uint32_t i = 0; i < arrays; ++i)
            {
                const std::uint32_t n = u32(at);
                names.push_back({k, std::string_view(reinterpret_cast<const char*>(b.data() + at + 4), n), at + 4 + n});
                at += 4 + n + 8 + 8 + 8 + 4 + 4 + 8 + 8 + 1;
                at += 8 + 8 * u64(at);
            }
        }
        waveformFlag = at;
    }

    /** Where result `k` begins (its analyser byte). */
    std::size_t result(std::size_t k) const { return results.at(k); }

    /** Where the value of result k's number `name` lies, or for an array the first of its grid
        fields (first frame, frames per row, source frames, rate, columns, expected rows, rows,
        complete, count, then the values). */
    std::size_t field(std::uint32_t k, std::string_view name) const
    {
        for (const Named& n : names)
            if (n.result == k && n.name == name)
                return n.at;
        return std::numeric_limits<std::size_t>::max();
    }

    /** The byte saying whether a waveform index follows; the index's own fields follow it: ready
        (1), leaf count (8), node count (8), envelope box frames (4), leaf frames (4), frames (8),
        frames done (8), leaves done (8), 64 level starts and counts (16 each), channels (4). */
    std::size_t waveformFlag = 0;
    static constexpr std::size_t kLeafCount = 1 + 1;
    static constexpr std::size_t kEnvelopeBoxFrames = 1 + 1 + 8 + 8;
    static constexpr std::size_t kLeafFrames = kEnvelopeBoxFrames + 4;
    static constexpr std::size_t kFrames = kLeafFrames + 4;
    static constexpr std::size_t kFramesDone = kFrames + 8;
    static constexpr std::size_t kLevels = kFramesDone + 16;
    static constexpr std::size_t kChannels = kLevels + 64 * 16;

private:
    struct Named
    {
        std::uint32_t result;
        std::string_view name;
        std::size_t at;
    };

    std::uint32_t u32(std::size_t at) const
    {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
        return v;
    }

    std::uint64_t u64(std::size_t at) const
    {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
        return v;
    }

    const std::vector<std::uint8_t>& b;
    std::vector<std::size_t> results;
    std::vector<Named> names;
};

inline void put(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint64_t get(const std::vector<std::uint8_t>& b, std::size_t at, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

inline void putDouble(std::vector<std::uint8_t>& b, std::size_t at, double v)
{
    put(b, at, std::bit_cast<std::uint64_t>(v), 8);
}

/** The file with its checksum made again over its changed bytes. */
inline std::vector<std::uint8_t> renewed(std::vector<std::uint8_t> b)
{
    const std::uint64_t sum = SourceAnalysisFile::checksum(std::span(b).first(b.size() - 8));
    put(b, b.size() - 8, sum, 8);
    return b;
}

/** One field of a real file changed as a tampered or broken file would have it. */
struct CraftedAnalysis
{
    const char* name;
    /** Changes the file of an analysis of a source of `channels` channels. */
    std::function<void(std::vector<std::uint8_t>&, std::uint32_t channels)> change;
};

/** Every way a kept analysis may not hold together that the reader refuses: the waveform's
    geometry, the values, the order of the results. Each renews the checksum itself. */
inline std::vector<CraftedAnalysis> craftedAnalyses()
{
    using Bytes = std::vector<std::uint8_t>;
    const auto wave = [](const Bytes& b) { return AnalysisLayout(b).waveformFlag; };
    // The number's value, present (its flag and reason follow the value).
    const auto number = [](double v, std::uint32_t k, const char* name) {
        return [=](Bytes& b, std::uint32_t) {
            const std::size_t at = AnalysisLayout(b).field(k, name);
            putDouble(b, at, v);
            put(b, at + 8, 1, 1);
            put(b, at + 9, 0, 1);
        };
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<CraftedAnalysis> all = {
        {"leafFrames 0", [=](Bytes& b, std::uint32_t) { put(b, wave(b) + AnalysisLayout::kLeafFrames, 0, 4); }},
        {"envelopeBoxFrames 0",
         [=](Bytes& b, std::uint32_t) { put(b, wave(b) + AnalysisLayout::kEnvelopeBoxFrames, 0, 4); }},
        {"leaf states missing while ready",
         [=](Bytes& b, std::uint32_t) {
             const std::uint64_t leaves = get(b, wave(b) + AnalysisLayout::kLeafCount, 8);
             const std::size_t states = b.size() - 8 - leaves * 64;
             b.erase(b.begin() + static_cast<std::ptrdiff_t>(states), b.end() - 8);
             b.at(states - 1) = 0;
         }},
        {"channels other than the source's",
         [=](Bytes& b, std::uint32_t channels) {
             put(b, wave(b) + AnalysisLayout::kChannels, channels == 1 ? 2 : 1, 4);
         }},
        {"level starts overlapping",
         [=](Bytes& b, std::uint32_t) { put(b, wave(b) + AnalysisLayout::kLevels + 16, 0, 8); }},
        {"a level longer than half the one below",
         [=](Bytes& b, std::uint32_t) {
             const std::size_t count = wave(b) + AnalysisLayout::kLevels + 16 + 8;
             put(b, count, get(b, count, 8) + 1, 8);
         }},
        {"frames other than the source's",
         [=](Bytes& b, std::uint32_t) {
             for (const std::size_t f : {AnalysisLayout::kFrames, AnalysisLayout::kFramesDone})
                 put(b, wave(b) + f, get(b, wave(b) + f, 8) - 1, 8);
         }},
        {"integrated loudness NaN", number(nan, 0, "integratedLufs")},
        {"integrated loudness +inf", number(inf, 0, "integratedLufs")},
        {"true peak -inf", number(-inf, 0, "truePeakDb")},
        {"+50 LUFS with +60 dBTP",
         [=](Bytes& b, std::uint32_t) {
             const AnalysisLayout l(b);
             putDouble(b, l.field(0, "integratedLufs"), 50.0);
             putDouble(b, l.field(2, "integratedLufs"), 50.0);
             putDouble(b, l.field(0, "truePeakDb"), 60.0);
             putDouble(b, l.field(2, "truePeakDbtp"), 60.0);
         }},
        {"loudness below the absolute gate",
         [=](Bytes& b, std::uint32_t) {
             const AnalysisLayout l(b);
             putDouble(b, l.field(0, "integratedLufs"), -90.0);
             putDouble(b, l.field(2, "integratedLufs"), -90.0);
         }},
        {"a sample peak not the samples'", number(0.5, 1, "samplePeak[0]")},
        {"a NaN short-term array",
         [=](Bytes& b, std::uint32_t) {
             const std::size_t grid = AnalysisLayout(b).field(0, "shortTerm");
             const std::uint64_t count = get(b, grid + 49, 8);
             for (std::uint64_t i = 0; i < count; ++i)
                 putDouble(b, grid + 57 + 8 * i, nan);
             const std::size_t reasons = AnalysisLayout(b).field(0, "shortTermReasons");
             for (std::uint64_t i = 0; i < count; ++i)
                 putDouble(b, reasons + 57 + 8 * i, 0.0);
         }},
        {"a tempo of 1e308", number(1e308, 11, "headlineBpm")},
        {"framesPerRow 0", [=](Bytes& b, std::uint32_t) { put(b, AnalysisLayout(b).field(0, "shortTerm") + 8, 0, 8); }},
        {"results out of analyser order",
         [=](Bytes& b, std::uint32_t) {
             const AnalysisLayout l(b);
             std::swap(b.at(l.result(0)), b.at(l.result(1)));
         }},
    };
    for (CraftedAnalysis& c : all)
        c.change = [change = c.change](Bytes& b, std::uint32_t channels) {
            change(b, channels);
            b = renewed(std::move(b));
        };
    return all;
}

} // namespace korvane::session::tests
