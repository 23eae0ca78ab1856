/*
 * Drains audio sources block by block and checks every answer of read: a positive answer is a
 * count of frames, 0 is the end, and -1 means the data stopped before the declared length.
 * PcmSource is tested straight on arrays, files go through JuceSourceFactory, whose open gives
 * either a source or a failure code with a text. The file tests build their input in a TempFolder,
 * open it and hand the source to readAll; readThrough does both steps at once. Broken files are
 * good ones cut or patched afterwards, or are put together chunk by chunk.
 */
#include "measure/sources/FileSource.h"
#include "measure/sources/JuceSourceFactory.h"
#include "measure/sources/PcmSource.h"
#include "measure/sources/Readable.h"
#include "measure/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvello {
namespace {

using test::Pcm;
using test::TempFolder;

// Two tests lean on this list: it must equal what formats() gives, and the refusal text for files
// that are not audio is built around it.
const char* const readableHere = "WAV, AIFF, FLAC, MP3, Ogg Vorbis, Opus (.opus)";

/** Reads a whole source in blocks of `block` frames; the answers of every read. */
std::vector<int> readAll(AudioSource& source, int block, std::vector<std::vector<float>>& into)
{
    const auto f = source.format();
    std::vector<std::vector<float>> buffers(static_cast<std::size_t>(f.channels), std::vector<float>(static_cast<std::size_t>(block)));
    std::vector<float*> p;
    // These pointers stay valid because the buffers are not resized after this point.
    for (auto& b : buffers)
        p.push_back(b.data());
    // One empty vector per channel, so a source without frames still lets callers look at
    // samples[0], and samples of an earlier call are dropped.
    into.assign(buffers.size(), {});
    std::vector<int> answers;
    for (;;)
    {
        const int got = source.read(p.data(), block);
        // The closing answer is stored too, so the list is never empty and its back() tells a
        // plain end (0) from a failure (below 0).
        answers.push_back(got);
        if (got <= 0)
            return answers;
        // Copies just the first `got` samples: after a short read the rest of the buffer still
        // holds samples of the block before.
        for (std::size_t c = 0; c < buffers.size(); ++c)
            into[c].insert(into[c].end(), buffers[c].begin(), buffers[c].begin() + got);
    }
}

TEST(PcmSource, NegativeFrameCountIsEmpty)
{
    const float samples[4] = {};
    // The negative count must come out as 0 frames, both in the format and in the first read.
    PcmSource source(48000.0, {samples}, -5);
    EXPECT_EQ(source.format().frames, 0);
    float out[4];
    float* dest[] = {out};
    EXPECT_EQ(source.read(dest, 4), 0);
}

TEST(PcmSource, ReadsContinueAndStopAtTheEnd)
{
    std::vector<float> left(600), right(600);
    // Each sample holds its own frame number, negated on the right, so a single value shows both
    // its position and its channel.
    for (int i = 0; i < 600; ++i)
    {
        left[static_cast<std::size_t>(i)] = static_cast<float>(i);
        right[static_cast<std::size_t>(i)] = static_cast<float>(-i);
    }
    PcmSource source(44100.0, {left.data(), right.data()}, 600);
    const auto f = source.format();
    EXPECT_EQ(f.sampleRate, 44100.0);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.frames, 600);
    std::vector<float> a(500), b(500);
    float* dest[] = {a.data(), b.data()};
    // The first read takes frames 0 to 299; the second asks for 500 and gets the 300 left, so a[0]
    // is frame 300 and b[299] is frame 599, negated.
    EXPECT_EQ(source.read(dest, 300), 300);
    EXPECT_EQ(source.read(dest, 500), 300);
    EXPECT_EQ(a[0], 300.0f);
    EXPECT_EQ(b[299], -599.0f);
    // Reading past the end keeps answering 0, and so does a negative request, which must not look
    // like the -1 of a failed read.
    EXPECT_EQ(source.read(dest, 500), 0);
    EXPECT_EQ(source.read(dest, -3), 0);
}

