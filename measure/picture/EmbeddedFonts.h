#pragma once

#include <cstddef>
#include <span>

namespace orvello::meter
{

/** The font files built into the program: Inter Regular and Inter Bold (OpenType), and DejaVu
    Sans and DejaVu Sans Bold (TrueType) for the signs Inter has no glyph for. Any may be empty
    when the build found no font file to embed. */
struct EmbeddedFonts
{
    /** The bytes of Inter Regular. */
    static std::span<const std::byte> regular();

    /** The bytes of Inter Bold. */
    static std::span<const std::byte> bold();

    /** The bytes of DejaVu Sans. */
    static std::span<const std::byte> signs();

    /** The bytes of DejaVu Sans Bold. */
    static std::span<const std::byte> signsBold();
};

} // namespace orvello::meter
