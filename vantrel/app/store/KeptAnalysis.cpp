/*
 * Stores a source's finished measurement in the project folder and takes it back only when it
 * still fits the source. keep writes and syncs a temporary, then moves it to the final name; read
 * checks the header, then the size, then the whole content, and gives null at the first mismatch.
 * agrees is a separate test that compares a loaded analysis with a fresh loudness report. Neither
 * keep nor read touches a file of another kind at that name.
 */
#include "vantrel/app/store/KeptAnalysis.h"

#include "core/planner/Readings.h"
#include "core/session/records/Analyzer.h"
#include "core/session/SourceAnalysisFile.h"
#include "measure/files/MasterFiles.h"
#include "vantrel/app/store/ProjectFiles.h"
#include "vantrel/app/store/WriteAll.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvello::vantrel
{

namespace
{

using korvane::session::SourceAnalysisFile;

std::filesystem::path pathOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

/** Opens a regular file for reading without following a link or waiting on a pipe; -1 when the
    name holds no regular file. */
int openRegular(const std::filesystem::path& path, off_t& size)
{
    // O_NOFOLLOW makes a link fail to open, and O_NONBLOCK keeps a pipe without a writer from
    // blocking the thread. The type is then checked on the open descriptor, so the check and the
    // later reads concern the same file even if the name changes hands.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat state{};
    if (::fstat(fd, &state) != 0 || !S_ISREG(state.st_mode))
    {
        ::close(fd);
        return -1;
    }
    size = state.st_size;
    return fd;
}

/** Reads `count` bytes into `into`; false when the file ends first or a read fails. */
bool readAll(int fd, std::uint8_t* into, std::size_t count)
{
    for (std::size_t done = 0; done < count;)
    {
        const ssize_t got = ::read(fd, into + done, count - done);
        // A signal can interrupt a read before any byte arrives, so that read is repeated. A short
        // read just continues at done, while 0 means the file ended early.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

/** What lies at the analysis's name. */
enum class AtName
{
    nothing,
    analysis,
    other,
};

// lstat sees a link itself, so even a dangling one counts as other and is not taken for a free
// name. Only the leading magic bytes are compared: a cut analysis that still has them counts as an
// analysis and may be replaced.
AtName atName(const std::filesystem::path& path)
{
    struct stat state{};
    if (::lstat(path.c_str(), &state) != 0)
        return errno == ENOENT ? AtName::nothing : AtName::other;
    off_t size = 0;
    const int fd = openRegular(path, size);
    if (fd < 0)
        return AtName::other;
    std::array<std::uint8_t, SourceAnalysisFile::kMagic.size()> start{};
    const bool ours = size >= static_cast<off_t>(start.size()) && readAll(fd, start.data(), start.size())
                      && start == SourceAnalysisFile::kMagic;
    ::close(fd);
    return ours ? AtName::analysis : AtName::other;
}

} // namespace

juce::File KeptAnalysis::fileIn(const ProjectFolder& folder)
{
    return folder.folder.getChildFile(kName);
}

bool KeptAnalysis::keep(const ProjectFolder& folder, const juce::File& source,
                        const korvane::session::SourceAnalysis& analysis)
{
    const juce::File file = fileIn(folder);
    if (file == source || file == folder.copyOf(source))
        return false;
    const std::filesystem::path path = pathOf(file);
    // Tested before the bytes are built and again after the temporary is written, because the name
    // can be taken in between.
    if (atName(path) == AtName::other)
        return false;
    const std::vector<std::uint8_t> bytes = SourceAnalysisFile::bytesOf(analysis);
    if (bytes.empty())
        return false;

    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt)
    {
        // Only a name already in use leads to the next attempt number; any other error, such as a
        // folder that cannot be written, gives up at once.
        temporary = path.parent_path() / files::temporaryName(kName, static_cast<long>(::getpid()), attempt);
        fd = ::open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The data is synced before the rename, so that a crash does not leave the final name on a
    // file whose content never reached the disk.
    bool good = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    // close stands first in the expression so that it runs even after a failed write; its own
    // error also counts as a failure.
    good = ::close(fd) == 0 && good;
    if (good)
    {
        // An earlier analysis is replaced in one step; an empty name is taken without replacing
        // whatever may have come there meanwhile.
        if (atName(path) == AtName::analysis)
        {
            good = ::rename(temporary.c_str(), path.c_str()) == 0;
            // The plain rename bypasses ProjectFiles, so the listener is told here; place in the
            // other branch does that itself.
            if (good)
                ProjectFiles::written(file);
        }
        else
            good = ProjectFiles::place(juce::File(juce::String(temporary.string())), file);
    }
    // A failed rename or place leaves the temporary under its own name, so it is removed here.
    // After a success that name is already gone.
    if (!good)
        ::unlink(temporary.c_str());
    return good;
}

std::shared_ptr<const korvane::session::SourceAnalysis> KeptAnalysis::read(const ProjectFolder& folder,
                                                                           std::uint64_t key, std::uint32_t bits,
                                                                           const korvane::session::Pcm& source,
                                                                           juce::String* refusal)
{
    // The depth is narrowed to one byte below. Without this test 280 would become 24 and could
    // match the file of a 24-bit measurement.
    if (bits > 255)
        return nullptr;
    const juce::File file = fileIn(folder);
    off_t size = 0;
    const int fd = openRegular(pathOf(file), size);
    if (fd < 0)
        return nullptr;
    std::shared_ptr<const korvane::session::SourceAnalysis> analysis;
    // The header says whether the file is the one asked for, the source's length how large it
    // can be: nothing more is read of a file that is not.
    std::array<std::uint8_t, SourceAnalysisFile::kHeaderBytes> header{};
    const bool asked = size >= static_cast<off_t>(header.size()) && readAll(fd, header.data(), header.size())
                       && SourceAnalysisFile::opens(header, key, static_cast<std::uint8_t>(bits));
    // Checked before the buffer is allocated, so an oversized file cannot demand memory in
    // proportion to its size.
    const bool fits = static_cast<std::uint64_t>(size) <= SourceAnalysisFile::mostBytesFor(source);
    if (asked && fits)
    {
        try
        {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
            // The descriptor already stands behind the header, so the header is copied in and only
            // the remainder is read. A file that shrank since it was opened makes readAll fail.
            std::copy(header.begin(), header.end(), bytes.begin());
            if (readAll(fd, bytes.data() + header.size(), bytes.size() - header.size()))
                analysis = SourceAnalysisFile::read(bytes, key, static_cast<std::uint8_t>(bits), source);
        }
        catch (const std::bad_alloc&)
        {
            analysis.reset();
        }
    }
    ::close(fd);
    // A file with another key or depth, or one too short for a header, gives null without a
    // sentence; refusal keeps its earlier value then.
    if (asked && !analysis && refusal != nullptr)
        *refusal = file.getFullPathName()
                   + (fits ? " was not used: it does not hold together as a measurement of the source."
                           : " was not used: it is larger than a measurement of the source can be.");
    return analysis;
}

bool KeptAnalysis::agrees(const korvane::session::SourceAnalysis& analysis, const LoudnessReport& desk)
{
    const std::span<const korvane::session::MeasurementResult> results = analysis.results();
    if (results.empty())
        return false;
    // Two missing readings agree, one missing reading does not. A kept -14.00 agrees with a
    // measured -14.04 (0.04 apart) but not with -14.06.
    const auto near = [](std::optional<double> kept, std::optional<double> measured) {
        return kept.has_value() == measured.has_value() && (!kept || std::fabs(*kept - *measured) <= kMostDifference);
    };
    using korvane::session::detail::readingOf;
    const korvane::session::MeasurementResult& loudness = results[slotOf(korvane::session::Analyzer::loudness)];
    return near(readingOf(loudness, "integratedLufs"), desk.integrated)
           && near(readingOf(loudness, "truePeakDb"), desk.truePeak);
}

} // namespace orvello::vantrel
