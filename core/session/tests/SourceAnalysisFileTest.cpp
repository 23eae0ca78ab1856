/*
 * Checks that a measured source analysis survives being written to bytes and read back, and that
 * bytes which do not belong to the offered audio are refused. Programmes are generated from fixed
 * numbers, measured to idle and turned into bytes; a second session then adopts the analysis read
 * back and must produce the same master, bit for bit. The refusal tests start from bytes that read
 * accepts and change one thing at a time, renewing the checksum where another check is meant to be
 * reached. The last tests cover the size limit and the source key.
 */
#include "core/session/Session.h"
#include "core/session/SourceAnalysisFile.h"
#include "core/session/WavWriter.h"
#include "core/session/records/measurement/SourceKey.h"
#include "core/session/tests/CraftedAnalyses.h"
#include "core/session/tests/JobSteps.h"
#include "core/session/tests/MeasuredTone.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace korvane::session;
using korvane::session::tests::resultBits;
using korvane::session::tests::stepToIdle;

// A generated programme at 48 kHz: one or two channels of two sines and a little noise, with
// stretches of digital silence.
struct Programme
{
    const char* name;
    std::uint32_t channels;
    double seconds;
    // In seconds: samples with silentFrom <= t < silentTo are zero. For 3.0 to 5.5 these are
    // frames 144000 to 263999; 99.0 for both lies past the end of the programmes here and silences
    // nothing.
    double silentFrom;
    double silentTo;
};

// The pointers refer to the sample vectors of this same object. Samples may be changed in place,
// but resizing a channel or copying the object would leave pointers to the wrong storage.
struct Audio
{
    std::vector<std::vector<float>> channels;
    std::vector<const float*> pointers;

    explicit Audio(const Programme& p)
    {
        const auto frames = static_cast<std::uint64_t>(p.seconds * 48000.0);
        // A fixed seed and unsigned wrap-around give the same samples on each run, and so a
        // repeatable key. The sequence runs on from one channel to the next, so their noise
        // differs.
        std::uint32_t noise = 12345;
        channels.assign(p.channels, std::vector<float>(frames));
        for (std::uint32_t c = 0; c < p.channels; ++c)
            for (std::uint64_t i = 0; i < frames; ++i)
            {
                const double t = double(i) / 48000.0;
                noise = noise * 1664525u + 1013904223u;
                // The upper 24 bits scale to 0 up to but not including 1, which makes the hiss
                // -0.01 to 0.01.
                const double hiss = (double(noise >> 8) / 16777216.0 - 0.5) * 0.02;
                // The low sine is four times louder for the first 50 ms of each half second. The
                // sum peaks below 0.4 + 0.15 + 0.01 = 0.56, so it cannot clip.
                const double beat = std::fmod(t, 0.5) < 0.05 ? 0.4 : 0.1;
                const double v = beat * std::sin(2.0 * M_PI * (c == 0 ? 110.0 : 165.0) * t) +
                                 0.15 * std::sin(2.0 * M_PI * 2200.0 * t) + hiss;
                channels[c][i] = t >= p.silentFrom && t < p.silentTo ? 0.0f : static_cast<float>(v);
            }
        for (const std::vector<float>& c : channels)
            pointers.push_back(c.data());
    }

    // The command borrows the sample pointers, so the Audio has to outlive their use.
    command::Load load(std::uint8_t bitDepth = 24) const
    {
        command::Load l;
        l.id = 1;
        l.pcm = {pointers.data(), static_cast<std::uint32_t>(pointers.size()), channels[0].size(), 48000};
        l.name = "programme.wav";
        l.fileRate = 48000;
        l.fromFile = 1;
        l.bitDepth = bitDepth;
        return l;
    }

    // Worked out from the audio alone, without a session, so a file can be matched to a source
    // before anything is measured.
    std::uint64_t key() const { return SourceAnalysisFile::keyFor(detail::sourceKey(load().pcm), load().pcm); }
};

std::unique_ptr<Session> measured(const command::Load& load)
{
    std::unique_ptr<Session> s = Session::create().session;
    EXPECT_EQ(s->apply(Command{load}).code, AnswerCode::Accepted);
    // The guard turns a session that never goes idle into a failed state check instead of a hang.
    for (int guard = 0; guard < 400000 && !s->step(16).idle; ++guard)
    {
    }
    EXPECT_EQ(s->state(), codeOf(SessionState::Measured));
    return s;
}

