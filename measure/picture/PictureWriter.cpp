#include "measure/picture/PictureWriter.h"

#include "measure/svg/SvgContext.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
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

std::string pictureRefusal (int width, int height, float scale)
{
    const double wide = std::round ((double) width * scale);
    const double high = std::round ((double) height * scale);
    if (! (wide >= 1.0 && high >= 1.0))
        return "the picture has no pixels";
    // Its rows are addressed with int offsets in the framework's renderer, so its bytes must stay
    // under 2 GiB; and the memory must be there for the image and about as much again for its
    // drawing and encoding, since the framework's renderer paints on without checking a failed
    // allocation.
    const double bytes = wide * high * 4.0;
    char needs[160];
    std::snprintf (needs, sizeof needs, "it needs %.0fx%.0f pixels, %.2f GB", wide, high, bytes / 1e9);
    if (bytes >= 2147483647.0)
        return std::string (needs) + ": more than the 2.15 GB one picture may take; take a smaller size or scale";
    const double headroom = 2.0 * bytes + 64.0 * 1024.0 * 1024.0;
    std::unique_ptr<std::uint8_t[]> probe (new (std::nothrow) std::uint8_t[(size_t) headroom]);
    if (probe == nullptr)
        return std::string (needs) + " and as much again to draw it: more memory than this program can have; "
                                     "take a smaller size or scale";
    return {};
}

juce::Image renderPicture (LoudnessPicture& picture, int width, int height, float scale)
{
    if (! pictureRefusal (width, height, scale).empty())
        return {};
    const double wide = std::round ((double) width * scale);
    const double high = std::round ((double) height * scale);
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
