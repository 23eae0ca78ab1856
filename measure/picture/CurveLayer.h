#pragma once

#include "measure/picture/Plot.h"

#include <optional>
#include <vector>

namespace orvello::meter
{

/** The loudness curves: the area above the service's target, the momentary and short-term
    curves, and with the marks the target line and label, the maximum marker and the legend.
    Needs a report. */
class CurveLayer : public PlotLayer
{
public:
    /** Paints the curves and their marks. */
    void paint (juce::Graphics& g, const Plot& plot) const override;

    /** The counted stretches of a curve of one value per 100 ms (value i at (i + 1) × 0.1 s),
        from index first on: values above −70 LUFS, joined while they follow each other. With
        a floor, values below it are drawn at the floor. */
    static std::vector<std::vector<juce::Point<float>>> stretchesOf (const Plot& plot, const std::vector<float>& values,
                                                                      int first, const double* floor = nullptr);

    /** The same stretches cut to the points that can reach into the x range [left, right):
        enough points either side that a cut end, its cap and joint, lie outside it. */
    static std::vector<std::vector<juce::Point<float>>> stretchesOf (const Plot& plot, const std::vector<float>& values,
                                                                      int first, const double* floor, float left,
                                                                      float right);

    /** With the marks: the target's label and the maximum's label. */
    void addLabels (const Plot& plot, std::vector<PlotLabel>& labels) const override;

private:
    /** The point of the largest short-term value (the first of equal ones), when there is one. */
    static std::optional<juce::Point<float>> maximumOf (const Plot& plot);

    void paintMarks (juce::Graphics& g, const Plot& plot) const;
};

} // namespace orvello::meter
