/*
 * Answers questions about a compiled-in document held in flat arrays, without building a table or
 * allocating. The accessors go through raw(), which turns a node index into a pointer or null, and
 * check the node's kind before they read a kind-specific field. Navigation returns another View by
 * value, so a failed step gives an empty View and a chain of lookups ends in the last accessor's
 * default.
 */
#include "core/toml/embedded/View.h"

#include "core/toml/Table.h"

#include <limits>

namespace korvane::toml::embedded {

// The result points into the pool and owns nothing. Its end comes from the length, so it need not
// be NUL-terminated.
std::string_view textOf(const Document& document, const StringRef& ref)
{
    if (ref.length == 0 || ref.pool >= document.poolCount)
        return {};
    return std::string_view(document.pools[ref.pool] + ref.offset, ref.length);
}

const Node* View::raw() const
{
    if (!valid || document == nullptr || node >= document->nodeCount)
        return nullptr;
    return &document->nodes[node];
}

View View::find(std::string_view key) const
{
    const Node* n = raw();
    if (n == nullptr || n->kind != 5)
        return {};
    const std::uint32_t first = n->firstChild;
    const std::uint32_t count = n->childCount;
    // The same start index serves two arrays: nodes holds the children in written order, order
    // holds their node indexes sorted by key. The sum is 64-bit so that it cannot wrap past the
    // check.
    if (count == 0 || std::uint64_t{first} + count > document->nodeCount)
        return {};
    std::uint32_t lo = 0;
    std::uint32_t hi = count;
    // A match can only lie in [lo, hi), which is non-empty at the start of each pass. With keys a,
    // b, c, a search for c tries index 1, then 2; a search for something below a tries 1, then 0,
    // and stops because lo equals mid.
    for (;;) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        const std::uint32_t idx = document->order[first + mid];
        if (idx >= document->nodeCount)
            return {};
        const int c = compareKeys(key, textOf(*document, document->nodes[idx].key));
        if (c == 0)
            return View{document, idx, true};
        if (c > 0) {
            lo = mid + 1;
            if (lo == hi)
                return {};
        } else {
            if (lo == mid)
                return {};
            hi = mid;
        }
    }
}

double View::value() const
{
    const Node* n = raw();
    if (n == nullptr)
        return std::numeric_limits<double>::quiet_NaN();
    if (n->kind == 1)
        return static_cast<double>(n->value);
    if (n->kind == 2)
        return Decimal{n->value, n->scale, n->negativeZero != 0}.toDouble();
    return std::numeric_limits<double>::quiet_NaN();
}

double View::number(std::string_view key) const
{
    const View child = find(key);
    const Node* n = child.raw();
    // The kind is tested here because value() would give NaN, not 0.0, for a string or a missing
    // child.
    if (n == nullptr || (n->kind != 1 && n->kind != 2))
        return 0.0;
    return child.value();
}

std::uint8_t View::kind() const
{
    const Node* n = raw();
    return n == nullptr ? 0xFF : n->kind;
}

std::uint32_t View::childCount() const
{
    const Node* n = raw();
    if (n == nullptr || n->kind < 4 || n->kind > 6)
        return 0;
    return n->childCount;
}

View View::child(std::uint32_t j) const
{
    const Node* n = raw();
    if (n == nullptr || n->kind < 4 || n->kind > 6 || j >= n->childCount)
        return {};
    // Indexes nodes directly, not through order, which would give a table's children in key order.
    const std::uint64_t index = std::uint64_t{n->firstChild} + j;
    if (index >= document->nodeCount)
        return {};
    return View{document, static_cast<std::uint32_t>(index), true};
}

std::string_view View::text() const
{
    const Node* n = raw();
    if (n == nullptr || n->kind != 0)
        return {};
    return textOf(*document, n->text);
}

std::string_view View::key() const
{
    const Node* n = raw();
    return n == nullptr ? std::string_view() : textOf(*document, n->key);
}

bool View::boolean() const
{
    const Node* n = raw();
    return n != nullptr && n->kind == 3 && n->value != 0;
}

std::int64_t View::integer() const
{
    const Node* n = raw();
    return n != nullptr && n->kind == 1 ? n->value : 0;
}

Decimal View::decimal() const
{
    const Node* n = raw();
    if (n == nullptr)
        return Decimal{0, 0, false};
    if (n->kind == 2)
        return Decimal{n->value, n->scale, n->negativeZero != 0};
    return Decimal{n->kind == 1 ? n->value : 0, 0, false};
}

} // namespace korvane::toml::embedded
