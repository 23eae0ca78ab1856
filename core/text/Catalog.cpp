/*
 * Maps the embedded catalogue, number format and band-text documents to Views of their root
 * tables.
 */
#include "core/text/Catalog.h"

#include "core/text/EmbeddedDocuments.h"

#include <array>
#include <utility>

namespace korvane::session::text::detail {

using toml::embedded::View;

View catalogRoot()
{
    return View::of(embedded::catalog);
}

View formatRoot()
{
    return View::of(embedded::format);
}

View bandTextRoot(std::string_view code)
{
    namespace bt = embedded::bandText;
    // Holds addresses, so no document is copied. The codes are matched exactly, and a further
    // language needs both a row and a larger array size.
    static const std::array<std::pair<std::string_view, const toml::embedded::Document*>, 12> kDocuments = {{
        {"cs", &bt::cs}, {"de", &bt::de}, {"en", &bt::en}, {"es", &bt::es}, {"fr", &bt::fr}, {"it", &bt::it},
        {"pl", &bt::pl}, {"pt", &bt::pt}, {"ro", &bt::ro}, {"ru", &bt::ru}, {"tr", &bt::tr}, {"uk", &bt::uk},
    }};
    for (const auto& [c, document] : kDocuments)
        if (c == code)
            return View::of(*document);
    return {};
}

} // namespace korvane::session::text::detail
