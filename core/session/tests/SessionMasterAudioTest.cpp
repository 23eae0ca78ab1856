/*
 * Checks how planar float samples become WAV bytes, and how a session holds one finished master
 * until a client takes or releases it. The writer tests make a plan from frames, channels, rate
 * and bit depth, then copy byte ranges of the file that plan describes. The session tests place a
 * master directly through SessionProbe, without rendering, and address it by the token the session
 * returns. A token that does not match must change nothing, and a successful take or release ends
 * its use. The last test gives the bytes to the external sox program as an independent reader.
 */
#include "core/session/Session.h"
#include "core/session/WavWriter.h"
#include "core/session/tests/SessionProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace korvane::session {
namespace {

using detail::SessionProbe;

// Reads width bytes, at most 8, lowest byte first. The result is not sign-extended, so callers
// comparing signed samples cast it: bytes 00 80 give 32768, which as int16 is -32768.
std::uint64_t le(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t width)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v |= std::uint64_t{bytes[at + i]} << (8 * i);
    return v;
}

// Builds the file in spans of at most kMostSpanBytes, the last one cut to what remains, because a
// single copy is limited to that size. The checks are EXPECT since a gtest ASSERT cannot be used
// in a function that returns a value.
std::vector<std::uint8_t> wholeFile(const WavPlan& plan, std::span<const float> samples)
{
    std::vector<std::uint8_t> out(plan.fileBytes);
    for (std::uint64_t at = 0; at < plan.fileBytes; at += WavWriter::kMostSpanBytes) {
        const auto n = std::min<std::uint64_t>(WavWriter::kMostSpanBytes, plan.fileBytes - at);
        EXPECT_TRUE(WavWriter::copy(plan, samples, at, std::span(out).subspan(at, n)));
    }
    return out;
}

