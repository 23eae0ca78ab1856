#include "core/toml/Table.h"

#include <algorithm>
#include <cstring>

namespace korvane::toml {

int compareKeys(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    if (common > 0) {
        const int c = std::memcmp(a.data(), b.data(), common); // memcmp compares unsigned bytes
        if (c != 0)
            return c;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::ptrdiff_t Table::indexOf(std::string_view key) const
{
    std::uint32_t node = root_;
    while (node != 0) {
        const int c = compareKeys(key, entries_[node - 1].key);
        if (c == 0)
            return static_cast<std::ptrdiff_t>(node - 1);
        node = c < 0 ? index_[node - 1].left : index_[node - 1].right;
    }
    return -1;
}

const Entry* Table::find(std::string_view key) const
{
    const std::ptrdiff_t i = indexOf(key);
    return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)];
}

Entry* Table::find(std::string_view key)
{
    const std::ptrdiff_t i = indexOf(key);
    return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)];
}

Value* Table::insert(std::string key, Value value, Position keyPosition)
{
    if (indexOf(key) >= 0)
        return nullptr;
    entries_.push_back(Entry{std::move(key), std::move(value), keyPosition});
    index_.push_back(Node{});
    const auto added = static_cast<std::uint32_t>(entries_.size());
    root_ = insertNode(root_, added);
    return &entries_.back().value;
}

std::int32_t Table::heightOf(std::uint32_t node) const
{
    return node == 0 ? 0 : index_[node - 1].height;
}

void Table::update(std::uint32_t node)
{
    Node& n = index_[node - 1];
    n.height = 1 + std::max(heightOf(n.left), heightOf(n.right));
}

std::uint32_t Table::rotateLeft(std::uint32_t node)
{
    const std::uint32_t pivot = index_[node - 1].right;
    index_[node - 1].right = index_[pivot - 1].left;
    index_[pivot - 1].left = node;
    update(node);
    update(pivot);
    return pivot;
}

std::uint32_t Table::rotateRight(std::uint32_t node)
{
    const std::uint32_t pivot = index_[node - 1].left;
    index_[node - 1].left = index_[pivot - 1].right;
    index_[pivot - 1].right = node;
    update(node);
    update(pivot);
    return pivot;
}

std::uint32_t Table::rebalance(std::uint32_t node)
{
    update(node);
    Node& n = index_[node - 1];
    const std::int32_t balance = heightOf(n.left) - heightOf(n.right);
    if (balance > 1) {
        const Node& l = index_[n.left - 1];
        if (heightOf(l.left) < heightOf(l.right))
            n.left = rotateLeft(n.left);
        return rotateRight(node);
    }
    if (balance < -1) {
        const Node& r = index_[n.right - 1];
        if (heightOf(r.right) < heightOf(r.left))
            n.right = rotateRight(n.right);
        return rotateLeft(node);
    }
    return node;
}

std::uint32_t Table::insertNode(std::uint32_t node, std::uint32_t added)
{
    if (node == 0)
        return added;
    // Recursion depth is bounded by the tree height: about 1.44 log2(65,536).
    if (compareKeys(entries_[added - 1].key, entries_[node - 1].key) < 0) {
        const std::uint32_t child = insertNode(index_[node - 1].left, added);
        index_[node - 1].left = child;
    } else {
        const std::uint32_t child = insertNode(index_[node - 1].right, added);
        index_[node - 1].right = child;
    }
    return rebalance(node);
}

bool operator==(const Table& a, const Table& b)
{
    if (a.entries_.size() != b.entries_.size())
        return false;
    for (const Entry& e : a.entries_) {
        const Entry* other = b.find(e.key);
        if (other == nullptr || !(other->value == e.value))
            return false;
    }
    return true;
}

} // namespace korvane::toml
