#pragma once

#include "measure/Measured.h"
#include "measure/ServiceCatalog.h"
#include "measure/picture/PlotPainter.h"

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace orvello::meter
{

/**
    The picture of one measured track: a dark ground, a heading with the file name, a title,
    the chosen service's verdict and the six loudness readings, and the loudness plot with that
    service's target and ceiling. It paints into any juce::Graphics, raster or vector. Its words
    are fixed English.

    The Measured and the Service are not owned and must outlive the picture.
*/
class LoudnessPicture
{
public:
    /** A picture of the measured track against a service (or none), with a title in UTF-8. */
    LoudnessPicture (const Measured& measured, const Service* service, const std::string& title);

    /** Refused: the picture keeps a pointer to the Measured, which a temporary would leave dangling. */
    LoudnessPicture (Measured&&, const Service*, const std::string&) = delete;

    /** Paints the whole picture into the area. */
    void paint (juce::Graphics& g, juce::Rectangle<float> area);

    /** Paints the title row (file name and title) and the readings row (readings and verdict). */
    void paintHeading (juce::Graphics& g, juce::Rectangle<float> titleRow, juce::Rectangle<float> readingsRow) const;

    /** The painter of the plot: what its last paint drew. */
    const PlotPainter& plotPainter() const { return painter; }

    /** The part of a path after its last "/" or "\", or the whole text without either. */
    static std::string fileNameOf (const std::string& path);

private:
    const Measured* measured;
    const Service* service;
    juce::String title;
    const ServiceVerdict* verdict = nullptr;
    PlotPainter painter;
};

} // namespace orvello::meter
