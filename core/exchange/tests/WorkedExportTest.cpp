/*
 * Checks the TOML text written for a finished master, mostly by comparing whole tables or lines
 * exactly. A test takes a fixture master, changes its project, report or chain record, renders it
 * to text and cuts out the part it judges with the small string helpers at the top. Each value
 * line carries a word after " # " that tells who decided the value: target, hand, machine or
 * default, so the tests judge value and word together. Later tests turn to the writer itself, with
 * a counting pass followed by a writing pass, and to two TOML readers that must accept the result.
 */
#include "core/exchange/tests/CountingAllocator.h"
#include "core/exchange/tests/PythonToml.h"
#include "core/exchange/tests/WorkedMaster.h"
#include "core/toml/Parser.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace korvane::session::detail {
namespace {

using fixtures::WorkedMaster;
using fixtures::workedMaster;
using fixtures::workedText;

/** The text from its start up to and including the line `[name]`. */
std::string upTo(const std::string& text, const std::string& name)
{
    // The leading newline ties the match to a header on its own line that isn't the first of the
    // text. "[[renderState.eqBands]]" can't match "renderState", since the pattern wants a single
    // bracket right before the name.
    const std::size_t at = text.find("\n[" + name + "]\n");
    // The 4 counts the two newlines and two brackets around the name. A name that isn't found
    // gives back the whole text, so a comparison then fails with everything on display.
    return at == std::string::npos ? text : text.substr(0, at + name.size() + 4);
}

/** The lines of one table, `[name]` and the empty line before it excluded. */
std::string table(const std::string& text, const std::string& name)
{
    const std::size_t at = text.find("\n[" + name + "]\n");
    if (at == std::string::npos)
        return {};
    // Points at the first character after the header's own newline.
    const std::size_t from = at + name.size() + 4;
    // An empty line ends a table, and the last table runs to the end of the text. The + 1 keeps
    // the newline of the last value line, so expected strings end in "\n" in both cases.
    const std::size_t end = text.find("\n\n", from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end + 1 - from);
}

std::vector<std::string> linesOf(const std::string& text)
{
    // A final newline adds no empty entry, because getline yields nothing after it. Empty lines
    // between tables do come out as empty strings, and callers have to pass over them.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

/** The comment word of a value line. */
std::string wordOf(const std::string& line)
{
    // Searches from the right, so a " # " inside a quoted value would not be taken for the start
    // of the word. Header lines have no such mark and give an empty string.
    const std::size_t at = line.rfind(" # ");
    return at == std::string::npos ? std::string{} : line.substr(at + 3);
}

// A line without " = " comes back whole, because substr then runs to the end. A table header
// therefore never equals a plain key such as "on".
std::string keyOf(const std::string& line) { return line.substr(0, line.find(" = ")); }

// Sets values that pull apart where a number comes from and who gets the credit for it, then
// compares everything up to the render state. The parameters and EQ bands that follow have tests
// of their own.
TEST(WorkedExport, AChainMasterFromItsHeadToItsRenderStateByteForByte)
{
    WorkedMaster m = workedMaster(DeliveryMode::mastered);
    Project& p = m.row.recipe.project;
    // Hand edits are a value plus a flag that it was set. With the flag true, the line shows -12.5
    // with the word hand in place of the target's own loudness.
    p.targetEdits.lufs = {-12.5, true};
    p.devices.hpf.machine.fq = 31.0;
    // The project asks for ratio 4 by hand while the compressor below runs at 3. The expected line
    // is "ratio = 3 # hand": the value is what ran, the word stays with the hand. The turned ratio
    // also makes the glue count as switched on by hand.
    p.devices.glue.hand.ratio = {4.0, true};
    p.devices.bands.hand.air = {1.5, true};
    // EQ band 1 is the high-pass filter. With the band running and the project's placed default
    // also on, the line reads "on = true # default".
    m.chain.params.eqBands[1].on = true;
    m.chain.params.compressor.ratio = 3.0;
    // Because this master has a waterfall, the glue mix is taken from here: 0.75 with the word
    // machine, where the project's placed mix is 0.4.
    m.chain.params.compressorMix = 0.75;
    m.chain.params.clipper.mix = 0.5f;
    MasterWaterfall& w = m.row.report->waterfall.emplace();
    // The order is asked, reached, dB, setting, stop, drive. An empty optional leaves its line out
    // of the table, and the stop is a number that the text shows as a keyword, here 0 for
    // "reached".
    w.glue = {0.5, 0.25, 1.5, 0.75, 0, std::nullopt};
    // Stop 6 prints as "notSounding", and the drive 2.5 goes to the saturation table as "drive =
    // 2.5 # machine", not to the waterfall table.
    w.saturation = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 6, 2.5};
    w.cut = {std::nullopt, std::nullopt, 0.5, std::nullopt, 4, std::nullopt};
    w.limiter = {std::nullopt, 1.0, 3.0, std::nullopt, 13, std::nullopt};
    w.totalDb = 5.0;
    w.extraPasses = 2;
    w.aloneLufs = -9.5;
    w.regrownDb = 0.25;
    // The placed defaults these lines are judged against.
    const Devices& d = p.devices;
    // These hold the premises of the expected words. The dither is off in the project, for
    // example, yet the chain ran it, so its line must read "on = true # machine". If the defaults
    // move, the test stops here and not in a long text difference.
    ASSERT_TRUE(d.hpf.machine.on);
    ASSERT_FALSE(d.glue.machine.on);
    ASSERT_FALSE(d.dither.machine.on);
    ASSERT_EQ(d.glue.machine.mix, 0.4);

    const std::string text = workedText(m);
    EXPECT_EQ(upTo(text, "renderState"),
              "masterId = 3 # target\n"
              "mode = \"mastered\" # target\n"
              "chain = true # target\n"
              "gainDb = 4.25 # target\n"
              "\n[target]\n"
              "name = \"spotify\" # target\n"
              "lufs = -12.5 # hand\n"
              "ceilingDbTp = -1 # target\n"
              "loudnessMode = \"manual\" # target\n"
              "\n[delivery]\n"
              "sampleRate = 44100 # target\n"
              "bitDepth = 16 # target\n"
              "dither = true # target\n"
              "fileFormat = \"wav\" # target\n"
              "ceilingDbTp = -1 # target\n"
              "\n[render]\n"
              "inputGainDb = 4.25 # machine\n"
              "preLimiterGainDb = 0 # machine\n"
              "\n[hpf]\n"
              "on = true # default\n"
              "fq = 31 # machine\n"
              "slope = 24 # default\n"
              "\n[monoBass]\n"
              "on = false # default\n"
              "fq = 120 # default\n"
              "width = 0 # default\n"
              "\n[glue]\n"
              "on = true # hand\n"
              "upToDb = 0 # default\n"
              "mix = 0.75 # machine\n"
              "thresholdDb = -18 # machine\n"
              "ratio = 3 # hand\n"
              "kneeDb = 6 # machine\n"
              "attackMs = 10 # machine\n"
              "releaseMs = 100 # machine\n"
              "share = 0 # default\n"
              "\n[saturation]\n"
              "on = false # default\n"
              "drive = 2.5 # machine\n"
              "mix = 0.5 # machine\n"
              "type = \"tape\" # default\n"
              "share = 0 # default\n"
              "\n[tilt]\n"
              "on = false # default\n"
              "db = 0 # default\n"
              "\n[limiter]\n"
              "on = true # default\n"
              "needles = \"auto\" # default\n"
              "needlesDb = 1.5 # default\n"
              "releaseMs = 50 # default\n"
              "lookaheadMs = 1 # default\n"
              "oversampling = 4 # default\n"
              "cutShare = 0 # default\n"
              "\n[dither]\n"
              "on = true # machine\n"
              "\n[low]\n"
              "on = false # default\n"
              "db = 0 # default\n"
              "\n[bands]\n"
              "body = 0 # default\n"
              "mud = 0 # default\n"
              "forward = 0 # default\n"
              "brightness = 0 # default\n"
              "air = 1.5 # hand\n"
              "on = true # hand\n"
              "\n[waterfall]\n"
              "cutDb = 0.5 # machine\n"
              "cutStop = \"cutAtZero\" # machine\n"
              "glueAsked = 0.5 # hand\n"
              "glueReached = 0.25 # machine\n"
              "glueDb = 1.5 # machine\n"
              "glueSetting = 0.75 # machine\n"
              "glueStop = \"reached\" # machine\n"
              "saturationStop = \"notSounding\" # machine\n"
              "limiterReached = 1 # machine\n"
              "limiterDb = 3 # machine\n"
              "limiterStop = \"cutStep\" # machine\n"
              "regrownDb = 0.25 # machine\n"
              "totalDb = 5 # machine\n"
              "extraPasses = 2 # machine\n"
              "aloneLufs = -9.5 # machine\n"
              "\n[renderState]\n");
    // Layout rules for the whole text, bands included: it ends in a newline, uses no carriage
    // returns and never has two empty lines in a row.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find("\n\n\n"), std::string::npos);
}

// Lists the full set of render state parameters in order: 13 topology lines, then 49 params lines.
// Adding, dropping or moving a field changes this list and the count of 62 in the shape test
// below.
TEST(WorkedExport, TheRenderStateParametersByteForByte)
{
    WorkedMaster m = workedMaster(DeliveryMode::mastered);
    mastering::MasteringChainConfig& c = m.chain.config;
    mastering::MasteringChainParams& p = m.chain.params;
    c.monoBass = true;
    // A third has no short decimal form. Its 16 digits are expected inside quotes, while short
    // numbers such as -0.25 stand bare.
    c.sidechainHpfHz = 1.0 / 3.0;
    p.preLimiterGainDb = -0.25;
    // The field is a float, and 0.1f widened to double is 0.10000000149011612. The text must show
    // that stored number in quotes, not a rounded 0.1.
    p.clipper.mix = 0.1f;
    p.clipper.driveDb = 120.0f;
    // The ceiling, like the dither bits below, is dictated by the delivery target, so its line
    // carries the word target although it stands among the chain's parameters.
    p.limiter.ceilingDbTp = -1.5;
    p.dither.bits = 16;
    // The largest unsigned 64-bit number. A TOML integer is signed and 64 bits wide, so the seed
    // is written as a quoted string to keep all its digits.
    p.dither.seed = 18446744073709551615ull;
    p.peakClipCutDb = -0.75;
    p.bypassClipper = true;
    // The start clipper's fields are not part of the record.
    p.startPeakClipCutDb = -2.0;
    const std::string text = workedText(m);
    const std::size_t from = text.find("[renderState]\n");
    // The first band header closes the parameter block. The match starts at the newline of the
    // empty line, so the cut text still ends with the newline of the last parameter.
    const std::size_t to = text.find("\n[[renderState.eqBands]]\n");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(text.substr(from, to - from),
              "[renderState]\n"
              "topology.internalBlock = 256 # machine\n"
              "topology.eq = true # machine\n"
              "topology.monoBass = true # machine\n"
              "topology.stereoAir = false # machine\n"
              "topology.compressor = true # machine\n"
              "topology.clipper = false # machine\n"
              "topology.limiter = true # machine\n"
              "topology.dither = true # machine\n"
              "topology.compressorLookaheadMs = 1 # machine\n"
              "topology.limiterLookaheadMs = 1 # machine\n"
              "topology.oversampleFactor = 4 # machine\n"
              "topology.tapsPerPhase = 64 # machine\n"
              "topology.sidechainHpfHz = \"0.3333333333333333\" # machine\n"
              "params.inputGainDb = 4.25 # machine\n"
              "params.preLimiterGainDb = -0.25 # machine\n"
              "params.monoBass.enabled = true # machine\n"
              "params.monoBass.frequencyHz = 120 # machine\n"
              "params.monoBass.lowWidth = 0 # machine\n"
              "params.stereoAir.enabled = false # machine\n"
              "params.stereoAir.frequencyHz = 6000 # machine\n"
              "params.stereoAir.gainDb = 0 # machine\n"
              "params.compressor.detector = 0 # machine\n"
              "params.compressor.link = 0 # machine\n"
              "params.compressor.rmsWindowMs = 5 # machine\n"
              "params.compressor.mode = 0 # machine\n"
              "params.compressor.thresholdDb = -18 # machine\n"
              "params.compressor.ratio = 2 # machine\n"
              "params.compressor.kneeDb = 6 # machine\n"
              "params.compressor.rangeDb = 60 # machine\n"
              "params.compressor.attackMs = 10 # machine\n"
              "params.compressor.releaseMs = 100 # machine\n"
              "params.compressor.makeupDb = 0 # machine\n"
              "params.compressor.autoMakeup = false # machine\n"
              "params.compressor.lookaheadMs = 0 # machine\n"
              "params.clipper.shape = 0 # machine\n"
              "params.clipper.driveDb = 120 # machine\n"
              "params.clipper.bias = 0 # machine\n"
              "params.clipper.mix = \"0.10000000149011612\" # machine\n"
              "params.clipper.outputDb = 0 # machine\n"
              "params.clipper.autoComp = 0.5 # machine\n"
              "params.clipper.dcBlockHz = 10 # machine\n"
              "params.limiter.ceilingDbTp = -1.5 # target\n"
              "params.limiter.releaseMs = 100 # machine\n"
              "params.limiter.dualRelease = false # machine\n"
              "params.limiter.slowReleaseMs = 200 # machine\n"
              "params.limiter.peakClip = false # machine\n"
              "params.limiter.overCeilingDb = 1 # machine\n"
              "params.limiter.kneeDb = 0 # machine\n"
              "params.peakClipCutDb = -0.75 # machine\n"
              "params.peakClipPeakDb = \"nan\" # machine\n"
              "params.dither.bits = 16 # target\n"
              "params.dither.shaping = 1 # machine\n"
              "params.dither.seed = \"18446744073709551615\" # machine\n"
              "params.dither.autoBlank = true # machine\n"
              "params.dither.autoBlankSamples = 4096 # machine\n"
              "params.bypassEq = false # machine\n"
              "params.bypassMonoBass = false # machine\n"
              "params.bypassCompressor = false # machine\n"
              "params.bypassClipper = true # machine\n"
              "params.bypassLimiter = false # machine\n"
              "params.bypassDither = false # machine\n"
              "params.compressorMix = 1 # machine\n");
}

TEST(WorkedExport, EachEqBandAndItsFiveLanesByteForByte)
{
    // Band 23 is the last of the 24, so everything from the final band header to the end of the
    // text belongs to it. Comparing that whole rest also proves that nothing follows the last
    // lane.
    WorkedMaster m = workedMaster(DeliveryMode::mastered);
    // Kind 1 is the chain given by the command. All lines of the band and its lanes then carry the
    // word hand, those left at their defaults included.
    m.chain.kind = 1;
    eq::BandParams& band = m.chain.params.eqBands[23];
    // The values follow the order of the printed lines: on, type, swept, bypass, then the six dyn
    // fields. The empty braces leave the lanes at their defaults, which the shared lane text below
    // spells out.
    band = {true, 3, true, false, true, -6.0, -30.5, false, 0.25, 0.75, {}};
    // Dividing 1 by the root of 2 gives 0.7071067811865475 as a double, while the root of 0.5 ends
    // in 6. The expected digits depend on this way of computing it.
    band.lanes[4] = {true, 31.5, 1.0 / std::sqrt(2.0), -1.5, 24, true};
    const std::string text = workedText(m);
    const std::size_t last = text.rfind("\n[[renderState.eqBands]]\n");
    ASSERT_NE(last, std::string::npos);
    // One untouched lane, used four times for lanes 0 to 3. Lane 4 follows with its own values, so
    // a writer that mixed up the lane order would fail.
    std::string lane = "\n[[renderState.eqBands.lanes]]\n"
                       "on = false # hand\n"
                       "freq = 1000 # hand\n"
                       "Q = 1 # hand\n"
                       "gainDb = 0 # hand\n"
                       "slope = 12 # hand\n"
                       "bypass = false # hand\n";
    EXPECT_EQ(text.substr(last), "\n[[renderState.eqBands]]\n"
                                 "on = true # hand\n"
                                 "type = 3 # hand\n"
                                 "swept = true # hand\n"
                                 "bypass = false # hand\n"
                                 "dyn.on = true # hand\n"
                                 "dyn.rangeDb = -6 # hand\n"
                                 "dyn.thrDb = -30.5 # hand\n"
                                 "dyn.thrAuto = false # hand\n"
                                 "dyn.atk = 0.25 # hand\n"
                                 "dyn.rel = 0.75 # hand\n" +
                                     lane + lane + lane + lane +
                                     "\n[[renderState.eqBands.lanes]]\n"
                                     "on = true # hand\n"
                                     "freq = 31.5 # hand\n"
                                     "Q = \"0.7071067811865475\" # hand\n"
                                     "gainDb = -1.5 # hand\n"
                                     "slope = 24 # hand\n"
                                     "bypass = true # hand\n");
}

/** The render state's lines after its header, with each line's key and word. */
struct StateShape
{
    // Value lines before the first band header. Headers are counted apart from value lines, so a
    // band with too few lines and a surplus band can't hide each other.
    std::size_t parameters = 0;
    std::size_t bands = 0;
    std::size_t lanes = 0;
    std::size_t bandLines = 0;
    std::size_t laneLines = 0;
    // Parameters whose word does not follow the chain's kind, by key. Any line with the word
    // target lands here too, so an unexpected one shows up as an extra entry.
    std::map<std::string, std::string> fixed;
    // The different words on all the other lines. A set with one entry proves that they agree.
    std::set<std::string> words;
};

StateShape stateShape(const std::string& text)
{
    // Reads the text line by line and keeps track of the kind of block it is in. A band header
    // after a lane moves the count back to band lines, so the nesting needs no stack.
    StateShape shape;
    const std::size_t from = text.find("\n[renderState]\n");
    // A non-fatal check, because GoogleTest's ASSERT macros return without a value and so can't be
    // used in a function that returns one.
    EXPECT_NE(from, std::string::npos);
    int in = 0; // 0 parameters, 1 a band, 2 a lane
    // 15 is the length of the header with the newline on either side: 13 characters plus 2.
    for (const std::string& line : linesOf(text.substr(from + 15))) {
        if (line.empty())
            continue;
        if (line == "[[renderState.eqBands]]") {
            in = 1;
            ++shape.bands;
        } else if (line == "[[renderState.eqBands.lanes]]") {
            in = 2;
            ++shape.lanes;
        } else {
            (in == 0 ? shape.parameters : in == 1 ? shape.bandLines : shape.laneLines) += 1;
            const std::string word = wordOf(line);
            // The two gains and the peak stay with the machine even in the command's chain, so
            // they are picked out by key. Left among the rest they would add a second word to the
            // set for kind 1.
            if (word == "target" || keyOf(line) == "params.inputGainDb" || keyOf(line) == "params.preLimiterGainDb"
                || keyOf(line) == "params.peakClipPeakDb")
                shape.fixed[keyOf(line)] = word;
            else
                shape.words.insert(word);
        }
    }
    return shape;
}

TEST(WorkedExport, TheRenderStateHasOneShapeWordedByTheChainsKind)
{
    // The same map is expected for both kinds. That is the point of it: these five words stay put
    // while the others change from machine to hand.
    const std::map<std::string, std::string> fixed = {
        {"params.inputGainDb", "machine"},       {"params.preLimiterGainDb", "machine"},
        {"params.peakClipPeakDb", "machine"},    {"params.limiter.ceilingDbTp", "target"},
        {"params.dither.bits", "target"},
    };
    struct Case
    {
        // 0 is the session's own chain, worded machine. 1 is the command's chain, worded hand.
        std::uint32_t kind;
        const char* word;
    };
    for (const Case c : {Case{0, "machine"}, Case{1, "hand"}}) {
        WorkedMaster m = workedMaster(DeliveryMode::mastered);
        m.chain.kind = c.kind;
        const StateShape shape = stateShape(workedText(m));
        // The counts are the same for both kinds: 62 parameters, 24 bands with 10 lines, which is
        // 240, and 120 lanes with 6 lines, which is 720. Bands and lanes that are switched off are
        // written as well.
        EXPECT_EQ(shape.parameters, 62u) << c.kind;
        EXPECT_EQ(shape.bands, 24u) << c.kind;
        EXPECT_EQ(shape.bandLines, 24u * 10u) << c.kind;
        EXPECT_EQ(shape.lanes, 24u * 5u) << c.kind;
        EXPECT_EQ(shape.laneLines, 24u * 5u * 6u) << c.kind;
        EXPECT_EQ(shape.fixed, fixed) << c.kind;
        EXPECT_EQ(shape.words, std::set<std::string>{c.word}) << c.kind;
    }
}

TEST(WorkedExport, PlainMastersHaveNoChainWaterfallOrRenderState)
{
    struct Case
    {
        // The first three fields go in, the last three are what the text must show. The as-is case
        // asks for dither and still expects it off, because the file is delivered in its original
        // format.
        DeliveryMode mode;
        bool dither;
        const char* modeLine;
        const char* format;
        bool ditherOn;
    };
    const Case cases[] = {
        {DeliveryMode::asIs, true, "mode = \"asIs\" # target", "fileFormat = \"original\" # target", false},
        {DeliveryMode::peaksOnly, true, "mode = \"peaksOnly\" # target", "fileFormat = \"wav\" # target", true},
        {DeliveryMode::peaksOnly, false, "mode = \"peaksOnly\" # target", "fileFormat = \"wav\" # target", false},
    };
    for (const Case& c : cases) {
        WorkedMaster m = workedMaster(c.mode);
        m.row.report->dither = c.dither;
        // What a chain record or a waterfall would show is not read for a plain master.
        m.row.report->waterfall.emplace();
        // The expected gain is -0.5, so a 7 anywhere in the text would show that the chain record
        // had been read. The high-pass band and the hand glue set next are bait of the same sort.
        m.chain.params.inputGainDb = 7.0;
        m.chain.params.eqBands[1].on = true;
        m.row.recipe.project.devices.glue.hand.on = {true, true};
        const std::string text = workedText(m);
        SCOPED_TRACE(c.modeLine + std::string(c.dither ? " dither" : ""));
        // The cut ends before the empty line in front of the target table, so these four lines
        // must be all there is at the top.
        EXPECT_EQ(text.substr(0, text.find("\n[target]")),
                  std::string(c.modeLine).insert(0, "masterId = 3 # target\n") +
                      "\nchain = false # target\ngainDb = -0.5 # target\n");
        EXPECT_NE(text.find(std::string("\n") + c.format + "\n"), std::string::npos);
        EXPECT_EQ(table(text, "render"), "inputGainDb = -0.5 # target\npreLimiterGainDb = 0 # target\n");
        EXPECT_EQ(text.find("[waterfall]"), std::string::npos);
        EXPECT_EQ(text.find("renderState"), std::string::npos);
        int onLines = 0;
        int onTrue = 0;
        // No render state is written here, so a key that is just "on" can only come from a device
        // table and not from an EQ band or lane.
        for (const std::string& line : linesOf(text)) {
            if (keyOf(line) != "on")
                continue;
            ++onLines;
            onTrue += line == "on = true # target";
            EXPECT_EQ(wordOf(line), "target") << line;
        }
        // One for each of hpf, monoBass, glue, saturation, tilt, limiter, dither, low and bands.
        // At most one of them is true, and the check of the dither table pins down which.
        EXPECT_EQ(onLines, 9);
        EXPECT_EQ(onTrue, c.ditherOn ? 1 : 0);
        EXPECT_EQ(table(text, "dither"), c.ditherOn ? "on = true # target\n" : "on = false # target\n");
        // The project's own values and words stay.
        EXPECT_NE(text.find("\n[glue]\non = false # target\nupToDb = 0 # default\nmix = 0.4 # default\n"),
                  std::string::npos);
        EXPECT_EQ(text.back(), '\n');
    }
}

// The value tells whether the stage really ran. If that agrees with the project, the project's
// word stays; if not, the chain takes the credit, machine for kind 0 and hand for kind 1. The
// limiter differs: in the session's chain its word is default whether it ran or not.
TEST(WorkedExport, OnLinesShowWhatTheChainRanAndWhoDecidedIt)
{
    struct Case
    {
        // Changes a fresh mastered fixture before it is rendered. An empty change tests the
        // fixture as it comes.
        const char* what;
        std::function<void(WorkedMaster&)> change;
        const char* device;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"hpf band off: the chain did not run the project's switch",
         [](WorkedMaster&) {}, "hpf", "on = false # machine"},
        {"the same with the command's chain", [](WorkedMaster& m) { m.chain.kind = 1; }, "hpf", "on = false # hand"},
        {"hpf band on, EQ bypassed", [](WorkedMaster& m) {
             // A band that is on still did not run when the whole EQ is bypassed. The project
             // wants the filter on, so the two disagree and the word goes to the machine.
             m.chain.params.eqBands[1].on = true;
             m.chain.params.bypassEq = true;
         }, "hpf", "on = false # machine"},
        {"hpf band on, switched off by hand", [](WorkedMaster& m) {
             // Here band and project agree on off, so the line keeps the project's word, hand.
             m.chain.params.eqBands[1].on = false;
             m.row.recipe.project.devices.hpf.hand.on = {false, true};
         }, "hpf", "on = false # hand"},
        {"tilt on by machine, its band ran", [](WorkedMaster& m) {
             // Band 2 is the tilt and band 3 the low band, next to the high-pass at 1.
             m.row.recipe.project.devices.tilt.machine.on = true;
             m.chain.params.eqBands[2].on = true;
         }, "tilt", "on = true # machine"},
        {"low band ran without the project asking", [](WorkedMaster& m) { m.chain.params.eqBands[3].on = true; },
         "low", "on = true # machine"},
        {"low band ran as the command asked", [](WorkedMaster& m) {
             m.chain.kind = 1;
             m.chain.params.eqBands[3].on = true;
         }, "low", "on = true # hand"},
        {"mono bass in the topology, off in the project", [](WorkedMaster& m) { m.chain.config.monoBass = true; },
         "monoBass", "on = true # machine"},
        {"mono bass in the topology but bypassed", [](WorkedMaster& m) {
             // A stage has to be in the topology and not bypassed to count as run. This one did
             // not run, which matches the project's default of off.
             m.chain.config.monoBass = true;
             m.chain.params.bypassMonoBass = true;
         }, "monoBass", "on = false # default"},
        {"glue switched on by a turned control and run", [](WorkedMaster& m) {
             // Only a control is turned and the switch itself is left alone. That is enough to
             // count the glue as switched on by hand.
             m.row.recipe.project.devices.glue.hand.upToDb = {2.0, true};
         }, "glue", "on = true # hand"},
        {"glue on by hand, compressor bypassed, command's chain", [](WorkedMaster& m) {
             // The project has the glue on and the chain did not run it. The word hand comes from
             // the command's chain here, not from the project's switch.
             m.chain.kind = 1;
             m.chain.params.bypassCompressor = true;
             m.row.recipe.project.devices.glue.hand.on = {true, true};
         }, "glue", "on = false # hand"},
        {"saturation on by machine and run", [](WorkedMaster& m) {
             m.row.recipe.project.devices.saturation.machine.on = true;
             m.chain.config.clipper = true;
         }, "saturation", "on = true # machine"},
        {"dither bypassed", [](WorkedMaster& m) { m.chain.params.bypassDither = true; }, "dither",
         "on = false # default"},
        {"bands on but the EQ is not in the topology", [](WorkedMaster& m) { m.chain.config.eq = false; }, "bands",
         "on = false # machine"},
        {"bands off by machine", [](WorkedMaster& m) { m.row.recipe.project.devices.bands.machine.on = false; },
         "bands", "on = false # machine"},
        {"limiter bypassed", [](WorkedMaster& m) { m.chain.params.bypassLimiter = true; }, "limiter",
         "on = false # default"},
        {"limiter of the command's chain", [](WorkedMaster& m) { m.chain.kind = 1; }, "limiter", "on = true # hand"},
        {"limiter not in the topology", [](WorkedMaster& m) { m.chain.config.limiter = false; }, "limiter",
         "on = false # default"},
    };
    for (const Case& c : cases) {
        WorkedMaster m = workedMaster(DeliveryMode::mastered);
        c.change(m);
        // Looks in the device's own table only, because the same "on" line can appear under
        // several devices.
        const std::string lines = table(workedText(m), c.device);
        EXPECT_TRUE(lines.find(std::string(c.line) + "\n") != std::string::npos) << c.what << "\n" << lines;
    }
}

