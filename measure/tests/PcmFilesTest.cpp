// WAV and AIFF files written byte by byte: the sample words, sizes and header fields that
// everyday writers use, and the ones damage leaves.
#include "measure/sources/JuceSourceFactory.h"
#include "measure/sources/SourceReader.h"
#include "measure/TrackMeasurer.h"
#include "measure/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

namespace orvello {
namespace {

using Bytes = std::vector<unsigned char>;

// Each call gets a new factory and measurer, so nothing from one file's reading carries over to
// the next; the static catalog is shared.
MeasureOutcome measured(const std::string& path)
{
    static const ServiceCatalog catalog = ServiceCatalog::fromTargets([](std::string_view) { return std::optional<TargetRow>(TargetRow {-14, -1}); });
    JuceSourceFactory factory;
    TrackMeasurer measurer(factory, catalog);
    return measurer.measure(path, nullptr);
}

// Appends the low `count` bytes of `v`: 0x1234 in two bytes becomes 34 12 when `little` is set and
// 12 34 otherwise. Higher bits are dropped, so a negative sample converted to unsigned still
// leaves its correct two's complement word.
void put(Bytes& b, std::uint64_t v, int count, bool little)
{
    for (int i = 0; i < count; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * (little ? i : count - 1 - i))));
}

void tag(Bytes& b, const char* id)
{
    // Exactly four characters are copied, so `id` must hold at least four; that is why "fmt "
    // carries its trailing space.
    b.insert(b.end(), id, id + 4);
}

/** The samples of `pcm` interleaved as `bytes`-byte words (floats when `floating`). */
Bytes samples(const test::Pcm& pcm, int bytes, bool floating, bool little)
{
    Bytes b;
    for (std::size_t i = 0; i < pcm.frames(); ++i)
        for (const auto& channel : pcm.channels)
        {
            const double x = channel[i];
            // Integer words scale by half their range: at two bytes 0.25 becomes 8192 and -0.5
            // becomes -16384, stored as 0xc000. A sample of +1.0 would become 32768 and wrap to
            // the most negative word, so integer shapes need samples below full scale.
            if (floating && bytes == 8)
                put(b, std::bit_cast<std::uint64_t>(x), 8, little);
            else if (floating)
                put(b, std::bit_cast<std::uint32_t>(static_cast<float>(x)), 4, little);
            else
                put(b, static_cast<std::uint64_t>(std::llround(x * std::ldexp(1.0, 8 * bytes - 1))), bytes, little);
        }
    return b;
}

// Describes the header and sample words of a WAV file to build. The defaults give a plain 16-bit
// integer file with true sizes.
struct WavShape
{
    int bytes = 2;
    bool floating = false;
    bool dataChunk = true;
    // The two sizes are worked out from the contents when left empty. A value given here changes
    // only the header field, never the number of bytes written, which is how the tests make
    // headers that disagree with the file.
    std::optional<std::uint32_t> riffSize;
    std::optional<std::uint32_t> dataSize;
    // Any value but zero also switches the header to the extensible format, the one that has a
    // place for the mask.
    std::uint32_t channelMask = 0;
};

