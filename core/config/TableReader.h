#pragma once

#include "core/config/Problem.h"
#include "core/toml/Decimal.h"
#include "core/toml/Table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::session::config::detail {

/** One fault recorded while binding a document. `kind` is the Fault value
    minus one (0 Missing, 1 WrongType, 2 OutOfRange, 3 UnknownKey, 4 Refused). */
struct BindFault {
    std::uint32_t kind = 0;
    std::string key;
    toml::Position position;
    std::uint32_t refusal = 0;
};

/** The fault list of one document's binding, in recording order. */
using FaultList = std::vector<BindFault>;

/** Inclusive bounds of a number; an absent side is not tested. */
struct Bounds {
    std::optional<double> min;
    std::optional<double> max;
};

/** Inclusive bounds of a 32-bit integer; an absent side is not tested. */
struct IntBounds {
    std::optional<std::int32_t> min;
    std::optional<std::int32_t> max;
};

/** Appends a key to a dotted path as every path spells it: bare when made of
    ASCII letters, digits, '-' and '_' (and not empty), else quoted with TOML
    escapes. */
void appendKey(std::string& path, std::string_view key);

/**
    The binders' cursor over one table. Every read looks its key up (marking the
    entry consumed), checks the value and either writes the destination and
    answers true, or records one fault with the key's dotted path and position
    and leaves the destination as it was. Nothing throws or stops binding.
*/
class TableReader {
public:
    /** A reader over a table; `faults` is the document's list (not owned), `path` the table's path. */
    TableReader(const toml::Table& table, FaultList& faults, std::string path = {});

    /** A reader for a sub-table of this one, at path.key. */
    TableReader child(const toml::Table& table, std::string_view key) const;

    /** The table read. */
    const toml::Table& table() const { return *table_; }
    /** The fault list shared by the document's readers. */
    FaultList& faults() const { return *faults_; }
    /** This table's dotted path; empty for the root. */
    const std::string& path() const { return path_; }
    /** The dotted path of a key of this table. */
    std::string pathOf(std::string_view key) const;

    /** The value at key (marked consumed), or null. A required key that is
        absent records Missing at the table's position. */
    const toml::Value* find(std::string_view key, bool optional = false);
    /** A string value. */
    bool readString(std::string_view key, std::string* out, bool optional = false);
    /** A number: integers within +-900,719,925,474,099, valid decimals exactly,
        then tested against the bounds. */
    bool readNumber(std::string_view key, double* out, Bounds bounds = {}, bool optional = false);
    /** A 32-bit integer within the bounds; decimals are WrongType. */
    bool readInt(std::string_view key, std::int32_t* out, IntBounds bounds = {}, bool optional = false);
    /** A bool. */
    bool readBool(std::string_view key, bool* out, bool optional = false);
    /** An array of strings; replaces out on success. */
    bool readStrings(std::string_view key, std::vector<std::string>* out, bool optional = false);
    /** Records Refused for key (consuming it when present), at its value or the table. */
    void refuse(std::string_view key, Refusal refusal);
    /** Records UnknownKey for every entry no read looked up, once. */
    void rejectUnread();

    /** Appends a fault for a path at a position. */
    void record(Fault fault, std::string key, const toml::Position& at, Refusal refusal = Refusal::None) const;

private:
    const toml::Table* table_;
    FaultList* faults_;
    std::string path_;
    std::vector<bool> consumed_;
    bool closed_ = false;
};

/** Opens the sub-table at key by the section frame: absent gives Missing (unless
    optional), a value that is no table gives WrongType; else a child reader. */
std::optional<TableReader> openTable(TableReader& parent, std::string_view key, bool optional = false);

/** The number at key as an exact decimal, without consuming or recording: an
    integer v within +-900,719,925,474,099 gives {10 v, scale 1}; a valid decimal
    itself; anything else nothing. */
std::optional<toml::Decimal> decimalAt(const toml::Table& table, std::string_view key);

/** Refuses with Duplicate every element of key that repeats an earlier one. */
void refuseDuplicates(FaultList& faults, TableReader& reader, std::string_view key,
                      const std::vector<std::string>& values);

/** Turns a document's faults into problems, in order. */
void appendProblems(const FaultList& faults, Document document, std::vector<Problem>& problems);

} // namespace korvane::session::config::detail
