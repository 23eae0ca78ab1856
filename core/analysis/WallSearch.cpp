// The search for a spectral wall in a mean power spectrum: cells of about 50 Hz, smoothed by a
// three-point median, whose plateau below each candidate is compared with a robust maximum of
// everything above it, so that a few stray loud cells above a cut do not hide it.

#include "core/analysis/SourceForensics.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane::analysis {

namespace {

std::size_t at(std::int64_t i)
{
    return static_cast<std::size_t>(i);
}

// The factor is 10, not 20, because the cells hold power rather than amplitude.
double db(double ratio)
{
    return 10.0 * math::log10(ratio);
}

// For 1, 9, 2 the inner terms are 1 and min(9, 2) = 2, so the result is 2 and the lone 9 is
// dropped.
double median3(double a, double b, double c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

} // namespace

// Median of the smoothed cells from..to-1, taking the lower middle value for an even count: 4
// cells give index 1, 5 give index 2. It sorts a copy in sortScratch, so medianCells keeps its
// frequency order, but whatever sortScratch held before is lost. An empty range gives 0, which
// `findWall` rejects as a plateau.
double SourceForensics::lowerMedian(std::int32_t from, std::int32_t to)
{
    if (to <= from)
        return 0.0;
    const auto n = static_cast<std::ptrdiff_t>(to - from);
    std::copy(medianCells.begin() + from, medianCells.begin() + to, sortScratch.begin());
    std::sort(sortScratch.begin(), sortScratch.begin() + n);
    return sortScratch[at((n + 1) / 2 - 1)];
}

// Works in stages: average the bins into cells, smooth them, tabulate what lies above each cell,
// look for an empty top, then search for a wall and for a second one above it. The record is reset
// first and `valid` is set last, so an early return leaves a reason and whatever was measured up
// to that point.
void SourceForensics::buildWall(Wall& wall, const double* mean, std::int64_t framesUsed, std::int64_t framesHoled)
{
    const auto cells = static_cast<std::int32_t>(plan.cellCount);
    const auto perCell = static_cast<std::int32_t>(plan.binsPerCell);
    wall = Wall{};
    wall.binHz = plan.binHz;
    wall.cellHz = plan.cellHz;
    wall.nyquistHz = sampleRate / 2.0;
    wall.searchFromHz = static_cast<double>(plan.searchFromCell) * plan.cellHz;
    wall.searchToHz = cells >= 2 ? static_cast<double>(cells - 1) * plan.cellHz : 0.0;
    wall.framesUsed = framesUsed;
    wall.framesHoled = framesHoled;
    if (framesUsed < 1)
    {
        wall.reason = spectrum.frameIndex < 0 ? ForensicsReason::noFrames : ForensicsReason::noUsableFrames;
        return;
    }

    wall.peakCellPower = 0.0;
    for (std::int32_t i = 0; i < cells; ++i)
    {
        const std::int32_t first = i * perCell;
        // The last cell also takes the leftover bins: 10 bins at 3 per cell in 3 cells make 0-2,
        // 3-5 and 6-9.
        const std::int32_t end = i == cells - 1 ? bins : first + perCell;
        double sum = 0.0;
        for (std::int32_t k = first; k < end; ++k)
            sum += mean[k];
        cellPower[at(i)] = end > first ? sum / static_cast<double>(end - first) : 0.0;
        wall.peakCellPower = std::max(wall.peakCellPower, cellPower[at(i)]);
    }
    // The two end cells lack a neighbour on one side and are kept unsmoothed.
    for (std::int32_t i = 0; i < cells; ++i)
        medianCells[at(i)] = i == 0 || i == cells - 1
                                 ? cellPower[at(i)]
                                 : median3(cellPower[at(i - 1)], cellPower[at(i)], cellPower[at(i + 1)]);

    // The exemptCells + 1 largest smoothed cells seen so far, largest first.
    std::array<double, 17> largest{};
    // The array has 17 slots, so plan.exemptCells must not exceed 16.
    std::int32_t held = 0;
    const std::int32_t keep = plan.exemptCells + 1;
    // Runs from the top cell down, so that at k both tables cover k and everything above it.
    // suffixMax takes the unsmoothed cells and keeps every stray peak; robustAbove takes the
    // smoothed ones and may skip the loudest few.
    for (std::int32_t k = cells - 1; k >= 0; --k)
    {
        suffixMax[at(k)] = k == cells - 1 ? cellPower[at(k)] : std::max(cellPower[at(k)], suffixMax[at(k + 1)]);
        const double v = medianCells[at(k)];
        std::int32_t p = std::min(held, keep - 1);
        if (held < keep || v > largest[at(p)])
        {
            // Insertion into a descending list: with 5, 3, 2 held and full, a 4 shifts the 3 down,
            // overwrites the 2 and leaves 5, 4, 3.
            while (p > 0 && largest[at(p - 1)] < v)
            {
                largest[at(p)] = largest[at(p - 1)];
                --p;
            }
            largest[at(p)] = v;
            held = std::min(held + 1, keep);
        }
        // One loud cell is forgiven for every ten cells above k, up to exemptCells. With 25 cells
        // above and a limit of at least 2, w is 2 and the third largest value counts.
        const std::int32_t w = std::min((cells - 1 - k) / 10, plan.exemptCells);
        robustAbove[at(k)] = largest[at(w)];
    }

    const auto searchFrom = static_cast<std::int32_t>(plan.searchFromCell);
    if (!(wall.peakCellPower > 0.0) || cells < 1)
    {
        wall.emptyAboveReason = ForensicsReason::noSignal;
        wall.reason = searchFrom < cells ? ForensicsReason::noSignal : ForensicsReason::searchRangeEmpty;
        return;
    }

    wall.emptyThresholdPower = wall.peakCellPower * plan.emptyBelowRatio;
    std::int32_t empty = -1;
    double highest = 0.0;
    // Scans single bins from the top until one exceeds the threshold, and `empty` follows the
    // lowest quiet bin once the run is long enough. With 1,000 bins, a minimum of 10 and bin 980
    // loud, it ends at 981; with bin 995 loud the run is only 4 bins and nothing is reported.
    for (std::int32_t b = bins - 1; b >= 0; --b)
    {
        highest = std::max(highest, mean[b]);
        if (!(highest <= wall.emptyThresholdPower))
            break;
        if (bins - b >= plan.minEmptyBins)
            empty = b;
    }
    if (empty >= 0)
    {
        wall.emptyAboveValid = true;
        wall.emptyAboveReason = ForensicsReason::ok;
        wall.emptyAboveHz = static_cast<double>(empty) * plan.binHz;
        wall.emptyAboveFractionOfNyquist = wall.nyquistHz > 0.0 ? wall.emptyAboveHz / wall.nyquistHz : 0.0;
    }
    else
    {
        wall.emptyAboveReason = ForensicsReason::nothingEmptyAbove;
    }

    if (searchFrom >= cells)
    {
        wall.reason = ForensicsReason::searchRangeEmpty;
        return;
    }
    const WallCandidate first = findWall(searchFrom, cells);
    if (!first.found)
    {
        wall.reason = ForensicsReason::noCandidate;
        return;
    }
    // Filled in before the drop is tested, so a wall that is too shallow still reports its
    // measurements beside dropTooSmall.
    describeWall(wall, first);
    if (wall.dropDb < active.wallDropDb)
    {
        wall.reason = ForensicsReason::dropTooSmall;
        return;
    }

    // Starting a full plateau span above the first transition's end keeps the second plateau
    // window clear of the first slope: with a = 300 and a span of 20, cell 320 is tried first and
    // its window begins at 300. The outcome fills only the second fields and cannot undo the first
    // wall.
    const std::int32_t start = std::max(static_cast<std::int32_t>(plan.plateauSpanCells) + first.a, searchFrom);
    if (start >= cells)
    {
        wall.secondReason = ForensicsReason::searchRangeEmpty;
    }
    else if (const WallCandidate second = findWall(start, cells); !second.found)
    {
        wall.secondReason = ForensicsReason::noCandidate;
    }
    else
    {
        wall.secondCutoffHz = static_cast<double>(second.w) * plan.cellHz;
        wall.secondDropDb = db(second.plateau / second.maxAbove);
        wall.secondTransitionHz = static_cast<double>(second.a - second.w) * plan.cellHz;
        wall.secondTransitionClipped = second.transitionClipped;
        wall.secondTruncatedAtNyquist = second.truncatedAtNyquist;
        if (wall.secondDropDb >= active.wallDropDb)
        {
            wall.secondValid = true;
            wall.secondReason = ForensicsReason::ok;
            wall.secondSharp = !wall.secondTransitionClipped && wall.secondTransitionHz <= active.sharpTransitionHz;
        }
        else
        {
            wall.secondReason = ForensicsReason::dropTooSmall;
        }
    }
    wall.valid = true;
    wall.reason = ForensicsReason::ok;
}

// Tries each cell as the edge, comparing the median of the plateau span below it with robustAbove
// from that cell up, and keeps the largest ratio. It then measures around the winner g: the floor
// above it, the start w and end a of the transition, and the spread of the plateau. It reads the
// tables that `buildWall` fills, so those must be complete first.
SourceForensics::WallCandidate SourceForensics::findWall(std::int32_t firstCell, std::int32_t endCell)
{
    const auto cells = static_cast<std::int32_t>(plan.cellCount);
    const auto plateauSpan = static_cast<std::int32_t>(plan.plateauSpanCells);
    const auto plateauOf = [&](std::int32_t e) {
        return lowerMedian(std::max(0, e - plateauSpan), std::min(cells, e));
    };
    WallCandidate c;
    std::int32_t best = -1;
    double bestPlateau = 0.0;
    for (std::int32_t e = firstCell; e < endCell; ++e)
    {
        const double plateau = plateauOf(e);
        const double above = robustAbove[at(e)];
        if (!(plateau > 0.0) || !(plateau > above))
            continue;
        // Ties keep the lower cell.
        if (best < 0 || plateau * robustAbove[at(best)] > bestPlateau * above)
        {
            best = e;
            bestPlateau = plateau;
        }
    }
    if (best < 0)
        return c;

    const std::int32_t g = best;
    c.found = true;
    c.reason = ForensicsReason::ok;
    c.g = g;
    c.maxAbove = robustAbove[at(g)];
    c.exempted = std::min((cells - 1 - g) / 10, plan.exemptCells);
    c.plateau = bestPlateau;
    const std::int32_t floorEnd = std::min(cells, g + static_cast<std::int32_t>(plan.floorSpanCells));
    c.floor = lowerMedian(g, floorEnd);

    // The transition starts where the cells below come back to within edgeDropDb of the plateau.
    const std::int32_t lowest = std::max(0, g - plateauSpan);
    std::int32_t start = g;
    // With a plateau of 1.0 and a ratio of 0.5, cells of 0.9, 0.4 and 0.2 just below g move the
    // start down two cells, stopping above the 0.9.
    while (start > lowest && medianCells[at(start - 1)] < c.plateau * plan.edgeDropRatio)
        start -= 1;
    c.w = start;
    c.transitionClipped = start == lowest;

    c.a = -1;
    if (c.w < floorEnd)
        for (std::int32_t l = c.w; l < floorEnd; ++l)
            if (medianCells[at(l)] <= c.floor * plan.floorToleranceRatio)
            {
                c.a = l;
                break;
            }
    // No cell came down to the floor's level within the span, so the end is only a bound. It can
    // equal `cells`, which is why the suffixMax index below is limited.
    if (c.a < 0)
    {
        c.transitionClipped = true;
        c.truncatedAtNyquist = floorEnd >= cells;
        c.a = floorEnd;
    }

    // A floor whose two halves differ by more than the tolerance is still sloping, so the
    // transition's extent is not trusted. A one-cell floor has an empty lower half of 0 and is
    // marked as well if its cell is positive.
    const std::int32_t half = (floorEnd - g) / 2;
    const double lower = lowerMedian(g, std::min(cells, g + half));
    const double upper = lowerMedian(g + half, floorEnd);
    if (lower > upper * plan.floorToleranceRatio || upper > lower * plan.floorToleranceRatio)
        c.transitionClipped = true;

    c.sufMax = suffixMax[at(std::min(cells - 1, c.a))];

    // The spread is taken below w, not g, so that cells on the slope do not widen it. Ranks round
    // up: 20 cells use the 2nd and 18th smallest.
    const std::int32_t from = std::max(0, c.w - plateauSpan);
    const std::int32_t to = std::min(cells, c.w);
    if (to > from)
    {
        const std::int32_t n = to - from;
        std::copy(medianCells.begin() + from, medianCells.begin() + to, sortScratch.begin());
        std::sort(sortScratch.begin(), sortScratch.begin() + n);
        c.p10 = sortScratch[at(std::min(n, (n + 9) / 10) - 1)];
        c.p90 = sortScratch[at(std::min(n, (9 * n + 9) / 10) - 1)];
    }
    return c;
}

// Converts cell indices to Hz at each cell's lower edge and powers to dB. The plateau is set
// against three references: dropDb forgives the exempted cells, strictDropDb uses the loudest
// unsmoothed cell from the transition's end up, and localDropDb uses the nearby floor.
void SourceForensics::describeWall(Wall& wall, const WallCandidate& c) const
{
    wall.cutoffHz = static_cast<double>(c.w) * plan.cellHz;
    wall.cutoffFractionOfNyquist = wall.nyquistHz > 0.0 ? wall.cutoffHz / wall.nyquistHz : 0.0;
    wall.steepestHz = static_cast<double>(c.g) * plan.cellHz;
    wall.transitionEndHz = static_cast<double>(c.a) * plan.cellHz;
    wall.transitionHz = wall.transitionEndHz - wall.cutoffHz;
    wall.transitionClipped = c.transitionClipped;
    wall.truncatedAtNyquist = c.truncatedAtNyquist;
    wall.plateauPower = c.plateau;
    wall.floorLocalPower = c.floor;
    wall.maxAbovePower = c.maxAbove;
    wall.sufMaxPower = c.sufMax;
    wall.exemptedCells = c.exempted;
    wall.dropDb = db(c.plateau / c.maxAbove);
    wall.strictDropDb = db(c.plateau / c.sufMax);
    wall.localDropDb = db(c.plateau / c.floor);
    wall.recoveryDb = c.maxAbove > 0.0 || c.floor > 0.0 ? db(c.maxAbove / c.floor) : 0.0;
    wall.plateauSpreadDb = db(c.p90 / c.p10);
    // A fall of 30 dB from 16,000 to 17,000 Hz covers about 0.087 octave, roughly 343 dB per
    // octave. A transition of zero width has no octaves to divide by, so a positive drop counts as
    // infinitely steep.
    if (wall.cutoffHz > 0.0 && wall.cutoffHz < wall.transitionEndHz && std::isfinite(wall.dropDb))
        wall.steepnessDbPerOctave = wall.dropDb / math::log2(wall.transitionEndHz / wall.cutoffHz);
    else
        wall.steepnessDbPerOctave = wall.dropDb > 0.0 ? std::numeric_limits<double>::infinity() : 0.0;
    wall.sharp = !c.transitionClipped && wall.dropDb >= active.wallDropDb
                 && wall.transitionHz <= active.sharpTransitionHz;
    wall.nearNyquist = wall.cutoffFractionOfNyquist >= active.nearNyquistFraction;
}

} // namespace korvane::analysis