/** A WAV file of the interleaved sample words `data`, of `channelCount` channels at `rate` Hz. */
Bytes wavOfWords(const Bytes& data, std::size_t channelCount, double rate, WavShape shape)
{
    const auto channels = static_cast<std::uint32_t>(channelCount);
    const bool extensible = shape.channelMask != 0;
    Bytes b;
    tag(b, "RIFF");
    // A placeholder: the size is known only when all chunks are written, and is patched in at the
    // end.
    put(b, 0, 4, true);
    tag(b, "WAVE");
    tag(b, "fmt ");
    // The extensible form adds 24 bytes to the basic 16: a two-byte extension size and the 22
    // bytes it counts.
    put(b, extensible ? 40 : 16, 4, true);
    put(b, extensible ? 0xfffe : (shape.floating ? 3 : 1), 2, true);
    put(b, channels, 2, true);
    put(b, static_cast<std::uint32_t>(rate), 4, true);
    // Bytes per second, then bytes per frame: 44100 Hz in 16-bit stereo gives 176400 and 4.
    put(b, static_cast<std::uint32_t>(rate) * channels * static_cast<std::uint32_t>(shape.bytes), 4, true);
    put(b, channels * static_cast<std::uint32_t>(shape.bytes), 2, true);
    put(b, static_cast<std::uint64_t>(8 * shape.bytes), 2, true);
    if (extensible)
    {
        // The 22 bytes are two for the valid bits, four for the mask and 16 for the subformat,
        // whose first two carry the format code that the main field gave up to 0xfffe.
        put(b, 22, 2, true);
        put(b, static_cast<std::uint64_t>(8 * shape.bytes), 2, true);
        put(b, shape.channelMask, 4, true);
        put(b, shape.floating ? 3 : 1, 2, true);
        const unsigned char rest[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
        b.insert(b.end(), rest, rest + 14);
    }
    // This chunk stands between the format and the data, so a reader has to walk the chunks by
    // their sizes and cannot expect samples at a fixed offset.
    tag(b, "LIST");
    put(b, 4, 4, true);
    tag(b, "INFO");
    if (shape.dataChunk)
    {
        tag(b, "data");
        // The samples are written whole even when the stated size differs from theirs.
        put(b, shape.dataSize.value_or(static_cast<std::uint32_t>(data.size())), 4, true);
        b.insert(b.end(), data.begin(), data.end());
    }
    // The RIFF size leaves out the tag and the size field themselves, hence the 8.
    const auto riff = shape.riffSize.value_or(static_cast<std::uint32_t>(b.size() - 8));
    for (int i = 0; i < 4; ++i)
        b[static_cast<std::size_t>(4 + i)] = static_cast<unsigned char>(riff >> (8 * i));
    return b;
}

// The byte width and number kind in `shape` drive both the sample words and the header, so the two
// agree.
Bytes wav(const test::Pcm& pcm, WavShape shape)
{
    return wavOfWords(samples(pcm, shape.bytes, shape.floating, true), pcm.channels.size(), pcm.rate, shape);
}

struct AiffShape
{
    /** Empty for a plain AIFF file, else the AIFF-C compression type. */
    std::string compression;
    int bytes = 2;
    // Overrides the frame count in the header; the sound chunk keeps its real size and contents.
    std::optional<std::uint32_t> frames;
};

// The compression type alone tells floats from integers. `bytes` must be set to match it: 4 for
// fl32 and 8 for fl64.
bool aiffFloats(const AiffShape& shape)
{
    return shape.compression == "fl32" || shape.compression == "fl64";
}

/** An AIFF file of the interleaved sample words `data`, of `channelCount` channels at `rate` Hz. */
Bytes aiffOfWords(const Bytes& data, std::size_t channelCount, double rate, const AiffShape& shape)
{
    // Counts whole frames, so 16 bytes of 16-bit stereo make 4. Neither the channel count nor the
    // word size may be zero.
    const std::size_t frames = data.size() / (channelCount * static_cast<std::size_t>(shape.bytes));
    const bool aifc = !shape.compression.empty();
    Bytes b;
    tag(b, "FORM");
    put(b, 0, 4, false);
    tag(b, aifc ? "AIFC" : "AIFF");
    if (aifc)
    {
        tag(b, "FVER");
        put(b, 4, 4, false);
        put(b, 0xa2805140, 4, false);
    }
    tag(b, "COMM");
    // The common fields take 2 + 4 + 2 + 10 = 18 bytes; AIFF-C adds a four-byte type and a
    // two-byte empty name.
    put(b, aifc ? 24 : 18, 4, false);
    put(b, channelCount, 2, false);
    put(b, shape.frames.value_or(static_cast<std::uint32_t>(frames)), 4, false);
    put(b, static_cast<std::uint64_t>(8 * shape.bytes), 2, false);
    // The rate as an 80-bit extended float.
    int exponent = 0;
    // `frexp` gives a mantissa from 0.5 up to 1, while the extended format counts from 1 up to 2
    // with a bias of 16383, so the stored exponent is one lower: 16382 + exponent. For 44100 the
    // exponent is 16 and the field 16398. Scaling the mantissa by 2^64 sets the top bit, which
    // this format stores explicitly.
    const double mantissa = std::frexp(rate, &exponent);
    put(b, static_cast<std::uint64_t>(16382 + exponent), 2, false);
    put(b, static_cast<std::uint64_t>(std::ldexp(mantissa, 64)), 8, false);
    if (aifc)
    {
        tag(b, shape.compression.c_str());
        put(b, 0, 2, false); // an empty name, padded to an even length
    }
    tag(b, "SSND");
    // The extra 8 bytes are the offset and block size fields, both written as zero before the
    // samples.
    put(b, data.size() + 8, 4, false);
    put(b, 0, 8, false);
    b.insert(b.end(), data.begin(), data.end());
    const auto form = static_cast<std::uint32_t>(b.size() - 8);
    // The same patch as in the WAV builder, but with the highest byte first.
    for (int i = 0; i < 4; ++i)
        b[static_cast<std::size_t>(4 + i)] = static_cast<unsigned char>(form >> (8 * (3 - i)));
    return b;
}

Bytes aiff(const test::Pcm& pcm, const AiffShape& shape)
{
    // Only the samples turn little-endian for "sowt"; the header fields stay big-endian.
    const Bytes data = samples(pcm, shape.bytes, aiffFloats(shape), shape.compression == "sowt");
    return aiffOfWords(data, pcm.channels.size(), pcm.rate, shape);
}

class PcmFiles : public ::testing::Test
{
protected:
    test::TempFolder folder;
    const test::Pcm pcm = test::sine(44100.0, 2, 2.0, 997.0, -12.0);
    // Initialised from `pcm`, so it must stay declared after it.
    const std::int64_t frames = static_cast<std::int64_t>(pcm.frames());

    // Each file is measured as soon as it is written, so using a name twice within a test merely
    // replaces the earlier file.
    MeasureOutcome measure(const std::string& name, const Bytes& bytes) const
    {
        test::writeBytes(folder.file(name), bytes);
        return measured(folder.file(name));
    }

    /** The integrated loudness of the plain 16-bit WAV of the fixture. */
    double reference() const
    {
        const auto outcome = measure("reference.wav", wav(pcm, {}));
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // recorded here and 0.0 goes back to the caller.
        EXPECT_TRUE(outcome.measured) << outcome.error;
        return outcome.measured ? outcome.measured->report.integrated.value_or(0.0) : 0.0;
    }
};

TEST_F(PcmFiles, EverySampleWordReadsTheSame)
{
    const double expected = reference();
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // The shapes vary in width, byte order, number kind and container but hold the same tone. What
    // differs is rounding to the word size, which the 0.01 tolerance below covers.
    const Case cases[] = {
        {"float64.wav", wav(pcm, {.bytes = 8, .floating = true})},
        {"float32.wav", wav(pcm, {.bytes = 4, .floating = true})},
        {"int24.wav", wav(pcm, {.bytes = 3})},
        {"int32-extensible.wav", wav(pcm, {.bytes = 4, .channelMask = 3})},
        {"float64-extensible.wav", wav(pcm, {.bytes = 8, .floating = true, .channelMask = 3})},
        {"int16.aiff", aiff(pcm, {})},
        {"int24.aif", aiff(pcm, {.bytes = 3})},
        {"none.aifc", aiff(pcm, {.compression = "NONE"})},
        {"sowt.aifc", aiff(pcm, {.compression = "sowt"})},
        {"float32.aifc", aiff(pcm, {.compression = "fl32", .bytes = 4})},
        {"float64.aifc", aiff(pcm, {.compression = "fl64", .bytes = 8})},
    };
    for (const auto& c : cases)
    {
        const auto outcome = measure(c.name, c.bytes);
        ASSERT_TRUE(outcome.measured) << c.name << ": " << outcome.error;
        EXPECT_EQ(outcome.frames, frames) << c.name;
        EXPECT_EQ(outcome.sampleRate, 44100.0) << c.name;
        EXPECT_EQ(outcome.channels, 2) << c.name;
        EXPECT_NEAR(outcome.measured->report.integrated.value_or(0.0), expected, 0.01) << c.name;
    }
}

TEST_F(PcmFiles, StreamingSizesRunToTheEndOfTheFile)
{
    const double expected = reference();
    const auto outcome = measure("piped.wav", wav(pcm, {.riffSize = 0xffffffffu, .dataSize = 0xffffffffu}));
    ASSERT_TRUE(outcome.measured) << outcome.error;
    EXPECT_EQ(outcome.frames, frames);
    // The samples are the reference's own and only the two size fields differ, so the loudness
    // must agree almost exactly.
    EXPECT_NEAR(outcome.measured->report.integrated.value_or(0.0), expected, 1e-9);

    // Any other size past the end is a file cut short.
    const auto cut = measure("cut.wav", wav(pcm, {.dataSize = static_cast<std::uint32_t>(frames * 4 + 40000)}));
    EXPECT_EQ(cut.failure, MeasureFailure::readFailed) << cut.error;
    // A frame is 4 bytes here, so the 40000 extra bytes claim 10000 more frames. The outcome
    // reports the length the header promises, 98200, not the 88200 present.
    EXPECT_EQ(cut.frames, frames + 10000);
}

TEST_F(PcmFiles, HeadersThatHoldNoAudio)
{
    const auto noData = measure("no-data.wav", wav(pcm, {.dataChunk = false}));
    EXPECT_EQ(noData.failure, MeasureFailure::notAudio);
    // `rfind` from position 0 can match only at the start, so this checks the beginning of the
    // message and leaves the rest of the format list free.
    EXPECT_EQ(noData.error.rfind("not audio this build can read (WAV, AIFF", 0), 0u) << noData.error;

    test::Pcm none = pcm;
    // With no channels there are no sample words either, and the header states zero channels and
    // zero bytes per frame.
    none.channels.clear();
    const auto noChannels = measure("no-channels.wav", wav(none, {}));
    EXPECT_EQ(noChannels.failure, MeasureFailure::notAudio) << noChannels.error;
}

TEST_F(PcmFiles, AiffFrameCountIsUnsigned)
{
    // A count past 2^31 that the sound chunk cannot hold: the file has the frames it holds.
    const auto outcome = measure("long.aiff", aiff(pcm, {.frames = 0x80000000u}));
    ASSERT_TRUE(outcome.measured) << outcome.error;
    // Taken as a signed 32-bit number, 0x80000000 would be negative; the result must be the 88200
    // frames in the sound chunk.
    EXPECT_EQ(outcome.frames, frames);
}

/** The float a sample word stands for, worked out from the word's meaning. */
float floatOfWord(std::uint64_t w, int bytes, bool floating, bool unsignedBytes)
{
    // Stored floats keep their bits; doubles are rounded to float by the conversion.
    if (floating)
        return bytes == 8 ? static_cast<float>(std::bit_cast<double>(w)) : std::bit_cast<float>(static_cast<std::uint32_t>(w));
    // Byte 128 is silence, 0 is -1.0 and 255 is 127/128.
    if (unsignedBytes)
        return static_cast<float>(static_cast<int>(w) - 128) / 128.0f;
    const int bits = 8 * bytes;
    // Subtracting 2^bits when the top bit is set undoes two's complement: the 16-bit word 0x8000
    // gives 32768 - 65536 = -32768, which scales to -1.0. A double holds every word of up to 32
    // bits exactly, so the cast to float is the only rounding.
    const auto value = static_cast<double>(w) - (w >> (bits - 1) != 0 ? std::ldexp(1.0, bits) : 0.0);
    return static_cast<float>(std::ldexp(value, 1 - bits));
}

// Every sample word decodes to its exact float, in each byte order, over three channels and past
// a read block: the extremes and random words of every integer width over their full scale
// (32-bit words rounded to the nearest float), WAV's bytes about 128, and floats as they are
// stored (infinities, NaNs with their bits, subnormals; doubles rounded).
TEST(PcmWords, EveryWordDecodesToItsExactFloat)
{
    struct Case
    {
        const char* name;
        int bytes;
        bool floating;
        std::string compression; // empty for a WAV file, else the AIFF-C type ("NONE" for plain)
    };
    const Case cases[] = {
        {"u8.wav", 1, false, ""},        {"i16.wav", 2, false, ""},     {"i24.wav", 3, false, ""},
        {"i32.wav", 4, false, ""},       {"f32.wav", 4, true, ""},      {"f64.wav", 8, true, ""},
        {"i16.aifc", 2, false, "NONE"},  {"i24.aifc", 3, false, "NONE"}, {"i32.aifc", 4, false, "NONE"},
        {"sowt.aifc", 2, false, "sowt"}, {"f32.aifc", 4, true, "fl32"}, {"f64.aifc", 8, true, "fl64"},
    };
    constexpr std::size_t channels = 3;
    // The 7 extra frames keep the length from being a multiple of 16384, so a short final stretch
    // is decoded too.
    constexpr std::size_t frames = 16384 * 2 + 7;
    test::TempFolder folder;
    // A fixed seed draws the same words on every run, so a failure can be repeated.
    std::mt19937_64 random(20261219u);
    for (const Case& c : cases)
    {
        const bool wavFile = c.compression.empty();
        const bool little = wavFile || c.compression == "sowt";
        const int bits = 8 * c.bytes;
        // Shifting a 64-bit value by 64 is undefined, so the 8-byte mask is made separately.
        const std::uint64_t mask = bits == 64 ? ~std::uint64_t {0} : (std::uint64_t {1} << bits) - 1;
        const std::uint64_t top = std::uint64_t {1} << (bits - 1);
        // For signed integers these include zero, -1 (`mask`), the most negative word (`top`) and
        // the most positive (`top - 1`). They come first in the file, spread over the three
        // channels of its opening frames.
        std::vector<std::uint64_t> special = {0, 1, mask, top, top - 1, top + 1};
        if (c.floating && c.bytes == 4)
            special.insert(special.end(), {0x7f800000u, 0xff800000u, 0x7fc00001u, 0xffa00005u, 0x00000001u, 0x3f800000u});
        if (c.floating && c.bytes == 8)
            special.insert(special.end(), {0x7ff0000000000000u, 0x7ff8000000000001u, 0x7fefffffffffffffu,
                                           0x0000000000000001u, 0x3ff0000000000001u, 0xbff0000010000000u});
        std::vector<std::uint64_t> words(frames * channels);
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = i < special.size() ? special[i] : random() & mask;
        Bytes data;
        for (const auto w : words)
            put(data, w, c.bytes, little);
        const Bytes file = wavFile ? wavOfWords(data, channels, 44100.0, {.bytes = c.bytes, .floating = c.floating})
                                   : aiffOfWords(data, channels, 44100.0, {.compression = c.compression, .bytes = c.bytes});
        test::writeBytes(folder.file(c.name), file);

        std::string error;
        // Reads the samples directly instead of measuring, since a loudness figure would hide
        // single wrong words.
        const auto source = vantrel::shell::SourceReader::read(folder.file(c.name), error);
        ASSERT_NE(source, nullptr) << c.name << ": " << error;
        ASSERT_EQ(source->channels.size(), channels) << c.name;
        // Counts every mismatch but prints only the first three, because a wrong decoder could
        // otherwise report nearly 100000 words.
        std::size_t wrong = 0;
        for (std::size_t ch = 0; ch < channels; ++ch)
        {
            ASSERT_EQ(source->channels[ch].size(), frames) << c.name;
            for (std::size_t i = 0; i < frames; ++i)
            {
                // Words are interleaved by frame: channel 1 of frame 2 is word 7.
                const std::uint64_t w = words[i * channels + ch];
                const float expected = floatOfWord(w, c.bytes, c.floating, wavFile && c.bytes == 1);
                const float got = source->channels[ch][i];
                // Comparing bits lets equal NaNs match and tells -0.0 from 0.0, neither of which a
                // float comparison does.
                if (std::bit_cast<std::uint32_t>(got) != std::bit_cast<std::uint32_t>(expected) && wrong++ < 3)
                    ADD_FAILURE() << c.name << " channel " << ch << " frame " << i << ": word " << std::hex << w
                                  << " read as " << std::bit_cast<std::uint32_t>(got) << ", not "
                                  << std::bit_cast<std::uint32_t>(expected);
            }
        }
        EXPECT_EQ(wrong, 0u) << c.name;
    }
}

TEST(SurroundFiles, FiveOneLayoutsWeighTheSurroundsAndLeaveTheLfeOut)
{
    test::TempFolder folder;
    // A failed file is recorded and stands as -99, far from the levels expected below, so its
    // comparison fails as well.
    auto loudness = [&](const std::string& name) {
        const auto outcome = measured(folder.file(name));
        EXPECT_TRUE(outcome.measured) << name << ": " << outcome.error;
        return outcome.measured ? outcome.measured->report.integrated.value_or(-99.0) : -99.0;
    };
    // The same tone at the same level in two channels of each file.
    auto tone = [](int channels, std::vector<int> on) { return test::sine(48000.0, channels, 3.0, 1000.0, -20.0, std::move(on)); };
    test::writeBytes(folder.file("stereo.wav"), wav(tone(2, {0, 1}), {}));
    const double stereo = loudness("stereo.wav");
    // About 1.49 dB, the rise when both tone channels weigh 1.41 instead of 1.
    const double surroundGain = 10.0 * std::log10(1.41);

    struct Case
    {
        const char* name;
        test::Pcm pcm;
        std::uint32_t mask;
        double expected;
    };
    // Three equally weighted channels in place of two add 10 * log10(1.5), about 1.76 dB, which is
    // what a counted LFE would show.
    const Case wavs[] = {
        // Left and right, and the LFE carrying the tone full band: the LFE is left out.
        {"back-lfe.wav", tone(6, {0, 1, 3}), 0x3f, stereo},
        {"side-lfe.wav", tone(6, {0, 1, 3}), 0x60f, stereo},
        // The tone only in the surrounds: each weighs 1.41.
        {"back-surrounds.wav", tone(6, {4, 5}), 0x3f, stereo + surroundGain},
        {"side-surrounds.wav", tone(6, {4, 5}), 0x60f, stereo + surroundGain},
        // Six channels that state no layout, or another one, weigh 1.0 each.
        {"no-mask.wav", tone(6, {0, 1, 3}), 0, stereo + 10.0 * std::log10(1.5)},
        {"other-mask.wav", tone(6, {0, 1, 3}), 0x633, stereo + 10.0 * std::log10(1.5)},
    };
    for (const auto& c : wavs)
    {
        // A mask of 0 makes the builder write the plain header, so "no-mask.wav" states no layout
        // at all.
        test::writeBytes(folder.file(c.name), wav(c.pcm, {.bytes = 3, .channelMask = c.mask}));
        EXPECT_NEAR(loudness(c.name), c.expected, 0.02) << c.name;
    }

    // Vorbis streams of six channels are 5.1 in the order L, C, R, Ls, Rs, LFE.
    test::writeWithJuce(folder.file("lfe.ogg"), tone(6, {0, 2, 5}));
    test::writeWithJuce(folder.file("surrounds.ogg"), tone(6, {3, 4}));
    // Lossy coding shifts the level slightly, so these get 0.2 where the PCM files get 0.02. That
    // is still far below the 1.49 and 1.76 dB that a wrong channel order would cause.
    EXPECT_NEAR(loudness("lfe.ogg"), stereo, 0.2);
    EXPECT_NEAR(loudness("surrounds.ogg"), stereo + surroundGain, 0.2);
    // So are Opus streams of mapping family 1.
    test::writeOpus(folder.file("lfe.opus"), tone(6, {0, 2, 5}));
    test::writeOpus(folder.file("surrounds.opus"), tone(6, {3, 4}));
    EXPECT_NEAR(loudness("lfe.opus"), stereo, 0.2);
    EXPECT_NEAR(loudness("surrounds.opus"), stereo + surroundGain, 0.2);
}

} // namespace
} // namespace orvello
