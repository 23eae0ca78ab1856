/*
 * Renders one stream through `MasteringChain::process`, then again with the chain cut into stages
 * that run some calls behind each other, and requires both results to agree bit for bit.
 * `noisyBeat` and `changes` supply audio and settings, `render` moves each call's buffers from
 * stage to stage through queues, and `Print` gathers what is compared. Calls pass through each
 * stage in their original order, however long the queues are, because the chain carries state from
 * block to block. The last two tests call the stages directly to check which arguments they
 * refuse.
 */
#include "core/mastering/chain/MasteringChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace korvane::mastering;
using Planar = std::vector<std::vector<float>>;

// At the default block of 256 frames this makes 46 whole blocks, or 11776 frames, with 224 still
// waiting in the chain at the end. The tests' floor of 10000 probe values rests on that.
constexpr std::int32_t kFrames = 12000;

// Builds a sine that is louder for the first 600 of each 4800 frames, one radian apart between the
// channels, plus noise. The seed fixes the noise, drawn frame by frame, so equal arguments give
// equal audio and a test can rebuild its input to compare against.
Planar noisyBeat(std::int32_t frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, 0.3f);
    Planar s(2, std::vector<float>(static_cast<std::size_t>(frames)));
    for (std::int32_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < 2; ++c)
            s[c][static_cast<std::size_t>(i)] =
                static_cast<float>((i % 4800 < 600 ? 1.5 : 0.5) * std::sin(0.03 * i + static_cast<double>(c))) + n(rng);
    // A NaN in the right channel, where the stream is long enough to hold frame 777.
    if (frames > 777)
        s[1][777] = std::numeric_limits<float>::quiet_NaN();
    return s;
}

/** A parameter change for each sixth of the stream: gains that glide, the clipper and the
    limiter bypassed and back, the dither's word length and seed, the peak-clip cut, the mix. */
std::vector<MasteringChainParams> changes()
{
    std::vector<MasteringChainParams> c(6);
    korvane::eq::BandParams& band = c[0].eqBands[3];
    band.on = true;
    band.dynOn = true;
    band.dynRangeDb = -6;
    band.lanes[0].freq = 3300;
    band.lanes[0].gainDb = -2;
    c[0].clipper.driveDb = 6;
    c[0].startPeakClipPeakDb = 3;
    c[0].startPeakClipCutDb = 1;
    c[0].monoBass.enabled = true;
    c[0].stereoAir.enabled = true;
    c[0].stereoAir.gainDb = 2;
    // Each set starts as a copy of the one before, so a change lasts until a later set undoes it:
    // the bypasses of `c[2]` are lifted in `c[3]`, while the 16 bits set there stay to the end.
    c[1] = c[0];
    c[1].inputGainDb = 6;
    c[1].preLimiterGainDb = 3;
    c[2] = c[1];
    c[2].bypassLimiter = true;
    c[2].bypassClipper = true;
    c[2].preLimiterGainDb = -3;
    c[3] = c[2];
    c[3].bypassLimiter = false;
    c[3].bypassClipper = false;
    c[3].dither.bits = 16;
    c[4] = c[3];
    c[4].dither.seed = 12345;
    c[4].limiter.ceilingDbTp = -6;
    c[4].limiter.peakClip = true;
    c[4].peakClipPeakDb = 2;
    c[4].peakClipCutDb = 1;
    c[5] = c[4];
    c[5].bypassDither = true;
    c[5].compressorMix = 0.5;
    return c;
}

/** One call's probe with arrays of its own (the limiter half may use it calls later). */
struct CallProbe {
    std::vector<float> compressor, clipper, lanes, gain, peak, cut, captureLeft, captureRight;
    std::vector<float*> capture;
    ChainProbe probe;

