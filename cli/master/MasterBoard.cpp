/*
 * Gathers what each mastering job reports into one record per job and decides when that job has
 * ended. The pool's calls reach an Observer, which turns them into changes that the board applies
 * under its mutex, telling the listener while still holding it. A job stays open after its master
 * arrives and is closed by the last report expected for it, or by a failure. Closing lowers the
 * count of running jobs that the waiting methods watch. The console printer is one such listener:
 * it has no lock of its own and relies on the board calling it one thread at a time.
 */
#include "cli/master/MasterBoard.h"

#include "cli/OneLine.h"

#include "jobs/MasterDelivery.h"
#include "jobs/ProgressMeter.h"
#include "targets/Reading.h"
#include "targets/TargetKeys.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvello::vantrel {

namespace {

/** The targets the pool masters through a damage stop. */
bool stopTarget(const std::string& key)
{
    return key == "curve4Nuke" || std::find(kRule4Modes.begin(), kRule4Modes.end(), key) != kRule4Modes.end()
        || hasTargetNumbers(key);
}

} // namespace

MasterBoard::Observer::Observer(MasterBoard& board, std::size_t index, bool fitting)
    : board(board), index(index), fitting(fitting)
{
}

void MasterBoard::Observer::progress(const MasterProgress& progress)
{
    board.moved(index, progress);
}

void MasterBoard::Observer::mastered(MasterResult result)
{
    // A master given with a fixed drive is closed: no damage stop follows it.
    const bool stop = !fitting && stopTarget(result.targetKey) && !(result.rule4 && result.rule4->fixedDrive);
    // Set before the board hears of the master, because settled() and damaged() read this flag to
    // decide whether they close the job.
    awaitsStop.exchange(stop);
    board.mastered(index, std::move(result));
}

void MasterBoard::Observer::settled(SettledResult settled)
{
    // The impact closes the job only when no damage grade, damage stop or knee fit is still to
    // come. With grading on, damaged() or a later report does it instead.
    const bool finishes = !board.gradesDamage && !awaitsStop.load() && !fitting;
    board.record(
        index,
        [&](MasterOutcome& outcome) {
            // The readings replace the old ones while the log lines are appended. With no result
            // stored, only the time is kept. seconds() takes no lock, so it can be called from
            // inside a change.
            outcome.settledAt = board.seconds();
            if (outcome.result) {
                outcome.result->readings = std::move(settled.readings);
                outcome.result->log.insert(outcome.result->log.end(), std::make_move_iterator(settled.log.begin()),
                                           std::make_move_iterator(settled.log.end()));
            }
        },
        finishes, "impact settled");
}

void MasterBoard::Observer::damaged(DamageResult damage)
{
    // Built before the call, since the change below moves `damage` away.
    const std::string text = "damage graded: " + (damage.words.empty() ? std::string("not graded") : damage.words);
    const bool finishes = !awaitsStop.load() && !fitting;
    board.record(
        index,
        [&](MasterOutcome& outcome) {
            outcome.damage = std::move(damage);
            outcome.damagedAt = board.seconds();
        },
        finishes, text);
}

void MasterBoard::Observer::stopped(StopResult stop)
{
    const std::string text
        = stop.kept < 1 ? std::string("damage stop: the first kept") : "damage stop: try " + std::to_string(stop.kept) + " kept";
    board.record(
        index,
        [&](MasterOutcome& outcome) {
            // A later try with its own master replaces the result, while masteredAt keeps the time
            // of the first. In the other case the stored result stays, and the stop's log and
            // remarks are added to it.
            outcome.keptTry = stop.kept;
            if (stop.kept > 0 && stop.master) {
                // Audio told ahead and not yet written ahead joins the master it belongs to.
                if (!hasSamples(*stop.master) && outcome.keptAudio && hasSamples(*outcome.keptAudio))
                    moveSamples(*outcome.keptAudio, *stop.master);
                // Dropped whether or not its samples were moved, since the master it was held for
                // is now the result.
                outcome.keptAudio.reset();
                outcome.result = std::move(stop.master);
                if (board.gradesDamage && stop.damage)
                    outcome.damage = std::move(stop.damage);
            } else if (outcome.result) {
                outcome.result->log.insert(outcome.result->log.end(), std::make_move_iterator(stop.log.begin()),
                                           std::make_move_iterator(stop.log.end()));
                for (const std::string& line : stop.said)
                    vantrel::addNoteLine(outcome.result->readings, vantrel::ReadingId::integrated,
                                        vantrel::Said::literal(line));
            }
        },
        !fitting, text);
}

bool MasterBoard::Observer::takesKeptAudio() const
{
    return !fitting;
}

void MasterBoard::Observer::keptAudio(MasterResult master)
{
    board.update(index, [&](MasterOutcome& outcome) {
        // Only the latest audio is held, but the count rises with each delivery. This goes through
        // update(), so the listener hears nothing and the job stays open.
        outcome.keptAudio = std::move(master);
        ++outcome.keptAudioCount;
    });
}