// A default master of a session's source as bits: its facts, its WAV file and its loudness.
std::vector<std::uint64_t> masterBits(Session& s)
{
    command::Master m;
    m.id = 5;
    EXPECT_EQ(s.apply(Command{m}).code, AnswerCode::Accepted);
    std::vector<std::uint64_t> bits;
    for (const Notification& n : stepToIdle(s))
    {
        if (n.kind != NotificationKind::fact)
            continue;
        bits.push_back(n.fact.fact.id);
        // Arguments are compared as bit patterns, so even a difference in the last place of a
        // double shows.
        for (std::size_t i = 0; i < n.fact.fact.count; ++i)
            bits.push_back(std::bit_cast<std::uint64_t>(n.fact.fact.args[i].number));
    }
    // The token is asked for only after stepToIdle has run the master to its end.
    const MasterToken token = s.pendingMaster();
    const WavPlan plan = s.masterWavPlan(token);
    EXPECT_TRUE(plan);
    std::vector<std::uint8_t> piece(WavWriter::kMostSpanBytes);
    for (std::uint64_t at = 0; at < plan.fileBytes; at += piece.size())
    {
        // The last piece is cut to what is left of the file, so no stale bytes of the buffer are
        // compared.
        const auto n = std::min<std::uint64_t>(piece.size(), plan.fileBytes - at);
        EXPECT_EQ(s.copyMasterWav(token, at, std::span(piece).first(n)), 0);
        bits.insert(bits.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    }
    EXPECT_FALSE(s.masters().empty());
    // EXPECT does not leave the function, so an empty list has to be tested again before the first
    // master is read. A missing report leaves the bits one entry shorter.
    if (!s.masters().empty() && s.masters()[0].report)
        bits.push_back(std::bit_cast<std::uint64_t>(s.masters()[0].report->integratedLufs.value_or(0.0)));
    return bits;
}

// Later tests pick entries by index, 0 for stereo, 1 for mono and 2 for short stereo, so the order
// matters.
const Programme kProgrammes[] = {
    {"stereo", 2, 8.0, 99.0, 99.0},
    {"mono", 1, 8.0, 99.0, 99.0},
    {"short stereo", 2, 3.0, 99.0, 99.0},
    {"stereo opening and closing in silence", 2, 9.0, 0.0, 2.0},
    {"mono with silence inside", 1, 9.0, 3.0, 5.5},
};

TEST(SourceAnalysisFile, ARoundTripMastersAsAFreshMeasurement)
{
    for (const Programme& p : kProgrammes)
    {
        SCOPED_TRACE(p.name);
        const Audio audio(p);
        std::unique_ptr<Session> fresh = measured(audio.load());
        std::unique_ptr<SourceAnalysis> analysis = fresh->sourceAnalysis();
        ASSERT_NE(analysis, nullptr);
        EXPECT_EQ(analysis->key(), audio.key());
        const std::vector<std::uint8_t> bytes = SourceAnalysisFile::bytesOf(*analysis);
        ASSERT_FALSE(bytes.empty());
        const std::vector<std::uint64_t> freshMaster = masterBits(*fresh);

        // Read back in a run that never measured: results, waveform and file form the same.
        std::unique_ptr<SourceAnalysis> read = SourceAnalysisFile::read(bytes, audio.key(), 24, audio.load().pcm);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(resultBits(read->results()), resultBits(analysis->results()));
        EXPECT_EQ(read->bytes(), analysis->bytes());
        EXPECT_EQ(read->measurementStage(), analysis->measurementStage());
        EXPECT_EQ(read->measurementPhase().fraction, analysis->measurementPhase().fraction);
        // Either both have a waveform or neither does; one lost in the file would show here.
        ASSERT_EQ(read->waveform() != nullptr, analysis->waveform() != nullptr);
        EXPECT_EQ(SourceAnalysisFile::bytesOf(*read), bytes);
        analysis.reset();
        // The measuring session and its analysis are gone before the adoption, so the second
        // master can draw only on what was read from the bytes.
        fresh.reset();

        std::unique_ptr<Session> adopter = Session::create().session;
        const Answer a = adopter->loadAnalysed(audio.load(), read.get());
        ASSERT_EQ(a.code, AnswerCode::Accepted);
        EXPECT_EQ(adopter->state(), codeOf(SessionState::Measured));
        // The session refers to this very object and makes no copy. The test keeps ownership, and
        // as read is declared before adopter it is destroyed after it.
        EXPECT_EQ(adopter->sharedAnalysis(), read.get());
        // Brings the adopter to idle, as measured() did for the fresh session, before masterBits
        // starts collecting facts.
        stepToIdle(*adopter);
        EXPECT_EQ(masterBits(*adopter), freshMaster);
    }
}

TEST(SourceAnalysisFile, AFileOfAnotherSourceFormatOrBitDepthOrChangedOrCutIsRefused)
{
    const Audio audio(kProgrammes[2]);
    // The session is a temporary that ends with this statement; the analysis is owned separately
    // and stays usable.
    std::unique_ptr<SourceAnalysis> analysis = measured(audio.load())->sourceAnalysis();
    ASSERT_NE(analysis, nullptr);
    const std::vector<std::uint8_t> bytes = SourceAnalysisFile::bytesOf(*analysis);
    const std::uint64_t key = audio.key();
    const Pcm pcm = audio.load().pcm;
    // The unchanged bytes must be accepted first, or the refusals below would prove nothing.
    ASSERT_NE(SourceAnalysisFile::read(bytes, key, 24, pcm), nullptr);

    // The header: magic 0..7, format 8..11, key 12..19, bit depth 20.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "KVSRCANA");
    EXPECT_EQ(bytes[8], SourceAnalysisFile::kFormat);
    EXPECT_EQ(bytes[20], 24);

    EXPECT_EQ(SourceAnalysisFile::read(bytes, key, 16, pcm), nullptr);
    // A key that differs in a single bit is already another source.
    EXPECT_EQ(SourceAnalysisFile::read(bytes, key ^ 1, 24, pcm), nullptr);
    const Audio other(kProgrammes[1]);
    EXPECT_EQ(SourceAnalysisFile::read(bytes, other.key(), 24, pcm), nullptr);
    EXPECT_EQ(SourceAnalysisFile::read({}, key, 24, pcm), nullptr);

    // Cut anywhere, header, body or checksum.
    for (const std::size_t length : {std::size_t{0}, std::size_t{7}, std::size_t{21}, std::size_t{29}, bytes.size() / 2,
                                     bytes.size() - 9, bytes.size() - 1})
        EXPECT_EQ(SourceAnalysisFile::read(std::span(bytes).first(length), key, 24, pcm), nullptr) << length;
    // One more byte after the checksum.
    std::vector<std::uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(SourceAnalysisFile::read(longer, key, 24, pcm), nullptr);

    // A byte changed anywhere: magic, format, body, waveform boxes, checksum.
    for (const std::size_t at : {std::size_t{0}, std::size_t{8}, std::size_t{30}, std::size_t{200}, bytes.size() / 3,
                                 bytes.size() - 100, bytes.size() - 1})
    {
        std::vector<std::uint8_t> changed = bytes;
        // Flips one bit and leaves the stored checksum as it was.
        changed[at] ^= 0x10;
        EXPECT_EQ(SourceAnalysisFile::read(changed, key, 24, pcm), nullptr) << at;
    }

    // Another format under a renewed checksum, so that only the format differs.
    const auto renewed = [](std::vector<std::uint8_t> b) {
        // The checksum covers everything but the last 8 bytes, which hold it with the lowest byte
        // first.
        const std::uint64_t sum = SourceAnalysisFile::checksum(std::span(b).first(b.size() - 8));
        for (int i = 0; i < 8; ++i)
            b[b.size() - 8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sum >> (8 * i));
        return b;
    };
    // Renewing an unchanged file must give the same file; this shows that the helper writes the
    // checksum where and how the format does.
    EXPECT_EQ(renewed(bytes), bytes);
    std::vector<std::uint8_t> later = bytes;
    later[8] = static_cast<std::uint8_t>(SourceAnalysisFile::kFormat + 1);
    EXPECT_EQ(SourceAnalysisFile::read(renewed(later), key, 24, pcm), nullptr);
    // A count out of range under a valid checksum: the result count, after the header (21
    // bytes), the stage (4) and the Phase (74).
    std::vector<std::uint8_t> counted = bytes;
    ASSERT_EQ(counted[21 + 4 + 74], kAnalyzerCount);
    // The count starts at byte 99 with its lowest byte. Setting byte 102 to 0x7f lifts it above
    // two thousand million.
    counted[21 + 4 + 74 + 3] = 0x7f;
    EXPECT_EQ(SourceAnalysisFile::read(renewed(counted), key, 24, pcm), nullptr);
}

TEST(SourceAnalysisFile, AnAnalysisThatDoesNotHoldTogetherIsRefused)
{
    for (const Programme& p : {Programme{"1.5 s mono", 1, 1.5, 0.6, 0.8}, Programme{"1.5 s stereo", 2, 1.5, 0.6, 0.8}})
    {
        SCOPED_TRACE(p.name);
        const Audio audio(p);
        const Pcm pcm = audio.load().pcm;
        std::unique_ptr<SourceAnalysis> analysis = measured(audio.load())->sourceAnalysis();
        ASSERT_NE(analysis, nullptr);
        const std::vector<std::uint8_t> bytes = SourceAnalysisFile::bytesOf(*analysis);
        ASSERT_NE(SourceAnalysisFile::read(bytes, audio.key(), 24, pcm), nullptr);
        // The limit must never fall below what a real measurement of this source writes.
        EXPECT_LE(bytes.size(), SourceAnalysisFile::mostBytesFor(pcm));

        for (const tests::CraftedAnalysis& crafted : tests::craftedAnalyses())
        {
            std::vector<std::uint8_t> changed = bytes;
            crafted.change(changed, p.channels);
            // A change that alters nothing for this channel count would test nothing.
            ASSERT_NE(changed, bytes) << crafted.name;
            EXPECT_EQ(SourceAnalysisFile::read(changed, audio.key(), 24, pcm), nullptr) << crafted.name;
        }

        // The same file offered for audio of the same shape whose samples differ.
        Audio louder(p);
        for (std::vector<float>& channel : louder.channels)
            for (float& v : channel)
                v *= 2.0f;
        // The key passed is still the one in the file, so the refusal has to come from the samples
        // offered.
        EXPECT_EQ(SourceAnalysisFile::read(bytes, audio.key(), 24, louder.load().pcm), nullptr);
    }
}

TEST(SourceAnalysisFile, TheLargestFileFollowsTheSourcesLength)
{
    // Three minutes of stereo allow far less than a sparse file of 4 GB claims, ten times as
    // long allows about ten times as much.
    const std::uint64_t threeMinutes = SourceAnalysisFile::mostBytesFor(Pcm{nullptr, 2, 180 * 48000, 48000});
    // 128 MiB. The Pcm has no samples at all: the limit is worked out from the shape of the
    // source.
    EXPECT_LT(threeMinutes, std::uint64_t{128} << 20);
    const std::uint64_t thirtyMinutes = SourceAnalysisFile::mostBytesFor(Pcm{nullptr, 2, 1800 * 48000, 48000});
    // 32 MiB are taken off as a part that need not grow with length; the rest must grow more than
    // fivefold for ten times the length.
    EXPECT_GT(thirtyMinutes, 5 * (threeMinutes - (std::uint64_t{32} << 20)));

    // A whole file of a source, a byte longer than its source allows, header and all.
    const Audio audio(Programme{"1.5 s mono", 1, 1.5, 99.0, 99.0});
    const Pcm pcm = audio.load().pcm;
    std::unique_ptr<SourceAnalysis> analysis = measured(audio.load())->sourceAnalysis();
    ASSERT_NE(analysis, nullptr);
    std::vector<std::uint8_t> bytes = SourceAnalysisFile::bytesOf(*analysis);
    ASSERT_TRUE(SourceAnalysisFile::opens(bytes, audio.key(), 24));
    // One byte less than a header cannot be opened, even though every byte present is right.
    EXPECT_FALSE(SourceAnalysisFile::opens(std::span(bytes).first(SourceAnalysisFile::kHeaderBytes - 1), audio.key(), 24));
    // The file keeps its valid beginning, and resize fills it with zeros up to one byte over the
    // limit.
    bytes.resize(SourceAnalysisFile::mostBytesFor(pcm) + 1);
    EXPECT_EQ(SourceAnalysisFile::read(tests::renewed(bytes), audio.key(), 24, pcm), nullptr);
}

TEST(SourceAnalysisFile, TheKeyIsTheOneALoadOfTheSameAudioGets)
{
    for (const Programme& p : {kProgrammes[0], kProgrammes[1]})
    {
        const Audio audio(p);
        std::unique_ptr<Session> s = Session::create().session;
        ASSERT_EQ(s->apply(Command{audio.load()}).code, AnswerCode::Accepted);
        // No step has run: the key is in the view as soon as the load is accepted.
        const SnapshotView v = s->buildView();
        ASSERT_FALSE(v.measurements.empty());
        EXPECT_EQ(v.measurements[0].key, audio.key()) << p.name;
    }
}

} // namespace
