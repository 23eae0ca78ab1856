/*
 * Turns reduction in dB into pixels: rangeDb picks one depth from the desk's masters, and paint
 * puts 0 dB at the top of its area and the given depth at the bottom. Both match device names
 * through traceOf, leave out unknown or switched-off traces, and share a cache of deepest values,
 * so a repaint seldom scans a whole trace. The depth is passed into paint, so areas drawn with the
 * same one can be compared by eye. The cache has no lock, which ties both functions to the message
 * thread.
 */
#include "vantrel/app/blocks/Stripe.h"

#include "measure/picture/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace orvello::vantrel::stripe
{

namespace
{
constexpr double kTaken = -0.05;  // dB: less than this taken counts as nothing
// Absorbs rounding error: without it a depth of 6.0000001 dB would give a range of 9, and the grid
// line that equals the range could be lost.
constexpr double kTolerance = 1e-6;
/** Columns painted either side of the clip: more than a stroke's mitred joint reaches. */
constexpr int kSlack = 16;
juce::Colour const kLabel{0xbfff8c78};

/** The deepest value of each trace seen, so that painting never rescans a trace. An entry is
    found by the values' storage and checked against their count and a few sampled values, so that a
    result swapped in (new storage, or storage reused for other values) is read afresh. */
struct DeepestCache
{
    struct Entry
    {
        std::size_t size;
        std::uint64_t print;
        float deepest;
    };
    std::unordered_map<float const*, Entry> entries;

    // Hashes nine values spread from first to last: for 81 values, those at 0, 10, 20 and so on to
    // 80. The values must not be empty, since n - 1 would wrap; with fewer than nine, some are
    // hashed twice.
    static std::uint64_t printOf(std::vector<float> const& values)
    {
        std::uint64_t h = 1469598103934665603ull;
        auto const n = values.size();
        for (std::size_t k = 0; k < 9; ++k)
        {
            std::uint32_t bits = 0;
            float const v = values[k * (n - 1) / 8];
            std::memcpy(&bits, &v, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
        return h;
    }

    // The search starts at 0, so the result is never positive. A hit costs only the nine samples
    // of the print.
    float of(std::vector<float> const& values)
    {
        if (values.empty())
            return 0.0f;
        auto const print = printOf(values);
        auto const it = entries.find(values.data());
        if (it != entries.end() && it->second.size == values.size() && it->second.print == print)
            return it->second.deepest;
        // Freed traces leave their entries behind, so the map is emptied when it grows past this;
        // live traces are then scanned again at their next use.
        if (entries.size() > 4096)
            entries.clear();
        float deepest = 0.0f;
        for (float v : values)
            if (v < deepest) // a NaN never counts
                deepest = v;
        entries[values.data()] = Entry{values.size(), print, deepest};
        return deepest;
    }
};

DeepestCache& cache()
{
    static DeepestCache c; // message thread only
    return c;
}

bool shown(Desk const& desk, Trace t)
{
    auto const i = static_cast<std::size_t>(t);
    return i < desk.viewState.shown.size() && desk.viewState.shown[i];
}

// Zero or below; 0 when the master has no facts or no known trace that is switched on.
double deepestShown(Desk const& desk, Master const& m)
{
    double deepest = 0;
    if (!m.facts)
        return deepest;
    for (auto const& trace : m.facts->gainTraces)
    {
        auto const t = traceOf(trace.device);
        if (t && shown(desk, *t))
            deepest = std::min(deepest, static_cast<double>(cache().of(trace.reductionDb)));
    }
    return deepest;
}
} // namespace

std::optional<Trace> traceOf(std::string const& device)
{
    if (device == "glue")
        return Trace::glue;
    if (device == "saturation")
        return Trace::saturation;
    if (device == "limiter")
        return Trace::limiter;
    if (device == "cutPeaks")
        return Trace::cutPeaks;
    return std::nullopt;
}

juce::Colour colourOf(Trace t)
{
    switch (t)
    {
    case Trace::shortTerm: return meter::theme::kShortTerm;
    case Trace::momentary: return meter::theme::kMomentary;
    case Trace::glue: return juce::Colour{desk::kGlue};
    case Trace::saturation: return juce::Colour{desk::kSaturation};
    case Trace::limiter: return juce::Colour{desk::kLimiter};
    case Trace::cutPeaks: return juce::Colour{desk::kCutPeaks};
    }
    // Every enumerator returns above, so only a value cast from outside the enumeration gets here.
    return meter::theme::kMuted;
}

juce::String scaleWords(double db, bool withUnit)
{
    // The minus sign is put on regardless, so db must be a positive depth: 6 gives −6.
    auto words = juce::String::charToString(juce::juce_wchar{0x2212}) + juce::String(std::llround(db));
    return withUnit ? words + " dB" : words;
}

double rangeDb(Desk const& desk)
{
    if (desk.viewState.grScaleDb > 0)
        return desk.viewState.grScaleDb;
    double m = 0;
    // For a lane, every master that is not hidden counts, and the lane's own master even when
    // hidden. Otherwise only masters whose blocks draw the pane count, so with the pane off the
    // range falls to its least, 3.
    bool const asLane = desk.viewState.places[static_cast<std::size_t>(Desk::Pane::gainReduction)] == Desk::Place::lane;
    auto const* lane = asLane ? desk.laneOf(Desk::Pane::gainReduction) : nullptr;
    for (auto const& master : desk.masters)
    {
        bool const counts = asLane ? (!master.hidden || &master == lane) : desk.cutsOf(master.number).gainReduction;
        if (counts)
            m = std::min(m, deepestShown(desk, master));
    }
    // A deepest value of -7.2 gives 2.4 steps, rounded up to 3, so 9 dB. No reduction at all is
    // lifted to 3, which keeps the divisions in paint away from zero.
    double const range = std::ceil(-kTolerance - m / 3.0) * 3.0;
    return std::clamp(range, 3.0, 18.0);
}

void paint(juce::Graphics& g, juce::Rectangle<float> area, std::vector<GainTrace> const& traces, Desk const& desk,
           double seconds, double range)
{
    // The negated comparisons refuse NaN as well as zero and negative values.
    if (!(seconds > 0) || !(range > 0) || !std::isfinite(seconds) || !std::isfinite(range))
        return;
    float const x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // One column per logical pixel; an area too narrow for two gets a single column for the whole
    // span.
    int n = juce::roundToInt(w);
    if (n < 2)
        n = 1;
    double const from = desk.spanFrom * seconds;
    double const length = (desk.spanTo - desk.spanFrom) * seconds;

    // Grid
    double const step = range > 9 ? 6.0 : 3.0;
    g.setFont(meter::theme::font(10.5f, juce::Font::plain));
    for (double d = step; d < range + kTolerance; d += step)
    {
        float const ly = y + std::clamp(static_cast<float>(d) / static_cast<float>(range), 0.0f, 1.0f) * h;
        g.setColour(meter::theme::kEdge.withAlpha(0.55f));
        g.fillRect(x, ly, w, 1.0f);
        // The deepest line is labelled at any height and alone carries the unit. The others need
        // 15 pixels between lines: a range of 18 in steps of 6 leaves 20 at a height of 60, but
        // only 13.3 at 40.
        bool const last = d + step > range + kTolerance;
        if (h * step / range >= 15.0 || last)
        {
            g.setColour(kLabel);
            g.drawText(scaleWords(d, last), juce::Rectangle<float>(x + 4.0f, ly - 13.0f, 70.0f, 12.0f),
                       juce::Justification::centredLeft, false);
        }
    }

    // Traces, over the columns that reach into the clip: a cut end of a path lies far enough
    // outside that its end and joint never touch a pixel inside.
    auto const clip = g.getClipBounds().toFloat();
    // Columns count from the area's left edge. A clip from 100 to 120 on an area at 0 gives
    // columns 84 to 136; one far outside gives first == last.
    int const first = std::clamp(static_cast<int>(std::floor(clip.getX() - x)) - kSlack, 0, n);
    int const last = std::clamp(static_cast<int>(std::ceil(clip.getRight() - x)) + kSlack, first, n);
    if (first == last)
        return;
    for (auto const& trace : traces)
    {
        auto const t = traceOf(trace.device);
        auto const& values = trace.reductionDb;
        double const hop = trace.secondsPerPoint;
        if (!t || !shown(desk, *t) || values.empty() || !(hop > 0) || !(cache().of(values) <= kTaken))
            continue;
        auto const count = static_cast<long long>(values.size());
        juce::Path fill, outline;
        fill.startNewSubPath(x + static_cast<float>(first), y);
        bool inOutline = false;
        for (int i = first; i < last; ++i)
        {
            double const t0 = from + i * length / n;
            double const t1 = from + (i + 1) * length / n;
            auto const end = static_cast<long long>(std::ceil(t1 / hop));
            // Takes the points that the column's time touches: with a hop of 0.1 s, a column from
            // 1.02 to 1.35 s reads points 10 to 13. Past the end of the trace the clamp holds the
            // last point.
            auto a = std::clamp(static_cast<long long>(std::floor(t0 / hop)), 0LL, count - 1);
            auto b = std::min(count, end);
            // When both ends of a narrow column fall on the same point boundary the range would be
            // empty, so one point is read.
            if (a >= end)
                b = a + 1;
            // The deepest value, not a mean, keeps a short dip visible when zoomed out. Starting
            // at 0 makes positive values and NaN draw as no reduction.
            float v = 0.0f;
            for (auto k = a; k < b; ++k)
                if (values[static_cast<std::size_t>(k)] < v)
                    v = values[static_cast<std::size_t>(k)];
            float const vy = y + std::clamp(static_cast<float>(-v / range), 0.0f, 1.0f) * h;
            float const cx = x + static_cast<float>(i);
            fill.lineTo(cx, vy);
            fill.lineTo(cx + 1.0f, vy);
            // The outline breaks where nothing is taken, so no line is stroked along the top edge;
            // the fill runs on through every column.
            if (v <= kTaken)
            {
                if (!inOutline)
                    outline.startNewSubPath(cx, vy);
                outline.lineTo(cx + 1.0f, vy);
                inOutline = true;
            }
            else
                inOutline = false;
        }
        // A fractional width differs from n, so the last column closes on the area's true right
        // edge.
        fill.lineTo(last == n ? x + w : x + static_cast<float>(last), y);
        fill.closeSubPath();
        auto const colour = colourOf(*t);
        g.setColour(colour.withAlpha(0.14f));
        g.fillPath(fill);
        g.setColour(colour.withAlpha(0.95f));
        g.strokePath(outline, juce::PathStrokeType(1.25f));
    }
}

} // namespace orvello::vantrel::stripe
