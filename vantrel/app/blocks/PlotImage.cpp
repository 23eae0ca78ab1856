/*
 * Keeps a painted plot as an image, so that repaints with an equal key only copy it to the screen.
 * When the key differs, or the last picture was not final, the paint callback runs again into an
 * image at the key's scale.
 */
#include "vantrel/app/blocks/PlotImage.h"

#include <cmath>

namespace orvello::vantrel
{

namespace
{
bool sameView(meter::WaveView const& a, meter::WaveView const& b)
{
    // Fields are compared by hand: one that alters the picture but is not listed here would leave
    // an old image on show.
    return a.method == b.method && a.scale == b.scale && a.colour == b.colour && a.channels == b.channels
           && a.showWave == b.showWave && a.showShortTerm == b.showShortTerm && a.showMomentary == b.showMomentary
           && a.showMarks == b.showMarks && a.from == b.from && a.to == b.to;
}
} // namespace

bool PlotImage::Key::operator==(Key const& other) const
{
    return plot == other.plot && scale == other.scale && report == other.report && curves == other.curves
           && samples == other.samples && sameView(view, other.view) && presence == other.presence
           && fade == other.fade && words == other.words;
}

void PlotImage::draw(juce::Graphics& g, Key const& key, std::function<void(juce::Graphics&)> const& paint,
                     std::function<bool()> const& final)
{
    auto const scale = key.scale > 0.0f ? key.scale : 1.0f;
    if (!kept || !(made == key))
    {
        area = key.plot.getSmallestIntegerContainer();
        kept = false;
        if (area.isEmpty())
            return;
        // Rounded up so the last partial pixel has room: 101 px at scale 1.5 become 152.
        int const w = static_cast<int>(std::ceil(static_cast<float>(area.getWidth()) * scale));
        int const h = static_cast<int>(std::ceil(static_cast<float>(area.getHeight()) * scale));
        if (!image.isValid() || image.getWidth() != w || image.getHeight() != h)
            image = juce::Image(juce::Image::ARGB, w, h, true);
        else
            image.clear(image.getBounds());
        {
            // The inner block ends the drawing context before the image is used below.
            juce::Graphics picture(image);
            picture.addTransform(juce::AffineTransform::translation(static_cast<float>(-area.getX()),
                                                                    static_cast<float>(-area.getY()))
                                     .scaled(scale));
            // Set after the transform, so the clip is given in the plot's own coordinates.
            picture.reduceClipRegion(key.plot.toNearestInt());
            paint(picture);
        }
        ++painted;
        made = key;
        // Asked after painting. A false answer makes the next draw paint again even with the same
        // key.
        kept = final();
    }
    if (scale == 1.0f)
        g.drawImageAt(image, area.getX(), area.getY());
    else
        g.drawImageTransformed(image, juce::AffineTransform::scale(1.0f / scale)
                                          .translated(static_cast<float>(area.getX()), static_cast<float>(area.getY())));
}

} // namespace orvello::vantrel
