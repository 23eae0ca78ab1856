#pragma once

#include "measure/picture/LoudnessPicture.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <string>

namespace orvello::meter
{

/** Turns a loudness picture into the bytes of a picture file. Writers keep no state between
    calls; one writer may write any number of pictures. */
class PictureWriter
{
public:
    virtual ~PictureWriter() = default;

    /** Writes the picture at the logical size width x height to the stream; true when the
        encoder and the stream reported success. */
    virtual bool write (LoudnessPicture& picture, int width, int height, juce::OutputStream& out) const = 0;

    /** A PNG writer with the scale for a file ending in ".png", an SVG writer for ".svg" (any
        letter case), otherwise null. */
    static std::unique_ptr<PictureWriter> forFile (const juce::File& file, float scale);
};

/** Writes a picture as PNG, rendered at scale image pixels per logical unit. */
class PngWriter : public PictureWriter
{
public:
    /** A writer at this many pixels per unit in each direction. */
    explicit PngWriter (float scale);

    /** Renders the picture and encodes it as PNG onto the stream. */
    bool write (LoudnessPicture& picture, int width, int height, juce::OutputStream& out) const override;

private:
    float scale;
};

/** Writes a picture as an SVG document of its logical size. */
class SvgWriter : public PictureWriter
{
public:
    /** Paints the picture into an SVG context and writes the document in one call. */
    bool write (LoudnessPicture& picture, int width, int height, juce::OutputStream& out) const override;
};

/** Why a raster picture of width x height points at scale pixels a point cannot be drawn, naming
    the pixels and bytes it needs: none at all, past the 2 GB that one image's rows may address,
    or more memory than this process can have for the image and its drawing. Empty when it can. */
std::string pictureRefusal (int width, int height, float scale);

/** The raster image of a picture: (width x scale) by (height x scale) ARGB pixels, each
    product rounded to the nearest integer, starting fully transparent. A null image when
    pictureRefusal refuses that size. */
juce::Image renderPicture (LoudnessPicture& picture, int width, int height, float scale);

} // namespace orvello::meter
