/*
 * Draws, for each bar of the time range, how many decibels the master's peak lies above or below
 * the source's once the level ratio is divided out. Bars grow up or down from a middle line. paint
 * draws the grid and labels first, works out bars just for the clip, and puts the middle line over
 * them last. The level ratio is kept between calls.
 */
#include "vantrel/app/blocks/DeltaPainter.h"

#include "measure/picture/Theme.h"
#include "measure/picture/WaveBins.h"
#include "vantrel/app/blocks/LaneFacts.h"
#include "vantrel/app/panels/TargetLook.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvello::vantrel
{
namespace
{

// Least source peak for a bar to be drawn; dividing by a smaller one would turn faint noise into a
// tall bar.
constexpr float kQuiet = 0.02f;
// Slightly more than the outermost grid line at 12, which therefore stays inside the lane.
constexpr double kReachDb = 13.0;
constexpr int kMostBars = 1000;

/** Bars first..last of the n over the span; the others stay zero and are not drawn. */
std::vector<meter::WaveBin> barsOf(LoudnessReport const& report, meter::SampleSource const* samples, double from,
                                   double to, int n, int first, int last)
{
    auto bins = meter::binsOf(report.columns, report.waveColumnSeconds, from, to, n, first, last);
    // A bar narrower than two columns reads the samples themselves.
    if (samples != nullptr && 2.0 * report.waveColumnSeconds > (to - from) / n)
        meter::refine(bins, *samples, from, to, meter::Wave::mid, first, last);
    return bins;
}

} // namespace

double DeltaPainter::levelRatio(LoudnessReport const& source, LoudnessReport const& master)
{
    // The reports are compared by address, not by content, so the ratio is worked out again only
    // when a different object is passed.
    if (sourceReport != &source || masterReport != &master)
    {
        ratio = lanefacts::levelRatio(source, master).value_or(1.0);
        sourceReport = &source;
        masterReport = &master;
    }
    return ratio;
}

void DeltaPainter::paint(juce::Graphics& g, juce::Rectangle<float> area, Pair const& pair, double from, double to)
{
    float const x = area.getX();
    float const y = area.getY();
    float const w = area.getWidth();
    float const h = area.getHeight();
    if (!(w > 0.0f) || !(h > 0.0f) || !std::isfinite(w) || !std::isfinite(h) || !(from < to))
        return;

    g.setFont(meter::theme::font(12.0f, 0));
    float const mid = y + h / 2.0f;
    float const half = h / 2.0f - 1.0f;
    auto const yOf = [&](double v) {
        // Values beyond the reach stop at the lane's edge: with half = 50, 6.5 dB lies 25 above
        // the middle and −20 dB lies 50 below it.
        double const f = v < -kReachDb ? -1.0 : std::min(kReachDb, v) / kReachDb;
        return mid - static_cast<float>(f) * half;
    };

    for (int s : {1, -1})
    {
        // A label needs 16 units from the last one drawn, counted from the middle line. With half
        // = 50 the lines lie about 12, 23 and 46 away, so 3 goes unlabelled while 6 and 12 are
        // labelled.
        float labelled = mid;
        for (int d : {3, 6, 12})
        {
            float const yv = yOf(s * d);
            g.setColour(juce::Colours::white.withAlpha(0.09f));
            g.fillRect(juce::Rectangle<float>(x, yv - 0.5f, w, 1.0f));
            if (std::fabs(yv - labelled) < 16.0f)
                continue;
            labelled = yv;
            g.setColour(juce::Colours::black.withAlpha(0.5f));
            g.fillRoundedRectangle({x + 3.0f, yv - 8.0f, 30.0f, 16.0f}, 3.0f);
            g.setColour(juce::Colours::white.withAlpha(0.62f));
            g.drawText((s > 0 ? juce::String("+") : minusSign()) + juce::String(d), juce::Rectangle<float>(x + 6.0f, yv - 8.0f, 28.0f, 16.0f),
                       juce::Justification::centredLeft, false);
        }
    }

    int const n = std::clamp(static_cast<int>(std::lround(w)), 1, kMostBars);
    float const step = w / static_cast<float>(n);
    // Only the bars that reach into the clip (a bar's slack either side) are worked out.
    auto const clip = g.getClipBounds().toFloat();
    int const first = std::clamp(static_cast<int>(std::floor((clip.getX() - x) / step)) - 1, 0, n);
    // Using first as the lower limit keeps the range valid, and empty when the clip lies beside
    // the lane.
    int const last = std::clamp(static_cast<int>(std::ceil((clip.getRight() - x) / step)) + 1, first, n);
    auto const binsS = barsOf(pair.source, pair.sourceSamples, from, to, n, first, last);
    auto const binsM = barsOf(pair.master, pair.masterSamples, from, to, n, first, last);
    double const r = levelRatio(pair.source, pair.master);

    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(juce::Rectangle<int>(juce::roundToInt(x), juce::roundToInt(y), juce::roundToInt(w),
                                            juce::roundToInt(h)));
    float const barW = std::max(step - 1.0f, 1.0f);
    juce::Colour const up(kDeltaUp);
    juce::Colour const down(kDeltaDown);
    for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(last); ++i)
    {
        float const sp = binsS[i].peak;
        float const mp = binsM[i].peak;
        // Written so that NaN peaks are skipped too; a master peak of 0 has no logarithm.
        if (!(sp >= kQuiet) || !(mp > 0.0f))
            continue;
        // A source peak of 0.5 and a master peak of 0.5 with r = 2 give 20·log10(0.25 / 0.5),
        // about −6 dB, although the raw peaks are equal.
        double const v = 20.0 * std::log10((mp / r) / sp);
        if (!std::isfinite(v))
            continue;
        float const yv = yOf(v);
        g.setColour(v >= 0.0 ? up : down);
        g.fillRect(juce::Rectangle<float>(x + static_cast<float>(i) * step, std::min(mid, yv), barW,
                                          std::max(std::fabs(yv - mid), 1.0f)));
    }
    g.setColour(juce::Colours::white.withAlpha(0.32f));
    g.fillRect(juce::Rectangle<float>(x, mid, w, 1.0f));
}

} // namespace orvello::vantrel
