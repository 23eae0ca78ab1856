/*
 * Packs a Fact's text arguments into one fixed store and rebuilds their pointers on demand. Both
 * methods walk the arguments in the same order, which is what makes the offsets agree.
 */
#include "core/text/OwnedFact.h"

#include <cstring>

namespace korvane::session {

bool OwnedFact::assign(const text::Fact& f)
{
    if (f.count > text::Fact::kSlots)
        return false;
    std::size_t total = 0;
    for (std::size_t i = 0; i < f.count; ++i) {
        if (f.args[i].kind != text::ArgKind::text)
            continue;
        // Comparing with the space left cannot overflow: after 200 bytes, 60 more exceed the
        // remaining 56 and are refused.
        if (f.args[i].textSize > kStoreBytes - total)
            return false;
        total += f.args[i].textSize;
    }
    fact = f;
    lengths = {};
    std::size_t offset = 0;
    for (std::size_t i = 0; i < f.count; ++i) {
        text::Arg& a = fact.args[i];
        if (a.kind != text::ArgKind::text)
            continue;
        if (a.textSize > 0)
            std::memcpy(store.data() + offset, a.textData, a.textSize);
        lengths[i] = a.textSize;
        offset += a.textSize;
        // No text pointer is kept, so a copied OwnedFact never points into another's store.
        a.textData = nullptr;
        a.textSize = 0;
    }
    return true;
}

text::Fact OwnedFact::view() const
{
    text::Fact f = fact;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < f.count && i < text::Fact::kSlots; ++i) {
        text::Arg& a = f.args[i];
        if (a.kind != text::ArgKind::text)
            continue;
        a.textData = store.data() + offset;
        a.textSize = static_cast<std::size_t>(lengths[i]);
        offset += a.textSize;
    }
    return f;
}

} // namespace korvane::session
