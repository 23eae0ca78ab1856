#include "measure/files/MasterFiles.h"

#include "measure/files/FloatWavWriter.h"

#include "measure/SpokenLanguage.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvello::vantrel::files {

namespace {

constexpr int kBlockFrames = 65536;
constexpr int kDitherSeed = 24301;

std::unique_ptr<juce::AudioFormat> formatOf(Format format)
{
    switch (format) {
    case Format::aiff: return std::make_unique<juce::AiffAudioFormat>();
    case Format::flac: return std::make_unique<juce::FlacAudioFormat>();
    default: return std::make_unique<juce::WavAudioFormat>();
    }
}

/** A buffered stream over a descriptor the caller opened, which it then owns and closes. It keeps
    the system's error number of the first write, seek, final flush or close that failed (0 while
    none did), for the writer that owns it and deletes it before the caller can look. */
class CheckedFileStream : public juce::OutputStream
{
public:
    CheckedFileStream(int fd, std::shared_ptr<int> failed) : fd_(fd), failed_(std::move(failed))
    {
        buffer_.reserve(kBufferBytes);
    }
    ~CheckedFileStream() override
    {
        flush();
        if (::close(fd_) != 0)
            fail(errno);
    }
    void flush() override
    {
        const char* data = buffer_.data();
        std::size_t left = buffer_.size();
        while (left > 0 && !*failed_) {
            const ssize_t done = ::pwrite(fd_, data, left, static_cast<off_t>(bufferStart_));
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0) {
                fail(done < 0 ? errno : EIO);
                break;
            }
            data += done;
            left -= static_cast<std::size_t>(done);
            bufferStart_ += done;
        }
        bufferStart_ += static_cast<juce::int64>(left); // a failed tail still counts as passed
        buffer_.clear();
    }
    bool setPosition(juce::int64 position) override
    {
        flush();
        bufferStart_ = position;
        return position >= 0;
    }
    juce::int64 getPosition() override { return bufferStart_ + static_cast<juce::int64>(buffer_.size()); }
    bool write(const void* data, size_t bytes) override
    {
        if (*failed_)
            return false;
        if (buffer_.size() + bytes > kBufferBytes)
            flush();
        if (bytes >= kBufferBytes) {
            buffer_.assign(static_cast<const char*>(data), static_cast<const char*>(data) + bytes);
            flush();
        } else {
            buffer_.insert(buffer_.end(), static_cast<const char*>(data), static_cast<const char*>(data) + bytes);
        }
        return !*failed_;
    }

private:
    void fail(int error)
    {
        if (*failed_ == 0)
            *failed_ = error != 0 ? error : EIO;
    }

    static constexpr std::size_t kBufferBytes = 1 << 16;
    int fd_;
    std::shared_ptr<int> failed_;
    std::vector<char> buffer_;
    juce::int64 bufferStart_ = 0; // the file position of the buffer's first byte
};

/** Round half away from zero without the C library's rounding mode. */
double roundHalfAway(double x)
{
    return std::trunc(x + std::copysign(0.49999999999999994, x));
}