    // One internal block is added to the call's frames because frames left from earlier calls can
    // complete a block: with 255 waiting at a block of 256, a one-frame call yields 256 frames.
    // The sizes build on members declared earlier, so the declaration order matters, and `chain`
    // must be prepared before its oversampling is read.
    CallProbe(std::int32_t frames, const MasteringChain& chain, bool frontTraces, bool clipperOutput = true)
        : compressor(static_cast<std::size_t>(frames + chain.internalBlock)), clipper(compressor.size()),
          lanes((compressor.size() / static_cast<std::size_t>(chain.internalBlock) + 1) * 120), gain(compressor.size() * static_cast<std::size_t>(chain.limiterOversampling)), peak(gain.size()), cut(gain.size()),
          captureLeft(compressor.size()), captureRight(compressor.size())
    {
        // The probe holds bare pointers into these vectors, so they must not grow afterwards and
        // the object must not be copied; `render` keeps it behind a `unique_ptr`.
        capture = {captureLeft.data(), captureRight.data()};
        probe.frameCapacity = static_cast<std::int32_t>(compressor.size());
        probe.blockCapacity = static_cast<std::int32_t>(lanes.size() / 120);
        probe.oversampledCapacity = static_cast<std::int32_t>(gain.size());
        // A replayed run leaves the front traces null. Their vectors keep their zeros, which
        // `addTo` still appends, so two runs that ask for the same probes get streams of equal
        // length.
        if (frontTraces) {
            probe.compressorGainTrace = compressor.data();
            probe.clipperSaturationTrace = clipperOutput ? clipper.data() : nullptr;
            probe.eqDynamicsRecord = chain.topology.eq ? lanes.data() : nullptr;
        }
        probe.preLimiterCapture = clipperOutput ? capture.data() : nullptr;
        probe.limiterGainTrace = gain.data();
        probe.limiterPeakTrace = peak.data();
        probe.limiterClipTrace = cut.data();
    }

    /** Appends what the call wrote to the streams of each array. */
    void addTo(std::array<std::vector<float>, 8>& into) const
    {
        const std::vector<float>* arrays[8] = {&compressor, &clipper, &captureLeft, &captureRight,
                                               &lanes,      &gain,    &peak,        &cut};
        // The arrays are larger than what a call fills, so the written counts decide how much is
        // appended. The joined streams then do not show how the run was cut into calls. The lanes
        // take 120 floats for each block.
        const std::int32_t sizes[8] = {probe.framesWritten,
                                       probe.framesWritten,
                                       probe.framesWritten,
                                       probe.framesWritten,
                                       probe.blocksWritten * 120,
                                       probe.oversampledFramesWritten,
                                       probe.oversampledFramesWritten,
                                       probe.oversampledFramesWritten};
        for (std::size_t i = 0; i < 8; ++i)
            into[i].insert(into[i].end(), arrays[i]->begin(), arrays[i]->begin() + sizes[i]);
    }
};

/** One call's blocks at the limiter's input (or at the clipper's, with their clipper handoffs). */
struct CallBlocks {
    std::vector<float> left, right;
    std::vector<LimiterHandoff> handoffs;
    std::vector<ClipperHandoff> clipperHandoffs;
    LimiterBlocks blocks;

    // Leaves room for the frames a call can complete, leftovers included: for 600 frames at a
    // block of 256 the audio holds 856 frames and the handoffs 856 / 256 + 1 = 4. `blocks` points
    // into the vectors, so this object must live until the last stage that reads them has run.
    CallBlocks(std::int32_t frames, std::int32_t internalBlock)
        : left(static_cast<std::size_t>(frames + internalBlock)), right(left.size()),
          handoffs(left.size() / static_cast<std::size_t>(internalBlock) + 1), clipperHandoffs(handoffs.size())
    {
        blocks.audio[0] = left.data();
        blocks.audio[1] = right.data();
        blocks.frameCapacity = static_cast<std::int32_t>(left.size());
        blocks.handoffs = handoffs.data();
        blocks.blockCapacity = static_cast<std::int32_t>(handoffs.size());
        blocks.clipperHandoffs = clipperHandoffs.data();
    }
};

/** One call's blocks short of the limiter's down-sampling. */
struct CallDown {
    std::array<std::vector<float>, 2> oversampled, dry;
    std::vector<LimiterDownHandoff> handoffs;
    LimiterDownBlocks blocks;

    // Sized like `CallBlocks`, with the oversampled audio longer by the chain's factor: 1000
    // frames at a block of 64 and a factor of 8 give 1064 dry and 8512 oversampled samples per
    // channel.
    CallDown(std::int32_t frames, const MasteringChain& chain)
    {
        const auto f = static_cast<std::size_t>(frames + chain.internalBlock);
        for (std::size_t c = 0; c < 2; ++c) {
            // Garbage where nothing is written: a block that reads what it was not given shows.
            oversampled[c].assign(f * static_cast<std::size_t>(chain.limiterOversampling), 1e9f);
            dry[c].assign(f, -1e9f);
            blocks.oversampled[c] = oversampled[c].data();
            blocks.dry[c] = dry[c].data();
        }
        handoffs.resize(f / static_cast<std::size_t>(chain.internalBlock) + 1);
        blocks.frameCapacity = static_cast<std::int32_t>(f);
        blocks.handoffs = handoffs.data();
        blocks.blockCapacity = static_cast<std::int32_t>(handoffs.size());
    }
};

