/*
 * Feeds arbitrary bytes to the reader of saved source analyses and uses whatever it accepts. A
 * small programme is synthesised and measured once, and its saved file is the base for edits.
 * Input that begins with the file magic is read as a file itself; other input is taken as a list
 * of edits to the base file. Whatever can be read is adopted by a new session and queried. The
 * helpers at the end expose the base file and turn the difference between two files into such
 * edits.
 */
#include "core/session/fuzz/AnalysisFuzzing.h"

#include "core/session/Session.h"
#include "core/session/SourceAnalysisFile.h"
#include "core/session/records/measurement/SourceKey.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace korvane::session::fuzzing {
namespace {

constexpr std::uint32_t kRate = 8000;
constexpr std::uint64_t kFrames = 4000;
constexpr std::uint8_t kBits = 24;

/** Half a second of two sines and a little noise, measured once. */
struct Programme
{
    std::vector<float> samples = std::vector<float>(kFrames);
    // Points into `samples`, which must therefore be declared first. A copied Programme would
    // still point into the original's buffer.
    const float* channels[1] = {samples.data()};
    std::uint64_t key = 0;
    std::vector<std::uint8_t> file;

    Programme()
    {
        std::uint32_t noise = 12345;
        for (std::uint64_t i = 0; i < kFrames; ++i)
        {
            const double t = double(i) / kRate;
            noise = noise * 1664525u + 1013904223u;
            samples[i] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * 110.0 * t) + 0.15 * std::sin(2.0 * M_PI * 1900.0 * t) +
                                            (double(noise >> 8) / 16777216.0 - 0.5) * 0.02);
        }
        // The key is taken from the samples, so they must be filled before this.
        key = SourceAnalysisFile::keyFor(detail::sourceKey(load().pcm), load().pcm);
        std::unique_ptr<Session> s = Session::create().session;
        if (!s || s->apply(Command{load()}).code != AnswerCode::Accepted)
            std::abort();
        // Steps until the session is idle, with a cap so that it cannot loop for ever. If no
        // analysis comes out, the abort below stops the run, as there would be no base file to
        // edit.
        for (int guard = 0; guard < 100000 && !s->step(16).idle; ++guard)
        {
        }
        const std::unique_ptr<SourceAnalysis> analysis = s->sourceAnalysis();
        if (!analysis)
            std::abort();
        file = SourceAnalysisFile::bytesOf(*analysis);
    }

    // The pcm refers to this object's buffers, so the Programme must outlive the load.
    command::Load load() const
    {
        command::Load l;
        l.id = 1;
        l.pcm = {channels, 1, kFrames, kRate};
        l.name = "programme.wav";
        l.fileRate = kRate;
        l.fromFile = 1;
        l.bitDepth = kBits;
        return l;
    }
};

const Programme& programme()
{
    // The core refuses to work under a flushing or non-nearest floating-point environment.
    std::fesetenv(FE_DFL_ENV);
    // Built on the first call and shared by all later ones, so the measurement is paid for once
    // and the references handed out stay valid.
    static const Programme p;
    return p;
}

// Little-endian. The caller must make sure that four bytes are left from `at`.
std::uint32_t u32(std::span<const std::uint8_t> in, std::size_t at)
{
    return std::uint32_t{in[at]} | std::uint32_t{in[at + 1]} << 8 | std::uint32_t{in[at + 2]} << 16 |
           std::uint32_t{in[at + 3]} << 24;
}

// The last eight bytes hold the checksum of all bytes before them, lowest byte first. Without this
// nearly every edit would be turned away by the checksum alone. Data under eight bytes is left as
// it is.
void renew(std::vector<std::uint8_t>& b)
{
    if (b.size() < 8)
        return;
    const std::uint64_t sum = SourceAnalysisFile::checksum(std::span(b).first(b.size() - 8));
    for (std::size_t i = 0; i < 8; ++i)
        b[b.size() - 8 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
}

/** The programme's file with the input's edits, its checksum made anew. */
std::vector<std::uint8_t> edited(std::span<const std::uint8_t> edits)
{
    std::vector<std::uint8_t> b = programme().file;
    // A record is a four-byte offset and a count, then that many bytes to write there: 2, 0, 0, 0,
    // 1, 255 puts 255 at offset 2. Fewer than five bytes left over are ignored.
    for (std::size_t at = 0; at + 5 <= edits.size();)
    {
        const std::uint32_t offset = u32(edits, at);
        const std::uint8_t count = edits[at + 4];
        at += 5;
        // Count 0 means erase, and a four-byte length follows. Later offsets refer to the
        // shortened file.
        if (count == 0)
        {
            if (at + 4 > edits.size())
                break;
            const std::uint32_t length = u32(edits, at);
            at += 4;
            // An offset past the end erases nothing, and the length is cut to what the file still
            // holds.
            if (offset < b.size())
                b.erase(b.begin() + offset, b.begin() + offset + std::min<std::size_t>(length, b.size() - offset));
            continue;
        }
        // A record cut off by the end of the input writes the bytes it has; positions past the end
        // of the file are skipped, as an overwrite never makes it longer.
        for (std::size_t i = 0; i < count && at < edits.size(); ++i, ++at)
            if (offset + i < b.size())
                b[offset + i] = edits[at];
    }
    renew(b);
    return b;
}

/** Adopts `analysis` and asks every source query of it, as a desk drawing it would. */
void adopt(const SourceAnalysis& analysis)
{
    const Programme& p = programme();
    std::unique_ptr<Session> s = Session::create().session;
    if (!s || s->loadAnalysed(p.load(), &analysis).code != AnswerCode::Accepted)
        return;
    for (int guard = 0; guard < 1000 && !s->step(16).idle; ++guard)
    {
    }
    const std::uint64_t sourceKey = detail::sourceKey(p.load().pcm);
    // 15 kinds, 2 ranges and 3 resolutions make 90 queries. The answers are dropped, since only
    // getting through them matters.
    for (std::uint8_t kind = 0; kind <= 14; ++kind)
        for (const auto& [from, to] : {std::pair<std::uint64_t, std::uint64_t>{0, kFrames}, {777, 2911}})
            for (const std::uint32_t resolution : {1u, 97u, 2048u})
            {
                MeasurementQuery q;
                q.kind = kind;
                q.key = sourceKey;
                q.from = from;
                q.to = to;
                q.resolution = resolution;
                q.lowHz = 20.0;
                q.highHz = 250.0;
                (void)s->query(q);
            }
    (void)s->buildView();
}

// True means that the reader accepted the file; whether the session then took the analysis does
// not change the answer.
bool read(const std::vector<std::uint8_t>& bytes)
{
    const Programme& p = programme();
    std::unique_ptr<SourceAnalysis> analysis = SourceAnalysisFile::read(bytes, p.key, kBits, p.load().pcm);
    if (!analysis)
        return false;
    adopt(*analysis);
    return true;
}

} // namespace

