#include "measure/picture/PictureWriter.h"

#include "measure/svg/SvgContext.h"

#include <cmath>

namespace orvello::meter
{

std::unique_ptr<PictureWriter> PictureWriter::forFile (const juce::File& file, float scale)
{
    if (file.hasFileExtension ("png"))
        return std::make_unique<PngWriter> (scale);
    if (file.hasFileExtension ("svg"))
        return std::make_unique<SvgWriter>();
    return nullptr;
}

juce::Image renderPicture (LoudnessPicture& picture, int width, int height, float scale)
{
    const int pixelsWide = (int) std::lround ((float) width * scale);
    const int pixelsHigh = (int) std::lround ((float) height * scale);
    juce::Image image (juce::Image::ARGB, pixelsWide, pixelsHigh, true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        picture.paint (g, juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height));
    }
    return image;
}

PngWriter::PngWriter (float s) : scale (s)
{
}

bool PngWriter::write (LoudnessPicture& picture, int width, int height, juce::OutputStream& out) const
{
    const auto image = renderPicture (picture, width, height, scale);

    // JUCE's PNG encoder ignores a stream that refuses its bytes, so it encodes into memory
    // and the stream's own answer for the whole file decides.
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        return false;
    return out.write (png.getData(), png.getDataSize());
}

bool SvgWriter::write (LoudnessPicture& picture, int width, int height, juce::OutputStream& out) const
{
    SvgContext context (width, height, 1.0f);
    {
        juce::Graphics g (context);
        picture.paint (g, juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height));
    }
    const auto document = context.svg();
    return out.write (document.data(), document.size());
}

} // namespace orvello::meter
