/*
 * Compares a master's crest grid with a source result by exact equality, without any tolerance,
 * and answers false at the first mismatch. The overload with params runs the plain check first,
 * then matches the source against those settings.
 */
#include "core/text/MasterCrestGrid.h"

namespace korvane::session {

namespace {

constexpr std::uint64_t kBlockColumns = 10;
constexpr std::uint64_t kActivityColumns = 5;

} // namespace

bool MasterCrestGrid::compatible(const MasterCrest& master, const analysis::BandCrestResult& source)
{
    if (master.gridMark != 1 || !master.hasValues)
        return false;
    if (source.droppedHops != 0 || source.nonFiniteSamples != 0 || source.invalidReason != 0)
        return false;
    // Written as a negation so that a NaN rate fails too.
    if (!(source.sampleRate > 0.0) || source.sampleRate != static_cast<double>(master.rate))
        return false;
    // The sign is tested before the cast, which would turn a negative count into a huge unsigned
    // one.
    if (source.hopFrames < 0 || static_cast<std::uint64_t>(source.hopFrames) != master.blockRows)
        return false;
    if (source.blockHops != master.blockHops)
        return false;
    if (source.frames < 0 || static_cast<std::uint64_t>(source.frames) != master.gridLength)
        return false;
    if (source.blockCount % kBlockColumns != 0)
        return false;
    const std::uint64_t blocks = source.blockCount / kBlockColumns;
    // With 120 block values and 60 active ones both quotients are 12; 63 active values also divide
    // to 12, hence the remainder test.
    if (blocks != master.blocks || source.activeCount / kActivityColumns != blocks ||
        source.activeCount % kActivityColumns != 0)
        return false;
    return source.bandEdgeHz == master.bandEdgesHz;
}

bool MasterCrestGrid::compatible(const MasterCrest& master, const analysis::BandCrestResult& source,
                                 const analysis::BandCrestParams& params)
{
    return compatible(master, source) && source.configuredHopMs == params.hopMs &&
           source.blockHops == params.blockHops && source.configuredProgrammeFloorDb == params.floorDb &&
           source.bandShareFloorDb == params.bandShareFloorDb && source.bandEdgeHz == params.bandEdgesHz;
}

} // namespace korvane::session