// For a compressor that ran, the values come from the chain. A value set by hand keeps the word
// hand, one equal to the project's keeps the project's word, and another is the machine's. In the
// command's chain all of them read hand.
TEST(WorkedExport, GlueLinesShowTheCompressorThatRan)
{
    struct Case
    {
        // The expected text is an unbroken run of lines from thresholdDb onward, so it fixes their
        // order too. The lines before it, such as the mix, are left to other tests.
        const char* what;
        std::uint32_t kind;
        bool bypassed;
        const char* lines;
    };
    const Case cases[] = {
        {"the session's chain", 0, false,
         "thresholdDb = -20 # machine\nratio = 3 # hand\nkneeDb = 8 # default\nattackMs = 10 # machine\n"},
        {"the command's chain", 1, false,
         "thresholdDb = -20 # hand\nratio = 3 # hand\nkneeDb = 8 # hand\nattackMs = 10 # hand\n"},
        {"a bypassed compressor shows the project", 0, true,
         "thresholdDb = 0 # default\nratio = 4 # hand\nkneeDb = 8 # default\n"},
    };
    for (const Case& c : cases) {
        WorkedMaster m = workedMaster(DeliveryMode::mastered);
        Devices& d = m.row.recipe.project.devices;
        // The three words of the first case rest on these defaults. The threshold 0 and the attack
        // differ from what the chain runs, giving machine, while the knee of 8 is equal, giving
        // default.
        ASSERT_EQ(d.glue.machine.thresholdDb, 0.0);
        ASSERT_EQ(d.glue.machine.kneeDb, 8.0);
        ASSERT_NE(d.glue.machine.attackMs, 10.0);
        // The hand asks for 4 and the chain runs 3. The line shows 3 when the compressor ran and 4
        // when it was bypassed, with the word hand both times.
        d.glue.hand.ratio = {4.0, true};
        m.chain.kind = c.kind;
        m.chain.params.bypassCompressor = c.bypassed;
        m.chain.params.compressor.thresholdDb = -20.0;
        m.chain.params.compressor.ratio = 3.0;
        m.chain.params.compressor.kneeDb = 8.0;
        m.chain.params.compressor.attackMs = 10.0;
        EXPECT_NE(table(workedText(m), "glue").find(c.lines), std::string::npos) << c.what;
    }
}