// The tests fill this by position as well as by name, so the order of the fields matters: `{name,
// topology, stored, 1000, -1}` is a run through `process` in calls of 1000 frames, with the other
// fields at their defaults.
struct Case {
    const char* name;
    MasteringChainConfig topology;
    /** Replay stored audio instead of running the front stages. */
    bool stored;
    // Frames per call; `render` shortens a call that would cross into the next sixth of the
    // stream.
    std::int32_t call;
    /** Calls the limiter half runs behind the first half (-1: both in `process`). */
    std::int32_t lag;
    /** Calls the limiter's down-sampling runs behind the rest of the limiter half (-1: the
        limiter half whole in `processFromLimiter`). */
    std::int32_t downLag = -1;
    /** The dither is left to the caller (and so not run). */
    bool deferDither = false;
    /** Calls the clipper stage runs behind the rest of the first half, the limiter half `lag`
        calls behind it (-1: the first half whole in `processToLimiter`). */
    std::int32_t clipperLag = -1;
    /** The probes ask for the clipper's output (its trace, the pre-limiter capture). */
    bool clipperProbes = true;
    /** Calls the limiter's gain computation runs behind its up-sampling (-1: the two in
        `processLimiterUp`); needs a `downLag`. */
    std::int32_t upLag = -1;
    std::int32_t channels = 2;
    std::int32_t frames = kFrames;
};

/** Everything a run leaves: the output, every probe array, the peak columns and the readings. */
struct Print {
    Planar output;
    /** Each probe array's stream over the whole run. */
    std::array<std::vector<float>, 8> probes;
    std::vector<float> columns;
    std::vector<double> readings;

    // Floats are compared by their bits, so a NaN matches the same NaN, which `==` would deny, and
    // 0 differs from -0. The readings use plain `==` on doubles, where a NaN would count as a
    // difference.
    bool operator==(const Print& o) const
    {
        const auto bits = [](const std::vector<float>& a, const std::vector<float>& b) {
            return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) {
                       return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
                   });
        };
        for (std::size_t i = 0; i < probes.size(); ++i)
            if (!bits(probes[i], o.probes[i]))
                return false;
        if (output.size() != o.output.size())
            return false;
        for (std::size_t c = 0; c < output.size(); ++c)
            if (!bits(output[c], o.output[c]))
                return false;
        return bits(columns, o.columns) && readings == o.readings;
    }
};

