#pragma once

#include "core/config/Loaded.h"
#include "core/config/Problem.h"
#include "core/config/Versions.h"
#include "core/toml/Table.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvane::session::config {

/**
    The one door to the core's configuration: binds the targets, engine and
    bands documents (compiled in, or given as TOML text in their place, whole)
    into a Loaded with every problem found, prints a compiled-in document as
    TOML, and computes version pairs. Static, synchronous, never throws.
*/
class Config {
public:
    /** Binds the three compiled-in documents. */
    static Loaded load();

    /** Binds three TOML texts in place of the compiled-in documents; a text
        that cannot be read becomes one Syntax problem and its part stays at
        its initial values. */
    static Loaded bind(std::string_view targets, std::string_view engine, std::string_view bands);

    /** bind with the compiled-in bands document printed as text. */
    static Loaded bind(std::string_view targets, std::string_view engine);

    /** A compiled-in document as canonical TOML text; empty when the writer
        refuses it or the document is unknown. */
    static std::string text(Document document);

    /** The version pair of three texts; nothing when any fails to read. */
    static std::optional<Versions> versionsOf(std::string_view targets, std::string_view engine,
                                              std::string_view bands);

    /** versionsOf with the compiled-in bands document printed as text. */
    static std::optional<Versions> versionsOf(std::string_view targets, std::string_view engine);

    /** The version pair of the compiled-in documents, fixed when the program was built. */
    static Versions versions();
};

namespace detail {

/** Binds whichever documents are present (non-null): engine, then targets,
    then bands; problems come out in that order. */
Loaded bindTables(const toml::Table* targets, const toml::Table* engine, const toml::Table* bands);

} // namespace detail

} // namespace korvane::session::config
