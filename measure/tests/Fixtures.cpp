/*
 * Makes the audio the measuring tests run on: tones and silence built in memory as planar floats,
 * then written as real files by the framework, libopus with libogg, libmp3lame or sox. Writers
 * report trouble through the test framework's assertions, so they return nothing and must be
 * called from a running test. The byte helpers read a finished file back, damage a copy and store
 * it again. The random choices in the damage come from the caller's generator, so a fixed seed
 * repeats them.
 */
#include "measure/tests/Fixtures.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <lame/lame.h>
#include <ogg/ogg.h>
#include <opus.h>
#include <opus_multistream.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <random>

namespace orvello::test {

// The pointers lead into this object's own vectors, so they hold only while it lives and no
// channel is resized.
std::vector<const float*> Pcm::pointers() const
{
    std::vector<const float*> p;
    for (const auto& c : channels)
        p.push_back(c.data());
    return p;
}

Pcm silence(double rate, int channelCount, double seconds)
{
    Pcm pcm;
    pcm.rate = rate;
    // Rounded, not cut, so a product that lands just under a whole number keeps its last frame:
    // 44100 Hz for 0.3 s gives 13230 frames.
    pcm.channels.assign(static_cast<std::size_t>(channelCount),
                        std::vector<float>(static_cast<std::size_t>(std::llround(rate * seconds)), 0.0f));
    return pcm;
}

Pcm sine(double rate, int channelCount, double seconds, double hz, double dbfs, std::vector<int> on)
{
    Pcm pcm = silence(rate, channelCount, seconds);
    // An empty list stands for every channel, so a call cannot ask for none this way; silence()
    // does that. Listed indexes must be below channelCount, as nothing checks them here.
    if (on.empty())
        for (int c = 0; c < channelCount; ++c)
            on.push_back(c);
    // The level is that of the peak: -20 dBFS gives 0.1 and -10 dBFS about 0.316. Each listed
    // channel starts at phase zero, so they all carry identical samples.
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    for (int c : on)
        for (std::size_t i = 0; i < pcm.frames(); ++i)
            pcm.channels[static_cast<std::size_t>(c)][i] =
                static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return pcm;
}

TempFolder::TempFolder()
{
    std::random_device seed;
    // Two random numbers in the name keep test processes that run side by side out of each other's
    // folders.
    root = std::filesystem::temp_directory_path() / ("vantrel-measure-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(root);
}

TempFolder::~TempFolder()
{
    // With an error code the removal reports a failure instead of throwing, which in a destructor
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string TempFolder::file(const std::string& name) const
{
    return (root / name).string();
}

void writeWithJuce(const std::string& path, const Pcm& pcm, int bits)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    const juce::File file(path);
    auto* format = manager.findFormatForFileExtension(file.getFileExtension());
    ASSERT_NE(format, nullptr) << path;
    // The output stream appends to a file that exists, so an older one must go first or the new
    // audio would land behind it.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    ASSERT_TRUE(stream->openedOk()) << path;
    // Takes the last quality the format lists, and 0 for a format that lists none.
    const int quality = format->getQualityOptions().isEmpty() ? 0 : format->getQualityOptions().size() - 1;
    std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(
        stream.get(), pcm.rate, static_cast<unsigned int>(pcm.channels.size()), bits, {}, quality));
    ASSERT_NE(writer, nullptr) << path;
    // From here the writer owns the stream and deletes it, so the smart pointer must let go.
    // Releasing only after the null check keeps the stream owned when no writer was made.
    stream.release();
    const auto p = pcm.pointers();
    // The writer is destroyed on leaving the function and finishes the file then, so read the file
    // only after the call returns.
    ASSERT_TRUE(writer->writeFromFloatArrays(p.data(), static_cast<int>(p.size()), static_cast<int>(pcm.frames())));
}

namespace {

// Low byte first, whatever the machine's own order: 48000 is 0xBB80 and goes out in four bytes as
// 80 BB 00 00.
void putLE(std::vector<unsigned char>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Without `flush` a page comes out only once libogg has gathered enough for one; with it, whatever
// is waiting is forced out. A page points into the stream's own memory, so it is written before
// the next libogg call.
void writePages(ogg_stream_state& stream, std::ofstream& out, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page))
    {
        out.write(reinterpret_cast<const char*>(page.header), page.header_len);
        out.write(reinterpret_cast<const char*>(page.body), page.body_len);
    }
}

} // namespace