// Runs the whole stream under one way of splitting the work. `print.output` is input and output at
// once: a call's frames are read by its first stage and overwritten by its last, perhaps several
// calls later, at the offset kept in `at`. Each lag is the number of calls a queue may hold before
// its oldest one moves on.
Print render(const Case& c)
{
    MasteringChain chain;
    EXPECT_TRUE(MasteringChain::prepare(chain, c.channels, c.topology, 44100.0));
    const std::int32_t frames = c.frames;
    std::vector<float> scratch(static_cast<std::size_t>(c.topology.internalBlock) * 4);
    // A column that a run does not write stays at -1, so one written in one run and skipped in
    // another shows in the comparison.
    std::vector<float> columnData(40, -1.0f);
    PeakColumns columns;
    columns.columnData = columnData.data();
    columns.columnCount = columnData.size();
    columns.framesPerColumn = 1500;
    columns.scratch = scratch.data();
    chain.peakColumns = &columns;
    const Planar stored = noisyBeat(frames + c.topology.internalBlock, 5);
    // The source is staged before `reset`, and the check after it confirms that the chain is in
    // the expected mode before any frame is run. The stored audio has another seed than the input
    // and is one block longer.
    if (c.stored) {
        const float* s[2] = {stored[0].data(), stored[1].data()};
        MasteringChain::stageSource(chain, s, frames + c.topology.internalBlock);
    }
    MasteringChain::reset(chain);
    EXPECT_EQ(chain.storedSourceMode, c.stored);
    chain.ditherDeferred = c.deferDither;

    Print print;
    print.output = noisyBeat(frames, 9);
    // A mono run drops the right channel, and with it the NaN in the input.
    print.output.resize(static_cast<std::size_t>(c.channels));
    const std::vector<MasteringChainParams> sets = changes();
    struct Pending {
        std::int32_t at, frames;
        std::unique_ptr<CallProbe> probe;
        std::unique_ptr<CallBlocks> blocks;
    };
    // Calls whose blocks are ready for the limiter half.
    std::deque<Pending> behind;
    // Calls still short of the clipper; they move to `behind` once it has run on them.
    std::deque<Pending> clipping;
    struct Lowering {
        std::int32_t at, frames;
        std::unique_ptr<CallDown> down;
    };
    std::deque<Lowering> lowering;
    // A waiting call keeps its frame offset, and each stage works out its pointers from that. In
    // mono the second pointer is left unset, so the channel count has to go along with the array.
    const auto at = [&](std::int32_t frame, float** into) {
        for (std::int32_t ch = 0; ch < c.channels; ++ch)
            into[ch] = print.output[static_cast<std::size_t>(ch)].data() + frame;
    };
    const auto lower = [&](Lowering& l) {
        float* out[2];
        at(l.at, out);
        EXPECT_TRUE(MasteringChain::processLimiterDown(chain, out, c.channels, l.frames, l.down->blocks));
    };
    // The new call joins before the length is tested, so a `downLag` of 0 runs it at once and 3
    // leaves three calls waiting. Calls come in one at a time, so taking out one is enough to keep
    // the limit.
    const auto toLowering = [&](Lowering l) {
        lowering.push_back(std::move(l));
        if (static_cast<std::int32_t>(lowering.size()) > c.downLag) {
            lower(lowering.front());
            lowering.pop_front();
        }
    };
    // Calls brought up, their gain computation still to run.
    struct Raised {
        Pending pending;
        std::unique_ptr<CallDown> down;
    };
    std::deque<Raised> raised;
    // The up-sampling is given no probe; the limiter's arrays are filled here, so the probe is
    // appended after this step and not before. The call's `CallDown` then moves on to the
    // down-sampling queue.
    const auto gain = [&](Raised& r) {
        Pending& p = r.pending;
        EXPECT_TRUE(MasteringChain::processLimiterGain(chain, p.probe->probe, p.blocks->blocks, r.down->blocks));
        p.probe->addTo(print.probes);
        toLowering({p.at, p.frames, std::move(r.down)});
    };
    // Takes a call as far as the case asks in one go: through the whole limiter half, up to the
    // down-sampling, or through the up-sampling alone. In the last two cases the remaining steps
    // follow from the queues.
    const auto limiterHalf = [&](Pending& p) {
        float* out[2];
        at(p.at, out);
        if (c.downLag < 0) {
            EXPECT_TRUE(
                MasteringChain::processFromLimiter(chain, out, c.channels, p.frames, p.probe->probe, p.blocks->blocks));
        } else if (c.upLag < 0) {
            Lowering l{p.at, p.frames, std::make_unique<CallDown>(p.frames, chain)};
            EXPECT_TRUE(MasteringChain::processLimiterUp(chain, p.probe->probe, p.blocks->blocks, l.down->blocks));
            EXPECT_EQ(l.down->blocks.blocks, p.blocks->blocks.blocks);
            toLowering(std::move(l));
        } else {
            auto down = std::make_unique<CallDown>(p.frames, chain);
            // From here on `p` is emptied and the call is reached through `r.pending`. This branch
            // therefore returns before the `addTo` below, which `gain` does in its place.
            Raised r{std::move(p), std::move(down)};
            EXPECT_TRUE(MasteringChain::processLimiterUpsample(chain, r.pending.blocks->blocks, r.down->blocks));
            EXPECT_EQ(r.down->blocks.blocks, r.pending.blocks->blocks.blocks);
            raised.push_back(std::move(r));
            if (static_cast<std::int32_t>(raised.size()) > c.upLag) {
                gain(raised.front());
                raised.pop_front();
            }
            return;
        }
        p.probe->addTo(print.probes);
    };
    // With `part` at -1 the first set is applied before the first frame is run. Later sets arrive
    // while earlier calls may still wait in the queues, so the results agree only if a late stage
    // uses the settings that belong to its blocks and not the chain's newest ones.
    for (std::int32_t from = 0, part = -1; from < frames;) {
        const std::int32_t sixth = static_cast<std::int32_t>(static_cast<std::int64_t>(from) * 6 / frames);
        if (sixth != part)
            MasteringChain::setParams(chain, sets[static_cast<std::size_t>(part = sixth)]);
        // The first frame of the next sixth.
        const auto end = static_cast<std::int32_t>(((sixth + 1) * static_cast<std::int64_t>(frames) + 5) / 6);
        // Cutting the call at the sixth's end puts each change on the same frame whatever the call
        // length. Of 12000 frames a sixth is 2000, so a length of 333 gives six full calls and one
        // of 2 frames, and 2500 becomes 2000. `end` rounds up: for 12333 frames the first sixth
        // ends at 2056, the first frame for which `from * 6 / frames` is 1.
        const std::int32_t call = std::min(c.call, end - from);
        Pending p{from, call, std::make_unique<CallProbe>(call, chain, !c.stored, c.clipperProbes), nullptr};
        float* io[2];
        at(from, io);
        if (c.lag < 0) {
            EXPECT_TRUE(MasteringChain::process(chain, io, c.channels, call, p.probe->probe));
            p.probe->addTo(print.probes);
        } else {
            p.blocks = std::make_unique<CallBlocks>(call, chain.internalBlock);
            if (c.clipperLag < 0) {
                EXPECT_TRUE(
                    MasteringChain::processToLimiter(chain, io, c.channels, call, p.probe->probe, p.blocks->blocks));
                behind.push_back(std::move(p));
            } else {
                EXPECT_TRUE(
                    MasteringChain::processToClipper(chain, io, c.channels, call, p.probe->probe, p.blocks->blocks));
                clipping.push_back(std::move(p));
                // The same queue rule as for the down-sampling: the oldest call leaves once more
                // than `clipperLag` are waiting.
                if (static_cast<std::int32_t>(clipping.size()) > c.clipperLag) {
                    EXPECT_TRUE(MasteringChain::processClipperBlocks(chain, clipping.front().blocks->blocks));
                    behind.push_back(std::move(clipping.front()));
                    clipping.pop_front();
                }
            }
            // At most one call joined `behind` in this turn, so one step restores the lag. While
            // the clipper's queue is still filling, nothing joined and nothing happens here.
            if (static_cast<std::int32_t>(behind.size()) > c.lag) {
                limiterHalf(behind.front());
                behind.pop_front();
            }
        }
        from += call;
    }
    // The queues are emptied in the order of the chain, since each feeds the next: `clipping` into
    // `behind`, that into `raised` or `lowering`, and `raised` into `lowering`. Emptying a later
    // one first would leave calls unfinished. The limiter half keeps its lag until the clipper has
    // no more calls to give.
    for (; !clipping.empty(); clipping.pop_front()) {
        EXPECT_TRUE(MasteringChain::processClipperBlocks(chain, clipping.front().blocks->blocks));
        behind.push_back(std::move(clipping.front()));
        while (static_cast<std::int32_t>(behind.size()) > c.lag) {
            limiterHalf(behind.front());
            behind.pop_front();
        }
    }
    for (; !behind.empty(); behind.pop_front())
        limiterHalf(behind.front());
    for (; !raised.empty(); raised.pop_front())
        gain(raised.front());
    for (; !lowering.empty(); lowering.pop_front())
        lower(lowering.front());
    print.columns = columnData;
    // Taken once the queues are empty, so that the limiter has seen the same blocks as in a run
    // through `process`.
    print.readings = {static_cast<double>(chain.limiter.maxPeak), static_cast<double>(chain.limiter.clippedFrames),
                      static_cast<double>(chain.limiter.clipperFrames), static_cast<double>(chain.nonFiniteSamples),
                      MasteringChain::limiterReductionP95(chain), MasteringChain::stereoAirShareOne(chain),
                      MasteringChain::stereoAirShareTwo(chain)};
    return print;
}