/** Creates the writer over `stream` (which it then owns) and writes every block. Empty on success. */
std::string writeSamples(std::unique_ptr<juce::OutputStream> stream, const ChannelView& channels, double sampleRate,
                         Delivery delivery, const std::string& writeName, const std::string& refusedName,
                         const std::function<bool()>& cancelled = {})
{
    const int effective = delivery.effectiveBits();
    const std::int64_t frameCount = channels.frames;
    const auto channelCount = static_cast<unsigned>(channels.channels.size());
    auto format = formatOf(delivery.format);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (effective == 0 && delivery.format == Format::wav && FloatWavWriter::fits(channelCount, frameCount))
        writer = std::make_unique<FloatWavWriter>(stream.get(), sampleRate, channelCount, frameCount);
    else
        writer.reset(format->createWriterFor(stream.get(), sampleRate, channelCount, effective == 0 ? 32 : effective,
                                             {}, 0));
    if (writer == nullptr)
        return ShellWords::say("failCannotWrite", {writeName});
    stream.release(); // the writer owns it now

    const std::int64_t frames = channels.frames;
    const std::size_t count = channels.channels.size();
    const bool dither = effective > 0 && !WordLength::onGrid(channels, effective);
    std::vector<const float*> floats(count + 1, nullptr);
    std::vector<std::vector<int>> ints;
    std::vector<const int*> intPointers(count + 1, nullptr);
    std::unique_ptr<WordLength> quantiser;
    if (effective > 0) {
        quantiser = std::make_unique<WordLength>(effective, dither);
        ints.assign(count, std::vector<int>(static_cast<std::size_t>(std::min<std::int64_t>(frames, kBlockFrames))));
        for (std::size_t c = 0; c < count; ++c)
            intPointers[c] = ints[c].data();
    }

    for (std::int64_t start = 0; start < frames; start += kBlockFrames) {
        if (cancelled && cancelled())
            return kWriteCancelled;
        const int block = static_cast<int>(std::min<std::int64_t>(kBlockFrames, frames - start));
        bool written;
        if (effective == 0) {
            for (std::size_t c = 0; c < count; ++c)
                floats[c] = channels.channels[c] + start;
            written = writer->writeFromFloatArrays(floats.data(), static_cast<int>(count), block);
        } else {
            for (std::size_t c = 0; c < count; ++c)
                quantiser->quantize(channels.channels[c] + start, ints[c].data(), block);
            written = writer->write(intPointers.data(), block);
        }
        if (!written)
            return ShellWords::say("failDiskRefused", {refusedName});
    }
    writer.reset(); // completes the header and closes the stream
    return {};
}

/** Eight hex digits that tell this host and pid namespace from others sharing a folder: the
    host's name and the namespace's identity, hashed. A pid means something only among the
    processes of one namespace of one host. */
std::string makeHostTag()
{
    std::string seen;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        seen = host;
    char ns[64] = {};
    if (::readlink("/proc/self/ns/pid", ns, sizeof ns - 1) > 0)
        seen += std::string("/") + ns;
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : seen)
        hash = (hash ^ c) * 16777619u;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hash));
    return text;
}

} // namespace

const std::string& hostTag()
{
    static const std::string tag = makeHostTag();
    return tag;
}

bool diskRefused(const std::string& problem)
{
    for (const int error : {ENOSPC, EDQUOT, EFBIG, EROFS, EIO})
        if (problem.ends_with(std::string(": ") + std::strerror(error)))
            return true;
    return false;
}

std::string temporaryName(const std::string& name, long pid, int attempt)
{
    return "." + name + ".partial-" + hostTag() + "-" + std::to_string(pid) + "-" + std::to_string(attempt);
}

void removeDeadTemporaries(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    const std::string ours = ".partial-" + hostTag() + "-";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() < 2 || name[0] != '.')
            continue;
        const auto mark = name.rfind(ours);
        if (mark == std::string::npos || mark < 2)
            continue;
        const std::string tail = name.substr(mark + ours.size());
        const auto dash = tail.find('-');
        const auto digits = [](const std::string& t) {
            return !t.empty() && t.size() <= 10 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (dash == std::string::npos || !digits(tail.substr(0, dash)) || !digits(tail.substr(dash + 1)))
            continue;
        const long pid = std::stol(tail.substr(0, dash));
        if (pid <= 0 || pid == static_cast<long>(::getpid()))
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue; // alive, or not ours to judge
        struct stat state;
        const std::string path = folder + "/" + name;
        if (::lstat(path.c_str(), &state) == 0 && S_ISREG(state.st_mode))
            ::unlink(path.c_str());
    }
    ::closedir(dir);
}

namespace {

/** A temporary beside `file` that nothing held, created exclusively; its descriptor is written and
    closed by the caller. The path is empty and the descriptor -1 when none could be made. */
struct Temporary
{
    std::string path;
    int fd = -1;
    /** The system's error number when none could be made. */
    int error = 0;
};

Temporary freshTemporary(const std::string& folder, const std::string& name)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string candidate = folder + "/" + temporaryName(name, static_cast<long>(::getpid()), attempt);
        const int fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0)
            return {candidate, fd};
        if (errno != EEXIST)
            return {{}, -1, errno};
    }
    return {{}, -1, EEXIST};
}