bool readInput(std::span<const std::uint8_t> input)
{
    const auto& magic = SourceAnalysisFile::kMagic;
    if (input.size() >= magic.size() && std::equal(magic.begin(), magic.end(), input.begin()))
    {
        std::vector<std::uint8_t> bytes(input.begin(), input.end());
        const bool asItIs = read(bytes);
        // The same file for the programme's key and bit depth, under a checksum made anew.
        if (bytes.size() >= SourceAnalysisFile::kHeaderBytes)
        {
            // Bytes 12 to 19 hold the key, lowest byte first, and byte 20 the bit depth. With the
            // programme's own values there, a file made for another source can get past those
            // checks.
            for (std::size_t i = 0; i < 8; ++i)
                bytes[12 + i] = static_cast<std::uint8_t>(programme().key >> (8 * i));
            bytes[20] = kBits;
        }
        renew(bytes);
        // The second read stands first so that it runs even when the unchanged file was already
        // accepted.
        return read(bytes) || asItIs;
    }
    return read(edited(input));
}

// Gives the file that readInput() would read for the same bytes, provided they do not begin with
// the magic.
std::vector<std::uint8_t> programmeEdited(std::span<const std::uint8_t> edits)
{
    return edited(edits);
}

const std::vector<std::uint8_t>& programmeFile()
{
    return programme().file;
}

// Must agree with the channel count that load() puts into the pcm.
std::uint32_t programmeChannels()
{
    return 1;
}

// The result, given to edited() with `from` as the base, rebuilds `to`. Records can overwrite and
// erase but not insert, so `to` must be no longer than `from`, and both need their eight checksum
// bytes, or the sizes below wrap around.
std::vector<std::uint8_t> editsBetween(const std::vector<std::uint8_t>& from, const std::vector<std::uint8_t>& to)
{
    std::vector<std::uint8_t> edits;
    const auto record = [&](std::size_t offset, std::uint8_t count) {
        for (int i = 0; i < 4; ++i)
            edits.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
        edits.push_back(count);
    };
    // Leave the checksums out: the edited file's is made anew.
    const std::size_t a = from.size() - 8;
    const std::size_t b = to.size() - 8;
    std::size_t suffix = 0;
    while (suffix < std::min(a, b) && from[a - 1 - suffix] == to[b - 1 - suffix])
        ++suffix;
    std::size_t same = 0;
    // The bound keeps prefix and suffix from overlapping. For ABCDEF to AXEF the suffix is 2 and
    // the prefix 1, which leaves a middle of 1: X is written at offset 1, then two bytes are
    // erased at offset 2.
    while (same < std::min(a, b) - suffix && from[same] == to[same])
        ++same;
    // to = from[0, same) + middle + from[a - suffix, a); the middle overwrites, the rest is erased.
    const std::size_t middle = b - suffix - same;
    for (std::size_t at = same; at < same + middle;)
    {
        std::size_t end = at;
        // A run ends at the first equal byte or at 255, the largest count one byte can hold. An
        // empty run is skipped above any record, since count 0 would mean erase.
        while (end < same + middle && end - at < 255 && from[end] != to[end])
            ++end;
        if (end == at)
        {
            ++at;
            continue;
        }
        record(at, static_cast<std::uint8_t>(end - at));
        edits.insert(edits.end(), to.begin() + static_cast<std::ptrdiff_t>(at), to.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    if (a > b)
    {
        record(same + middle, 0);
        const std::size_t erased = a - b;
        for (int i = 0; i < 4; ++i)
            edits.push_back(static_cast<std::uint8_t>(erased >> (8 * i)));
    }
    return edits;
}

} // namespace korvane::session::fuzzing
