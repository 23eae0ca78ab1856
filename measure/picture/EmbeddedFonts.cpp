#include "measure/picture/EmbeddedFonts.h"

// The build passes the paths of the font files; the assembler copies their bytes into the
// read-only data of this object, so the program needs no font installed where it runs.
#if defined(VANTREL_INTER_REGULAR) && defined(VANTREL_INTER_BOLD)
asm (".section .rodata\n"
     ".balign 16\n"
     ".global vantrelInterRegularStart\n.hidden vantrelInterRegularStart\n"
     ".global vantrelInterRegularEnd\n.hidden vantrelInterRegularEnd\n"
     "vantrelInterRegularStart:\n"
     ".incbin \"" VANTREL_INTER_REGULAR "\"\n"
     "vantrelInterRegularEnd:\n"
     ".balign 16\n"
     ".global vantrelInterBoldStart\n.hidden vantrelInterBoldStart\n"
     ".global vantrelInterBoldEnd\n.hidden vantrelInterBoldEnd\n"
     "vantrelInterBoldStart:\n"
     ".incbin \"" VANTREL_INTER_BOLD "\"\n"
     "vantrelInterBoldEnd:\n"
     ".previous\n");

extern "C" const std::byte vantrelInterRegularStart[];
extern "C" const std::byte vantrelInterRegularEnd[];
extern "C" const std::byte vantrelInterBoldStart[];
extern "C" const std::byte vantrelInterBoldEnd[];
#endif

#if defined(VANTREL_SIGNS_REGULAR) && defined(VANTREL_SIGNS_BOLD)
asm (".section .rodata\n"
     ".balign 16\n"
     ".global vantrelSignsRegularStart\n.hidden vantrelSignsRegularStart\n"
     ".global vantrelSignsRegularEnd\n.hidden vantrelSignsRegularEnd\n"
     "vantrelSignsRegularStart:\n"
     ".incbin \"" VANTREL_SIGNS_REGULAR "\"\n"
     "vantrelSignsRegularEnd:\n"
     ".balign 16\n"
     ".global vantrelSignsBoldStart\n.hidden vantrelSignsBoldStart\n"
     ".global vantrelSignsBoldEnd\n.hidden vantrelSignsBoldEnd\n"
     "vantrelSignsBoldStart:\n"
     ".incbin \"" VANTREL_SIGNS_BOLD "\"\n"
     "vantrelSignsBoldEnd:\n"
     ".previous\n");

extern "C" const std::byte vantrelSignsRegularStart[];
extern "C" const std::byte vantrelSignsRegularEnd[];
extern "C" const std::byte vantrelSignsBoldStart[];
extern "C" const std::byte vantrelSignsBoldEnd[];
#endif

namespace orvello::meter
{

std::span<const std::byte> EmbeddedFonts::regular()
{
#if defined(VANTREL_INTER_REGULAR) && defined(VANTREL_INTER_BOLD)
    return { vantrelInterRegularStart, vantrelInterRegularEnd };
#else
    return {};
#endif
}

std::span<const std::byte> EmbeddedFonts::bold()
{
#if defined(VANTREL_INTER_REGULAR) && defined(VANTREL_INTER_BOLD)
    return { vantrelInterBoldStart, vantrelInterBoldEnd };
#else
    return {};
#endif
}

std::span<const std::byte> EmbeddedFonts::signs()
{
#if defined(VANTREL_SIGNS_REGULAR) && defined(VANTREL_SIGNS_BOLD)
    return { vantrelSignsRegularStart, vantrelSignsRegularEnd };
#else
    return {};
#endif
}

std::span<const std::byte> EmbeddedFonts::signsBold()
{
#if defined(VANTREL_SIGNS_REGULAR) && defined(VANTREL_SIGNS_BOLD)
    return { vantrelSignsBoldStart, vantrelSignsBoldEnd };
#else
    return {};
#endif
}

} // namespace orvello::meter