/** A failure sentence followed by the system's reason for error number `error`, such as
    "No space left on device". The sentence alone for 0 and for a name already taken: that is the
    rule that nothing is replaced at work (the caller moves on to another name), not a failure. */
std::string withReason(const std::string& sentence, int error)
{
    if (error == 0 || error == EEXIST)
        return sentence;
    return sentence + ": " + std::strerror(error);
}

/** Whether a failed link or rename says that the file system cannot do it at all, rather than that
    the name is taken or the folder refused. */
bool unsupported(int error)
{
    return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EINVAL
        || error == EMLINK || error == EXDEV;
}

/** Copies the finished temporary into `to`, created exclusively and written through the
    descriptor that created it: the last way to place a master on a file system that neither
    links nor renames without replacing. A partial copy is removed. */
bool copyToFreshName(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(to.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    std::vector<char> block(1 << 16);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; done < got && ok;) {
            const ssize_t put = ::write(out, block.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            ok = put > 0;
            done += put > 0 ? put : 0;
        }
        if (!ok)
            break;
    }
    ::close(in);
    if (::close(out) != 0)
        ok = false;
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

/** Gives the finished temporary its name, failing when anything holds that name by then: a hard
    link where the file system has them, else a rename that refuses to replace, else an exclusive
    copy. Nothing at the name is ever replaced. */
bool nameWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (!unsupported(errno))
        return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (!unsupported(errno))
        return false;
    if (!copyToFreshName(from, to))
        return false;
    ::unlink(from.c_str());
    return true;
}

} // namespace

std::string Delivery::extension() const
{
    switch (format) {
    case Format::aiff: return ".aiff";
    case Format::flac: return ".flac";
    default: return ".wav";
    }
}

std::string Delivery::words() const
{
    const char* name = format == Format::aiff ? "AIFF" : format == Format::flac ? "FLAC" : "WAV";
    return std::string(name) + " " + (bits == 32 ? std::string("32-bit float") : std::to_string(bits) + "-bit");
}

int Delivery::effectiveBits() const
{
    if (bits == 32)
        return format == Format::wav ? 0 : 24;
    return bits;
}

WordLength::WordLength(int bits, bool dither)
    : bits_(bits), scale_(std::ldexp(1.0, bits - 1)), dither_(dither), generator_(kDitherSeed)
{
}

bool WordLength::onGrid(const Channels& channels, int bits)
{
    return onGrid(viewOf(channels), bits);
}

bool WordLength::onGrid(const ChannelView& channels, int bits)
{
    const double scale = std::ldexp(1.0, bits - 1);
    for (const float* channel : channels.channels)
        for (std::int64_t i = 0; i < channels.frames; ++i) {
            const double x = static_cast<double>(channel[i]) * scale;
            if (!(std::fabs(x - roundHalfAway(x)) <= 1e-6))
                return false;
        }
    return true;
}

void WordLength::quantize(const float* in, int* out, int count)
{
    const double low = -scale_;
    const double high = scale_ - 1.0;
    for (int i = 0; i < count; ++i) {
        double x = static_cast<double>(in[i]) * scale_;
        if (dither_) {
            const double r1 = generator_.nextFloat();
            const double r2 = generator_.nextFloat();
            x += r1 - r2;
        }
        if (std::isnan(x)) {
            out[i] = 0;
            continue;
        }
        const double q = std::clamp(roundHalfAway(x), low, high);
        out[i] = static_cast<int>(static_cast<std::uint32_t>(static_cast<std::int32_t>(q)) << (32 - bits_));
    }
}

ChannelView viewOf(const Channels& channels)
{
    ChannelView view;
    for (const auto& channel : channels)
        view.channels.push_back(channel.data());
    view.frames = channels.empty() ? 0 : static_cast<std::int64_t>(channels.front().size());
    return view;
}