// The settled values replace the project's only where the report has a waterfall. Beyond that, the
// drive needs a final value and the limiter's needles need a planned cut, or their lines stay with
// the project.
TEST(WorkedExport, AWaterfallShowsTheSettledMixesDriveAndCut)
{
    struct Case
    {
        const char* what;
        bool waterfall;
        // Planned peak cut in dB, where NaN means that none was planned.
        double cut;
        // Copied into the report only when the case has a waterfall. In the first case the 4 is
        // never stored.
        std::optional<double> drive;
        const char* glue;
        const char* saturation;
        const char* needles;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"without a waterfall the project's values", false, -0.75, 4.0, "mix = 0.4 # default",
         "drive = 0 # default\nmix = 1 # default", "needlesDb = 1.5 # default"},
        {"a waterfall with a planned cut and a final drive", true, -0.75, 4.0, "mix = 0.625 # machine",
         "drive = 4 # machine\nmix = \"0.30000001192092896\" # machine", "needlesDb = -0.75 # machine"},
        {"an unplanned cut and no final drive", true, nan, std::nullopt, "mix = 0.625 # machine",
         "drive = 0 # default\nmix = \"0.30000001192092896\" # machine", "needlesDb = 1.5 # default"},
    };
    for (const Case& c : cases) {
        WorkedMaster m = workedMaster(DeliveryMode::mastered);
        m.chain.params.compressorMix = 0.625;
        // 0.3f widens to 0.30000001192092896, which has too many digits to stand bare and is
        // expected in quotes.
        m.chain.params.clipper.mix = 0.3f;
        m.chain.params.peakClipCutDb = c.cut;
        if (c.waterfall)
            m.row.report->waterfall.emplace().saturation.drive = c.drive;
        const std::string text = workedText(m);
        // The newlines on both sides make the match cover whole lines, so "mix = 0.4" can't be
        // satisfied by a longer number or by the tail of another key.
        EXPECT_NE(table(text, "glue").find(std::string("\n") + c.glue + "\n"), std::string::npos) << c.what;
        EXPECT_NE(table(text, "saturation").find(std::string("\n") + c.saturation + "\n"), std::string::npos)
            << c.what;
        EXPECT_NE(table(text, "limiter").find(std::string("\n") + c.needles + "\n"), std::string::npos) << c.what;
        EXPECT_EQ(text.find("[waterfall]") != std::string::npos, c.waterfall) << c.what;
    }
}