void writeOpus(const std::string& path, const Pcm& pcm)
{
    ASSERT_EQ(pcm.rate, 48000.0);
    const int channels = static_cast<int>(pcm.channels.size());
    ASSERT_TRUE(channels == 1 || channels == 2 || channels == 6);
    int error = 0;
    // Six channels are 5.1 in mapping family 1, coded as several streams.
    const bool surround = channels == 6;
    OpusEncoder* encoder = nullptr;
    OpusMSEncoder* surroundEncoder = nullptr;
    int streams = 1;
    int coupled = channels - 1;
    unsigned char mapping[8] = {};
    opus_int32 lookahead = 0;
    if (surround)
    {
        // This call chooses the stream counts and fills the mapping; the header below must repeat
        // exactly these values or a decoder would assign the channels wrongly.
        surroundEncoder = opus_multistream_surround_encoder_create(48000, channels, 1, &streams, &coupled, mapping,
                                                                   OPUS_APPLICATION_AUDIO, &error);
        ASSERT_EQ(error, OPUS_OK);
        opus_multistream_encoder_ctl(surroundEncoder, OPUS_SET_BITRATE(384000));
        opus_multistream_encoder_ctl(surroundEncoder, OPUS_GET_LOOKAHEAD(&lookahead));
    }
    else
    {
        encoder = opus_encoder_create(48000, channels, OPUS_APPLICATION_AUDIO, &error);
        ASSERT_EQ(error, OPUS_OK);
        opus_encoder_ctl(encoder, OPUS_SET_BITRATE(160000));
        opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&lookahead));
    }

    std::ofstream out(path, std::ios::binary);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 20261218);

    std::vector<unsigned char> head {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, static_cast<unsigned char>(channels)};
    // The look-ahead is stored as the pre-skip, the number of frames a decoder drops from the
    // start, so the decoded signal begins with the first input frame.
    putLE(head, static_cast<std::uint64_t>(lookahead), 2);
    putLE(head, 48000, 4);
    putLE(head, 0, 2);
    head.push_back(surround ? 1 : 0);
    // Family 0 implies its single stream, so only family 1 carries the stream counts and one
    // mapping byte per channel.
    if (surround)
    {
        head.push_back(static_cast<unsigned char>(streams));
        head.push_back(static_cast<unsigned char>(coupled));
        head.insert(head.end(), mapping, mapping + channels);
    }
    std::vector<unsigned char> tags {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    putLE(tags, 4, 4);
    tags.insert(tags.end(), {'t', 'e', 's', 't'});
    putLE(tags, 0, 4);

    ogg_packet packet {};
    packet.packet = head.data();
    packet.bytes = static_cast<long>(head.size());
    packet.b_o_s = 1;
    ogg_stream_packetin(&stream, &packet);
    // Flushed so that the header gets a page to itself, as Ogg Opus requires; the tags are flushed
    // too, so that audio starts on a new page.
    writePages(stream, out, true);
    packet = {};
    packet.packet = tags.data();
    packet.bytes = static_cast<long>(tags.size());
    packet.packetno = 1;
    ogg_stream_packetin(&stream, &packet);
    writePages(stream, out, true);

    // The input is padded by the encoder's look-ahead so that the whole signal comes out.
    const std::size_t total = pcm.frames();
    const std::size_t padded = total + static_cast<std::size_t>(lookahead);
    constexpr int frameSize = 960;
    std::vector<float> interleaved(static_cast<std::size_t>(frameSize * channels));
    // Ample for a packet: at 384 kbit/s a 20 ms frame of 960 samples averages 960 bytes.
    std::vector<unsigned char> data(4000);
    std::int64_t packetNumber = 2;
    for (std::size_t start = 0; start < padded; start += frameSize)
    {
        for (int i = 0; i < frameSize; ++i)
            for (int c = 0; c < channels; ++c)
            {
                const std::size_t at = start + static_cast<std::size_t>(i);
                interleaved[static_cast<std::size_t>(i * channels + c)] =
                    at < total ? pcm.channels[static_cast<std::size_t>(c)][at] : 0.0f;
            }
        const int bytes = surround ? opus_multistream_encode_float(surroundEncoder, interleaved.data(), frameSize, data.data(),
                                                                  static_cast<opus_int32>(data.size()))
                                   : opus_encode_float(encoder, interleaved.data(), frameSize, data.data(),
                                                       static_cast<opus_int32>(data.size()));
        ASSERT_GT(bytes, 0);
        // For 28800 frames and a look-ahead of, say, 312, `padded` is 29112: the packet starting
        // at 27840 ends at 28800 and is not the last, the one at 28800 is.
        const bool last = start + frameSize >= padded;
        packet = {};
        packet.packet = data.data();
        packet.bytes = bytes;
        packet.e_o_s = last ? 1 : 0;
        // Positions count the pre-skip as well. The last one is set to the true end, not the
        // packet's: in the example 29112 instead of 29760, which tells the decoder to drop 648
        // frames of padding.
        packet.granulepos = last ? static_cast<ogg_int64_t>(total) + lookahead
                                 : static_cast<ogg_int64_t>(start + frameSize);
        packet.packetno = packetNumber++;
        ogg_stream_packetin(&stream, &packet);
        writePages(stream, out, last);
    }
    ogg_stream_clear(&stream);
    if (surround)
        opus_multistream_encoder_destroy(surroundEncoder);
    else
        opus_encoder_destroy(encoder);
}

