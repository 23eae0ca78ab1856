/*
 * Works out the folder and file name of a master and puts it there under the first free name.
 * `folderOf` and `nameOf` decide the place for every function here, so the check before the work,
 * the name key and the write itself agree on it. A master reaches its name by one of two ways:
 * `writeMasterFile` writes the samples at the name at once, while `stageMasterFile` writes a
 * temporary early and `placeMasterFile` names it later. Both ways end in `nameMaster`, which owns
 * the numbering and takes the last step as a callback.
 */
#include "cli/master/MasterFiles.h"

#include "cli/Echoed.h"
#include "jobs/MasterDelivery.h"
#include "targets/DeviceSummary.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace orvello::cli::master {

namespace files = vantrel::files;

namespace {

/** The name up to its last ".", or the whole name when no "." follows its first character. */
juce::String stemOf(const juce::String& name)
{
    const int dot = name.lastIndexOfChar('.');
    // "mix.v2.wav" gives "mix.v2"; ".wav" has its dot at 0 and stays whole.
    return dot > 0 ? name.substring(0, dot) : name;
}

// Number 1 is left out of the name: "song (cd).wav" comes first, then "song (cd) 2.wav". The
// extension is joined as it is, so it must bring its own dot.
juce::File candidate(const juce::File& folder, const juce::String& name, int n, const std::string& extension)
{
    const juce::String numbered = n == 1 ? name : name + " " + juce::String(n);
    return folder.getChildFile(numbered + juce::String(extension));
}

/** The master's samples in place, in whichever form it holds them. */
files::ChannelView samplesOf(const vantrel::MasterResult& result)
{
    // The view points into `result`, so it may be used only while the result still holds its
    // samples.
    const vantrel::ChannelPointers pointers = vantrel::channelsOf(result);
    return {pointers.channels, static_cast<std::int64_t>(pointers.frames)};
}

juce::File folderOf(const MasterAsk& ask, const juce::File& sourceFile)
{
    // A relative folder is taken from the current working directory, not from the source's; JUCE's
    // `getChildFile` returns an absolute path unchanged.
    return ask.out.empty()
        ? sourceFile.getParentDirectory()
        : juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(ask.out.c_str()));
}

/** "<stem> (<target>[, precise])": a master's file name before its number and extension. */
juce::String nameOf(const juce::File& sourceFile, const std::string& targetName, bool precise)
{
    // The slash is replaced first because `createLegalFileName` would drop it: "A/B" becomes
    // "A-B", not "AB". That call strips commas too, so ", precise" is added after it.
    const juce::String target = juce::File::createLegalFileName(
        juce::String::fromUTF8(targetName.c_str()).replaceCharacter('/', '-'));
    return stemOf(sourceFile.getFileName()) + " (" + target + (precise ? ", precise" : "") + ")";
}

/** The nearest of `path` and its parents that exists, following links; "/" at worst. */
std::string nearestExisting(const std::string& path, struct stat& state)
{
    std::string at = path;
    // With only /a there, /a/b/c is cut to /a/b and then to /a. A file in the middle of the path
    // stops the walk as well, and `state` then describes that file, which is how the caller tells
    // it from a folder.
    while (::stat(at.c_str(), &state) != 0 && at != "/") {
        const auto slash = at.find_last_of('/');
        at = slash == 0 || slash == std::string::npos ? std::string("/") : at.substr(0, slash);
    }
    return at;
}

/** The kernel's own views (/proc, /sys and the like) hold no files of ours. */
bool systemView(const std::string& path)
{
    struct statfs fs;
    // A file system that cannot be asked counts as an ordinary one; the caller's trial file then
    // shows whether it can be written to.
    if (::statfs(path.c_str(), &fs) != 0)
        return false;
    const auto type = static_cast<unsigned long>(fs.f_type);
    return type == PROC_SUPER_MAGIC || type == SYSFS_MAGIC || type == DEBUGFS_MAGIC || type == TRACEFS_MAGIC
        || type == CGROUP_SUPER_MAGIC || type == CGROUP2_SUPER_MAGIC || type == SECURITYFS_MAGIC;
}

} // namespace