// Switches on stages beyond the defaults and leaves the block size alone, so the variants derived
// from it change one or two fields each.
MasteringChainConfig everyStage()
{
    MasteringChainConfig t;
    t.monoBass = true;
    t.stereoAir = true;
    t.clipper = true;
    t.startPeakClip = true;
    t.sidechainHpfHz = 80;
    return t;
}

TEST(MasteringChainHalves, TheTwoHalvesApartGiveWhatProcessGives)
{
    MasteringChainConfig noLimiter = everyStage();
    noLimiter.limiter = false;
    MasteringChainConfig smallBlocks = everyStage();
    smallBlocks.internalBlock = 64;
    MasteringChainConfig plain;
    for (const auto& [name, topology, stored] :
         {std::tuple{"every stage", everyStage(), false}, std::tuple{"without the limiter", noLimiter, false},
          std::tuple{"blocks of 64", smallBlocks, false}, std::tuple{"stored audio", plain, true}}) {
        SCOPED_TRACE(name);
        // The reference runs in calls of 1000 frames and the others in different lengths, so a
        // match also shows that the result does not depend on where the stream is cut.
        const Print whole = render({name, topology, stored, 1000, -1});
        // Keeps two empty streams from passing as a match. In the stored case these values are
        // zeros, since the compressor trace is not asked for, but their number still follows the
        // frames written.
        EXPECT_GT(whole.probes[0].size(), 10000u);
        EXPECT_GT(whole.probes[5].size(), 10000u);
        for (const std::int32_t call : {1, 333, 1024, 2500})
            for (const std::int32_t lag : {0, 1, 5}) {
                // A length of 1 means 12000 calls with buffers of their own, so the deepest queue
                // is left to the longer calls.
                if (call == 1 && lag == 5)
                    continue;
                EXPECT_TRUE(render({name, topology, stored, call, lag}) == whole) << "call " << call << ", lag " << lag;
            }
    }
}