// The tags and the audio are gathered in memory and written at the end, because the Info frame
// replaces bytes at the very start of the audio after encoding is over. All settings must precede
// lame_init_params.
void writeMp3(const std::string& path, const Pcm& pcm, Mp3Options options)
{
    lame_t lame = lame_init();
    ASSERT_NE(lame, nullptr);
    const int channels = static_cast<int>(pcm.channels.size());
    lame_set_in_samplerate(lame, static_cast<int>(pcm.rate));
    lame_set_out_samplerate(lame, static_cast<int>(pcm.rate));
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    if (options.vbr)
    {
        lame_set_VBR(lame, vbr_default);
        lame_set_VBR_quality(lame, 4.0f);
    }
    else
    {
        // Rates below 32000 Hz belong to MPEG-2, whose Layer III stops at 160 kbit/s; so 24000 Hz
        // takes 160 and 44100 Hz takes 320.
        lame_set_VBR(lame, vbr_off);
        lame_set_brate(lame, pcm.rate < 32000.0 ? 160 : 320); // the highest rates: lower ones lose level on pure tones
    }
    lame_set_bWriteVbrTag(lame, options.infoTag ? 1 : 0);
    // Left on, the encoder would put the ID3v2 tag into its own output, and the Info frame copied
    // to the start of `audio` would overwrite it.
    lame_set_write_id3tag_automatic(lame, 0);
    if (options.id3)
    {
        id3tag_init(lame);
        id3tag_add_v2(lame);
        id3tag_set_title(lame, "A generated tone");
        id3tag_set_artist(lame, "Tests");
    }
    ASSERT_GE(lame_init_params(lame), 0);

    std::vector<unsigned char> head(options.id3 ? 4096 : 0);
    head.resize(options.id3 ? lame_get_id3v2_tag(lame, head.data(), head.size()) : 0);
    std::vector<unsigned char> audio;
    std::vector<unsigned char> chunk(1 << 16);
    const int block = 4096;
    for (std::size_t at = 0; at < pcm.frames(); at += block)
    {
        const int n = static_cast<int>(std::min<std::size_t>(block, pcm.frames() - at));
        const float* left = pcm.channels[0].data() + at;
        // For mono the right pointer repeats the left, so channel 1 is never touched when it does
        // not exist.
        const float* right = channels > 1 ? pcm.channels[1].data() + at : left;
        const int bytes = lame_encode_buffer_ieee_float(lame, left, right, n, chunk.data(), static_cast<int>(chunk.size()));
        ASSERT_GE(bytes, 0);
        audio.insert(audio.end(), chunk.begin(), chunk.begin() + bytes);
    }
    // The encoder still holds back frames here; they must come out before the Info frame is asked
    // for, since it describes the whole stream.
    const int last = lame_encode_flush(lame, chunk.data(), static_cast<int>(chunk.size()));
    ASSERT_GE(last, 0);
    audio.insert(audio.end(), chunk.begin(), chunk.begin() + last);
    if (options.infoTag)
    {
        // The encoder left room for the Info frame at the start; it is complete only now.
        std::vector<unsigned char> frame(8192);
        const std::size_t size = lame_get_lametag_frame(lame, frame.data(), frame.size());
        ASSERT_GT(size, 0u);
        ASSERT_LE(size, audio.size());
        // Overwrites the reserved frame in place; inserting would leave the empty frame behind it
        // and shift the audio.
        std::copy_n(frame.begin(), size, audio.begin());
    }
    std::vector<unsigned char> tail(128);
    tail.resize(options.id3 ? lame_get_id3v1_tag(lame, tail.data(), tail.size()) : 0);
    lame_close(lame);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto* part : {&head, &audio, &tail})
        out.write(reinterpret_cast<const char*>(part->data()), static_cast<std::streamsize>(part->size()));
    ASSERT_TRUE(out.good());
}