// Runs the checks that only look first and the trial that touches the disk last. Each check leans
// on the ones before it: the limits are asked of `existing`, which must be a folder by then.
std::string masterPlaceProblem(const MasterAsk& ask, const std::string& source, const std::string& targetName,
                               bool precise)
{
    const juce::File sourceFile(juce::String::fromUTF8(source.c_str()));
    const std::string folder = folderOf(ask, sourceFile).getFullPathName().toStdString();
    struct stat state;
    const std::string existing = nearestExisting(folder, state);
    const std::string shown = cli::echoed(folder);
    if (!S_ISDIR(state.st_mode))
        return existing == folder ? shown + " is a file, not a folder"
                                  : shown + " lies under " + cli::echoed(existing) + ", which is a file, not a folder";
    if (systemView(existing))
        return "cannot write masters into " + shown + ": " + cli::echoed(existing) + " is a view of the system that holds no files";

    // The longest name a write takes: a numbered master's hidden temporary.
    files::Delivery delivery;
    // The ask's number is cast straight to the enum, so both must number the formats alike.
    delivery.format = static_cast<files::Format>(ask.format);
    const std::string master = (nameOf(sourceFile, targetName, precise) + juce::String(delivery.extension())).toStdString();
    const std::string longest = files::temporaryName(
        (nameOf(sourceFile, targetName, precise) + " 99").toStdString() + delivery.extension(), ::getpid(), 999);
    // Asked of the nearest existing folder, since the target folder may not be there yet. A result
    // of -1 means no limit or no answer, and the length check is then skipped.
    const long nameMax = ::pathconf(existing.c_str(), _PC_NAME_MAX);
    // What the number and the temporary's name add to the plain name. The messages subtract it so
    // that they state the limit for the name the user sees: with 255 allowed and 20 extra, 235.
    const std::size_t extra = longest.size() - master.size();
    if (nameMax > 0 && longest.size() > static_cast<std::size_t>(nameMax))
        return "the master's name \"" + master + "\" is " + std::to_string(master.size())
            + " bytes long; the file system of " + shown + " takes names of at most "
            + std::to_string(static_cast<std::size_t>(nameMax) > extra ? nameMax - static_cast<long>(extra) : 0)
            + " bytes for a master (a shorter source name would do)";
    const std::string longestPath = folder + "/" + longest;
    // PATH_MAX counts the closing null byte, so a path of exactly that many bytes is already too
    // long.
    if (longestPath.size() >= PATH_MAX)
        return "the master's path in " + shown + " is " + std::to_string((folder + "/" + master).size())
            + " bytes long; this system takes paths of at most " + std::to_string(PATH_MAX - 1 - extra)
            + " bytes for a master";

    // Make the missing folders and a file of the longest name, then take them back.
    std::vector<std::string> made;
    // Goes from the deepest folder up, because `rmdir` removes only empty folders.
    const auto takeBack = [&] {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            ::rmdir(it->c_str());
    };
    std::vector<std::string> missing;
    // Collects the deepest folder first; the next loop runs backwards to make parents before
    // children. For /a/b under "/", it takes /a/b and /a, then the empty string ends it.
    for (std::string at = folder; at.size() > existing.size(); at = at.substr(0, at.find_last_of('/')))
        missing.push_back(at);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0755) != 0) {
            // Saved before `takeBack`, whose `rmdir` calls may overwrite `errno`.
            const int error = errno;
            takeBack();
            return "cannot make the folder " + shown + ": " + std::strerror(error);
        }
        made.push_back(*it);
    }
    // O_EXCL keeps the trial from opening a file that is already there. EEXIST therefore is no
    // problem: the folder plainly takes such a name, and the file found is left alone.
    const int fd = ::open(longestPath.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno != EEXIST) {
        const int error = errno;
        takeBack();
        return "cannot write in the folder " + shown + ": " + std::strerror(error);
    }
    if (fd >= 0) {
        ::close(fd);
        ::unlink(longestPath.c_str());
    }
    takeBack();
    return {};
}

// Leaves out number and extension and folds case, so "Song.wav" and "song.flac" in one folder
// share a key for the same target. `MasterRun` makes a later job wait for an earlier one with an
// equal key, which keeps the numbering in job order.
std::string masterNameKey(const MasterAsk& ask, const std::string& source, const std::string& targetName,
                          bool precise)
{
    const juce::File sourceFile(juce::String::fromUTF8(source.c_str()));
    return folderOf(ask, sourceFile).getChildFile(nameOf(sourceFile, targetName, precise))
        .getFullPathName().toLowerCase().toStdString();
}

files::Delivery deliveryOf(const MasterAsk& ask, const vantrel::MasterResult& result)
{
    files::Delivery delivery;
    delivery.format = static_cast<files::Format>(ask.format);
    // The asked bits win, then the master's own, then 24. An ask of 0 with a 16-bit master gives
    // 16; an ask of 32 ends at 24 for FLAC and AIFF below.
    delivery.bits = ask.bits != 0 ? ask.bits : result.bitDepth >= 1 ? result.bitDepth : 24;
    if (delivery.format == files::Format::flac && delivery.bits > 24)
        delivery.bits = 24;
    if (delivery.format == files::Format::aiff && delivery.bits == 32)
        delivery.bits = 24;
    return delivery;
}

