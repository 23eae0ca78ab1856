/*
 * Yields a program's display name, taking a set name unchanged and otherwise joining the card's
 * maker and product.
 */
#include "meter/app/AppFace.h"

namespace orvello::meter {

namespace {

std::string typographic(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        // Only the straight apostrophe is replaced; other bytes, including UTF-8 sequences, pass
        // through unchanged.
        if (c == '\'')
            out += "\u2019";
        else
            out += c;
    }
    return out;
}

} // namespace

std::string AppFace::nameOf() const
{
    if (!displayName.empty())
        return displayName;
    return typographic(card.makerName) + " " + typographic(card.productName);
}

} // namespace orvello::meter
