#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvello::vantrel::files {

/** Planar channels, one vector per channel, all of the first channel's length. */
using Channels = std::vector<std::vector<float>>;

/** Planar channels by pointer, each of `frames` samples: channels held elsewhere, read in place. */
struct ChannelView {
    std::vector<const float*> channels;
    std::int64_t frames = 0;
};

/** A view of every channel, of the first channel's length. */
ChannelView viewOf(const Channels& channels);

enum class Format : std::int32_t { wav = 0, aiff = 1, flac = 2 };

/** The format and word length of a master file. 32 bits is floating point, offered for WAV; AIFF
    and FLAC asked for 32 bits are written with 24-bit integers. */
struct Delivery {
    Format format = Format::wav;
    std::int32_t bits = 24;

    /** ".wav", ".aiff" or ".flac". */
    std::string extension() const;
    /** "WAV 24-bit", "WAV 32-bit float", "FLAC 16-bit" ... */
    std::string words() const;
    /** The integer word length written, 0 for floating point. */
    int effectiveBits() const;
};

/** The quantiser of one write: scales, adds TPDF dither when asked, rounds and clamps. Built anew
    for every write, so the same channels always give the same file. */
class WordLength
{
public:
    WordLength(int bits, bool dither);

    /** Whether every sample lies within 1e-6 of a step of that word length. */
    static bool onGrid(const Channels& channels, int bits);
    static bool onGrid(const ChannelView& channels, int bits);

    /** Quantises `count` samples into left-justified 32-bit integers; NaN writes 0. */
    void quantize(const float* in, int* out, int count);

private:
    int bits_;
    double scale_;
    bool dither_;
    juce::Random generator_;
};

/** The form of an existing audio file; all zero when no reader opens it. */
struct Form {
    double sampleRate = 0;
    std::int32_t channels = 0;
    std::int32_t bits = 0; ///< WAV, AIFF and FLAC only; 0 otherwise
    bool isFloat = false;
};

/** A whole file as float channels; on failure no channels and the error. */
struct WholeFile {
    Channels channels;
    double sampleRate = 0;
    std::int32_t bits = 0;
    std::string error;
};

/** The form of an existing file. */
Form formOf(const juce::File& file);

/** Reads the whole file; "cannot read <name>" when it does not open or fails part-way. */
WholeFile readWhole(const juce::File& file);

/** Reads `from` whole and writes it to `to` in the delivery. */
std::string convert(const juce::File& from, const juce::File& to, Delivery delivery);

/** Whether writing these channels in this delivery adds dither. */
bool dithers(const Channels& channels, Delivery delivery);
bool dithers(const ChannelView& channels, Delivery delivery);

/** The hidden temporary a write of `name` goes through, attempt `attempt` of process `pid`:
    ".<name>.partial-<host>-<pid>-<attempt>", the host being `hostTag`. */
std::string temporaryName(const std::string& name, long pid, int attempt);

/** Eight hex digits naming this host and pid namespace in temporaries' names. */
const std::string& hostTag();

/** Removes the temporaries that processes which are gone left in `folder` (killed in the middle of
    a write): only regular files named exactly as `temporaryName` names them, of this host and
    pid namespace, whose process no longer runs. Another machine's or container's temporaries, and
    names of any other form, stay. */
void removeDeadTemporaries(const std::string& folder);

/** Writes a new file; never replaces or deletes anything at `file`. Empty on success, else the
    failure in the mastering-text language. */
std::string write(const juce::File& file, const Channels& channels, double sampleRate, Delivery delivery,
                  const std::function<bool()>& cancelled = {});
/** `write` of channels read in place. */
std::string writeView(const juce::File& file, const ChannelView& channels, double sampleRate, Delivery delivery,
                      const std::function<bool()>& cancelled = {});

/** Whether a write's failure is the disk's own (no room left, over quota, a file too large for
    it, read-only, an input/output error): every later write there would fail the same way. */
bool diskRefused(const std::string& problem);

/** What `write` answers when `cancelled` said true between blocks or before the file was named:
    nothing is left at the name or beside it. */
inline constexpr const char* kWriteCancelled = "cancelled";

/** A master written whole into a fresh temporary in its folder, not yet named: `place` names it,
    and a temporary never placed is removed when its holder goes. Move-only. */
class Staged
{
public:
    Staged() = default;
    ~Staged();
    Staged(Staged&& other) noexcept;
    Staged& operator=(Staged&& other) noexcept;
    Staged(const Staged&) = delete;
    Staged& operator=(const Staged&) = delete;

    /** Holds a written temporary. */
    explicit operator bool() const { return !path_.empty(); }
    /** Removes the temporary, if any. */
    void reset();

private:
    friend std::string stage(Staged&, const juce::File&, const ChannelView&, double, Delivery,
                             const std::function<bool()>&);
    friend std::string place(Staged&, const juce::File&);
    std::string path_;
};

/** Writes the bytes `write` would write into a fresh temporary in `file`'s folder (named after
    `file`, which need not be free yet) and keeps it in `into` (whose earlier temporary goes).
    Empty on success, else `write`'s failure, and `into` empty. */
std::string stage(Staged& into, const juce::File& file, const ChannelView& channels, double sampleRate,
                  Delivery delivery, const std::function<bool()>& cancelled = {});
std::string stage(Staged& into, const juce::File& file, const Channels& channels, double sampleRate, Delivery delivery,
                  const std::function<bool()>& cancelled = {});

/** Gives the staged temporary the name `file`, never replacing anything there: empty on success
    (`staged` is then empty), else the failure, the temporary kept for another name. */
std::string place(Staged& staged, const juce::File& file);

/** Writes the same bytes into `block`, which is emptied first. */
std::string write(juce::MemoryBlock& block, const Channels& channels, double sampleRate, Delivery delivery);

} // namespace orvello::vantrel::files
