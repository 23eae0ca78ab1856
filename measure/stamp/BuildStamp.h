#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace orvello
{

/** The program's build record: which version was built from which commit, when and how, and
    which version of each library went into it. Written by the build; immutable. */
struct BuildStamp
{
    /** One library built into the program. */
    struct Component
    {
        std::string_view name;     ///< the library's name
        std::string_view version;  ///< its version
        std::string_view commit;   ///< "g" and its abbreviated commit id; empty when not built from a repository
        std::string_view pin;      ///< how the build fixes its revision
    };

    std::string_view version;               ///< "v" and the semantic version
    std::string_view commit;                ///< the abbreviated commit id built from
    bool dirty = false;                     ///< the working tree held uncommitted changes
    std::uint64_t builtAt = 0;              ///< the build time as the digits YYYYMMDDhhmmss
    std::string_view kind;                  ///< the build kind, "release"
    std::span<const Component> components;  ///< the libraries, in-house ones first

    /** The first component whose name has exactly these bytes, or null. */
    const Component* find (std::string_view name) const;
};

/** The record of this build; always the same object, readable from any thread. */
const BuildStamp& buildStamp();

} // namespace orvello
