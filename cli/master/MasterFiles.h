#pragma once

#include "cli/master/MasterRecords.h"
#include "measure/files/MasterFiles.h"

#include <functional>
#include <string>

namespace orvello::cli::master {

/** The form a master is written in: the asked format, the asked bits or the master's own (24
    without either), at most 24 bits for FLAC and AIFF. */
vantrel::files::Delivery deliveryOf(const MasterAsk& ask, const vantrel::MasterResult& result);

/** The folder and name (case-folded, before its number and extension) that `writeMasterFile`
    gives a master of `targetName` made from `source`: masters whose keys differ never take each
    other's file name, whatever order they are written in. */
std::string masterNameKey(const MasterAsk& ask, const std::string& source, const std::string& targetName,
                          bool precise);

/** Why a master of `targetName` made from `source` cannot be written where the ask puts it, found
    before any work: the folder is a file or lies under one, cannot be made or written in, or the
    master's name or path is longer than its file system takes (counting the temporary a write
    goes through). Empty when nothing stands in the way; the check leaves nothing behind. */
std::string masterPlaceProblem(const MasterAsk& ask, const std::string& source, const std::string& targetName,
                               bool precise);

/** Writes a master beside its source (or into the asked folder, made when missing) as
    "<stem> (<target>[, precise]).<ext>" under the first free name, never over anything. True
    with `file` and `format` set, or false with `problem` set ("cancelled" when `cancelled` said
    true during the write, which then leaves nothing behind). */
bool writeMasterFile(const MasterAsk& ask, vantrel::MasterResult& result, const std::string& source, bool precise,
                     std::string& file, std::string& format, std::string& problem,
                     const std::function<bool()>& cancelled = {});

/** A master written ahead, while its job still runs, into a temporary in the folder it is to go
    to, so that its audio need not be held until the job is final: `placeMasterFile` names it
    then, and a master never placed leaves nothing when this goes. */
struct StagedMaster {
    vantrel::files::Staged file;
    /** Writing the master added dither. */
    bool dithered = false;
    /** The folder the staging made, empty when it was there already. */
    std::string madeFolder;
};

/** Writes the master's samples as `writeMasterFile` would into a temporary kept in `staged`,
    making the folder when missing. False when it could not (`staged` then holds nothing, and
    `problem`, when given, says why): the master is then written whole when its job is final,
    as without staging, unless the disk refused the write. */
bool stageMasterFile(const MasterAsk& ask, const vantrel::MasterResult& result, const std::string& source, bool precise,
                     StagedMaster& staged, const std::function<bool()>& cancelled = {},
                     std::string* problem = nullptr);

/** `writeMasterFile` for a staged master: the staged temporary takes the first free name in
    place of a write of the result's audio (which may be gone). */
bool placeMasterFile(const MasterAsk& ask, vantrel::MasterResult& result, const std::string& source, bool precise,
                     StagedMaster& staged, std::string& file, std::string& format, std::string& problem,
                     const std::function<bool()>& cancelled = {});

} // namespace orvello::cli::master