TEST(WavWriterTest, HeaderOfStereoSixteenAndOddMonoTwentyFour)
{
    const std::vector<float> stereo{0.f, 0.5f, -1.f, 1.f, 0.25f, -0.25f};
    // 3 frames x 2 channels x 2 bytes give 12 data bytes, and the 44-byte header brings the file
    // to 56.
    const WavPlan s = WavWriter::plan(3, 2, 44100, 16);
    ASSERT_TRUE(s);
    EXPECT_EQ(s.fileBytes, 56u);
    EXPECT_EQ(s.dataBytes, 12u);
    const auto a = wholeFile(s, stereo);
    EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes, the tag and the size field itself: 56 - 8 = 48.
    EXPECT_EQ((std::vector<std::uint8_t>(a.begin() + 4, a.begin() + 8)), (std::vector<std::uint8_t>{48, 0, 0, 0}));
    EXPECT_EQ(std::string(a.begin() + 8, a.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le(a, 16, 4), 16u);
    EXPECT_EQ(le(a, 20, 2), 1u);
    EXPECT_EQ(le(a, 22, 2), 2u);
    EXPECT_EQ(le(a, 24, 4), 44100u);
    EXPECT_EQ(le(a, 28, 4), 176400u);
    EXPECT_EQ(le(a, 32, 2), 4u);
    EXPECT_EQ(le(a, 34, 2), 16u);
    EXPECT_EQ(std::string(a.begin() + 36, a.begin() + 40), "data");
    EXPECT_EQ(le(a, 40, 4), 12u);
    // Planar in, interleaved out: frame 0 is (0, 1), frame 1 (0.5, 0.25), frame 2 (-1, -0.25).
    EXPECT_EQ(static_cast<std::int16_t>(le(a, 44, 2)), 0);
    EXPECT_EQ(static_cast<std::int16_t>(le(a, 46, 2)), 32767);
    // Samples scale by 32768, so 0.5 gives 16384. Positive full scale would give 32768, which
    // int16 cannot hold, and is clamped to 32767, while -1 reaches -32768 exactly.
    EXPECT_EQ(static_cast<std::int16_t>(le(a, 48, 2)), 16384);
    EXPECT_EQ(static_cast<std::int16_t>(le(a, 50, 2)), 8192);
    EXPECT_EQ(static_cast<std::int16_t>(le(a, 52, 2)), -32768);
    EXPECT_EQ(static_cast<std::int16_t>(le(a, 54, 2)), -8192);

    const std::vector<float> mono{0.5f, -0.5f, 1.f};
    // 3 samples of 3 bytes make an odd data size of 9. RIFF chunks are padded to even length, so
    // the file is 44 + 9 + 1 = 54 bytes, while dataBytes stays 9.
    const WavPlan m = WavWriter::plan(3, 1, 44100, 24);
    ASSERT_TRUE(m);
    EXPECT_EQ(m.dataBytes, 9u);
    EXPECT_EQ(m.fileBytes, 54u);
    const auto b = wholeFile(m, mono);
    // Unlike the data size, the RIFF size counts the pad byte: 54 - 8 = 46.
    EXPECT_EQ(le(b, 4, 4), 46u);
    EXPECT_EQ(le(b, 28, 4), 132300u);
    EXPECT_EQ(le(b, 44, 3), 0x400000u);
    // -0.5 x 8388608 is -4194304, which is 0xC00000 in 24-bit two's complement.
    EXPECT_EQ(le(b, 47, 3), 0xC00000u);
    EXPECT_EQ(le(b, 50, 3), 0x7FFFFFu);
    EXPECT_EQ(b[53], 0);
}

TEST(WavWriterTest, RefusedShapes)
{
    struct Case { std::uint64_t frames; std::uint32_t channels, rate, bits; bool ok; };
    // The accepted rows sit just inside a header field's limit. 32767 channels x 2 bytes is a
    // block align of 65534, and 21845 x 3 is 65535, the most 16 bits hold. Data may reach
    // 4294967251 bytes, which is 2^32 - 1 less the 44-byte header; at 4 bytes a frame that allows
    // 1073741812 frames, and one more is refused.
    const Case cases[] = {
        {0, 2, 44100, 16, false},
        {1, 0, 44100, 16, false},
        {1, 65535, 44100, 8, false},
        {1, 2, 0, 16, false},
        {1, 2, 44100, 8, false},
        {1, 2, 44100, 32, false},
        {1, 32767, 44100, 16, true},
        {1, 32768, 44100, 16, false},            // block align 65,536
        {1, 21845, 44100, 24, true},
        {1, 21845, 96000, 24, false},            // byte rate past 32 bits
        {4294967251u / 4, 2, 44100, 16, true},
        {4294967251u / 4 + 1, 2, 44100, 16, false},
        {4294967251u, 1, 8000, 16, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<bool>(WavWriter::plan(c.frames, c.channels, c.rate, c.bits)), c.ok)
            << c.frames << " " << c.channels << " " << c.rate << " " << c.bits;
    // Planning takes only the shape and no samples, so a file of nearly 4 GiB can be checked
    // without allocating it.
    const WavPlan big = WavWriter::plan(4294967251u / 4, 2, 44100, 16);
    EXPECT_EQ(big.fileBytes, 44u + 4294967248u);
}

TEST(WavWriterTest, SampleValues)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float x; std::uint32_t bits; std::int32_t v; };
    // Finite values past full scale clamp, but infinities and NaN become 0. Halves round upward,
    // not away from zero: a scaled 0.5 gives 1 and a scaled -0.5 gives 0.
    const Case cases[] = {
        {1.f, 16, 32767}, {-1.f, 16, -32768}, {nan, 16, 0}, {inf, 16, 0}, {-inf, 16, 0},
        {1.5f, 16, 32767}, {-1.5f, 16, -32768}, {0.5f / 32768.f, 16, 1}, {-0.5f / 32768.f, 16, 0},
        {0.f, 16, 0}, {1.f, 24, 8388607}, {-1.f, 24, -8388608}, {0.5f / 8388608.f, 24, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WavWriter::sampleValue(c.x, c.bits), c.v) << c.x << " at " << c.bits;
}

TEST(WavWriterTest, RangesAreIndependentAndRefusalsWriteNothing)
{
    const std::vector<float> stereo{0.1f, -0.2f, 0.3f, -0.4f, 0.5f, -0.6f};
    const WavPlan plan = WavWriter::plan(3, 2, 44100, 16);
    std::vector<std::uint8_t> whole(56), parts(whole.size());
    ASSERT_TRUE(WavWriter::copy(plan, stereo, 0, whole));
    // The cut at byte 10 falls inside the header, so the second call has to start in the middle of
    // it without any state from the first.
    ASSERT_TRUE(WavWriter::copy(plan, stereo, 0, std::span(parts).first(10)));
    ASSERT_TRUE(WavWriter::copy(plan, stereo, 10, std::span(parts).subspan(10)));
    EXPECT_EQ(whole, parts);
    // One-byte reads at every offset also begin in the middle of header fields and samples, where
    // a writer working in whole samples would go wrong.
    for (std::uint64_t at = 0; at < 56; ++at) {
        std::uint8_t one = 0xAA;
        ASSERT_TRUE(WavWriter::copy(plan, stereo, at, std::span(&one, 1)));
        EXPECT_EQ(one, whole[at]) << at;
    }

    // The fill value makes any byte written by a refused call visible in the one comparison at the
    // end.
    std::vector<std::uint8_t> out(57, 0xEE);
    WavPlan forged = plan;
    // The altered size no longer agrees with the plan's shape. The copy must be refused although
    // the 56 bytes asked for lie within both sizes.
    forged.fileBytes = 57;
    EXPECT_FALSE(WavWriter::copy(forged, stereo, 0, std::span(out).first(56)));
    EXPECT_FALSE(WavWriter::copy(plan, stereo, 0, out));                                    // past the end
    EXPECT_FALSE(WavWriter::copy(plan, stereo, 56, std::span(out).first(1)));               // offset at end
    EXPECT_FALSE(WavWriter::copy(plan, stereo, 0, std::span(out).first(0)));                // empty
    // The plan needs 3 x 2 = 6 samples. Five are refused even though the 8 bytes requested are all
    // header and would read no sample.
    EXPECT_FALSE(WavWriter::copy(plan, std::span(stereo).first(5), 0, std::span(out).first(8)));
    EXPECT_EQ(out, std::vector<std::uint8_t>(57, 0xEE));
}

// A master of a few channels and frames handed over as a finished master job would.
struct Pending
{
    std::unique_ptr<Session> session;
    MasterToken token;
    // A separate planar copy of what the session was given, kept as the expected values once the
    // session's own block has been moved out or freed.
    std::vector<float> samples;
};

// The fixed seed gives the same noise on each run of the same build. Levels reach past full scale
// to 1.2, so the WAV conversion has to clamp while the held floats must come back unchanged.
Pending pending(std::uint64_t frames, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits, std::uint32_t job = 7)
{
    Pending p;
    p.session = std::move(Session::create().session);
    // Key and revision are set before the hand-over because the pending token carries both; tests
    // expect 0x1234 and 40 in it.
    SessionProbe::setSourceKey(*p.session, 0x1234);
    SessionProbe::setRevision(*p.session, 40);
    std::mt19937 noise(5);
    std::uniform_real_distribution<float> level(-1.2f, 1.2f);
    p.samples.resize(frames * channels);
    for (auto& x : p.samples)
        x = level(noise);
    auto block = std::make_unique<float[]>(p.samples.size());
    std::copy(p.samples.begin(), p.samples.end(), block.get());
    SessionProbe::handOverMaster(*p.session, std::move(block), frames, channels, rate, bits, job);
    p.token = p.session->pendingMaster();
    return p;
}

TEST(SessionMasterAudioTest, TokenMatchingTakeAndRelease)
{
    const auto empty = Session::create().session;
    EXPECT_EQ(empty->pendingMaster(), MasterToken{});
    // With nothing pending the answer is 1, even for a default token equal to the one
    // pendingMaster() returns. Code 2 is for a token that differs from a master that is held.
    EXPECT_EQ(empty->releaseMaster({}), 1);
    MasterAudio none;
    EXPECT_EQ(empty->takeMaster({}, none), 1);

    auto p = pending(3, 2, 44100, 16);
    Session& s = *p.session;
    EXPECT_EQ(p.token, (MasterToken{0x1234, 40, 7, 7}));
    const double before = s.liveBytes();
    // 3 frames x 2 channels x 4 bytes per float are 24 bytes, counted in the session's memory for
    // as long as it holds them.
    EXPECT_EQ(before, empty->liveBytes() + 24);
    EXPECT_EQ(s.masterAudioBytes(p.token), 24u);
    const auto shape = s.masterAudioShape(p.token);
    EXPECT_EQ(shape.frames, 3u);
    EXPECT_EQ(shape.channels, 2u);
    EXPECT_EQ(shape.rate, 44100u);
    ASSERT_EQ(s.viewMaster(p.token).size(), 6u);

    // A stale token in any field, or a token with job 0, answers 2 and changes nothing.
    for (MasterToken stale : {MasterToken{0x1235, 40, 7, 7}, MasterToken{0x1234, 39, 7, 7},
             MasterToken{0x1234, 40, 6, 7}, MasterToken{0x1234, 40, 7, 8}, MasterToken{0x1234, 40, 7, 0}}) {
        MasterAudio audio;
        EXPECT_EQ(s.takeMaster(stale, audio), 2);
        EXPECT_EQ(s.releaseMaster(stale), 2);
        EXPECT_EQ(s.masterAudioBytes(stale), 0u);
        EXPECT_TRUE(s.viewMaster(stale).empty());
        EXPECT_FALSE(s.masterWavPlan(stale));
        EXPECT_EQ(s.masterAudioShape(stale).frames, 0u);
        std::uint8_t byte = 0;
        EXPECT_EQ(s.copyMasterWav(stale, 0, std::span(&byte, 1)), 2);
    }
    EXPECT_EQ(s.revision(), 40u);

    // A span one float short copies nothing.
    std::vector<float> copy(5, 9.f);
    EXPECT_EQ(s.copyMaster(p.token, copy), 3);
    EXPECT_EQ(copy, std::vector<float>(5, 9.f));
    // A span longer than needed is accepted; only its first 6 floats are compared with the master.
    copy.resize(7, 9.f);
    EXPECT_EQ(s.copyMaster(p.token, copy), 0);
    EXPECT_EQ(std::vector<float>(copy.begin(), copy.begin() + 6), p.samples);

    MasterAudio audio;
    // The output already owns a block, so the take has to replace it as well as fill in the shape.
    audio.samples = std::make_unique<float[]>(100);
    EXPECT_EQ(s.takeMaster(p.token, audio), 0);
    // A take counts as a change of the session, moving the revision from 40 to 41. The refused
    // calls above left it at 40.
    EXPECT_EQ(s.revision(), 41u);
    EXPECT_EQ(audio.frames, 3u);
    EXPECT_EQ(audio.channels, 2u);
    EXPECT_EQ(audio.rate, 44100u);
    EXPECT_EQ(std::vector<float>(audio.samples.get(), audio.samples.get() + 6), p.samples);
    EXPECT_EQ(s.liveBytes(), before - 24);
    EXPECT_EQ(s.pendingMaster(), MasterToken{});
    // The same token now answers 1 rather than 2, because no master is pending to compare it with.
    EXPECT_EQ(s.takeMaster(p.token, audio), 1);
    EXPECT_EQ(s.masterAudioBytes(p.token), 0u);
    EXPECT_EQ(s.revision(), 41u);

    auto q = pending(4, 1, 48000, 24, 9);
    EXPECT_EQ(q.session->releaseMaster(q.token), 0);
    EXPECT_EQ(q.session->revision(), 41u);
    EXPECT_EQ(q.session->pendingMaster(), MasterToken{});
    EXPECT_EQ(q.session->liveBytes(), empty->liveBytes());
    EXPECT_EQ(q.session->releaseMaster(q.token), 1);

    // A second hand-over replaces the first; clearing the masters drops it.
    auto r = pending(4, 1, 48000, 24, 9);
    SessionProbe::handOverMaster(*r.session, std::make_unique<float[]>(2), 2, 1, 48000, 24, 10);
    EXPECT_EQ(r.session->masterAudioBytes(r.token), 0u);
    EXPECT_EQ(r.session->masterAudioBytes(r.session->pendingMaster()), 8u);
    // Only the new 2 x 4 = 8 bytes are counted, so the replaced block of 16 must have left the
    // total.
    EXPECT_EQ(r.session->liveBytes(), empty->liveBytes() + 8);
    r.session->clearMasters();
    EXPECT_EQ(r.session->pendingMaster(), MasterToken{});
    EXPECT_EQ(r.session->liveBytes(), empty->liveBytes());
}

TEST(SessionMasterAudioTest, WavRangeCodes)
{
    auto p = pending(3, 2, 44100, 16);
    Session& s = *p.session;
    const WavPlan plan = s.masterWavPlan(p.token);
    ASSERT_EQ(plan.fileBytes, 56u);
    std::vector<std::uint8_t> big(65537, 0xEE);
    // Code 4 covers requests that are malformed in themselves: a span over 65536 bytes, an empty
    // one, or an offset at the file's end. Code 3 is for a span that starts inside the file but
    // runs past it, such as 46 + 20 against 56.
    EXPECT_EQ(s.copyMasterWav(p.token, 0, big), 4);
    EXPECT_EQ(s.copyMasterWav(p.token, 0, std::span(big).first(0)), 4);
    EXPECT_EQ(s.copyMasterWav(p.token, 56, std::span(big).first(1)), 4);
    EXPECT_EQ(s.copyMasterWav(p.token, 46, std::span(big).first(20)), 3);
    EXPECT_EQ(s.copyMasterWav(p.token, 0, std::span(big).first(57)), 3);
    EXPECT_EQ(big, std::vector<std::uint8_t>(65537, 0xEE));
    // A span over the held samples themselves.
    const auto held = s.viewMaster(p.token);
    auto* raw = const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(held.data()));
    // Writing here would overwrite floats 1 and 2 while they are the source of the conversion, so
    // an overlapping destination is refused. The next check reads float 1 back to show it is
    // untouched.
    EXPECT_EQ(s.copyMasterWav(p.token, 0, std::span(raw + 4, 8)), 4);
    EXPECT_EQ(s.viewMaster(p.token)[1], p.samples[1]);

    std::vector<std::uint8_t> got(56), want(56);
    EXPECT_EQ(s.copyMasterWav(p.token, 0, std::span(got).first(10)), 0);
    EXPECT_EQ(s.copyMasterWav(p.token, 10, std::span(got).subspan(10)), 0);
    ASSERT_TRUE(WavWriter::copy(plan, p.samples, 0, want));
    EXPECT_EQ(got, want);

    // No WAV at a bit depth other than 16 or 24; the audio can still be taken.
    auto f = pending(3, 2, 44100, 32);
    EXPECT_FALSE(f.session->masterWavPlan(f.token));
    EXPECT_EQ(f.session->copyMasterWav(f.token, 0, std::span(got).first(4)), 4);
    EXPECT_EQ(f.session->masterAudioBytes(f.token), 24u);
}

