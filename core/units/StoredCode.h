#pragma once

#include <concepts>
#include <type_traits>
#include <utility>

namespace korvane::units {

/** An enum whose values a record keeps as plain numbers (a status byte, a state, an answer
    code) and reads by name. It opts in beside its declaration with
        constexpr bool storedCode(E) { return true; }
    (found through the enum's own namespace, or as a friend of the class it lies in); its
    namespace takes `code` and `operator==` by a using-declaration once (the core's below), so
    that `r.status == MeasurementStatus::ready` finds the comparison through the enum. */
template <class E>
concept StoredCode = std::is_enum_v<E> && requires(E e) {
    { storedCode(e) } -> std::same_as<bool>;
};

/** The number a record stores for `e`. */
template <StoredCode E>
constexpr std::underlying_type_t<E> code(E e)
{
    return static_cast<std::underlying_type_t<E>>(e);
}

/** A stored number read by name: `r.status == MeasurementStatus::ready` (and, rewritten, `!=`
    and either way round). The numbers compare as numbers, so a wider stored type is never cut
    down to the enum's own first. */
template <std::integral Stored, StoredCode E>
    requires(!std::same_as<Stored, bool>)
constexpr bool operator==(Stored stored, E e)
{
    return std::cmp_equal(stored, code(e));
}

} // namespace korvane::units

// The core's namespaces that hold such enums.
namespace korvane::session {
using units::code;
using units::operator==;
} // namespace korvane::session

namespace korvane::session::detail {
using units::code;
using units::operator==;
} // namespace korvane::session::detail

namespace korvane::mastering {
using units::code;
using units::operator==;
} // namespace korvane::mastering