TEST(MasteringChainHalves, TheLimiterHalfWithItsDownSamplingApartGivesWhatProcessGives)
{
    // The changes fade the limiter out, bypass it, reset it and fade it back in, so that blocks
    // reach the down-sampling limited, mixed with their dry audio, dry alone, and after a reset.
    MasteringChainConfig noLimiter = everyStage();
    noLimiter.limiter = false;
    // With no dither in the chain there is nothing to defer, so this variant runs with the
    // deferral off; the others need it on, or `processLimiterUp` refuses the call.
    MasteringChainConfig noDither = everyStage();
    noDither.dither = false;
    MasteringChainConfig smallBlocks = everyStage();
    smallBlocks.internalBlock = 64;
    smallBlocks.oversampleFactor = 8;
    MasteringChainConfig plain;
    for (const auto& [name, topology, stored, deferred] :
         {std::tuple{"every stage", everyStage(), false, true}, std::tuple{"without the limiter", noLimiter, false, true},
          std::tuple{"without the dither", noDither, false, false},
          std::tuple{"blocks of 64, 8x", smallBlocks, false, true}, std::tuple{"stored audio", plain, true, true}}) {
        SCOPED_TRACE(name);
        // The reference leaves out the dither as well, so that both outputs are compared before
        // it.
        const Print whole = render({name, topology, stored, 1000, -1, -1, deferred});
        EXPECT_GT(whole.probes[5].size(), 10000u);
        for (const std::int32_t call : {1, 333, 1024, 2500})
            for (const auto& [lag, downLag] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{1, 1}, std::pair{5, 0}}) {
                // For one-frame calls this leaves the lags (0, 0) and (1, 1).
                if (call == 1 && lag + downLag > 2)
                    continue;
                EXPECT_TRUE(render({name, topology, stored, call, lag, downLag, deferred}) == whole)
                    << "call " << call << ", lag " << lag << ", down-sampling lag " << downLag;
            }
    }
}

TEST(MasteringChainHalves, TheFirstHalfWithItsClipperApartGivesWhatProcessGives)
{
    // The changes drive the clipper, fade it out, bypass it and fade it back in; a replayed run
    // hands the clipper nothing to do.
    MasteringChainConfig noClipper = everyStage();
    noClipper.clipper = false;
    MasteringChainConfig smallBlocks = everyStage();
    smallBlocks.internalBlock = 64;
    MasteringChainConfig plain;
    for (const auto& [name, topology, stored] :
         {std::tuple{"every stage", everyStage(), false}, std::tuple{"without the clipper", noClipper, false},
          std::tuple{"blocks of 64", smallBlocks, false}, std::tuple{"stored audio", plain, true}}) {
        SCOPED_TRACE(name);
        Case whole{name, topology, stored, 1000, -1};
        // `processToClipper` refuses a probe that asks for the clipper's output, so the reference
        // goes without it too. Those arrays then hold zeros in both runs and compare equal.
        whole.clipperProbes = false;
        const Print print = render(whole);
        EXPECT_GT(print.probes[0].size(), 10000u);
        for (const std::int32_t call : {1, 333, 1024, 2500})
            for (const auto& [clipperLag, lag, downLag] :
                 {std::tuple{0, 0, -1}, std::tuple{0, 3, -1}, std::tuple{2, 1, -1}, std::tuple{5, 0, -1},
                  std::tuple{1, 1, 1}}) {
                // One-frame calls keep the lags (0, 0, -1) and (1, 1, 1), so the split into four
                // is still run at that length.
                if (call == 1 && clipperLag + lag > 2)
                    continue;
                // By position, the seventh value defers the dither exactly when the down-sampling
                // runs apart, and the last one turns the clipper's probes off as in the reference.
                Case apart{name, topology, stored, call, lag, downLag, downLag >= 0, clipperLag, false};
                if (downLag >= 0) {
                    // The limiter's down-sampling apart as well needs the dither deferred.
                    Case reference = whole;
                    reference.deferDither = true;
                    EXPECT_TRUE(render(apart) == render(reference)) << "call " << call << ", all four apart";
                    continue;
                }
                EXPECT_TRUE(render(apart) == print)
                    << "call " << call << ", clipper lag " << clipperLag << ", lag " << lag;
            }
    }
}