bool dithers(const Channels& channels, Delivery delivery)
{
    return dithers(viewOf(channels), delivery);
}

bool dithers(const ChannelView& channels, Delivery delivery)
{
    const int effective = delivery.effectiveBits();
    return effective > 0 && !WordLength::onGrid(channels, effective);
}

Staged::~Staged()
{
    reset();
}

Staged::Staged(Staged&& other) noexcept : path_(std::move(other.path_))
{
    other.path_.clear();
}

Staged& Staged::operator=(Staged&& other) noexcept
{
    if (this != &other) {
        reset();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

void Staged::reset()
{
    if (!path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
}

std::string stage(Staged& into, const juce::File& file, const Channels& channels, double sampleRate, Delivery delivery,
                  const std::function<bool()>& cancelled)
{
    return stage(into, file, viewOf(channels), sampleRate, delivery, cancelled);
}

std::string stage(Staged& into, const juce::File& file, const ChannelView& channels, double sampleRate,
                  Delivery delivery, const std::function<bool()>& cancelled)
{
    into.reset();
    if (channels.channels.empty())
        return ShellWords::say("failNoSamples");
    const std::string fullPath = file.getFullPathName().toStdString();
    const std::string folder = file.getParentDirectory().getFullPathName().toStdString();
    const std::string name = file.getFileName().toStdString();
    removeDeadTemporaries(folder);
    const Temporary temporary = freshTemporary(folder, name);
    if (temporary.fd < 0)
        return withReason(ShellWords::say("failCannotWrite", {fullPath}), temporary.error);
    auto failed = std::make_shared<int>(0);
    std::string error = writeSamples(std::make_unique<CheckedFileStream>(temporary.fd, failed), channels, sampleRate,
                                     delivery, fullPath, name, cancelled);
    // A write or flush the disk refused after the last block (the header, the buffer's tail).
    if (error.empty() && *failed)
        error = ShellWords::say("failDiskRefused", {name});
    if (!error.empty() && error != kWriteCancelled && *failed)
        error = withReason(error, *failed);
    if (!error.empty()) {
        ::unlink(temporary.path.c_str());
        return error;
    }
    into.path_ = temporary.path;
    return {};
}

std::string place(Staged& staged, const juce::File& file)
{
    const std::string fullPath = file.getFullPathName().toStdString();
    if (!staged)
        return ShellWords::say("failCannotWrite", {fullPath});
    if (!nameWithoutReplacing(staged.path_, fullPath)) {
        const int reason = errno;
        return withReason(ShellWords::say("failCannotWrite", {fullPath}), reason);
    }
    staged.path_.clear();
    return {};
}

std::string write(const juce::File& file, const Channels& channels, double sampleRate, Delivery delivery,
                  const std::function<bool()>& cancelled)
{
    return writeView(file, viewOf(channels), sampleRate, delivery, cancelled);
}

std::string writeView(const juce::File& file, const ChannelView& channels, double sampleRate, Delivery delivery,
                      const std::function<bool()>& cancelled)
{
    if (channels.channels.empty())
        return ShellWords::say("failNoSamples");
    const std::string fullPath = file.getFullPathName().toStdString();
    // A master never replaces anything: a file, a folder or a link at the name is left as it is.
    struct stat existing;
    if (::lstat(fullPath.c_str(), &existing) == 0)
        return withReason(ShellWords::say("failCannotWrite", {fullPath}), EEXIST);

    Staged staged;
    if (std::string error = stage(staged, file, channels, sampleRate, delivery, cancelled); !error.empty())
        return error;
    if (cancelled && cancelled())
        return kWriteCancelled;
    return place(staged, file);
}

std::string write(juce::MemoryBlock& block, const Channels& channels, double sampleRate, Delivery delivery)
{
    block.reset();
    if (channels.empty())
        return ShellWords::say("failNoSamples");
    const std::string words = delivery.words();
    return writeSamples(std::make_unique<juce::MemoryOutputStream>(block, false), viewOf(channels), sampleRate,
                        delivery, words, words);
}

} // namespace orvello::vantrel::files
