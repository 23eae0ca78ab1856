/*
 * Applies a job's reports to the masters on the desk and brings delivered samples to disk. A
 * delivery goes from mastered() through a background write, placing and measuring to written(),
 * which ends it as done or failed. A later try that was kept goes from stopped() the same way to
 * swapIn(), or to writtenSwap() when no measured file came of it. Background work carries the
 * master's number, not a pointer, and the master is looked up again when the outcome is posted
 * back, since it may be gone by then.
 */
#include "vantrel/app/runner/MasterRunner.h"

#include "jobs/MasterDelivery.h"

#include "vantrel/app/store/FileSamples.h"
#include "vantrel/app/runner/MasterFileWork.h"
#include "vantrel/app/store/ProjectFiles.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel
{

namespace
{

void appendLog(std::vector<LogLine>& to, const std::vector<LogLine>& lines)
{
    to.insert(to.end(), lines.begin(), lines.end());
}

/** The master's integrated loudness before a swap: from its result, else its measurement, else 0. */
double loudnessOf(const Master& m)
{
    // A NaN or infinite loudness is passed over in favour of the file's own measurement.
    if (m.facts && std::isfinite(m.facts->integratedLufs))
        return m.facts->integratedLufs;
    if (m.measured && m.measured->report.integrated)
        return *m.measured->report.integrated;
    return 0;
}

// Lets swapIn() and writtenSwap() clear only the line of a file being written, not one that
// another stage has put there since.
bool writingLine(const std::optional<MasterProgress>& after)
{
    return after && after->stage == Stage::writingFile;
}

} // namespace

// The line shown while the file of try k is written: a full bar, marked as handed over like the
// other work that follows delivery.
MasterProgress MasterRunner::writingSwap(int k)
{
    MasterProgress line;
    line.bar = 1;
    line.walk = 0;
    line.stage = Stage::writingFile;
    line.tryNumber = k;
    line.handedOver = true;
    return line;
}

std::string MasterRunner::fileNameOf(const Master& m)
{
    // A target "Loud" gives "Loud (precise)" when fitOf is set and plain "Loud" when it is 0.
    return m.fitOf != 0 ? m.targetName + " (precise)" : m.targetName;
}

// Asked before a replaced file is deleted, because a master on the desk may have taken the same
// path.
bool MasterRunner::usedByAMaster(const juce::File& file) const
{
    return std::any_of(desk.masters.begin(), desk.masters.end(), [&](const Master& m) { return m.file == file; });
}

void MasterRunner::progress(int n, MasterProgress p)
{
    Master* m = desk.find(n);
    if (m == nullptr)
        return;
    if (p.handedOver)
    {
        // Work after the hand-over reports into its own line and leaves the making's bar alone.
        if (m->state == MasterState::failed || m->job == 0)
            return;
        m->afterProgress = p;
    }
    else
    {
        // A making report that arrives after delivery is dropped, so it cannot pull back the full
        // bar set by mastered().
        if (m->state != MasterState::running)
            return;
        // The desk shows a master's making up to its hand-over; its grading has a lane of its own.
        if (p.handOverBar > 0.0 && p.handOverBar < 1.0)
            p.bar = std::min(p.bar / p.handOverBar, std::nextafter(1.0, 0.0));
        // With the hand-over at 0.8, a bar of 0.4 is kept as 0.5, and one of 0.8 or more as just
        // under 1, which leaves the full bar to mastered().
        m->progress = p;
    }
    desk.moved(n);
}

namespace {

/** The master's samples as channels, taken out of it: moved when it holds channels, else copied
    out of its delivered samples, whose share it then lets go. */
files::Channels channelsTaken(MasterResult& result)
{
    files::Channels channels = result.audio.empty() ? channelCopyOf(result) : std::move(result.audio);
    // Must follow the copy above, which still reads the samples let go here.
    dropSamples(result);
    return channels;
}

} // namespace

// Stores the facts and shows the master as mastered at once, then leaves the slow file work to the
// background. Without a project folder or a master of that number the result is dropped.
void MasterRunner::mastered(int n, MasterResult r)
{
    Master* m = desk.find(n);
    if (!projectFolder || m == nullptr)
        return;
    // Taken before r is moved into the facts, so the desk does not hold the samples as well.
    auto audio = std::make_shared<files::Channels>(channelsTaken(r));
    const double rate = r.sampleRate;
    // Read before the path is overwritten below; it decides what may be replaced now and what is
    // deleted later.
    const juce::File earlier = m->file;
    m->facts = std::move(r);
    m->state = code(MasterState::mastered);
    m->progress.bar = 1;
    m->progress.stage = Stage::writingFile;
    m->file = projectFolder->masterFile(n, fileNameOf(*m));
    if (projectStore)
        projectStore->put(*m);
    desk.moved(n);

    // A master made again renames over its own earlier file of that name; its earlier file of
    // another name goes once the new one is measured.
    const juce::File file = m->file;
    // When the earlier path is a different one, placePart is told not to replace whatever already
    // stands under the new name.
    const bool replaceable = earlier == file;
    afterIo([g = guard(), n, file, earlier, replaceable, audio, rate, store = projectStore] {
        std::string error = masterfiles::writePart(file, *audio, rate);
        // The guard may have lapsed during the long write; then the part file goes and nothing is
        // placed or posted.
        if (!g.current())
        {
            ProjectFiles::remove(masterfiles::partOf(file));
            return;
        }
        juce::String words = juce::String::fromUTF8(error.c_str());
        // The file gets its final name only after a write without error, and is measured under
        // that name.
        if (words.isEmpty() && !masterfiles::placePart(file, replaceable))
        {
            ProjectFiles::remove(masterfiles::partOf(file));
            words = i18n::Phrasebook::shared().textWith("cannotName", file.getFileName());
        }
        std::optional<Measured> measured;
        if (words.isEmpty())
            measured = masterfiles::measure(file, words);
        // Measuring takes time too, so the guard is asked once more before the store is touched.
        if (measured && store && g.current())
            store->putMeasured(n, file, *measured);
        auto shared = std::make_shared<std::optional<Measured>>(std::move(measured));
        post(g, [n, shared, words, file, earlier](MasterRunner& runner) {
            const bool made = shared->has_value();
            // Removed while its file was written: the file it asked to be gone goes too.
            if (runner.desk.find(n) == nullptr)
            {
                if (made && !runner.usedByAMaster(file))
                {
                    ProjectFiles::remove(file);
                    if (runner.projectStore)
                        runner.projectStore->forget(n);
                }
                return;
            }
            // Comes before the earlier file is dropped, so the master's samples are already mapped
            // from the new one. If no measurement was made, the earlier file stays on disk.
            runner.written(n, std::move(*shared), words);
            if (made && earlier != file)
                runner.dropReplaced(earlier);
        });
    });
}

// Ends a delivery: a measurement makes the master done, its absence makes it failed with the given
// text.
void MasterRunner::written(int n, std::optional<Measured> measured, juce::String error)
{
    Master* m = desk.find(n);
    if (m == nullptr)
        return;
    if (!measured)
    {
        m->state = code(MasterState::failed);
        m->clippedRefused = false;
        m->failure = error.toStdString();
        desk.moved(n);
        return;
    }
    m->measured = std::move(measured);
    // May be null when the file cannot be opened as WAV; the master counts as done all the same.
    m->samples = FileSamples::map(m->file);
    m->state = code(MasterState::done);
    desk.moved(n);
}

// Replaces the readings but adds to the log. It needs the facts, so a report for a master without
// them is ignored.
void MasterRunner::settled(int n, SettledResult s)
{
    Master* m = desk.find(n);
    if (m == nullptr || !m->facts)
        return;
    m->facts->readings = std::move(s.readings);
    m->settled = true;
    appendLog(m->facts->log, s.log);
    if (projectStore)
        projectStore->put(*m);
    desk.moved(n);
}

void MasterRunner::damaged(int n, DamageResult d)
{
    Master* m = desk.find(n);
    if (m == nullptr)
        return;
    m->afterProgress.reset();
    m->damage = d.grade;
    m->damageScore = d.score;
    // An empty reading leaves the earlier row standing, though grade and score are replaced.
    if (!d.reading.value.empty())
        m->damageRow = d.reading;
    if (m->facts)
        appendLog(m->facts->log, d.log);
    if (projectStore)
        projectStore->put(*m);
    desk.moved(n);
}

void MasterRunner::stopped(int n, StopResult s)
{
    Master* m = desk.find(n);
    if (!projectFolder || m == nullptr)
        return;
    // Without a kept try complete with master and damage there is nothing to swap: the log is
    // added, the progress line cleared, and the current file stays.
    if (s.kept <= 0 || !s.master || !s.damage)
    {
        m->afterProgress.reset();
        if (m->facts)
            appendLog(m->facts->log, s.log);
        if (projectStore)
            projectStore->put(*m);
        desk.moved(n);
        return;
    }
    const int k = s.kept;
    m->afterProgress = writingSwap(k);
    desk.moved(n);
    // Taken before the result is moved into kept, which then travels to swapIn() without its
    // samples.
    auto audio = std::make_shared<files::Channels>(channelsTaken(*s.master));
    const double rate = s.master->sampleRate;
    // Try 2 of target "Loud" is named "Loud (2)", so the current file stays in use until the swap.
    const juce::File file = projectFolder->masterFile(n, m->targetName + " (" + std::to_string(k) + ")");
    auto kept = std::make_shared<std::pair<MasterResult, DamageResult>>(std::move(*s.master), std::move(*s.damage));
    afterIo([g = guard(), n, file, audio, rate, store = projectStore, kept] {
        const bool placed =
            masterfiles::writePart(file, *audio, rate).empty() && masterfiles::placePart(file, false);
        juce::String error;
        std::optional<Measured> measured;
        // If the guard has lapsed, measured stays empty and the file just placed is deleted below.
        if (placed && g.current())
            measured = masterfiles::measure(file, error);
        if (measured)
        {
            if (store && g.current())
                store->putMeasured(n, file, *measured);
            auto shared = std::make_shared<Measured>(std::move(*measured));
            post(g, [n, file, shared, kept](MasterRunner& runner) {
                runner.swapIn(n, file, *shared, kept->first, kept->second);
            });
            return;
        }
        // Only what this job placed is deleted: a file of that name it could not replace stays.
        ProjectFiles::remove(masterfiles::partOf(file));
        if (placed)
            ProjectFiles::remove(file);
        post(g, [n](MasterRunner& runner) { runner.writtenSwap(n); });
    });
}

// Swaps only into a master that is done and measured; otherwise the new file has no owner and is
// deleted.
void MasterRunner::swapIn(int n, juce::File file, std::optional<Measured> measured, MasterResult r, DamageResult d)
{
    Master* m = desk.find(n);
    if (m != nullptr && m->state == MasterState::done && m->measured && measured)
    {
        m->afterProgress.reset();
        // Must be worked out while the old facts and damage are still in place: a new loudness of
        // -9.0 against an old -10.5 records +1.5.
        m->swap = Master::Swap{r.integratedLufs - loudnessOf(*m), m->damage, m->damageScore.value_or(DamageScore{})};
        const juce::File old = m->file;
        m->facts = std::move(r);
        m->settled = true;
        m->damage = d.grade;
        m->damageScore = d.score;
        if (!d.reading.value.empty())
            m->damageRow = d.reading;
        m->file = file;
        m->measured = std::move(measured);
        m->samples = FileSamples::map(file);
        if (projectStore)
            projectStore->put(*m);
        desk.moved(n);
        // Comes after the new path is set; before that, usedByAMaster() would find this very
        // master and keep the old file.
        dropReplaced(old);
        return;
    }
    ProjectFiles::remove(file);
    if (m != nullptr && writingLine(m->afterProgress))
    {
        m->afterProgress.reset();
        desk.moved(n);
    }
}

// The kept try gave no usable file: the master keeps its current one, and only the writing line
// goes.
void MasterRunner::writtenSwap(int n)
{
    Master* m = desk.find(n);
    if (m != nullptr && writingLine(m->afterProgress))
    {
        m->afterProgress.reset();
        desk.moved(n);
    }
}

void MasterRunner::dropReplaced(const juce::File& old)
{
    if (old == juce::File() || usedByAMaster(old))
        return;
    // Done when the file was deleted or is not there; otherwise it is queued for another attempt
    // 3000 ms later.
    if (ProjectFiles::remove(old) || !old.exists())
        return;
    replacedLeft.emplace_back(old, juce::Time::getMillisecondCounter() + 3000);
    replacedRetry.arm(3000);
}

// Gives each due file one more attempt and takes it off the list; with all set, due times are
// ignored.
void MasterRunner::retryReplaced(bool all)
{
    const juce::uint32 now = juce::Time::getMillisecondCounter();
    std::vector<std::pair<juce::File, juce::uint32>> later;
    for (auto& [file, due] : replacedLeft)
    {
        // The signed difference survives the counter's wrap at 2^32: with now at 4294967000 and
        // due at 500 it is 796, so the file still waits.
        if (!all && static_cast<juce::int32>(due - now) > 0)
            later.emplace_back(file, due);
        else if (!usedByAMaster(file))
            ProjectFiles::remove(file);
    }
    replacedLeft = std::move(later);
    // The front entry is due first, since entries join at the end with the same delay.
    if (!replacedLeft.empty())
        replacedRetry.arm(std::max(1, static_cast<int>(replacedLeft.front().second - now)));
}

// A fit that stepped back leaves the master as it is; with another outcome the master is dropped.
void MasterRunner::fitted(int n, FitResult f)
{
    if (desk.find(n) == nullptr || f.outcome == FitOutcome::steppedBack)
        return;
    drop(n, f.outcome);
}

void MasterRunner::failed(int n, std::string text, FailReason reason)
{
    Master* m = desk.find(n);
    if (m == nullptr)
        return;
    // A master already delivered keeps its file and result: a failure can only be its
    // background work's, which simply ends.
    if (m->state == MasterState::mastered || m->state == MasterState::done)
    {
        if (m->afterProgress)
        {
            m->afterProgress.reset();
            desk.moved(n);
        }
        return;
    }
    // A master the engine refused for want of the source's readings, measured by the file the
    // project kept: that file was wrong, the source is measured afresh and the master made again.
    if (reason == FailReason::unmeasured && keptInUse && decoded)
    {
        dropKept("was not used: the engine found no loudness or true peak in it to master with.");
        start(n);
        return;
    }
    const bool refused = reason == FailReason::clippedSource;
    m->state = code(MasterState::failed);
    m->clippedRefused = refused;
    // A clipped source gets the phrasebook's wording in place of the engine's text.
    m->failure = refused ? i18n::Phrasebook::shared().text("clippedRefused").toStdString() : std::move(text);
    desk.moved(n);
    if (refused)
        refusedClipped(n);
}

} // namespace orvello::vantrel
