#pragma once

#include "core/toml/Decimal.h"
#include "core/toml/embedded/Document.h"

#include <cstdint>
#include <string_view>

namespace korvane::toml::embedded {

/** A read-only cursor into a compiled-in document: a plain value that is
    copied freely and allocates nothing. An empty View (valid false) answers
    every question with nothing. */
struct View {
    const Document* document = nullptr;
    std::uint32_t node = 0;
    bool valid = false;

    /** The View of a whole document (its root table). */
    static View of(const Document& document) { return View{&document, 0, true}; }

    /** The child of this table with that key, by binary search over the sorted
        keys; empty when this View is empty, is not a table or has no such child. */
    View find(std::string_view key) const;

    /** The number at a key: an integer converted to double, a decimal by
        Decimal::toDouble; 0.0 for an absent key or a child of another kind. */
    double number(std::string_view key) const;

    /** This node's value as a double: integer converted, decimal by
        Decimal::toDouble, NaN for every other kind and for an empty View. */
    double value() const;

    /** The node's kind (0 string ... 6 array of tables); 0xFF for an empty View. */
    std::uint8_t kind() const;
    /** Number of children of a container; 0 for leaves and empty Views. */
    std::uint32_t childCount() const;
    /** Child j in written order, or an empty View past the end. */
    View child(std::uint32_t j) const;
    /** A string node's text, a view into its pool; empty otherwise. */
    std::string_view text() const;
    /** The node's key in its parent table; empty for the root and array elements. */
    std::string_view key() const;
    /** A bool node's value; false otherwise. */
    bool boolean() const;
    /** An integer node's value; 0 otherwise. */
    std::int64_t integer() const;
    /** A decimal node's fields as written (mantissa, scale, negative-zero flag);
        an integer node gives mantissa = value and scale 0. */
    Decimal decimal() const;
    /** The node itself, or null for an empty View. */
    const Node* raw() const;
};

/** Resolves a string reference of a document: empty when the length is 0 or
    the pool is out of range. */
std::string_view textOf(const Document& document, const StringRef& ref);

} // namespace korvane::toml::embedded
