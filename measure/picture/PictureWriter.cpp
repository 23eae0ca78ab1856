#include "measure/picture/PictureWriter.h"

#include "measure/svg/SvgContext.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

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

namespace
{

/** True when an ARGB image of this many pixels can be made: its rows are addressed with int
    offsets in the framework's renderer, so its bytes must stay under 2 GiB, and the memory must
    be there (the framework's image would otherwise paint into a failed allocation). */
bool imageFits (double pixelsWide, double pixelsHigh)
{
    if (! (pixelsWide >= 1.0 && pixelsHigh >= 1.0))
        return false;
    const double bytes = pixelsWide * pixelsHigh * 4.0;
    if (bytes >= 2147483647.0)
        return false;
    std::unique_ptr<std::uint8_t[]> probe (new (std::nothrow) std::uint8_t[(size_t) bytes]);
    return probe != nullptr;
}

} // namespace

juce::Image renderPicture (LoudnessPicture& picture, int width, int height, float scale)
{
    const double wide = std::round ((double) width * scale);
    const double high = std::round ((double) height * scale);
    if (! imageFits (wide, high))
        return {};
    juce::Image image (juce::Image::ARGB, (int) wide, (int) high, true);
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
    if (! image.isValid())
        return false;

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