void runSox(const std::vector<std::string>& arguments)
{
    juce::StringArray command {"sox"};
    for (const auto& a : arguments)
        command.add(a);
    juce::ChildProcess sox;
    ASSERT_TRUE(sox.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    // Reading to the end keeps sox from blocking on a full pipe, and gives the failure message
    // below sox's own words.
    const auto output = sox.readAllProcessOutput();
    ASSERT_TRUE(sox.waitForProcessToFinish(60000));
    ASSERT_EQ(sox.getExitCode(), 0u) << output;
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, not an error, so callers should check the
// size.
std::vector<unsigned char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The Opus writer sets the limits for `pcm`: 48000 Hz and one, two or six channels. The MP3 is
// converted from o.wav, so that file has to be written first.
void writeEveryFormat(const TempFolder& folder, const Pcm& pcm)
{
    writeWithJuce(folder.file("o.wav"), pcm, 24);
    writeWithJuce(folder.file("o.aiff"), pcm, 16);
    writeWithJuce(folder.file("o.flac"), pcm, 16);
    writeWithJuce(folder.file("o.ogg"), pcm);
    writeOpus(folder.file("o.opus"), pcm);
    runSox({folder.file("o.wav"), folder.file("o.mp3")});
}

// Kind 0 writes a random byte, kind 1 writes 0xff, kinds 2 and 3 flip one bit; only kind 3 reaches
// past the first 200 bytes. Each draw advances the caller's generator, so adding or reordering
// draws changes all later damage for the same seed.
std::vector<unsigned char> damaged(std::vector<unsigned char> bytes, std::mt19937& random)
{
    const int kind = static_cast<int>(random() % 4);
    const std::size_t span = kind == 3 ? bytes.size() : std::min<std::size_t>(200, bytes.size());
    // One to eight hits, which may fall on the same byte; two equal bit flips there cancel out.
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int f = 0; f < flips && span > 0; ++f)
    {
        auto& b = bytes[random() % span];
        b = kind == 0 ? static_cast<unsigned char>(random())
                      : static_cast<unsigned char>(kind == 1 ? 0xff : b ^ (1u << (random() % 8)));
    }
    // The new length runs from 0 to one below the old, so a copy may come out empty.
    if (random() % 3 == 0 && !bytes.empty())
        bytes.resize(random() % bytes.size());
    return bytes;
}

} // namespace orvello::test