TEST(WorkedExport, StopKeywordsByValue)
{
    // The position in this list is the stored number, so reordering it would give old numbers new
    // meanings. Value 4, for instance, is "cutAtZero".
    const char* const keywords[] = {"reached", "mixAtOne", "mixAtZero", "cutAtEnd", "cutAtZero",
                                    "comfortRed", "notSounding", "passes", "rest", "noWish",
                                    "driveAtCeiling", "mixStep", "totalMoved", "cutStep"};
    for (std::uint8_t v = 0; v < 14; ++v)
        EXPECT_EQ(waterfallStopKeyword(v), keywords[v]) << int(v);
    // 14 is the first value past the table. The lookup answers with an empty string, and it is the
    // writer that turns the number into text.
    EXPECT_EQ(waterfallStopKeyword(14), "");
    // A value past the table is its number in a string.
    for (const auto& [stop, line] : {std::pair<std::uint8_t, const char*>{14, "cutStop = \"14\" # machine\n"},
                                     {255, "cutStop = \"255\" # machine\n"},
                                     {5, "cutStop = \"comfortRed\" # machine\n"}}) {
        WorkedMaster m = workedMaster(DeliveryMode::mastered);
        // All else in the waterfall stays as constructed. The three other stops print "reached"
        // for 0, extraPasses prints 0, and the empty optionals give no lines, so five lines are
        // the smallest table.
        m.row.report->waterfall.emplace().cut.stop = stop;
        EXPECT_EQ(table(workedText(m), "waterfall"), std::string(line) +
                                                         "glueStop = \"reached\" # machine\n"
                                                         "saturationStop = \"reached\" # machine\n"
                                                         "limiterStop = \"reached\" # machine\n"
                                                         "extraPasses = 0 # machine\n");
    }
}

