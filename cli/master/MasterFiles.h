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

/** Writes a master beside its source (or into the asked folder, made when missing) as
    "<stem> (<target>[, precise]).<ext>" under the first free name, never over anything. True
    with `file` and `format` set, or false with `problem` set ("cancelled" when `cancelled` said
    true during the write, which then leaves nothing behind). */
bool writeMasterFile(const MasterAsk& ask, vantrel::MasterResult& result, const std::string& source, bool precise,
                     std::string& file, std::string& format, std::string& problem,
                     const std::function<bool()>& cancelled = {});

} // namespace orvello::cli::master