TEST(Readable, TableLookupsAndSystems)
{
    const auto rows = readable::decoders();
    ASSERT_EQ(rows.size(), 8u);
    // Addresses are compared, not contents: the lookup has to point into the same table that
    // decoders() shows, so a copied row would fail here.
    EXPECT_EQ(readable::decoderNamed("Windows Media"), &rows[7]);
    // Names match exactly: a different case or one trailing space finds nothing.
    EXPECT_EQ(readable::decoderNamed("wav file"), nullptr);
    EXPECT_EQ(readable::decoderNamed("WAV file "), nullptr);
    EXPECT_EQ(readable::decoderNamed("Opus file"), &rows[5]);
    EXPECT_EQ(readable::thisSystem(), 4u);
    EXPECT_EQ(readable::bySystem(),
              "WAV, AIFF, FLAC, MP3, Ogg Vorbis and Opus (.opus) on every system; "
              "M4A (AAC, ALAC), CAF and Opus in .ogg on macOS only; WMA on Windows only");
}

TEST(JuceSourceFactory, KnowsItsFormats)
{
    JuceSourceFactory factory;
    // The vectors are compared element by element, so the order of the decoders counts as well as
    // their names.
    EXPECT_EQ(factory.decoders(),
              (std::vector<std::string> {"WAV file", "AIFF file", "FLAC file", "Ogg-Vorbis file", "MP3 file", "Opus file"}));
    EXPECT_EQ(factory.formats(), readableHere);
    EXPECT_EQ(factory.formatsBySystem(), readable::bySystem());
}

TEST(JuceSourceFactory, MissingFilesAndFolders)
{
    TempFolder folder;
    JuceSourceFactory factory;
    std::filesystem::create_directories(folder.file("album.wav"));
    // A folder with an audio extension and an empty path share the failure code of a missing file;
    // just the folder gets a text of its own.
    for (const auto& path : {folder.file("nothing.wav"), folder.file("album.wav"), std::string()})
    {
        const auto opened = factory.open(path);
        EXPECT_EQ(opened.source, nullptr) << path;
        EXPECT_EQ(opened.failure, OpenFailure::noSuchFile) << path;
        EXPECT_EQ(opened.error, path == folder.file("album.wav") ? "a folder, not a file" : "no such file") << path;
    }
}