// Each field is decided by itself: an edit changes the value and word of its own line and leaves
// the neighbours with the target. The name has no edit here and reads target in all cases.
TEST(WorkedExport, TargetLinesTakeTheHandOverTheTarget)
{
    struct Case
    {
        const char* target;
        std::function<void(Project&)> edit;
        const char* lines;
    };
    const std::vector<Case> cases = {
        {"spotify", [](Project&) {},
         "name = \"spotify\" # target\nlufs = -14 # target\nceilingDbTp = -1 # target\nloudnessMode = \"manual\" # target\n"},
        {"maxClean", [](Project&) {},
         "name = \"maxClean\" # target\nlufs = -13 # target\nceilingDbTp = -1 # target\n"
         "loudnessMode = \"maxClean\" # target\n"},
        {"maxClean", [](Project& p) {
             // Only the peak and the mode are edited, so the loudness must stay at the -13 of this
             // target with its word unchanged.
             p.targetEdits.tp = {-0.3, true};
             p.targetEdits.loudnessMode = {LoudnessMode::manual, true};
         },
         "name = \"maxClean\" # target\nlufs = -13 # target\nceilingDbTp = -0.3 # hand\n"
         "loudnessMode = \"manual\" # hand\n"},
        {"spotify", [](Project& p) { p.targetEdits.loudnessMode = {static_cast<LoudnessMode>(17), true}; },
         "name = \"spotify\" # target\nlufs = -14 # target\nceilingDbTp = -1 # target\nloudnessMode = \"manual\" # hand\n"},
        {"spotify", [](Project& p) { p.targetEdits.loudnessMode = {LoudnessMode::curve4Nuke, true}; },
         "name = \"spotify\" # target\nlufs = -14 # target\nceilingDbTp = -1 # target\n"
         "loudnessMode = \"curve4Nuke\" # hand\n"},
    };
    for (const Case& c : cases) {
        WorkedMaster m = workedMaster(DeliveryMode::mastered, c.target);
        c.edit(m.row.recipe.project);
        // Compares the whole table, so a surplus line or a changed order fails as well.
        EXPECT_EQ(table(workedText(m), "target"), c.lines) << c.target;
    }
}

