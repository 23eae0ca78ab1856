/*
 * Checks when a master crest may be compared with a source result. Every test starts from a
 * matching Pair and changes it, so a refusal can be traced to the change. The form with two
 * arguments looks at the measured grids alone; the form with three also requires the settings
 * behind the source to equal the given parameters.
 */
#include "core/text/MasterCrestGrid.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace {

using korvane::analysis::BandCrestParams;
using korvane::analysis::BandCrestResult;
using korvane::session::MasterCrest;
using korvane::session::MasterCrestGrid;

constexpr std::uint64_t kBlocks = 12;

/** A whole source result of 12 blocks at 48 kHz and a master crest measured on the same grid. */
struct Pair {
    // A block takes ten values and five activity entries, so 12 blocks give 120 and 60. The cases
    // below shift these counts to break the division or the number of rows.
    std::vector<double> blockValues = std::vector<double>(kBlocks * 10, 0.5);
    std::vector<double> activity = std::vector<double>(kBlocks * 5, 1.0);
    BandCrestResult source;
    MasterCrest master;

    Pair()
    {
        // The numbers have to agree with each other: 19200 frames at 48000 Hz last 0.4 s, and 12
        // such blocks make 230400 frames. Fields not set here, such as the source's band edges,
        // keep their defaults, which the values given to the master match.
        source.sampleRate = 48000.0;
        source.hopFrames = 19200;
        source.frames = 230400;
        source.invalidReason = 0;
        // The source points into the vectors of this same object. A copied Pair would still point
        // at the buffers of the one it was copied from, so the tests build each Pair in place.
        source.blocks = blockValues.data();
        source.blockCount = blockValues.size();
        source.active = activity.data();
        source.activeCount = activity.size();
        master.gridMark = 1;
        master.hasValues = true;
        master.rate = 48000;
        master.blockRows = 19200;
        master.blockHops = 4;
        master.bandEdgesHz = {120.0, 2000.0, 6000.0};
        master.gridLength = 230400;
        master.blocks = kBlocks;
    }
};

TEST(MasterCrestGrid, SameGridCompares)
{
    const Pair p;
    EXPECT_TRUE(MasterCrestGrid::compatible(p.master, p.source));
    // Default parameters equal the settings a default source result carries, so the stricter form
    // accepts the same pair.
    EXPECT_TRUE(MasterCrestGrid::compatible(p.master, p.source, BandCrestParams{}));
    // The master crest's own state plays no part.
    Pair unavailable;
    unavailable.master.state = code(korvane::session::MeasurementStatus::willNotCome);
    EXPECT_TRUE(MasterCrestGrid::compatible(unavailable.master, unavailable.source));
}

TEST(MasterCrestGrid, EachBrokenConditionAloneRefuses)
{
    // Each entry breaks one condition and leaves the rest intact. Rate 0 is set on both sides to
    // show that equal rates are not enough, and 2000.0000001 shows that edges are compared without
    // tolerance. An activity count of 55 is still whole rows, but for 11 blocks instead of 12,
    // while 61 is not whole rows at all.
    const std::vector<std::pair<const char*, std::function<void(Pair&)>>> cases = {
        {"grid mark 0", [](Pair& p) { p.master.gridMark = 0; }},
        {"grid mark 2", [](Pair& p) { p.master.gridMark = 2; }},
        {"no values", [](Pair& p) { p.master.hasValues = false; }},
        {"dropped hops", [](Pair& p) { p.source.droppedHops = 1; }},
        {"non-finite samples", [](Pair& p) { p.source.nonFiniteSamples = 3; }},
        {"invalid", [](Pair& p) { p.source.invalidReason = 1; }},
        {"rate 0 on both", [](Pair& p) { p.source.sampleRate = 0.0; p.master.rate = 0; }},
        {"other rate", [](Pair& p) { p.source.sampleRate = 44100.0; }},
        {"rate NaN", [](Pair& p) { p.source.sampleRate = std::numeric_limits<double>::quiet_NaN(); }},
        {"block rows", [](Pair& p) { p.master.blockRows = 4800; }},
        {"negative rows", [](Pair& p) { p.source.hopFrames = -1; }},
        {"block hops", [](Pair& p) { p.source.blockHops = 2; }},
        {"grid length", [](Pair& p) { p.master.gridLength = 230401; }},
        {"block values not whole blocks", [](Pair& p) { p.source.blockCount = kBlocks * 10 - 1; }},
        {"block count", [](Pair& p) { p.master.blocks = kBlocks + 1; }},
        {"activity rows", [](Pair& p) { p.source.activeCount = kBlocks * 5 - 5; }},
        {"activity not whole rows", [](Pair& p) { p.source.activeCount = kBlocks * 5 + 1; }},
        {"low edge", [](Pair& p) { p.master.bandEdgesHz[0] = 125.0; }},
        {"middle edge", [](Pair& p) { p.source.bandEdgeHz[1] = 2000.0000001; }},
        {"high edge", [](Pair& p) { p.master.bandEdgesHz[2] = 8000.0; }},
    };
    for (const auto& [name, breakIt] : cases) {
        // A fresh pair for each case keeps one change from hiding the next.
        Pair p;
        breakIt(p);
        EXPECT_FALSE(MasterCrestGrid::compatible(p.master, p.source)) << name;
        // The form with three arguments must refuse too, so matching settings cannot make up for a
        // broken grid.
        EXPECT_FALSE(MasterCrestGrid::compatible(p.master, p.source, BandCrestParams{})) << name;
    }
}

TEST(MasterCrestGrid, ThreeArgumentsAlsoNeedTheSettings)
{
    // These settings leave the measured grid as it is, so the form with two arguments still
    // accepts the pair. A hop of NaN stands for an unknown setting and counts as a mismatch.
    const std::vector<std::pair<const char*, std::function<void(BandCrestResult&)>>> sourceCases = {
        {"hop", [](BandCrestResult& s) { s.configuredHopMs = 50.0; }},
        {"hop unknown", [](BandCrestResult& s) { s.configuredHopMs = std::numeric_limits<double>::quiet_NaN(); }},
        {"programme floor", [](BandCrestResult& s) { s.configuredProgrammeFloorDb = -60.0; }},
        {"band-share floor", [](BandCrestResult& s) { s.bandShareFloorDb = -30.0; }},
    };
    for (const auto& [name, change] : sourceCases) {
        Pair p;
        change(p.source);
        EXPECT_TRUE(MasterCrestGrid::compatible(p.master, p.source)) << name;
        EXPECT_FALSE(MasterCrestGrid::compatible(p.master, p.source, BandCrestParams{})) << name;
    }
    // Now the pair stays intact and the requested parameters differ instead. Block hops and band
    // edges appear here as well, since agreement between master and source does not mean that both
    // agree with the request.
    const std::vector<std::pair<const char*, std::function<void(BandCrestParams&)>>> paramCases = {
        {"hop", [](BandCrestParams& q) { q.hopMs = 200.0; }},
        {"block hops", [](BandCrestParams& q) { q.blockHops = 8; }},
        {"floor", [](BandCrestParams& q) { q.floorDb = -80.0; }},
        {"band-share floor", [](BandCrestParams& q) { q.bandShareFloorDb = -45.0; }},
        {"edge", [](BandCrestParams& q) { q.bandEdgesHz[1] = 2500.0; }},
    };
    for (const auto& [name, change] : paramCases) {
        const Pair p;
        BandCrestParams q;
        change(q);
        EXPECT_FALSE(MasterCrestGrid::compatible(p.master, p.source, q)) << name;
    }
}

} // namespace