namespace {

/** Names a master in its folder under the first free "<stem> (<target>).<ext>" or numbered name,
    `put` making the file at a free name (empty on success, else the failure); a name taken
    between the look and the put only moves the master on to the next number. */
bool nameMaster(const MasterAsk& ask, vantrel::MasterResult& result, const std::string& source, bool precise,
                bool dithered, const std::function<std::string(const juce::File&)>& put, std::string& file,
                std::string& format, std::string& problem)
{
    const files::Delivery delivery = deliveryOf(ask, result);
    const juce::File sourceFile(juce::String::fromUTF8(source.c_str()));
    const juce::File folder = folderOf(ask, sourceFile);
    if (const auto made = folder.createDirectory(); made.failed()) {
        problem = "cannot make the folder " + folder.getFullPathName().toStdString() + ": "
            + made.getErrorMessage().toStdString();
        return false;
    }

    const juce::String name = nameOf(sourceFile, result.targetName, precise);
    const std::string extension = delivery.extension();
    // Has no upper number: it ends at a name that could be taken, at a cancel, or at a failure
    // that left the name free.
    for (int n = 1;; ++n) {
        const juce::File path = candidate(folder, name, n, extension);
        // `exists` follows links, so a link to nothing would look like a free name without the
        // second test.
        if (path.exists() || path.isSymbolicLink())
            continue;
        const std::string error = put(path);
        // Tested before the retry below, so that a cancel is never mistaken for a lost name.
        if (error == files::kWriteCancelled) {
            problem = error;
            return false;
        }
        if (!error.empty()) {
            // Only a name that has meanwhile been taken is worth another number. Any other
            // failure, such as a full disk, would repeat at every number and never end the loop.
            if (path.exists() || path.isSymbolicLink())
                continue;
            problem = error;
            return false;
        }
        // Told only after `put` has succeeded, so moving on to another number cannot tell it
        // twice.
        if (dithered)
            vantrel::sayFileDither(result.readings, result.devicesUsed, result.devicesOffered, delivery.bits);
        file = path.getFullPathName().toStdString();
        format = delivery.words() + ", " + std::to_string(static_cast<long long>(std::llround(result.sampleRate))) + " Hz";
        // A wider file than the master: its samples hold the master's word length, not the file's.
        const int fileBits = delivery.effectiveBits() == 0 ? 32 : delivery.effectiveBits();
        // A 16-bit master in a 24-bit file gets this note; a master of unknown depth (0) gets
        // none.
        if (result.bitDepth >= 1 && fileBits > result.bitDepth)
            format += " (" + std::to_string(result.bitDepth) + "-bit master data: " + result.targetName + " is mastered at "
                + std::to_string(result.bitDepth) + " bits)";
        return true;
    }
}

} // namespace

bool writeMasterFile(const MasterAsk& ask, vantrel::MasterResult& result, const std::string& source, bool precise,
                     std::string& file, std::string& format, std::string& problem,
                     const std::function<bool()>& cancelled)
{
    const files::Delivery delivery = deliveryOf(ask, result);
    const files::ChannelView samples = samplesOf(result);
    // Settled once before the naming, as the samples and the form stay the same for every number
    // tried.
    const bool dithered = files::dithers(samples, delivery);
    return nameMaster(
        ask, result, source, precise, dithered,
        [&](const juce::File& path) { return files::writeView(path, samples, result.sampleRate, delivery, cancelled); },
        file, format, problem);
}

bool stageMasterFile(const MasterAsk& ask, const vantrel::MasterResult& result, const std::string& source, bool precise,
                     StagedMaster& staged, const std::function<bool()>& cancelled, std::string* problem)
{
    // Drops the earlier temporary first: a newer kept try replaces the one before, and a failure
    // leaves nothing staged.
    staged.file.reset();
    const files::Delivery delivery = deliveryOf(ask, result);
    const juce::File sourceFile(juce::String::fromUTF8(source.c_str()));
    const juce::File folder = folderOf(ask, sourceFile);
    // Must be read before `createDirectory`, after which the folder is there either way.
    const bool existed = folder.isDirectory();
    if (folder.createDirectory().failed())
        return false;
    // A second staging finds the folder already made, so the first note of it is kept; `collect`
    // uses it to remove the folder if it ends up empty.
    if (!existed && staged.madeFolder.empty())
        staged.madeFolder = folder.getFullPathName().toStdString();
    // No free name is looked for yet; `nameMaster` settles the number when the master is placed.
    const juce::File path = candidate(folder, nameOf(sourceFile, result.targetName, precise), 1, delivery.extension());
    const files::ChannelView samples = samplesOf(result);
    staged.dithered = files::dithers(samples, delivery);
    std::string error = files::stage(staged.file, path, samples, result.sampleRate, delivery, cancelled);
    if (problem != nullptr)
        *problem = error;
    return error.empty();
}

// Takes the dither from the staging, since the samples may be gone. The form is worked out again
// from `ask` and the result's bit depth, so both must be those the temporary was written with.
bool placeMasterFile(const MasterAsk& ask, vantrel::MasterResult& result, const std::string& source, bool precise,
                     StagedMaster& staged, std::string& file, std::string& format, std::string& problem,
                     const std::function<bool()>& cancelled)
{
    return nameMaster(
        ask, result, source, precise, staged.dithered,
        [&](const juce::File& path) {
            // `place` is given no cancel callback, so a stop is looked at before each attempt to
            // take a name.
            if (cancelled && cancelled())
                return std::string(files::kWriteCancelled);
            return files::place(staged.file, path);
        },
        file, format, problem);
}

} // namespace orvello::cli::master