TEST(MasteringChainHalves, TheLimitersUpSamplingApartFromItsGainComputationGivesWhatProcessGives)
{
    // As for the down-sampling, blocks reach the gain computation limited, fading, bypassed and
    // reset, and in the blocks handed over after a reset the up-sampling already starts from
    // silence.
    MasteringChainConfig noLimiter = everyStage();
    noLimiter.limiter = false;
    MasteringChainConfig noDither = everyStage();
    noDither.dither = false;
    MasteringChainConfig smallBlocks = everyStage();
    smallBlocks.internalBlock = 64;
    smallBlocks.oversampleFactor = 8;
    MasteringChainConfig plain;
    MasteringChainConfig monoClipper;
    monoClipper.clipper = true;
    // Adds channels and length to the variants. The odd lengths do not divide by 6, so the sixths
    // differ in size, and they end inside a block: 12333 frames leave 45 over at a block of 256,
    // and 11923 leave 147.
    struct Table {
        const char* name;
        MasteringChainConfig topology;
        bool stored, deferred;
        std::int32_t channels, frames;
    };
    for (const Table& t : {Table{"every stage", everyStage(), false, true, 2, kFrames},
                           Table{"without the limiter", noLimiter, false, true, 2, kFrames},
                           Table{"without the dither", noDither, false, false, 2, kFrames},
                           Table{"blocks of 64, 8x", smallBlocks, false, true, 2, kFrames},
                           Table{"stored audio", plain, true, true, 2, kFrames},
                           Table{"stored audio, mono, odd length", plain, true, true, 1, kFrames + 333},
                           Table{"mono, odd length", monoClipper, false, true, 1, kFrames - 77}}) {
        SCOPED_TRACE(t.name);
        Case whole{t.name, t.topology, t.stored, 1000, -1, -1, t.deferred};
        whole.channels = t.channels;
        whole.frames = t.frames;
        const Print reference = render(whole);
        EXPECT_GT(reference.probes[5].size(), 10000u);
        for (const std::int32_t call : {1, 333, 1024, 2500})
            for (const auto& [lag, upLag, downLag] :
                 {std::tuple{0, 0, 0}, std::tuple{0, 2, 1}, std::tuple{1, 0, 3}, std::tuple{3, 1, 0}}) {
                // Counts all three queues together; one-frame calls keep (0, 0, 0) and (0, 2, 1).
                if (call == 1 && lag + upLag + downLag > 3)
                    continue;
                // Copying the reference keeps its channels, length and dither setting, so the two
                // runs differ just in how the work is cut.
                Case apart = whole;
                apart.call = call;
                apart.lag = lag;
                apart.upLag = upLag;
                apart.downLag = downLag;
                EXPECT_TRUE(render(apart) == reference)
                    << "call " << call << ", lag " << lag << ", gain lag " << upLag << ", down-sampling lag " << downLag;
            }
    }
}

TEST(MasteringChainHalves, TheClipperApartNeedsItsHandoffsAndNoProbeOfItsOutput)
{
    MasteringChainConfig topology;
    topology.clipper = true;
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, topology, 48000.0));
    Planar audio = noisyBeat(600, 2);
    float* io[2] = {audio[0].data(), audio[1].data()};
    CallBlocks room(600, chain.internalBlock);
    // The copy shares the audio and handoff arrays of `room` but has a block count of its own.
    LimiterBlocks noHandoffs = room.blocks;
    noHandoffs.clipperHandoffs = nullptr;
    ChainProbe probe;
    EXPECT_FALSE(MasteringChain::processToClipper(chain, io, 2, 600, probe, noHandoffs));
    // Asks for the clipper's trace and the pre-limiter capture, neither of which exists before the
    // clipper has run.
    CallProbe traced(600, chain, true);
    EXPECT_FALSE(MasteringChain::processToClipper(chain, io, 2, 600, traced.probe, room.blocks));
    ASSERT_TRUE(MasteringChain::processToClipper(chain, io, 2, 600, probe, room.blocks));
    // Two blocks also show that the refused calls took in no frames: their 1200 would have left
    // 176 waiting, and with 600 more this call would complete three.
    ASSERT_EQ(room.blocks.blocks, 2);
    EXPECT_TRUE(room.clipperHandoffs[0].run && room.clipperHandoffs[0].applied);
    EXPECT_FALSE(room.clipperHandoffs[1].applied);
    // The copy was made before the count was known. Setting it makes the missing handoffs the
    // reason for the refusal, and not a list with no blocks.
    noHandoffs.blocks = 2;
    EXPECT_FALSE(MasteringChain::processClipperBlocks(chain, noHandoffs));
    EXPECT_TRUE(MasteringChain::processClipperBlocks(chain, room.blocks));
}