void MasterBoard::Observer::fitted(FitResult fit)
{
    // In a fitting job settled(), damaged() and stopped() leave the job open, so it ends here or
    // in failed().
    board.record(
        index, [&](MasterOutcome& outcome) { outcome.fit = std::move(fit); }, true, "knee fit ended");
}

void MasterBoard::Observer::failed(std::string text, FailReason reason)
{
    // Copies the text first, because the change moves it into the outcome.
    const std::string said = "failed: " + text;
    board.record(
        index,
        [&](MasterOutcome& outcome) {
            outcome.failure = std::move(text);
            outcome.reason = reason;
        },
        true, said);
}

// Every job starts as running. The starting values stand until a job tells better ones: -1 for no
// pass told, 1.0 for the hand-over and first-end bars. With zero jobs the waits return at once.
MasterBoard::MasterBoard(std::size_t jobs, bool gradesDamage, Listener* listener)
    : records(jobs),
      progressValues(jobs, 0.0),
      measuredValues(jobs, 0.0),
      passValues(jobs, -1),
      handOverValues(jobs, 1.0),
      driveValues(jobs),
      firstEndValues(jobs, 1.0),
      searchingValues(jobs, false),
      done(jobs, false),
      running(jobs),
      gradesDamage(gradesDamage),
      listener(listener),
      start(std::chrono::steady_clock::now())
{
}

// The observer refers to this board without owning it, so the board must outlive every observer it
// gives out.
std::shared_ptr<MasterObserver> MasterBoard::observer(std::size_t index, bool fitting)
{
    return std::make_shared<Observer>(*this, index, fitting);
}

double MasterBoard::seconds() const
{
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1e9;
}

void MasterBoard::moved(std::size_t index, const MasterProgress& progress)
{
    // The at() below throws std::out_of_range for a bad index. All the vectors have one entry per
    // job, so the plain indexing after it needs no check of its own.
    const std::lock_guard lock(mutex);
    // A job that has ended stays at 1: nothing it says later moves its value back.
    if (done.at(index))
        return;
    // Never falls: after 0.4, a report of 0.3 leaves 0.4. With the stored value as first argument,
    // std::max also ignores a NaN bar.
    progressValues.at(index) = std::max(progressValues[index], progress.bar);
    // The source's measurement is told as the walk of its stage, also while the job waits for it
    // in the pool's queue with its bar still 0; any later stage is past it.
    const bool measuring = progress.stage == Stage::measuringSource && progress.tryNumber == 0 && !progress.handedOver;
    // A walk of 0.5 while measuring gives 0.5, no stage yet gives 0, and any other case gives 1.
    // std::clamp lets NaN through, hence the test that follows.
    const double measured = measuring ? std::clamp(progress.walk, 0.0, 1.0) : progress.stage == Stage::none ? 0.0 : 1.0;
    if (!std::isnan(measured))
        measuredValues[index] = std::max(measuredValues[index], measured);
    // The landing passes of the first master's render, as far as it told them before its hand-over.
    const bool rendering = progress.stage >= Stage::settingLoudness && progress.stage <= Stage::delivering;
    // The range test above depends on the order in which Stage declares its values.
    if (rendering && progress.tryNumber == 0 && !progress.handedOver && !records[index].result)
        passValues[index] = std::max(passValues[index], progress.pass);
    // From here the latest valid value wins, not the largest. A bar outside 0 to 1, or exactly 0,
    // leaves the earlier value in place.
    if (progress.tryNumber == 0 && progress.handOverBar > 0 && progress.handOverBar <= 1)
        handOverValues[index] = progress.handOverBar;
    if (progress.tryNumber == 0 && !progress.handedOver && progress.driveDb)
        driveValues[index] = progress.driveDb;
    if (progress.tryNumber == 0 && progress.firstEndBar > 0 && progress.firstEndBar <= 1)
        firstEndValues[index] = progress.firstEndBar;
    // Stays true once set; later reports of the first try do not clear it.
    if (progress.tryNumber > 0)
        searchingValues[index] = true;
    if (listener)
        listener->moved(index, progress);
}

void MasterBoard::mastered(std::size_t index, MasterResult result)
{
    {
        const std::lock_guard lock(mutex);
        auto& outcome = records.at(index);
        outcome.result = std::move(result);
        outcome.masteredAt = seconds();
        if (listener)
            listener->said(index, "mastered");
    }
    changed.notify_all();
}

void MasterBoard::record(std::size_t index, const std::function<void(MasterOutcome&)>& change, bool finishes,
                         const std::string& text)
{
    {
        // `change` and the listener both run with the mutex held, so neither may call a board
        // method that locks it.
        const std::lock_guard lock(mutex);
        auto& outcome = records.at(index);
        change(outcome); // an empty function throws std::bad_function_call; the guard unlocks
        if (listener)
            listener->said(index, text);
        // Counts a job down once only. If stopped() has closed it and failed() follows, the
        // failure is still recorded, but a second decrement would let waitForAll() return while
        // another job runs.
        if (finishes && !done[index]) {
            done[index] = true;
            progressValues[index] = 1.0;
            measuredValues[index] = 1.0;
            --running;
        }
    }
    changed.notify_all();
}