// sox reads the file written in 65,536-byte pieces as the integers the samples convert to.
TEST(SessionMasterAudioTest, SoxReadsPiecesAsTheSameIntegers)
{
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("vantrel_wav_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Both sizes need several pieces: 160048 bytes take three and 90048 take two. In the mono
    // 24-bit file the first boundary also splits a sample, as 65536 - 44 is not a multiple of 3,
    // and its 90003 data bytes need a pad.
    for (const auto [channels, bits, frames] : {std::tuple{2u, 16u, 40001ull}, std::tuple{1u, 24u, 30001ull}}) {
        auto p = pending(frames, channels, 44100, bits, 3);
        Session& s = *p.session;
        const WavPlan plan = s.masterWavPlan(p.token);
        ASSERT_TRUE(plan);
        const fs::path wav = dir / ("piece" + std::to_string(bits) + ".wav");
        const fs::path raw = dir / ("piece" + std::to_string(bits) + ".raw");
        {
            // The stream lives in its own scope so that it is flushed and closed before sox opens
            // the file.
            std::ofstream file(wav, std::ios::binary);
            std::vector<std::uint8_t> piece(WavWriter::kMostSpanBytes);
            for (std::uint64_t at = 0; at < plan.fileBytes; at += piece.size()) {
                const auto n = std::min<std::uint64_t>(piece.size(), plan.fileBytes - at);
                ASSERT_EQ(s.copyMasterWav(p.token, at, std::span(piece).first(n)), 0);
                file.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(n));
            }
        }
        const std::string command = "sox -V1 '" + wav.string() + "' -t raw -e signed-integer -b " + std::to_string(bits)
            + " -L '" + raw.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(raw, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        const std::uint32_t width = bits / 8;
        // Raw output has neither header nor pad byte, so the size is exactly the sample data.
        ASSERT_EQ(bytes.size(), frames * channels * width);
        for (std::uint64_t frame = 0; frame < frames; ++frame)
            for (std::uint32_t c = 0; c < channels; ++c) {
                const std::size_t at = (frame * channels + c) * width;
                // Moves the sample's sign bit to bit 31 and shifts back to extend it: for 24 bits,
                // 0xC00000 becomes 0xC0000000 and then -4194304.
                auto v = static_cast<std::int32_t>(le(bytes, at, width) << (32 - bits)) >> (32 - bits);
                // The file is indexed by frame and then channel, the source samples by channel and
                // then frame.
                ASSERT_EQ(v, WavWriter::sampleValue(p.samples[c * frames + frame], bits)) << frame << " " << c;
            }
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace korvane::session
