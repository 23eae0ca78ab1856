/*
 * Turns the three configuration documents, compiled in or given as text, into one Loaded record
 * with a list of problems. Both ways meet in bindTables, which binds engine, targets and bands in
 * that order, each with its own fault list. A text that fails to parse is passed on as a null
 * table, and its syntax problem is afterwards put where that document's problems would have stood.
 * Printing and version pairs work on the same tables without binding them.
 */
#include "core/config/Config.h"

#include "core/config/BandsBinder.h"
#include "core/config/EmbeddedDocuments.h"
#include "core/config/EngineBinder.h"
#include "core/config/TargetsBinder.h"
#include "core/config/VersionHash.h"
#include "core/toml/EmbeddedTables.h"
#include "core/toml/Parser.h"
#include "core/toml/Writer.h"

namespace korvane::session::config {

namespace {

// Document tags of the positions in bound tables.
constexpr std::uint32_t kTargetsTag = 1;
constexpr std::uint32_t kEngineTag = 2;
constexpr std::uint32_t kBandsTag = 3;

const toml::embedded::Document* compiledIn(Document document)
{
    switch (document) {
    case Document::targets: return &embedded::targets;
    case Document::engine: return &embedded::engine;
    case Document::bands: return &embedded::bands;
    }
    // Reached for a Document value outside the enum; text turns the null into an empty string.
    return nullptr;
}

Problem syntaxProblem(Document document, const toml::Error& error)
{
    Problem p;
    p.document = document;
    p.fault = Fault::Syntax;
    p.line = error.line;
    p.column = error.column;
    p.what = toml::errorKindName(error.kind);
    return p;
}

} // namespace

namespace detail {

Loaded bindTables(const toml::Table* targets, const toml::Table* engine, const toml::Table* bands)
{
    Loaded loaded;
    // Empty means there is no targets document, while an empty list means there is one without any
    // rows; bindEngine receives that difference.
    std::optional<std::vector<std::string>> targetNames;
    if (targets != nullptr) {
        targetNames.emplace();
        // The names are collected ahead of the binding because the engine is bound first yet takes
        // the target names.
        if (const toml::Entry* rows = targets->find("targets"); rows && rows->value.kind() == toml::Kind::Table)
            for (const toml::Entry& row : rows->value.table().entries())
                targetNames->push_back(row.key);
    }
    if (engine != nullptr) {
        // A separate list per document lets appendProblems mark every fault with the document it
        // came from.
        FaultList faults;
        TableReader root(*engine, faults);
        bindEngine(faults, root, loaded.engine, targetNames);
        root.rejectUnread();
        appendProblems(faults, Document::engine, loaded.problems);
    }
    if (targets != nullptr) {
        FaultList faults;
        TableReader root(*targets, faults);
        // Takes the engine just bound, which is why the targets cannot go first.
        bindTargets(faults, root, loaded, loaded.engine);
        root.rejectUnread();
        appendProblems(faults, Document::targets, loaded.problems);
    }
    if (bands != nullptr) {
        FaultList faults;
        TableReader root(*bands, faults);
        // Bands come last and write into the same engine record, adding filter shapes to what is
        // already there.
        bindBands(faults, root, loaded.engine);
        appendProblems(faults, Document::bands, loaded.problems);
    }
    return loaded;
}

} // namespace detail

Loaded Config::load()
{
    const toml::Table targets = toml::tableOf(toml::embedded::View::of(embedded::targets), kTargetsTag);
    const toml::Table engine = toml::tableOf(toml::embedded::View::of(embedded::engine), kEngineTag);
    const toml::Table bands = toml::tableOf(toml::embedded::View::of(embedded::bands), kBandsTag);
    return detail::bindTables(&targets, &engine, &bands);
}

Loaded Config::bind(std::string_view targets, std::string_view engine, std::string_view bands)
{
    const toml::ParseResult t = toml::parse(targets, kTargetsTag);
    const toml::ParseResult e = toml::parse(engine, kEngineTag);
    const toml::ParseResult b = toml::parse(bands, kBandsTag);
    // The parse results outlive this call, so the table pointers stay valid throughout the
    // binding.
    Loaded loaded = detail::bindTables(t.ok ? &t.table : nullptr, e.ok ? &e.table : nullptr,
                                       b.ok ? &b.table : nullptr);
    auto& problems = loaded.problems;
    if (!e.ok)
        problems.insert(problems.begin(), syntaxProblem(Document::engine, e.error));
    if (!t.ok) {
        auto at = problems.end();
        // Steps back over the trailing bands problems. With engine, engine, bands in the list, the
        // new problem lands at index 2, giving engine, engine, targets, bands.
        while (at != problems.begin() && (at - 1)->document == Document::bands)
            --at;
        problems.insert(at, syntaxProblem(Document::targets, t.error));
    }
    if (!b.ok)
        problems.push_back(syntaxProblem(Document::bands, b.error));
    return loaded;
}

Loaded Config::bind(std::string_view targets, std::string_view engine)
{
    // The printed text is a temporary that lives until the call returns, long enough for the view
    // passed in.
    return bind(targets, engine, text(Document::bands));
}

std::string Config::text(Document document)
{
    const toml::embedded::Document* doc = compiledIn(document);
    if (doc == nullptr)
        return {};
    // Tag 0 belongs to none of the bound documents; a printed table is not used to report
    // positions.
    return toml::writeDocument(toml::tableOf(toml::embedded::View::of(*doc), 0));
}

std::optional<Versions> Config::versionsOf(std::string_view targets, std::string_view engine, std::string_view bands)
{
    const toml::ParseResult t = toml::parse(targets, 0);
    const toml::ParseResult e = toml::parse(engine, 0);
    const toml::ParseResult b = toml::parse(bands, 0);
    if (!t.ok || !e.ok || !b.ok)
        return std::nullopt;
    return detail::versionPair(t.table, e.table, b.table);
}

std::optional<Versions> Config::versionsOf(std::string_view targets, std::string_view engine)
{
    return versionsOf(targets, engine, text(Document::bands));
}

Versions Config::versions()
{
    return detail::kCompiledVersions;
}

} // namespace korvane::session::config
