/*
 * Turns nodes of a compiled-in document into Table and Value objects. tableOf and valueOf call
 * each other: tableOf copies a node's children through valueOf one level deeper, and valueOf hands
 * table nodes back to tableOf at the same depth. Only tableOf raises and tests the depth, which
 * bounds the recursion.
 */
#include "core/toml/EmbeddedTables.h"

namespace korvane::toml {

using embedded::Node;
using embedded::View;

Table tableOf(View view, std::uint32_t document, std::size_t depth)
{
    Table table;
    table.position.document = document;
    const Node* n = view.raw();
    if (n == nullptr)
        return table;
    table.inlineFlag = n->kind == 5 && n->flags == 1;
    table.position = Position{n->valueLine, n->valueColumn, document};
    // A table at depth 15 still gets its children; one at depth 16 comes out empty but with its
    // position and inline flag set.
    if (depth > 15 || n->kind < 4 || n->kind > 6 || n->childCount == 0)
        return table;
    const embedded::Document& doc = *view.document;
    for (std::uint32_t i = 0; i < n->childCount; ++i) {
        // Added in 64 bits so that a large firstChild cannot wrap round to a small index and pass
        // the test below.
        const std::uint64_t index = std::uint64_t{n->firstChild} + i;
        if (index >= doc.nodeCount) {
            Value empty;
            empty.setPosition(Position{0, 0, document});
            table.insert(std::string(), std::move(empty), Position{0, 0, document});
            continue;
        }
        const Node& child = doc.nodes[index];
        const View childView{view.document, static_cast<std::uint32_t>(index), true};
        table.insert(std::string(embedded::textOf(doc, child.key)), valueOf(childView, document, depth + 1),
                     Position{child.keyLine, child.keyColumn, document});
    }
    return table;
}

Value valueOf(View view, std::uint32_t document, std::size_t depth)
{
    const Node* n = view.raw();
    if (n == nullptr)
        return Value::ofString({}, Position{0, 0, document});
    const Position at{n->valueLine, n->valueColumn, document};
    switch (n->kind) {
    case 0: return Value::ofString(std::string(embedded::textOf(*view.document, n->text)), at);
    case 1: return Value::ofInteger(n->value, at);
    case 2: return Value::ofDecimal(Decimal{n->value, n->scale, n->negativeZero != 0}, at);
    case 3: return Value::ofBool(n->value != 0, at);
    case 4: {
        std::vector<Value> elements;
        for (std::uint32_t i = 0; i < n->childCount; ++i) {
            const View child = view.child(i);
            const Node* c = child.raw();
            if (c == nullptr)
                continue;
            // Nested arrays, tables and non-empty table arrays become empty strings, so an array
            // never leads to deeper recursion. A table array without children still goes through
            // valueOf.
            if (c->kind == 4 || c->kind == 5 || (c->kind == 6 && c->childCount > 0))
                elements.push_back(Value::ofString({}, Position{}));
            else
                elements.push_back(valueOf(child, document, depth));
        }
        return Value::ofArray(std::move(elements), at);
    }
    case 5: return Value::ofTable(tableOf(view, document, depth), at);
    case 6: {
        std::vector<Table> tables;
        // A null child becomes an empty table here, so the result has childCount elements, whereas
        // case 4 leaves null children out.
        for (std::uint32_t i = 0; i < n->childCount; ++i)
            tables.push_back(tableOf(view.child(i), document, depth));
        return Value::ofTableArray(std::move(tables), at);
    }
    default: return Value::ofString({}, at);
    }
}

} // namespace korvane::toml