// The channel count decides which defaults a value is measured against. It may turn default into
// machine, but the master was already made, so no number may move.
TEST(WorkedExport, TheSourcesChannelsChangeWordsNeverValues)
{
    // Rules that switch mono bass on by default for a stereo source only.
    Rules monoBassRules = rules();
    // Changes a copy. The shared rules stay as they are for the other tests.
    monoBassRules.stageMonoBass = true;
    WorkedMaster m = workedMaster(DeliveryMode::mastered);
    // Places the devices as for a stereo source, which puts mono bass on in the project. The chain
    // then runs it too, so project and chain agree and only the default is in question.
    placeDefaults(monoBassRules, m.row.recipe.project.target, 2, m.row.recipe.project.devices);
    m.chain.config.monoBass = true;
    const auto text = [&](unsigned channels) {
        // A sink without a buffer only counts. Its final position is the exact size for the string
        // that the second pass fills, so both calls must get the same arguments.
        TextSink counter;
        writeWorked(counter, m.row, m.chain, channels, monoBassRules);
        std::string t(counter.position, '\0');
        TextSink writer{t.data(), 0};
        writeWorked(writer, m.row, m.chain, channels, monoBassRules);
        return t;
    };
    const std::string stereo = text(2);
    const std::string mono = text(1);
    EXPECT_NE(stereo, mono);
    // 20 is the length of this first line with its newline, and "machine" is as long as "default".
    // For a mono source the default would be off, so the same on must have come from the machine.
    EXPECT_EQ(table(stereo, "monoBass").substr(0, 20), "on = true # default\n");
    EXPECT_EQ(table(mono, "monoBass").substr(0, 20), "on = true # machine\n");
    const std::vector<std::string> a = linesOf(stereo);
    const std::vector<std::string> b = linesOf(mono);
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(a.size(), b.size());
    // Cuts each line before its word. Headers and empty lines have no " # " and are compared
    // whole.
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].substr(0, a[i].rfind(" # ")), b[i].substr(0, b[i].rfind(" # "))) << i;
}

