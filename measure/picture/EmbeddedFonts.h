#pragma once

#include <cstddef>
#include <span>

namespace orvello::meter
{

/** The font files built into the program: Inter Regular and Inter Bold (OpenType). Either may
    be empty when the build found no font file to embed. */
struct EmbeddedFonts
{
    /** The bytes of Inter Regular. */
    static std::span<const std::byte> regular();

    /** The bytes of Inter Bold. */
    static std::span<const std::byte> bold();
};

} // namespace orvello::meter