TEST(MasteringChainHalves, TheLimiterHalfTakesOnlyTheBlocksItsFramesComplete)
{
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, MasteringChainConfig{}, 48000.0));
    Planar audio = noisyBeat(600, 2);
    float* io[2] = {audio[0].data(), audio[1].data()};
    ChainProbe probe;
    CallBlocks room(600, chain.internalBlock);
    LimiterBlocks tooSmall = room.blocks;
    // Room for one block where 600 frames complete two. The call has to be refused before it takes
    // in any frames, or the count of two further down would not come out.
    tooSmall.blockCapacity = 1;
    EXPECT_FALSE(MasteringChain::processToLimiter(chain, io, 2, 600, probe, tooSmall)); // two blocks
    EXPECT_FALSE(MasteringChain::processToLimiter(chain, io, 1, 600, probe, room.blocks));
    ASSERT_TRUE(MasteringChain::processToLimiter(chain, io, 2, 600, probe, room.blocks));
    EXPECT_EQ(room.blocks.blocks, 2);
    // Other frames than those that completed the blocks are refused, the output untouched.
    EXPECT_FALSE(MasteringChain::processFromLimiter(chain, io, 2, 200, probe, room.blocks));
    // From an empty limiter half, 200 frames complete no block and 800 complete three, while two
    // were handed over.
    EXPECT_FALSE(MasteringChain::processFromLimiter(chain, io, 2, 800, probe, room.blocks));
    // The same seed rebuilds the input as it was before the calls. At 600 frames it holds no NaN,
    // which would not equal itself.
    EXPECT_EQ(audio[0][0], noisyBeat(600, 2)[0][0]);
    EXPECT_TRUE(MasteringChain::processFromLimiter(chain, io, 2, 600, probe, room.blocks));
    EXPECT_EQ(audio[0][0], 0.0f); // the silence a chain starts with
    // The limiter half counts its waiting frames itself: 600 less two blocks of 256 leaves 88.
    EXPECT_EQ(chain.limiterFill, 600 - 512);

    // Apart from its down-sampling, the limiter half needs the dither deferred and room for the
    // blocks; the down-sampling takes only the frames its blocks complete.
    MasteringChain::reset(chain);
    ASSERT_TRUE(MasteringChain::processToLimiter(chain, io, 2, 600, probe, room.blocks));
    CallDown down(600, chain);
    EXPECT_FALSE(MasteringChain::processLimiterUp(chain, probe, room.blocks, down.blocks));
    // The chain's dither is on by default, and the same call is accepted once the caller has taken
    // it over.
    chain.ditherDeferred = true;
    // Again room for one block where two are waiting; the full-sized buffers then succeed, so the
    // refusal has used up nothing.
    LimiterDownBlocks small = down.blocks;
    small.blockCapacity = 1;
    EXPECT_FALSE(MasteringChain::processLimiterUp(chain, probe, room.blocks, small));
    ASSERT_TRUE(MasteringChain::processLimiterUp(chain, probe, room.blocks, down.blocks));
    EXPECT_EQ(down.blocks.blocks, 2);
    const float before = audio[0][0];
    // The frames are checked against the block count as in `processFromLimiter`, and a single
    // channel does not fit a chain prepared for two.
    EXPECT_FALSE(MasteringChain::processLimiterDown(chain, io, 2, 200, down.blocks));
    EXPECT_FALSE(MasteringChain::processLimiterDown(chain, io, 2, 800, down.blocks));
    EXPECT_FALSE(MasteringChain::processLimiterDown(chain, io, 1, 600, down.blocks));
    EXPECT_EQ(audio[0][0], before);
    EXPECT_TRUE(MasteringChain::processLimiterDown(chain, io, 2, 600, down.blocks));
    EXPECT_EQ(audio[0][0], 0.0f);
    // 88 again and not 176, because `reset` dropped the frames left over from the first pass.
    EXPECT_EQ(chain.limiterFill, 600 - 512);
}

} // namespace
