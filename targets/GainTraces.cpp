/*
 * Asks the session once for each reducing device and turns the rows of each answer into a trace of
 * negative dB points. An answer that has another status or is shorter than one row is skipped, so
 * the result may hold fewer traces than were asked for.
 */
#include "targets/GainTraces.h"

#include <array>
#include <cmath>

namespace orvello::vantrel {

using korvane::session::MeasurementQuery;
using korvane::session::QueryStatus;

namespace {

struct TraceKind {
    const char* device;
    std::uint8_t kind;
};

constexpr std::array<TraceKind, 4> kTraces = {{{"glue", 12}, {"saturation", 13}, {"limiter", 7}, {"cutPeaks", 8}}};

constexpr std::uint32_t kMostPoints = 1000;
// An answer is a flat list in rows of seven values; the two constants below are positions within a
// row.
constexpr std::size_t kRowValues = 7;
constexpr std::size_t kLargestAt = 3;
constexpr std::size_t kFramesAt = 5;

} // namespace

std::vector<GainTrace> GainTraces::read(const Ask& ask, std::uint64_t stamp, std::uint32_t masterId,
                                        std::uint64_t frames, std::uint32_t rate)
{
    std::vector<GainTrace> traces;
    for (const auto& t : kTraces) {
        MeasurementQuery q;
        q.kind = t.kind;
        q.key = stamp;
        q.master = masterId;
        q.from = 0;
        q.to = frames;
        q.resolution = kMostPoints;
        const auto answer = ask(q);
        const auto& view = answer.view();
        if (view.status != QueryStatus::answered || view.values.size() < kRowValues)
            continue;
        // At least one row is certain after the check above, so the division by `rows` below is
        // never by zero.
        const std::size_t rows = view.values.size() / kRowValues;
        const std::uint32_t r = view.rate != 0 ? view.rate : rate;

        GainTrace trace;
        trace.device = t.device;
        // For example, 480000 frames at 48000 in 1000 rows make 0.01 seconds per point.
        trace.secondsPerPoint = r == 0 ? 0.0 : static_cast<double>(frames) / r / static_cast<double>(rows);
        trace.reductionDb.reserve(rows);
        for (std::size_t i = 0; i < rows; ++i) {
            const double covered = view.values[i * kRowValues + kFramesAt];
            const double largest = view.values[i * kRowValues + kLargestAt];
            // A row that covers nothing still adds a 0, which keeps later points at their place in
            // time.
            const bool counts = covered > 0.0 && std::isfinite(largest);
            trace.reductionDb.push_back(counts ? static_cast<float>(-std::fabs(largest)) : 0.0f);
        }
        traces.push_back(std::move(trace));
    }
    return traces;
}

} // namespace orvello::vantrel
