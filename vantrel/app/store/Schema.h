#pragma once

#include "vantrel/app/store/Sqlite.h"

#include <array>
#include <cstdint>
#include <string_view>

/** The format of a project's "project.db": its upgrade scripts and the migration that brings a
    database of any older version to the current one. */
namespace orvello::vantrel::schema
{

/** The schema version this program writes into "PRAGMA user_version". */
inline constexpr int version = 16;

/** The upgrade scripts: script v takes a database from version v to version v + 1. Each is a text
    of several statements run whole. */
const std::array<std::string_view, version>& scripts();

/**
    Brings the database to the current version in one "BEGIN IMMEDIATE" transaction: runs the
    scripts from its version on, gives projects older than version 4 createdMs as their creation
    and opening time, and writes the version. Foreign-key enforcement is off while the scripts run
    and is restored afterwards.

    A database that cannot be read, or that is refused, is left as it was: a newer version is
    refused with "the project was saved by a newer Vantrel (schema N, this one reads up to 16)",
    and a negative version, a version-0 database that already holds tables, or a versioned one
    without its project table with "not a Vantrel project". These refusals are decided by reads
    alone, before anything is written. Any failing statement rolls the whole upgrade back.

    Throws sqlite::StoreError.
*/
void migrate(sqlite::Db& db, std::int64_t createdMs);

/** Refuses, by reads alone, a database that migrate would refuse: a newer, negative or foreign
    version, with migrate's texts. Throws sqlite::StoreError. */
void refuseByReads(sqlite::Db& db);

} // namespace orvello::vantrel::schema