TEST(JuceSourceFactory, FilesThatAreNotAudio)
{
    TempFolder folder;
    JuceSourceFactory factory;
    const std::string notAudio = std::string("not audio this build can read (") + readableHere + ")";
    std::vector<unsigned char> text(5000, 'a');
    // Text under an audio name, empty files and files cut inside their headers.
    test::writeBytes(folder.file("notes.txt"), text);
    // Every readable extension gets a file of plain text and one of zero bytes, so the content has
    // to decide and not the name.
    for (const char* extension : {"wav", "aiff", "flac", "mp3", "ogg", "opus"})
    {
        test::writeBytes(folder.file(std::string("text.") + extension), text);
        test::writeBytes(folder.file(std::string("empty.") + extension), {});
    }
    // Fourteen bytes: a whole 12-byte RIFF header, then a chunk id cut after two of its four
    // letters.
    const std::vector<unsigned char> riffOnly {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm'};
    test::writeBytes(folder.file("header.wav"), riffOnly);

    // Walks the folder instead of a list of names, so a file added above is checked without
    // further changes. All of them must give the same code and text.
    for (const auto& entry : std::filesystem::directory_iterator(folder.file("")))
    {
        const auto opened = factory.open(entry.path().string());
        EXPECT_EQ(opened.source, nullptr) << entry.path();
        EXPECT_EQ(opened.failure, OpenFailure::notAudio) << entry.path();
        EXPECT_EQ(opened.error, notAudio) << entry.path();
    }
}

TEST(JuceSourceFactory, PipesSocketsAndDevicesFailAtOnce)
{
    TempFolder folder;
    JuceSourceFactory factory;
    // Opening a pipe for reading normally waits for a writer, and none comes here, so a factory
    // that opened it before looking at its type would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(folder.file("pipe.wav").c_str(), 0600), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto socketPath = folder.file("socket.wav");
    // sun_path is a fixed array. The path must be shorter than it, so that at least one byte of
    // the zeroed address is left to end the string.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // Binding is enough to create the socket's entry in the folder; nobody needs to listen or
    // connect.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The link has an ordinary name but leads to the pipe, so the type of its target has to count.
    std::filesystem::create_symlink(folder.file("pipe.wav"), folder.file("link.wav"));
    for (const auto& path : {folder.file("pipe.wav"), socketPath, folder.file("link.wav"), std::string("/dev/zero")})
    {
        const auto opened = factory.open(path);
        EXPECT_EQ(opened.source, nullptr) << path;
        EXPECT_EQ(opened.failure, OpenFailure::notAudio) << path;
        EXPECT_EQ(opened.error, "not a regular file (a pipe, a socket or a device cannot be measured)") << path;
    }
    ::close(listener);
}

TEST(JuceSourceFactory, RelativePathsResolveAgainstTheWorkingFolder)
{
    TempFolder folder;
    test::writeWithJuce(folder.file("song.wav"), test::sine(48000.0, 2, 0.1, 440.0, -6.0));
    const auto previous = std::filesystem::current_path();
    // The working folder belongs to the whole process. It is put back right after open and before
    // the ASSERT, which leaves the test when it fails and would otherwise strand later tests in a
    // temporary folder.
    std::filesystem::current_path(folder.file(""));
    JuceSourceFactory factory;
    const auto opened = factory.open("song.wav");
    std::filesystem::current_path(previous);
    ASSERT_NE(opened.source, nullptr) << opened.error;
    EXPECT_EQ(opened.failure, OpenFailure::none);
    EXPECT_EQ(opened.error, "");
    EXPECT_EQ(opened.source->format().frames, 4800);
}

TEST(FileSource, EmptyWavReadsNothing)
{
    TempFolder folder;
    test::writeWithJuce(folder.file("empty.wav"), test::silence(44100.0, 2, 0.0));
    JuceSourceFactory factory;
    auto opened = factory.open(folder.file("empty.wav"));
    ASSERT_NE(opened.source, nullptr) << opened.error;
    EXPECT_EQ(opened.source->format().frames, 0);
    std::vector<std::vector<float>> samples;
    // A WAV with a header but no frames opens, unlike a file of zero bytes; its very first read
    // answers the end, so the list holds a single 0.
    EXPECT_EQ(readAll(*opened.source, 512, samples), std::vector<int> {0});
}

TEST(FileSource, EveryFormatDecodes)
{
    TempFolder folder;
    const Pcm pcm = test::sine(48000.0, 2, 0.5, 1000.0, -6.0);
    test::writeWithJuce(folder.file("a.wav"), pcm, 24);
    test::writeWithJuce(folder.file("a.aiff"), pcm, 24);
    test::writeWithJuce(folder.file("a.flac"), pcm, 24);
    test::writeWithJuce(folder.file("a.ogg"), pcm);
    test::writeOpus(folder.file("a.opus"), pcm);
    // sox encodes the MP3 from a.wav, so the WAV has to be written first.
    test::runSox({folder.file("a.wav"), "-C", "320", folder.file("a.mp3")});

    JuceSourceFactory factory;
    for (const char* name : {"a.wav", "a.aiff", "a.flac", "a.ogg", "a.opus", "a.mp3"})
    {
        auto opened = factory.open(folder.file(name));
        ASSERT_NE(opened.source, nullptr) << name << ": " << opened.error;
        const auto f = opened.source->format();
        EXPECT_EQ(f.sampleRate, 48000.0) << name;
        EXPECT_EQ(f.channels, 2) << name;
        std::vector<std::vector<float>> samples;
        const auto answers = readAll(*opened.source, 4096, samples);
        // Ending with 0 and delivering exactly the declared number of frames must hold for the
        // lossy formats too, even where their length differs from the input's.
        EXPECT_EQ(answers.back(), 0) << name;
        EXPECT_EQ(static_cast<std::int64_t>(samples[0].size()), f.frames) << name;
        // Lossless formats give the samples back on the 24-bit grid; lossy ones come close.
        const bool lossless = std::string(name) == "a.wav" || std::string(name) == "a.aiff" || std::string(name) == "a.flac";
        if (lossless)
        {
            ASSERT_EQ(f.frames, 24000) << name;
            // The sine repeats every 48 samples, and 97 is 2 * 48 + 1, so each check lands one
            // sample further along the wave and all phases get visited. The tolerance is one
            // 24-bit step, 1 / 2^23.
            for (std::size_t i = 0; i < 24000; i += 97)
                EXPECT_NEAR(samples[1][i], pcm.channels[1][i], 1.0 / 8388608.0) << name << " at " << i;
        }
        else
        {
            // Lossy codecs may add or drop frames at the edges, so 10 % either way is allowed:
            // 21600 to 26400. The peak of a -6 dB sine is about 0.5 and may be off by 0.05.
            EXPECT_NEAR(static_cast<double>(f.frames), 24000.0, 2400.0) << name;
            float peak = 0.0f;
            for (float s : samples[0])
                peak = std::max(peak, std::fabs(s));
            EXPECT_NEAR(peak, 0.5f, 0.05f) << name;
        }
    }
}

/** Below every answer of read: a path that does not open answers this less its failure code. */
constexpr int kNotOpened = -100;

/** Opens `path` and reads it through; the last answer of read and the frames before it. */
std::pair<int, std::size_t> readThrough(const std::string& path)
{
    JuceSourceFactory factory;
    auto opened = factory.open(path);
    // The failure code is subtracted as a plain int, so a code of 2 would answer -102, which
    // cannot be mistaken for the 0 or -1 of a read.
    if (opened.source == nullptr)
        return {kNotOpened - opened.failure, 0};
    std::vector<std::vector<float>> samples;
    const auto answers = readAll(*opened.source, 4800, samples);
    // answers always has a last element, but samples is empty for a source without channels, hence
    // the check before samples[0].
    return {answers.back(), samples.empty() ? 0 : samples[0].size()};
}

TEST(FileSource, TruncatedFilesFailInsteadOfReadingSilence)
{
    TempFolder folder;
    const Pcm pcm = test::sine(48000.0, 2, 2.0, 440.0, -6.0);
    for (const char* name : {"cut.wav", "cut.aiff", "cut.flac"})
    {
        test::writeWithJuce(folder.file(name), pcm, 16);
        auto bytes = test::readBytes(folder.file(name));
        // The header still declares 2 s * 48000 = 96000 frames while half of the bytes are gone.
        // Reading has to deliver what is left and then answer -1; filling up with silence would
        // end in 0 with all 96000 frames.
        bytes.resize(bytes.size() / 2);
        test::writeBytes(folder.file(name), bytes);
        const auto [last, frames] = readThrough(folder.file(name));
        EXPECT_EQ(last, -1) << name;
        EXPECT_GT(frames, 0u) << name;
        EXPECT_LT(frames, 96000u) << name;
    }
}

TEST(FileSource, AbsurdHeaderLengthFailsWhereTheDataEnds)
{
    TempFolder folder;
    const std::string path = folder.file("liar.wav");
    test::writeWithJuce(path, test::sine(48000.0, 2, 0.5, 440.0, -6.0), 16);
    auto bytes = test::readBytes(path);
    // The data chunk claims almost 2 GB.
    for (std::size_t i = 12; i + 8 <= bytes.size(); ++i)
        if (bytes[i] == 'd' && bytes[i + 1] == 'a' && bytes[i + 2] == 't' && bytes[i + 3] == 'a')
        {
            // The length follows the four letters of the id, low byte first: 0x7ffffff0 is
            // 2147483632 bytes, or 536870908 frames of 4 bytes, which is why more than 500000000
            // are expected below.
            bytes[i + 4] = 0xf0;
            bytes[i + 5] = 0xff;
            bytes[i + 6] = 0xff;
            bytes[i + 7] = 0x7f;
            // Stops at the first match, so samples that happen to spell the same letters stay as
            // they are.
            break;
        }
    test::writeBytes(path, bytes);
    JuceSourceFactory factory;
    auto opened = factory.open(path);
    // The false length alone must not keep the file from opening; it shows when reading runs out
    // of data.
    ASSERT_NE(opened.source, nullptr) << opened.error;
    EXPECT_GT(opened.source->format().frames, 500000000);
    const auto [last, frames] = readThrough(path);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(frames, 24000u); // every frame the file really holds
}

TEST(FileSource, AbsurdFlacLengthFailsWhereTheDataEnds)
{
    TempFolder folder;
    const std::string path = folder.file("liar.flac");
    test::writeWithJuce(path, test::sine(48000.0, 2, 0.5, 440.0, -6.0), 16);
    auto bytes = test::readBytes(path);
    // The offsets below count from the start of the file, so they hold only if the FLAC marker is
    // the first thing in it.
    ASSERT_EQ(bytes[0], 'f');
    // STREAMINFO's 36-bit total sample count: the low nibble of its byte 13 and bytes 14 to 17.
    bytes[8 + 13] |= 0x0f;
    // The 8 skips the 4-byte marker and the 4-byte block header. With all 36 bits set the count is
    // 2^36 - 1, about 68.7 billion frames.
    for (std::size_t i = 8 + 14; i < 8 + 18; ++i)
        bytes[i] = 0xff;
    test::writeBytes(path, bytes);
    JuceSourceFactory factory;
    auto opened = factory.open(path);
    ASSERT_NE(opened.source, nullptr) << opened.error;
    EXPECT_GT(opened.source->format().frames, 1000000000);
    const auto [last, frames] = readThrough(path);
    EXPECT_EQ(last, -1);
    // The lower bound lets one block of readThrough get lost at the failing end: 24000 - 4800 =
    // 19200.
    EXPECT_GE(frames, 19200u);
    EXPECT_LE(frames, 24000u);
}

/** Appends a chunk id and a 32-bit length in the given byte order. */
void chunk(std::vector<unsigned char>& out, const char* id, std::uint32_t length, bool bigEndian)
{
    // Takes exactly four characters, so shorter names need their space, as in "fmt ". No padding
    // byte is ever added, so callers keep to even lengths.
    out.insert(out.end(), id, id + 4);
    // For 9600, which is 0x2580, this appends 80 25 00 00 in little-endian order and 00 00 25 80
    // in big-endian order.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(length >> (bigEndian ? 24 - 8 * i : 8 * i)));
}

/** A 48 kHz mono 16-bit WAV of 4800 frames with a metadata chunk of the given declared length before its data. */
std::vector<unsigned char> wavWithChunk(const char* id, std::uint32_t declared, std::uint32_t real)
{
    std::vector<unsigned char> body {'W', 'A', 'V', 'E'};
    chunk(body, "fmt ", 16, false);
    const unsigned char fmt[16] = {1, 0, 1, 0, 0x80, 0xbb, 0, 0, 0, 0x77, 1, 0, 2, 0, 16, 0};
    body.insert(body.end(), fmt, fmt + 16);
    // The header carries `declared` while `real` zero bytes follow. When declared is larger, the
    // chunk claims to run over the data chunk and past the end of the file.
    chunk(body, id, declared, false);
    body.insert(body.end(), real, 0);
    chunk(body, "data", 9600, false);
    for (int i = 0; i < 4800; ++i)
    {
        const auto v = static_cast<std::int16_t>(8000.0 * std::sin(i * 0.05));
        body.push_back(static_cast<unsigned char>(v & 0xff));
        body.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
    }
    std::vector<unsigned char> file;
    // The outer length is taken from the finished body, so the metadata chunk is the one place
    // where the file can contradict itself.
    chunk(file, "RIFF", static_cast<std::uint32_t>(body.size()), false);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

/** A 48 kHz mono 16-bit AIFF of 4800 frames with an INST chunk of the given declared length. */
std::vector<unsigned char> aiffWithInst(std::uint32_t declared, std::uint32_t real)
{
    std::vector<unsigned char> body {'A', 'I', 'F', 'F'};
    chunk(body, "COMM", 18, true);
    const unsigned char comm[18] = {0, 1, 0, 0, 0x12, 0xc0, 0, 16, 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0};
    body.insert(body.end(), comm, comm + 18);
    chunk(body, "INST", declared, true);
    body.insert(body.end(), real, 0);
    // The sound chunk starts with 8 bytes of offset and block size, both zero here, which its
    // length has to include beside the 9600 bytes of samples.
    chunk(body, "SSND", 8 + 9600, true);
    body.insert(body.end(), 8, 0);
    body.insert(body.end(), 9600, 0x10);
    std::vector<unsigned char> file;
    chunk(file, "FORM", static_cast<std::uint32_t>(body.size()), true);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

TEST(JuceSourceFactory, MetadataChunksLongerThanTheFileAreRefused)
{
    TempFolder folder;
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        OpenFailure failure;
    };
    // The first four declare lengths from 1 GB to almost 4 GB with at most 64 bytes behind them.
    // The last three declare what they hold, which shows that a metadata chunk as such is no
    // reason to refuse a file.
    const Case cases[] = {
        {"bext.wav", wavWithChunk("bext", 0xfffffff0u, 64), OpenFailure::notAudio},
        {"cue.wav", wavWithChunk("cue ", 0x7ffffff0u, 64), OpenFailure::notAudio},
        {"smpl.wav", wavWithChunk("smpl", 0x40000000u, 64), OpenFailure::notAudio},
        {"inst.aiff", aiffWithInst(0xfffffff0u, 8), OpenFailure::notAudio},
        {"sane.wav", wavWithChunk("bext", 602, 602), OpenFailure::none},
        {"junk.wav", wavWithChunk("junk", 28, 28), OpenFailure::none},
        {"sane.aiff", aiffWithInst(8, 8), OpenFailure::none},
    };
    JuceSourceFactory factory;
    for (const auto& c : cases)
    {
        test::writeBytes(folder.file(c.name), c.bytes);
        const auto opened = factory.open(folder.file(c.name));
        EXPECT_EQ(opened.failure, c.failure) << c.name << ": " << opened.error;
        if (c.failure == OpenFailure::none)
        {
            ASSERT_NE(opened.source, nullptr) << c.name;
            EXPECT_EQ(opened.source->format().frames, 4800) << c.name;
            const auto [last, frames] = readThrough(folder.file(c.name));
            EXPECT_EQ(last, 0) << c.name;
            EXPECT_EQ(frames, 4800u) << c.name;
        }
    }
}

TEST(FileSource, WholeFilesDoNotStarve)
{
    TempFolder folder;
    // This comes to about 60417 frames, no multiple of the 4800 that readThrough asks for, so the
    // last block is short. A short block at the true end must lead to 0 and not to the -1 of a
    // truncated file.
    const Pcm pcm = test::sine(44100.0, 1, 1.37, 440.0, -6.0);
    for (const char* name : {"whole.wav", "whole.aiff", "whole.flac"})
    {
        test::writeWithJuce(folder.file(name), pcm, 16);
        const auto [last, frames] = readThrough(folder.file(name));
        EXPECT_EQ(last, 0) << name;
        EXPECT_EQ(frames, pcm.frames()) << name;
    }
}

} // namespace
} // namespace orvello
