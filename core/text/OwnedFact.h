#pragma once

#include "core/text/Fact.h"

#include <array>
#include <cstdint>

namespace korvane::session {

/** A Fact that owns the bytes of its text arguments, for queues and records that outlive the
    caller's strings. At most kStoreBytes bytes of argument text in all. */
struct OwnedFact
{
    /** Capacity of the text store. */
    static constexpr std::size_t kStoreBytes = 256;

    /** The Fact, its text arguments stored with a null pointer and zero length. */
    text::Fact fact{};
    /** The bytes of all text arguments one after another, in argument order. */
    std::array<char, kStoreBytes> store{};
    /** Byte length of argument i's text, for text arguments. */
    std::array<std::uint64_t, text::Fact::kSlots> lengths{};

    /** Copies `f` and its argument text. False, leaving this unchanged, when `f` has more than six
        arguments or more than kStoreBytes bytes of argument text. */
    bool assign(const text::Fact& f);

    /** The stored Fact with its text arguments pointing into the store; valid while this lives and
        is not reassigned. */
    text::Fact view() const;
};

} // namespace korvane::session