bool MasterBoard::finished(std::size_t index) const
{
    const std::lock_guard lock(mutex);
    return done.at(index);
}

void MasterBoard::inspect(std::size_t index, const std::function<void(const MasterOutcome&)>& look) const
{
    const std::lock_guard lock(mutex);
    // The reference is guarded only during this call, so `look` must copy whatever it needs later.
    look(records.at(index));
}

void MasterBoard::update(std::size_t index, const std::function<void(MasterOutcome&)>& change)
{
    const std::lock_guard lock(mutex);
    // Unlike record(), this wakes no waiter and tells the listener nothing.
    change(records.at(index));
}

void MasterBoard::waitForAll()
{
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return running == 0; });
}

bool MasterBoard::waitForAll(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex);
    // Fixed once, so wake-ups caused by other reports do not extend the limit. After a timeout the
    // count is read again, as the last job may have ended just then.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running > 0)
        if (changed.wait_until(lock, deadline) == std::cv_status::timeout)
            return running == 0;
    return true;
}

bool MasterBoard::waitForRunning(std::size_t most, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running > most)
        if (changed.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    // Tells whether all jobs have ended, not whether `most` was reached: with `most` 2 and two
    // jobs left it returns false at once.
    return running == 0;
}

std::size_t MasterBoard::runningCount() const
{
    const std::lock_guard lock(mutex);
    return running;
}

double MasterBoard::overall() const
{
    const std::lock_guard lock(mutex);
    if (progressValues.empty())
        return 1.0;
    // The plain mean over the jobs: one ended and one at 0.5 give 0.75.
    return std::accumulate(progressValues.begin(), progressValues.end(), 0.0)
        / static_cast<double>(progressValues.size());
}

std::vector<MasterBoard::Standing> MasterBoard::standings() const
{
    // One lock for the whole copy, so the standings all belong to the same moment. The values
    // below must follow the field order of Standing.
    const std::lock_guard lock(mutex);
    std::vector<Standing> all(progressValues.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = {progressValues[i], measuredValues[i], records[i].result.has_value(), passValues[i],
                  handOverValues[i], driveValues[i], firstEndValues[i], searchingValues[i]};
    return all;
}

namespace shell {

// The sizes come from this->names, because the parameter of the same name has already been moved
// from.
ConsolePrinter::ConsolePrinter(std::vector<std::string> names, FILE* file)
    : names(std::move(names)),
      file(file),
      lastStage(this->names.size()),
      lastShown(this->names.size()),
      start(std::chrono::steady_clock::now())
{
}

const std::string& ConsolePrinter::label(std::size_t job) const
{
    // Gives an unknown job an empty label that can still be returned by reference.
    static const std::string none;
    return job < names.size() ? names[job] : none;
}

void ConsolePrinter::moved(std::size_t job, const MasterProgress& progress)
{
    const auto now = std::chrono::steady_clock::now();
    std::string words = englishStage(progress);
    if (job >= lastStage.size())
        return;
    // Unchanged words are printed at most once in three seconds, while a new stage shows at once.
    if (words == lastStage[job] && now - lastShown[job] < std::chrono::nanoseconds(3'000'000'000LL))
        return;
    lastShown[job] = now;
    // A count of passes not known yet, or already passed, is left out: "pass 4", not "pass 4/0".
    const int pass = static_cast<int>(progress.pass), passes = static_cast<int>(progress.passes);
    const std::string passText = "pass " + std::to_string(pass) + (passes >= pass && passes > 0 ? "/" + std::to_string(passes) : "");
    std::fprintf(file, "[%7.1fs] %-10s bar %5.1f%%  walk %5.1f%%  %s  %s\n", seconds(), label(job).c_str(),
                 progress.bar * 100.0, progress.walk * 100.0, passText.c_str(), words.c_str());
    lastStage[job] = std::move(words);
    std::fflush(file);
}

void ConsolePrinter::said(std::size_t job, const std::string& text)
{
    std::fprintf(file, "[%7.1fs] %-10s %s\n", seconds(), label(job).c_str(), cli::oneLine(text).c_str());
    // Flushed line by line, so progress shows even when the output is buffered.
    std::fflush(file);
}

double ConsolePrinter::seconds() const
{
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1e9;
}

// `names` is copied into the printer, not moved, because its size is still needed for the board.
ConsoleBoard::ConsoleBoard(std::vector<std::string> names, FILE* file, bool gradesDamage)
    : printer(names, file), board(names.size(), gradesDamage, &printer)
{
}

} // namespace shell

} // namespace orvello::vantrel
