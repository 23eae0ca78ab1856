/*
 * Checks how project texts are read: which code, position, device and field a refusal reports,
 * what an accepted text stores, and how its machine values compare with a fresh proposal. Texts
 * are built from a small valid head plus the lines under test, and are read against planning
 * inputs made from a fixed measured source. The last tests hold the byte estimate against what the
 * counting allocator saw, and run mutated texts through both the bare reader and a whole session.
 */
#include "core/exchange/ProjectReader.h"

#include "core/exchange/ProjectWriter.h"
#include "core/exchange/tests/CountingAllocator.h"
#include "core/planner/DevicePlacement.h"
#include "core/planner/PlanInputs.h"
#include "core/toml/EstimateBytes.h"
#include "core/toml/Parser.h"

#include "core/exchange/tests/MeasuredSource.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

namespace korvane::session::detail {
namespace {

using fixtures::kLoudness;

/** Ended measurements of a measured stereo source, loudness known. */
const std::array<MeasurementResult, 14>& results()
{
    // Built once, on the first call. The first result points into kLoudness instead of holding its
    // numbers, which works because kLoudness lives as long as the program.
    static const std::array<MeasurementResult, 14> all = [] {
        std::array<MeasurementResult, 14> r{};
        for (MeasurementResult& m : r) {
            m.status = code(MeasurementStatus::ready);
            m.reason = MeasurementReason::none;
        }
        r[0].numbers = kLoudness.data();
        r[0].numberCount = kLoudness.size();
        return r;
    }();
    return all;
}

// The default device set 511 has bits 0 to 8 set, one for each of nine devices. The source is
// three minutes long: 180 x 48000 = 8640000 frames.
PlanInputs inputs(std::uint32_t deviceSet = 511, unsigned channels = 2)
{
    Project project;
    project.target = *rules().find("spotify");
    PlanSource source;
    source.channels = channels;
    source.rate = 48000;
    source.frames = 180u * 48000u;
    source.results = results();
    return gatherPlanInputs(project, source, deviceSet, NeedlesJob{});
}

const std::string kHead = "defaults = \"2026-10\"\nmanual = false\n\n[target]\nname = \"spotify\"\n";
// The peak clipper off by hand, so that the plan awaits no needles measurement.
const std::string kNeedlesOff = "\n[limiter]\nneedles.hand = \"off\"\n";

// One text and the complete outcome it must give. Lines and columns count from 1.
struct Refusal {
    const char* name;
    std::string text;
    AnswerCode code;
    std::uint32_t line;
    std::uint32_t column;
    int device; // -1 none
    // 255 stands for no field. A field without a device belongs to the target, as with
    // loudnessMode: device -1, field 2.
    std::uint8_t field;
};

TEST(ProjectReader, RefusalsPointAtTheirKeyDeviceAndField)
{
    const std::string target = "defaults = \"2026-10\"\nmanual = false\n[target]\nname = \"spotify\"\n";
    const Refusal cases[] = {
        {"empty", "", AnswerCode::ProjectMissing, 1, 1, -1, 255},
        {"no target", "defaults = \"2026-10\"\nmanual = false\n", AnswerCode::ProjectMissing, 1, 1, -1, 255},
        {"target an integer", "defaults = \"2026-10\"\nmanual = false\ntarget = 1\n",
         AnswerCode::ProjectType, 3, 1, -1, 255},
        {"no manual", "defaults = \"2026-10\"\n[target]\nname = \"spotify\"\n",
         AnswerCode::ProjectMissing, 1, 1, -1, 255},
        {"one-digit month", "defaults = \"2026-7\"\nmanual = false\n[target]\nname = \"spotify\"\n",
         AnswerCode::UnknownDefaults, 1, 1, -1, 255},
        {"month 00", "defaults = \"2026-00\"\nmanual = false\n[target]\nname = \"spotify\"\n",
         AnswerCode::UnknownDefaults, 1, 1, -1, 255},
        {"month 13", "defaults = \"2026-13\"\nmanual = false\n[target]\nname = \"spotify\"\n",
         AnswerCode::UnknownDefaults, 1, 1, -1, 255},
        {"older", "defaults = \"2025-12\"\nmanual = false\n[target]\nname = \"spotify\"\n",
         AnswerCode::UnknownDefaults, 1, 1, -1, 255},
        {"newer", "manual = false\ndefaults = \"2027-01\"\n[target]\nname = \"spotify\"\n",
         AnswerCode::NewerDefaults, 2, 1, -1, 255},
        {"glue mix hand", target + "[glue]\nmix.hand = 1.5\n", AnswerCode::OutOfDomain, 6, 5, 2, 2},
        {"glue mix not a table", target + "[glue]\nmix = 0.5\n", AnswerCode::ProjectType, 6, 1, -1, 255},
        {"slope as decimal", target + "[hpf]\nslope.machine = 30.0\n", AnswerCode::ProjectType, 6, 7, 0, 2},
        {"oversampling 12", target + "[limiter]\noversampling.hand = 12\n", AnswerCode::NotOneOf, 6, 14, 5, 4},
        {"type Tube", target + "[saturation]\ntype.hand = \"Tube\"\n", AnswerCode::NotOneOf, 6, 6, 3, 4},
        {"needles word", target + "[limiter]\nneedles.machine = \"Auto\"\n", AnswerCode::NotOneOf, 6, 9, 5, 0},
        {"target lufs machine", target + "lufs.machine = -14\n", AnswerCode::ProjectUnknownKey, 5, 6, -1, 255},
        {"loudnessMode a string", target + "loudnessMode = \"maxClean\"\n", AnswerCode::ProjectType, 5, 1, -1, 255},
        {"loudnessMode empty", target + "loudnessMode = {}\n", AnswerCode::ProjectMissing, 5, 16, -1, 2},
        {"loudnessMode unknown", target + "loudnessMode.hand = \"loud\"\n", AnswerCode::NotOneOf, 5, 14, -1, 2},
        {"loudnessMode curve4Nuke", target + "loudnessMode.hand = \"curve4Nuke\"\n",
         AnswerCode::NotOneOf, 5, 14, -1, 2},
        {"unknown target", "defaults = \"2026-10\"\nmanual = false\n[target]\nname = \"nowhere\"\n",
         AnswerCode::UnknownTarget, 4, 1, -1, 255},
        {"unknown after devices", "zzz = 1\n" + target + "[hpf]\nfq.hand = \"x\"\n",
         AnswerCode::ProjectType, 7, 4, 0, 1},
        {"unknown top key", "zzz = 1\n" + target, AnswerCode::ProjectUnknownKey, 1, 1, -1, 255},
        {"unknown in hpf before monoBass", target + "[hpf]\nextra = 1\n[monoBass]\nfq.hand = 1\n",
         AnswerCode::ProjectUnknownKey, 6, 1, -1, 255},
        {"unknown in a field table", target + "[hpf]\nfq.extra = 1\n", AnswerCode::ProjectUnknownKey, 6, 4, 0, 1},
        {"syntax", "defaults = \"2026-10\"\nmanual = flase\n", AnswerCode::ProjectSyntax, 2, 10, -1, 255},
        {"ten decimals", target + "[tilt]\ndb.hand = 0.1234567891\n", AnswerCode::ProjectSyntax, 6, 22, -1, 255},
        {"huge integer", target + "[tilt]\ndb.hand = 900719925474100\n", AnswerCode::OutOfDomain, 6, 4, 4, 1},
        {"hpf at Nyquist", target + "[hpf]\nfq.hand = 24000\n", AnswerCode::OutOfDomain, 6, 4, 0, 1},
    };
    for (const Refusal& c : cases) {
        const ImportedProject p = readProject(c.text, inputs());
        EXPECT_EQ(p.outcome.code, c.code) << c.name;
        EXPECT_EQ(p.outcome.line, c.line) << c.name;
        EXPECT_EQ(p.outcome.column, c.column) << c.name;
        // An absent device becomes -1, so that one integer comparison covers both cases.
        EXPECT_EQ(p.outcome.device.has_value() ? static_cast<int>(*p.outcome.device) : -1, c.device) << c.name;
        EXPECT_EQ(p.outcome.field, c.field) << c.name;
    }
}

// Numbers may also be given as strings, under stricter rules than a lenient conversion would
// apply: a leading space passes, but a trailing space, a plus sign, a leading zero, an empty
// string and a value too large for a double do not.
TEST(ProjectReader, NumberStrings)
{
    struct Case {
        const char* value;
        AnswerCode code;
        // Compared for accepted texts; refused ones carry 0 as a filler.
        double read;
    };
    constexpr AnswerCode accepted = AnswerCode::Accepted;
    constexpr AnswerCode refused = AnswerCode::ProjectType;
    // Ten decimals are accepted inside a string, although the same digits as a bare number are a
    // syntax error.
    const Case cases[] = {
        {"\" 31.5\"", accepted, 31.5}, {"\"31.5 \"", refused, 0}, {"\"+31.5\"", refused, 0},
        {"\"031.5\"", refused, 0},     {"\"\"", refused, 0},       {"\"1e999\"", refused, 0},
        {"31.5", accepted, 31.5},       {"\"0.1234567891\"", accepted, 0.1234567891},
        {"\"3.1e1\"", accepted, 31.0},
    };
    for (const Case& c : cases) {
        // The needles line keeps the plan from waiting for a measurement, so the outcome depends
        // on the number under test.
        const std::string text = kHead + "\n[hpf]\nfq.hand = " + c.value + "\n" + kNeedlesOff;
        const ImportedProject p = readProject(text, inputs());
        EXPECT_EQ(p.outcome.code, c.code) << c.value;
        if (c.code == AnswerCode::Accepted) {
            EXPECT_TRUE(p.devices.hpf.hand.fq.touched) << c.value;
            EXPECT_EQ(p.devices.hpf.hand.fq.value, c.read) << c.value;
        } else {
            // The refusal must name the field that held the string: fq is field 1 of hpf.
            EXPECT_EQ(p.outcome.device, Device::hpf) << c.value;
            EXPECT_EQ(p.outcome.field, 1) << c.value;
        }
    }
    // A negative zero is stored as +0.
    const ImportedProject zero = readProject(kHead + "\n[tilt]\ndb.hand = -0.0\n" + kNeedlesOff, inputs());
    ASSERT_EQ(zero.outcome.code, AnswerCode::Accepted);
    // The sign bit is tested because -0.0 == 0.0 is true, so comparing values would not notice a
    // kept minus sign.
    EXPECT_FALSE(std::signbit(zero.devices.tilt.hand.db.value));
}

// Reads values of several types, and checks that a field absent from the text stays untouched and
// an absent target edit stays empty.
TEST(ProjectReader, AcceptedValuesAndTheirLayers)
{
    // The first two lines extend the target table that the head leaves open.
    const std::string text = kHead + "lufs.hand = -12.5\nloudnessMode.hand = \"manual\"\n"
                                     "\n[hpf]\nslope.machine = 24\nslope.hand = 30\n"
                                     "\n[glue]\non.hand = true\n"
                                     "\n[saturation]\ntype.hand = \"atan\"\n"
                                     "\n[limiter]\nneedles.hand = \"off\"\noversampling.hand = 8\n";
    const ImportedProject p = readProject(text, inputs());
    ASSERT_EQ(p.outcome.code, AnswerCode::Accepted);
    EXPECT_EQ(p.lufs, -12.5);
    EXPECT_EQ(p.loudnessMode, LoudnessMode::manual);
    EXPECT_FALSE(p.tp.has_value());
    // The text gives slope in both layers, 24 and 30; the hand layer must hold its own value.
    EXPECT_EQ(p.devices.hpf.hand.slope.value, 30);
    EXPECT_TRUE(p.devices.glue.hand.on.touched && p.devices.glue.hand.on.value);
    EXPECT_FALSE(p.devices.glue.hand.mix.touched);
    EXPECT_EQ(p.devices.saturation.hand.type.value, SaturationType::atan);
    EXPECT_EQ(p.devices.limiter.hand.oversampling.value, 8);
    // The one machine value in the text, slope 24, must not count as a difference.
    EXPECT_EQ(p.differenceCount, 0u);
}

// A machine value in the text is an earlier proposal, so it is reported where it departs from the
// one made now.
TEST(ProjectReader, MachineValuesAreComparedWithAFreshProposal)
{
    const std::string text = kHead + "\n[hpf]\nfq.machine = 31\n\n[glue]\nratio.machine = 5\nshare.machine = 0.5\n"
                                     "\n[tilt]\ndb.machine = 1.5\n" + kNeedlesOff;
    const ImportedProject p = readProject(text, inputs());
    ASSERT_EQ(p.outcome.code, AnswerCode::Accepted);
    // Four machine values are given but two are reported: the glue's ratio and share are left out
    // of the comparison.
    ASSERT_EQ(p.differenceCount, 2u);
    EXPECT_EQ(p.differences[0].device, Device::hpf);
    EXPECT_EQ(p.differences[0].field, 1);
    // A difference carries the value from the text, which lets a caller show what was imported.
    EXPECT_EQ(p.differences[0].imported, 31.0);
    EXPECT_EQ(p.differences[1].device, Device::tilt);
    EXPECT_EQ(p.differences[1].field, 1);
    EXPECT_EQ(p.differences[1].imported, 1.5);
    // The glue's detail fields take the proposal's values.
    EXPECT_NE(p.devices.glue.machine.ratio, 5.0);
}

TEST(ProjectReader, DevicesOutsideTheDeviceSet)
{
    // Clears bit 4, the tilt's: 511 - 16 = 495.
    const std::uint32_t noTilt = 511u & ~(1u << 4);
    // Naming a device that is not offered is refused for either layer, and the position is that of
    // the layer word: "db." takes three columns, so hand and machine both start at column 4.
    const ImportedProject hand = readProject(kHead + "\n[tilt]\ndb.hand = 1\n" + kNeedlesOff, inputs(noTilt));
    EXPECT_EQ(hand.outcome.code, AnswerCode::NotOffered);
    EXPECT_EQ(hand.outcome.line, 8u);
    EXPECT_EQ(hand.outcome.column, 4u);
    const ImportedProject machine = readProject(kHead + "\n[tilt]\ndb.machine = 1\n" + kNeedlesOff, inputs(noTilt));
    EXPECT_EQ(machine.outcome.code, AnswerCode::NotOffered);
    EXPECT_EQ(machine.outcome.column, 4u);
    // Mono bass is not offered for a mono source; dither only through the device set.
    EXPECT_EQ(readProject(kHead + "\n[monoBass]\non.hand = true\n" + kNeedlesOff, inputs(511, 1)).outcome.code,
              AnswerCode::NotOffered);
    EXPECT_EQ(readProject(kHead + "\n[dither]\non.hand = true\n" + kNeedlesOff, inputs(511, 1)).outcome.code,
              AnswerCode::Accepted);
}

// Pins the estimate to exact figures, so a change in what parsing or reading allocates has to be
// matched here.
TEST(ProjectReader, TheByteEstimate)
{
    // The base cost of an empty text. One key adds 1808 - 832 = 976, and a table with one key adds
    // twice that: 832 + 2 x 976 = 2784.
    EXPECT_EQ(importBytes("").bytes, 832u);
    EXPECT_EQ(importBytes("a = 1").bytes, 1808u);
    EXPECT_EQ(importBytes("[target]\nname = \"spotify\"\n").bytes, 2784u);
    EXPECT_EQ(importBytes("[target]\nname = \"spotify\"\n").largest, 2784u);
    // One more character in the key costs 462 - 384 = 78 bytes: 15 characters is the longest text
    // that libstdc++ keeps inside a std::string without a separate block.
    EXPECT_EQ(toml::estimateBytes("abcdefghijklmnop = 1").nodeBytes, 462u);
    EXPECT_EQ(toml::estimateBytes("abcdefghijklmno = 1").nodeBytes, 384u);
    // One byte more than 1048576. The estimate passes it at the cost of an empty text, since
    // blanks hold no keys, and the refusal comes from reading it.
    const std::string huge(1048577, ' ');
    EXPECT_EQ(importBytes(huge).code, AnswerCode::Accepted);
    EXPECT_EQ(importBytes(huge).bytes, 832u);
    EXPECT_EQ(readProject(huge, inputs()).outcome.code, AnswerCode::ProjectSyntax);
    // A syntax error stops the count but refuses nothing here.
    EXPECT_EQ(importBytes("a = 1\nb = \n").code, AnswerCode::Accepted);
}

/** Bytes allocated while parsing and reading a text. */
std::uint64_t readingBytes(const std::string& text, const PlanInputs& in)
{
    const AllocationCount before = allocationCount();
    {
        const ImportedProject p = readProject(text, in);
        (void)p;
    }
    // Memory freed on the way is not subtracted, so this is at least the peak. Allocations from
    // other threads would be counted as well.
    return allocationCount().bytes - before.bytes;
}

// Runs the writer twice, first to learn the length and then to fill a string of exactly that
// length. The second sink is given no capacity, so both passes must see the same project.
std::string exported(const Project& project)
{
    TextSink counter;
    writeProject(counter, project, 2, rules());
    std::string text(counter.position, ' ');
    TextSink writer{text.data(), 0};
    writeProject(writer, project, 2, rules());
    return text;
}

// Damages a valid text in small ways and requires that reading it never allocates more than the
// estimate made beforehand. Any outcome code is acceptable here.
TEST(ProjectReader, MutatedTextsAlwaysAnswerAndStayWithinTheirEstimate)
{
    Project project;
    project.target = *rules().find("spotify");
    placeDefaults(rules(), project.target, 2, project.devices);
    project.targetEdits.lufs = {-9.5, true};
    // Values that differ from the defaults, or are set by hand, are needed for lines to appear: a
    // project at its defaults would give little text to damage.
    project.devices.hpf.machine.fq = 31.25;
    project.devices.glue.hand.mix = {1.0 / 3.0, true};
    project.devices.saturation.hand.type = {SaturationType::tube, true};
    project.devices.limiter.hand.needles = {NeedlesMode::off, true};
    project.devices.bands.hand.air = {1.5, true};
    const std::string base = exported(project);
    const PlanInputs in = inputs();
    // The starting text must be valid, otherwise the mutations would just repeat one early
    // refusal.
    ASSERT_EQ(readProject(base, in).outcome.code, AnswerCode::Accepted);
    auto session = fixtures::measuredSession();
    // Copied into a string, because the exported object that the view looks into is gone at the
    // end of this statement.
    const std::string before(session->exportProject().view());
    // A fixed seed gives the same 3000 texts on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Mostly characters with a meaning in TOML, plus a control character and 0xc3, which starts a
    // two-byte UTF-8 sequence and is invalid alone. The draws use sizeof bytes - 1 to leave out
    // the terminating zero.
    const char bytes[] = "=.\"[]{}\n 0123456789-+e,#abcxyz\\\t\x7f\xc3";
    for (int i = 0; i < 3000; ++i) {
        std::string text = base;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // At most four characters are erased from a much longer text, so the size is never 0
            // here.
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
            case 0: text[at] = bytes[random() % (sizeof bytes - 1)]; break;
            case 1: text.insert(at, 1, bytes[random() % (sizeof bytes - 1)]); break;
            default: text.erase(at, 1); break;
            }
        }
        const Checked estimate = importBytes(text);
        ASSERT_EQ(estimate.code, AnswerCode::Accepted);
        const std::uint64_t used = readingBytes(text, in);
        EXPECT_LE(used, estimate.bytes) << text;
        // Every sixth text, 500 of the 3000, also goes through the session.
        if (i % 6 != 0)
            continue;
        // Through the session: a refusal changes nothing; an accepted text is installed.
        const std::uint64_t revision = session->revision();
        const Answer a = session->importProject(static_cast<std::uint64_t>(i), text);
        if (a.code != AnswerCode::Accepted) {
            EXPECT_EQ(session->revision(), revision) << text;
            EXPECT_EQ(session->exportProject().view(), before) << text;
        } else {
            // An accepted text has changed the session, so a new one is made; the export saved in
            // before then holds again for the next refusal.
            session = fixtures::measuredSession();
        }
    }
}

} // namespace
} // namespace korvane::session::detail