TEST(WorkedExport, BothPassesAllocateNothing)
{
    WorkedMaster m = workedMaster(DeliveryMode::mastered);
    m.row.report->waterfall.emplace();
    (void)rules();
    // 131072 bytes, reserved before the first count so that the vector's own allocation isn't part
    // of the difference.
    std::vector<char> buffer(1 << 17);
    // Everything that may allocate, the fixture, the waterfall and the first call to rules(), must
    // come before this reading.
    const AllocationCount before = allocationCount();
    TextSink counter;
    writeWorked(counter, m.row, m.chain, 2, rules());
    // The second pass writes into a buffer of fixed size, so the counted length has to fit before
    // it starts.
    ASSERT_LE(counter.position, buffer.size());
    TextSink writer{buffer.data(), 0};
    writeWorked(writer, m.row, m.chain, 2, rules());
    const AllocationCount after = allocationCount();
    EXPECT_EQ(after.blocks, before.blocks);
    // A buffer sized by the counting pass fits only if both passes produce the same length.
    EXPECT_EQ(writer.position, counter.position);
}

/** A chain master with a waterfall, a hand glue and a peak clipper, for the readers. */
WorkedMaster fullMaster()
{
    // Gathers the awkward values in one master: a quoted float, a hand ratio that the chain did
    // not use, an empty peak and a stop number without a keyword.
    WorkedMaster m = workedMaster(DeliveryMode::mastered);
    m.row.recipe.project.devices.glue.hand.ratio = {4.0, true};
    m.chain.params.clipper.mix = 0.1f;
    m.chain.params.peakClipCutDb = -0.75;
    MasterWaterfall& w = m.row.report->waterfall.emplace();
    w.glue = {0.5, 0.25, 1.5, 0.75, 0, std::nullopt};
    w.saturation.drive = 2.5;
    // One past the last keyword, so both readers must get the string "14" and not a number.
    w.cut.stop = 14;
    w.totalDb = 5.0;
    w.limiterAloneDb = 2.0;
    return m;
}

