#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace orvello::test {

/** Planar float samples of one fixture. */
struct Pcm
{
    double rate = 48000.0;
    std::vector<std::vector<float>> channels;

    /** Frames per channel. */
    std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
    /** Channel pointers for a source or a writer. */
    std::vector<const float*> pointers() const;
};

/** `seconds` of silence on `channelCount` channels. */
Pcm silence(double rate, int channelCount, double seconds);
/** A sine of `hz` at `dbfs` peak on the channels listed in `on` (others silent). */
Pcm sine(double rate, int channelCount, double seconds, double hz, double dbfs, std::vector<int> on = {});

/** A fresh folder under the system's temporary folder, removed with everything in it at the end. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    /** The path of `name` inside the folder. */
    std::string file(const std::string& name) const;

private:
    std::filesystem::path root;
};

/** Writes `pcm` through the framework's writer for the file's extension (wav, aif, flac, ogg). */
void writeWithJuce(const std::string& path, const Pcm& pcm, int bits = 16);
/** Writes `pcm` (one or two channels, or six as 5.1 in the Vorbis order) as an Ogg Opus file
    with libopus and libogg. */
void writeOpus(const std::string& path, const Pcm& pcm);
/** How writeMp3 encodes. */
struct Mp3Options
{
    /** Variable bit rate (quality 4) instead of the highest constant rate. */
    bool vbr = false;
    /** Writes the Xing/Info frame with the LAME tag (encoder delay and padding). */
    bool infoTag = true;
    /** Writes an ID3v2 tag before the audio and an ID3v1 tag after it. */
    bool id3 = false;
};

/** Writes `pcm` (one or two channels, at an MPEG rate) as an MP3 file with libmp3lame. */
void writeMp3(const std::string& path, const Pcm& pcm, Mp3Options options = {});
/** Runs sox with `arguments` (no shell); fails the test when sox fails. */
void runSox(const std::vector<std::string>& arguments);
/** Writes bytes to a file. */
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
/** Reads a file's bytes. */
std::vector<unsigned char> readBytes(const std::string& path);
/** Writes `pcm` into `folder` as o.wav (24-bit), o.aiff, o.flac (16-bit), o.ogg, o.opus and o.mp3. */
void writeEveryFormat(const TempFolder& folder, const Pcm& pcm);
/** A randomly damaged copy of a file's bytes: a few bytes overwritten, set to 0xff or with a bit
    flipped, mostly in the first 200 bytes where headers keep their lengths, and one copy in three
    cut short. */
std::vector<unsigned char> damaged(std::vector<unsigned char> bytes, std::mt19937& random);

} // namespace orvello::test