TEST(WorkedExport, TheStrictReaderSeesTwentyFourBandsOfFiveLanes)
{
    for (const DeliveryMode mode : {DeliveryMode::mastered, DeliveryMode::asIs, DeliveryMode::peaksOnly}) {
        WorkedMaster m = fullMaster();
        // Only the mode changes. The waterfall stays in the report for the plain masters, so its
        // absence from their text is the writer's choice and not a matter of empty data.
        m.row.report->deliveryMode = mode;
        const std::string text = workedText(m);
        const toml::ParseResult parsed = toml::parse(text);
        ASSERT_TRUE(parsed.ok) << int(mode) << " line " << parsed.error.line;
        for (const char* t : {"target", "delivery", "render", "hpf", "monoBass", "glue", "saturation", "tilt",
                              "limiter", "dither", "low", "bands"})
            EXPECT_NE(parsed.table.find(t), nullptr) << t;
        const toml::Entry* state = parsed.table.find("renderState");
        // Present for a mastered delivery and absent for the other two, and the same goes for the
        // render state.
        EXPECT_EQ(parsed.table.find("waterfall") != nullptr, mode == DeliveryMode::mastered);
        ASSERT_EQ(state != nullptr, mode == DeliveryMode::mastered);
        // Plain masters end here, as they have no bands to walk through.
        if (state == nullptr)
            continue;
        const toml::Entry* bands = state->value.table().find("eqBands");
        ASSERT_NE(bands, nullptr);
        // Repeated double-bracket headers must come back as one array of tables, with the lanes
        // nested in their own band. Lanes attached to the wrong band would break the five per band
        // below.
        ASSERT_EQ(bands->value.kind(), toml::Kind::TableArray);
        ASSERT_EQ(bands->value.tables().size(), 24u);
        for (const toml::Table& band : bands->value.tables()) {
            const toml::Entry* lanes = band.find("lanes");
            ASSERT_NE(lanes, nullptr);
            EXPECT_EQ(lanes->value.kind(), toml::Kind::TableArray);
            EXPECT_EQ(lanes->value.tables().size(), 5u);
        }
        // Every value line ends in one of the four words.
        for (const std::string& line : linesOf(text)) {
            // Skips single and double bracket headers alike.
            if (line.empty() || line[0] == '[')
                continue;
            const std::string word = wordOf(line);
            EXPECT_TRUE(word == "target" || word == "hand" || word == "machine" || word == "default") << line;
        }
    }
}

TEST(WorkedExport, PythonsTomlReaderReadsTheSameShapeAndValues)
{
    // The standard library of an older Python 3 lacks tomllib, so the test is skipped there and
    // not failed.
    if (!fixtures::pythonReadsToml())
        GTEST_SKIP() << "python3 with tomllib is not installed";
    // Prints with repr, so a string shows its quotes and can't be mistaken for a number. The set
    // of lane counts collapses to [5] only if all bands agree, and dotted keys such as
    // params.clipper.mix are reached as nested dictionaries.
    const std::string script =
        "import tomllib,sys\n"
        "d=tomllib.load(open(sys.argv[1],'rb'))\n"
        "s=d['renderState']\n"
        "print(len(s['eqBands']), sorted(set(len(b['lanes']) for b in s['eqBands'])))\n"
        "print(repr(s['params']['clipper']['mix']), repr(s['params']['dither']['seed']))\n"
        "print(repr(s['params']['peakClipCutDb']), repr(s['params']['peakClipPeakDb']))\n"
        "print(repr(d['glue']['ratio']), repr(d['waterfall']['cutStop']), repr(d['waterfall']['extraPasses']))\n"
        "print(repr(s['eqBands'][0]['lanes'][0]['Q']), repr(s['eqBands'][0]['dyn']['thrDb']))\n"
        "print(repr(d['masterId']), repr(d['chain']), repr(d['delivery']['fileFormat']))\n";
    const std::optional<std::string> got = fixtures::pythonOutput("worked_export", script, workedText(fullMaster()));
    // Stops before the value is read if the script gave no output.
    ASSERT_TRUE(got.has_value());
    // The seed and the long float arrive as strings, and the peak as 'nan'. The glue ratio is 2,
    // the value the compressor ran with, although fullMaster sets 4 by hand.
    EXPECT_EQ(*got, "24 [5]\n"
                    "'0.10000000149011612' '9600629759793949339'\n"
                    "-0.75 'nan'\n"
                    "2 '14' 0\n"
                    "1 -24\n"
                    "3 True 'wav'\n");
}

} // namespace
} // namespace korvane::session::detail
